/*
 * Runs `say`, `greet`, `ask`, `messages` and the conversation that opens without a command, and
 * checks the printed text together with the conversation left in the preference store. Where a
 * test needs a particular answer or failure, a RecordingServer plays the model gateway, named by
 * option or by environment variable. Runs within a test share their data, so the expected message
 * counts build on those of earlier runs.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/run_velmora.h"
#include "platform/preference_store.h"
#include "support/recording_server.h"

namespace velmora::app {
namespace {

using nlohmann::json;

// The extra pair of braces after "choices" makes an array with one object in it. dump() escapes
// control characters but throws on invalid UTF-8, so `content` has to be valid UTF-8 even when it
// carries escape sequences.
std::string answerBody(const std::string& content) {
  return json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}},
                            {"finish_reason", "stop"}}}}}
      .dump();
}

std::string unusedLoopbackUrl() {
  testing::RecordingServer closed;
  return closed.url();  // nothing listens there once `closed` is gone
}

class ChatCommandTest : public ::testing::Test {
 protected:
  // The stored conversation as "role: text" lines.
  std::vector<std::string> conversation() {
    auto prefs = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
    std::vector<std::string> lines;
    // A key that was never written gives an empty list, so a test can count messages without first
    // checking that a conversation exists.
    if (auto data = prefs->dataValue("messagesWithVelmora")) {
      for (const json& message : json::parse(*data)) {
        lines.push_back(message["role"].get<std::string>() + ": " + message["content"].get<std::string>());
      }
    }
    return lines;
  }

  VelmoraRunner velmora;
};

TEST_F(ChatCommandTest, SayStoresBothSidesAndPrintsTheReply) {
  CommandRun run = velmora.run({"say", "Hello", "there"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with("Velmora: (")) << run.out;
  std::vector<std::string> stored = conversation();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], "user: Hello there");
  EXPECT_TRUE(stored[1].starts_with("assistant: (")) << stored[1];

  // A leading slash makes the words a system message and is itself not stored. The reply is stored
  // as well, which takes the count from 2 to 4.
  ASSERT_EQ(velmora.run({"say", "/waves hello"}).code, 0);
  stored = conversation();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[2], "system: waves hello");

  // Nothing to say, in any white space, or too much: refused, nothing stored.
  for (const std::string& refused : {std::string(" "), std::string("\u3000\u00A0"), std::string("\u2028")}) {
    CommandRun blank = velmora.run({"say", refused});
    EXPECT_EQ(blank.code, 2);
    EXPECT_NE(blank.err.find("say: nothing to say"), std::string::npos) << blank.err;
  }
  CommandRun tooLong = velmora.run({"say", std::string(10001, 'a')});
  EXPECT_EQ(tooLong.code, 2);
  EXPECT_NE(tooLong.err.find("say: This message is too long to send: it has 10001 bytes"), std::string::npos)
      << tooLong.err;
  // Still the four messages from before, so none of the refused texts was stored.
  EXPECT_EQ(conversation().size(), 4u);
}

TEST_F(ChatCommandTest, SayReturnsOnlyOnceTheSummaryHasBecomeAMemory) {
  // Starting the counter at 10 makes the summary due with this one message, without a long
  // conversation first.
  ASSERT_EQ(velmora.run({"prefs", "set", "currentConverstaionCount", "10"}).code, 0);
  ASSERT_EQ(velmora.run({"say", "I got the new job!"}).code, 0);
  // The store is read right after the command ends, with no waiting, so a memory still being made
  // at exit would be missing here.
  auto prefs = platform::openSqlitePreferenceStore(velmora.dataDir.file("prefs.sqlite")).value();
  EXPECT_EQ(prefs->intValue("currentConverstaionCount", -1), 3);
  const auto memories = prefs->dataValue("memoriesWithVelmora");
  ASSERT_TRUE(memories.has_value());
  EXPECT_EQ(json::parse(*memories).size(), 1u);
  EXPECT_GT(prefs->doubleValue("currentImportanceSum", 0), 0.0);
}

TEST_F(ChatCommandTest, GreetAndTheDefaultConversationOpenWithoutStoringUserWords) {
  CommandRun greet = velmora.run({"greet"});
  ASSERT_EQ(greet.code, 0) << greet.err;
  EXPECT_TRUE(greet.out.starts_with("Velmora: ")) << greet.out;
  ASSERT_EQ(conversation().size(), 1u);
  EXPECT_TRUE(conversation()[0].starts_with("assistant: "));

  // No command: the terminal conversation, which speaks first and leaves at
  // the end of its input.
  CommandRun chat = velmora.run({});
  ASSERT_EQ(chat.code, 0) << chat.err;
  EXPECT_NE(chat.out.find("Velmora \u00B7 Cheerful, adorable, full of vitality."), std::string::npos) << chat.out;
  EXPECT_NE(chat.out.find("offline demo model"), std::string::npos);
  // One opening line from `greet` and one from this conversation; the end of input adds nothing.
  EXPECT_EQ(conversation().size(), 2u);
}

TEST_F(ChatCommandTest, AFailedModelCallIsReportedInOneLineAndFails) {
  const std::string refused = unusedLoopbackUrl();
  testing::RecordingServer unavailable;
  // The reason shown to the user has to be the "message" inside this JSON body, not the body
  // itself.
  unavailable.setHandler([](const platform::ServerRequest&) {
    return platform::ServerResponse{503, {}, R"({"error":{"message":"no upstream key","type":"missing_credentials"}})"};
  });
  testing::RecordingServer empty;
  // HTTP 200 with an empty text counts as a failure too, since there is nothing to print as a
  // reply.
  empty.setHandler([](const platform::ServerRequest&) { return platform::ServerResponse{200, {}, answerBody("")}; });
  struct Case {
    std::string gateway;
    std::string reason;
  };
  const Case cases[] = {
      {refused, "could not reach the model gateway at " + refused + ": connection refused"},
      {unavailable.url(), "the model gateway at " + unavailable.url() + " answered HTTP 503: no upstream key"},
      {empty.url(), "the model gave an empty answer"},
  };
  // Three gateways with two commands each make six runs on the same data. The option naming the
  // gateway goes before the command.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gateway);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"say", "hello"},
                                                     std::vector<std::string>{"greet"}}) {
      std::vector<std::string> arguments{"--model-gateway", c.gateway};
      arguments.insert(arguments.end(), command.begin(), command.end());
      const CommandRun run = velmora.run(arguments);
      EXPECT_EQ(run.code, 1) << command.front();
      EXPECT_EQ(run.err, "no reply: " + c.reason + "\n") << command.front();
      EXPECT_EQ(run.out.find("Velmora:"), std::string::npos) << run.out;
    }
  }
  EXPECT_EQ(conversation().front(), "user: hello") << "the user's words are kept";

  const CommandRun ask = velmora.run({"--model-gateway", refused, "ask", "hello"});
  EXPECT_EQ(ask.code, 1);
  EXPECT_EQ(ask.err, "no answer: could not reach the model gateway at " + refused + ": connection refused\n");
}

TEST_F(ChatCommandTest, RepliesArePrintedWithoutEscapeSequencesAndUnwrappedIntoAPipe) {
  // Holds a window title sequence ended by a bell, a clear screen, a cursor move, a colour change
  // begun with U+009B in place of ESC [, and a lone bell. With these removed, "Hi there, friend!"
  // is left. The literal is split after \x9b because the digits 31 would otherwise be read as part
  // of that escape.
  const std::string hostile = "(waves) \"Hi\x1b]0;owned\x07 there\x1b[2J\x1b[1;1H, \xc2\x9b" "31mfriend\a!\"";
  // Far wider than the 40 columns set below, yet it must come out on one line because the output
  // is a pipe.
  const std::string longReply = "(smiles) \"" + std::string(60, 'a') + " " + std::string(60, 'b') + " " +
                                std::string(60, 'c') + "\"";
  testing::RecordingServer server;
  // The answers are given out in this order: the first `say` gets the hostile text, the second the
  // long one.
  server.enqueue({200, {}, answerBody(hostile)});
  server.enqueue({200, {}, answerBody(longReply)});
  const gateway::Environment environment{{"VELMORA_MODEL_GATEWAY", server.url()}, {"COLUMNS", "40"}};

  const CommandRun say = velmora.run({"say", "hello"}, environment);
  ASSERT_EQ(say.code, 0) << say.err;
  EXPECT_EQ(say.out, "Velmora: (waves) \"Hi there, friend!\"\n");
  // Printing the stored reply a second time must not bring the escape sequences back either.
  const CommandRun messages = velmora.run({"messages"});
  EXPECT_EQ(messages.out.find('\x1b'), std::string::npos) << messages.out;
  EXPECT_NE(messages.out.find("Hi there"), std::string::npos) << messages.out;

  const CommandRun unwrapped = velmora.run({"say", "tell me more"}, environment);
  EXPECT_EQ(unwrapped.out, "Velmora: " + longReply + "\n");
}

}  // namespace
}  // namespace velmora::app
