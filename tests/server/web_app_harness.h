// WebAppHarness: a running web app for tests and benchmarks — a fresh data
// folder (past onboarding unless asked otherwise), a real main queue, the embedded offline gateway (or another model
// gateway), a small built page, and helpers that speak to the app as a
// browser would: plain HTTP requests and page WebSockets with the app's own
// Origin. Every frame a page sends or receives, and every JSON body of a
// route the contract lists, is held to the page contract
// (support/page_contract.h): a drift fails the test.
//
// Threads: construct and use from one test thread; the app runs on its own.
#pragma once

#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "audio/recognition.h"
#include "gateway/embedded_gateway.h"
#include "platform/platform.h"
#include "server/web_app.h"
#include "store/message_store.h"
#include "support/faulty_preference_store.h"
#include "support/page_contract.h"
#include "support/test_platform.h"
#include "support/websocket_client.h"

namespace velmora::server {

// A recogniser-less device: speech recognition is never authorised.
class NoRecognition final : public audio::SpeechRecognition {
 public:
  std::shared_ptr<audio::SpeechRecognizer> recognizerFor(std::string_view) override { return nullptr; }
};

struct HttpAnswer {
  long status = 0;
  platform::HttpHeaders headers;
  std::string body;
};

struct WebAppSetup {
  std::optional<std::string> modelGateway = {};  // default: the embedded offline gateway
  WebAppOptions options = {};
  audio::SpeechRecognition* recognition = nullptr;  // default: none
  bool pastOnboarding = true;  // "showMessengerView" is set before the app starts
  // Pages and routes are held to the page contract; a benchmark that times
  // them leaves the check out.
  bool checkContract = true;
};

class WebAppHarness {
 public:
  explicit WebAppHarness(WebAppSetup setup = {}) {
    write(page_ / "index.html", "<!doctype html><title>Velmora</title>");
    write(page_ / "assets" / "index-1a2b.js", "console.log('page')");
    write(page_ / "pictures" / "velmora.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>");
    write(sounds_ / "female-breath.mp3", "loop");
    setup.options.folders = {page_, sounds_};
    if (setup.pastOnboarding) (void)prefs_->setValue("showMessengerView", true);
    setup_ = setup;
    start();
  }

  // Stops the app and starts it again over the same data, as a new process
  // would; it listens on a new port.
  void restart() {
    app_.reset();
    start();
  }

  ~WebAppHarness() { app_.reset(); }

  std::uint16_t port() const { return app_->port(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port()); }
  platform::PreferenceStore& prefs() { return *prefs_; }
  // The app's own view of the store, where a test makes writes fail.
  testing::FaultyPreferenceStore& appStoreFaults() { return appPrefs_; }
  const platform::Paths& paths() const { return paths_; }
  platform::CapturingLog& log() { return log_; }

  // A page's WebSocket, as the browser opens it from the app's own page.
  std::unique_ptr<testing::WebSocketClient> openPage(platform::HttpHeaders extra = {}) {
    platform::HttpHeaders headers{{"Origin", origin()}};
    for (auto& header : extra) headers.push_back(std::move(header));
    return std::make_unique<testing::WebSocketClient>(
        port(), testing::WebSocketHandshake{"/ws", std::move(headers),
                                            setup_.checkContract ? &testing::PageContract::checkFrame : nullptr});
  }

  HttpAnswer request(std::string method, const std::string& path, platform::HttpHeaders headers = {},
                     std::string body = {}) {
    return exchange(std::move(method), path, std::move(headers), std::move(body), /*checkBody=*/true);
  }

  // A body the contract refuses, sent on purpose; the answer is still checked.
  HttpAnswer requestWithWrongBody(std::string method, const std::string& path, platform::HttpHeaders headers,
                                  std::string body) {
    return exchange(std::move(method), path, std::move(headers), std::move(body), /*checkBody=*/false);
  }

  // The conversation as stored.
  std::vector<store::Message> storedMessages() {
    store::MessageStore store(*prefs_, log_, platform_.clock);
    store.loadMessages();
    return store.messages();
  }

  // Stores a conversation of `count` messages, a stage direction in every
  // reply, as if they had been held; before the page's screen first appears.
  void storeConversation(std::size_t count) {
    store::MessageStore conversation(*prefs_, log_, platform_.clock);
    std::vector<store::Message> messages;
    for (std::size_t i = 0; i < count; ++i) {
      const bool reply = i % 2 == 1;
      messages.push_back(store::makeMessage(
          reply ? store::MessageRole::assistant : store::MessageRole::user,
          reply ? "(smiles) That sounds lovely, tell me more about day " + std::to_string(i) + "! (leans in)"
                : "Today was day " + std::to_string(i) + " and I went for a long walk by the river.",
          platform_.clock, platform_.random));
    }
    conversation.setMessages(std::move(messages));
    if (auto saved = conversation.saveMessages(); !saved) throw std::runtime_error(saved.error().description);
  }

  // Waits until the stored conversation holds `count` messages.
  bool waitForStoredMessages(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < giveUp) {
      if (storedMessages().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  HttpAnswer exchange(std::string method, const std::string& path, platform::HttpHeaders headers, std::string body,
                      bool checkBody) {
    const std::string route = method + " " + path.substr(0, path.find('?'));
    const testing::PageContract& contract = testing::PageContract::instance();
    if (setup_.checkContract && checkBody && !body.empty()) {
      if (auto refused = contract.requestViolation(route, body)) ADD_FAILURE() << "sent " << body << ": " << *refused;
    }
    platform::HttpRequest request{origin() + path, std::move(method), std::move(headers), std::move(body)};
    request.timeout = std::chrono::seconds(30);
    std::promise<platform::HttpResult> answered;
    auto result = answered.get_future();
    base_.http->send(std::move(request), [&answered](platform::HttpResult r) { answered.set_value(std::move(r)); });
    platform::HttpResult response = result.get();
    if (!response) return {};
    const platform::HttpResponse& answer = response.value();
    if (!setup_.checkContract) return {answer.status, answer.headers, answer.body};
    if (auto refused = contract.answerViolation(route, answer.status, answer.body)) {
      ADD_FAILURE() << "answered " << answer.status << " " << answer.body << ": " << *refused;
    }
    return {answer.status, answer.headers, answer.body};
  }

  static void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  void start() {
    audio::SpeechRecognition& recognition = setup_.recognition ? *setup_.recognition : noRecognition_;
    auto started = WebApp::start(
        {platform_, setup_.modelGateway.value_or(gateway_->modelUrl()), gateway_->speechUrl(), recognition},
        setup_.options);
    if (!started) throw std::runtime_error(started.error().description);
    app_ = std::move(started).value();
  }

  // The data folder beside the page and the sounds.
  testing::TestPlatform base_{{.dataFolder = "data", .live = true}};
  std::filesystem::path page_ = base_.dir.path() / "page";
  std::filesystem::path sounds_ = base_.dir.path() / "sounds";
  const platform::Paths& paths_ = base_.paths;
  std::unique_ptr<platform::PreferenceStore>& prefs_ = base_.prefs;
  testing::FaultyPreferenceStore& appPrefs_ = base_.faultyPrefs;
  platform::CapturingLog& log_ = base_.log;
  std::unique_ptr<gateway::EmbeddedGateway> gateway_ = gateway::EmbeddedGateway::start({}).value();
  platform::Platform platform_ = base_.platform();
  NoRecognition noRecognition_;
  WebAppSetup setup_;
  std::unique_ptr<WebApp> app_;
};

// Reads page messages as JSON.
inline nlohmann::json parsed(const std::optional<testing::ReceivedMessage>& message) {
  if (!message) return nullptr;
  return nlohmann::json::parse(message->data, nullptr, false);
}

// The next message of `type` (and satisfying `also`), as JSON; null when none comes.
inline nlohmann::json nextOfType(testing::WebSocketClient& page, const std::string& type,
                                 const std::function<bool(const nlohmann::json&)>& also = nullptr,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  return parsed(page.receiveUntil(
      [&](const testing::ReceivedMessage& message) {
        const auto json = nlohmann::json::parse(message.data, nullptr, false);
        return json.is_object() && json.value("type", "") == type && (!also || also(json));
      },
      timeout));
}

// "velmora_session=<token>" from the answer's Set-Cookie, or empty.
inline std::string sessionCookie(const HttpAnswer& answer) {
  const std::string* set = platform::findHeader(answer.headers, "Set-Cookie");
  if (set == nullptr) return {};
  return set->substr(0, set->find(';'));
}

inline std::string intent(int id, const std::string& name, const nlohmann::json& args = nlohmann::json::object()) {
  return nlohmann::json{{"type", "intent"}, {"id", id}, {"name", name}, {"args", args}}.dump();
}

}  // namespace velmora::server
