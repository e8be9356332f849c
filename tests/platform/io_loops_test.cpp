/*
 * Runs servers and HTTP clients on shared I/O loops and checks which threads do the work and what
 * survives a stop. A Forwarder passes each request from its server to an upstream through a client
 * on the same loops, and notes the thread of the handler and of the completion under the request's
 * tag. The tag is the first word of the body, which lets answers arriving in any order be matched
 * to their requests. Completions run on other threads, so results and thread ids are kept under
 * mutexes.
 */
#include "platform/io_loops.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "platform/http_server.h"
#include "support/recording_server.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using testing::RecordingServer;

// Collects one completion per tag for the test thread, bounded in time.
class Answers {
 public:
  // The completion shares ownership of the state, so it may still run after the Answers object is
  // gone. emplace keeps the first result if a tag is answered twice.
  HttpCompletion add(std::string tag) {
    return [state = state_, tag](HttpResult result) {
      std::lock_guard lock(state->mutex);
      state->results.emplace(tag, std::move(result));
      state->changed.notify_all();
    };
  }

  // Returns a copy of what has arrived. On a timeout the test is marked as failed but goes on, so
  // callers still check the size or look up each tag.
  std::map<std::string, HttpResult> waitFor(std::size_t count) {
    std::unique_lock lock(state_->mutex);
    EXPECT_TRUE(state_->changed.wait_for(lock, 30s, [&] { return state_->results.size() >= count; }))
        << "only " << state_->results.size() << " of " << count << " answers arrived";
    return state_->results;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, HttpResult> results;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The threads a forwarding handler saw, per request tag.
struct Hops {
  std::mutex mutex;
  std::map<std::string, std::thread::id> handler;
  std::map<std::string, std::thread::id> completion;
};

HttpRequest postTo(const std::string& url, std::string body) {
  HttpRequest request;
  request.url = url;
  request.body = std::move(body);
  return request;
}

// "r3 hello" gives "r3". A body without a space, such as "pending", is its own tag.
std::string tagOf(const std::string& body) { return body.substr(0, body.find(' ')); }

// A front server and its upstream client on the same loops: each request is
// forwarded from the handler and answered from the client's completion.
struct Forwarder {
  Forwarder(std::shared_ptr<IoLoops> sharedLoops, const std::string& upstreamUrl, std::shared_ptr<Hops> seen)
      : loops(std::move(sharedLoops)), client(makeCurlHttpClient(loops)) {
    HttpServerOptions options;
    options.loops = loops;
    // 16 MiB, enough for the 8 MiB body one of the tests sends.
    options.bodyLimit = std::size_t{16} << 20;
    server = startHttpServer(options, [this, upstreamUrl, seen](ServerRequest request, Responder respond) {
                 // Copied out first, because the body is moved into the upstream request below.
                 const std::string tag = tagOf(request.body);
                 {
                   std::lock_guard lock(seen->mutex);
                   seen->handler[tag] = std::this_thread::get_id();
                 }
                 client->send(postTo(upstreamUrl, std::move(request.body)),
                              [seen, tag, respond = std::move(respond)](HttpResult result) {
                                {
                                  std::lock_guard lock(seen->mutex);
                                  seen->completion[tag] = std::this_thread::get_id();
                                }
                                // An upstream failure becomes a 502 with the error's text, so the
                                // caller gets an answer either way.
                                if (!result.ok()) return respond({502, {}, result.error().description});
                                respond({200, {}, std::move(result).value().body});
                              });
               }).value();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(server->port()) + "/"; }

  // The order matters: the client is built from loops, and destruction runs backwards. The server
  // goes first, since its handler uses the client, then the client, then this share of the loops.
  std::shared_ptr<IoLoops> loops;
  std::unique_ptr<HttpClient> client;
  std::unique_ptr<HttpServer> server;
};

TEST(IoLoopsTest, AForwardedRequestIsAnsweredOnTheLoopThatReadIt) {
  RecordingServer upstream({.bodyLimit = std::size_t{16} << 20});
  upstream.setHandler([](const ServerRequest& request) {
    return ServerResponse{200, {}, tagOf(request.body) + " answered " + std::to_string(request.body.size())};
  });
  auto seen = std::make_shared<Hops>();
  // Two loops, because with a single one every thread id would match trivially.
  Forwarder front(std::make_shared<IoLoops>(2), upstream.url(), seen);

  // Small bodies and one large enough that sending it waits for the socket.
  std::vector<std::string> bodies;
  for (int i = 0; i < 20; ++i) bodies.push_back("r" + std::to_string(i) + " hello");
  bodies.push_back("large " + std::string(std::size_t{8} << 20, 'x'));
  // This client is not given the shared loops, so its own work does not run on the threads being
  // examined.
  auto peer = makeCurlHttpClient();
  Answers answers;
  for (const auto& body : bodies) peer->send(postTo(front.url(), body), answers.add(tagOf(body)));

  const auto results = answers.waitFor(bodies.size());
  for (const auto& body : bodies) {
    const std::string tag = tagOf(body);
    const auto found = results.find(tag);
    ASSERT_NE(found, results.end()) << tag;
    ASSERT_TRUE(found->second.ok()) << tag << ": " << found->second.error().description;
    EXPECT_EQ(found->second.value().status, 200) << tag;
    EXPECT_EQ(found->second.value().body, tag + " answered " + std::to_string(body.size()));
    // The loop threads write these maps, so reading them takes the lock as well.
    std::lock_guard lock(seen->mutex);
    EXPECT_EQ(seen->completion[tag], seen->handler[tag]) << tag << " changed threads";
  }
}

TEST(IoLoopsTest, EachLoopThreadIsPreparedBeforeItsLoopRunsAnything) {
  std::mutex mutex;
  std::vector<std::thread::id> prepared;
  // The callback runs on the loop threads and uses the mutex and the vector, which are declared
  // before the loops and therefore outlive them.
  IoLoops loops(2, [&] {
    std::this_thread::sleep_for(20ms);  // a slow preparation must still come first
    std::lock_guard lock(mutex);
    prepared.push_back(std::this_thread::get_id());
  });
  for (std::size_t loop = 0; loop < loops.size(); ++loop) {
    std::thread::id ran;
    bool wasPrepared = false;
    // The job writes to local variables that are read right after the call, so this relies on
    // runOn returning only once the job has finished.
    loops.runOn(loop, [&] {
      ran = std::this_thread::get_id();
      std::lock_guard lock(mutex);
      // Exactly one entry rules out both a missing and a repeated preparation.
      wasPrepared = std::count(prepared.begin(), prepared.end(), ran) == 1;
    });
    EXPECT_TRUE(wasPrepared) << "loop " << loop << " ran a job before its thread was prepared, or prepared twice";
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(prepared.size(), 2u);
  EXPECT_NE(prepared.front(), prepared.back());
}

TEST(IoLoopsTest, StoppingTheServerAndClientLeavesSharedLoopsServing) {
  RecordingServer upstream;
  upstream.setHandler([](const ServerRequest&) { return ServerResponse{}; }, 10s);
  // With one loop, server and client share a single thread, so anything that blocked or ended it
  // would stop the second round too.
  auto loops = std::make_shared<IoLoops>(1);
  auto seen = std::make_shared<Hops>();
  auto front = std::make_unique<Forwarder>(loops, upstream.url(), seen);

  auto peer = makeCurlHttpClient();
  Answers waiting;
  peer->send(postTo(front->url(), "pending"), waiting.add("pending"));
  // Stopping only after the upstream has the request makes sure a transfer is really under way.
  ASSERT_TRUE(upstream.waitForRequests(1));
  front->server->stop();
  const auto closed = waiting.waitFor(1);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_FALSE(closed.at("pending").ok()) << "the stopped server closed the waiting connection";
  front->client.reset();  // cancels the upstream transfer; its answer goes nowhere
  {
    std::lock_guard lock(seen->mutex);
    // The cancelled transfer still ran its completion, and did so before the client's destruction
    // returned.
    EXPECT_EQ(seen->completion.count("pending"), 1u);
  }
  // The test keeps its own share of the loops, so they outlast the whole first Forwarder.
  front.reset();

  RecordingServer quickUpstream;
  quickUpstream.setHandler([](const ServerRequest& request) { return ServerResponse{200, {}, request.body}; });
  Forwarder again(loops, quickUpstream.url(), seen);
  Answers answers;
  peer->send(postTo(again.url(), "again"), answers.add("again"));
  const auto results = answers.waitFor(1);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results.at("again").ok()) << results.at("again").error().description;
  EXPECT_EQ(results.at("again").value().body, "again");
}

}  // namespace
}  // namespace velmora::platform
