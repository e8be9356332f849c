/*
 * Checks the agent's settings, status texts and observable state without ever starting a turn. A
 * test that needs an agent builds it over its own test platform, whose preference store it can
 * read and write directly. Values set through a settings field are looked up in that store, and
 * values put into the store are read back through the fields, so key names and stored forms are
 * pinned along with the typed values. Tables of cases cover the derived results: the memory
 * window, the weighted status text and the decision about the user's own key.
 */
#include "engine/generative_agent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/test_platform.h"

namespace velmora::engine {
namespace {

using platform::PrefValue;
using testing::TestPlatform;

// Only handed to the constructor: no test here sends a request, so nothing needs to listen at this
// address.
const char* const kGateway = "http://127.0.0.1:9/";

TEST(GenerativeAgentSettings, FreshInstallReadsTheDeclaredDefaults) {
  TestPlatform test;
  GenerativeAgent agent(test.platform(), kGateway);
  EXPECT_EQ(agent.settings().agentName.get(), "Velmora");
  EXPECT_EQ(agent.settings().userName.get(), "USER_NAME");
  EXPECT_EQ(agent.settings().mode.get(), Mode::chathistory);
  EXPECT_EQ(agent.settings().language.get(), Language::English);
  EXPECT_EQ(agent.settings().model.get(), "gpt-3.5-turbo");
  EXPECT_TRUE(agent.settings().allowNSFW.get());
  EXPECT_FALSE(agent.settings().useMyKey.get());
  EXPECT_DOUBLE_EQ(agent.settings().VelmoraStoryProb.get(), 0.1);
  EXPECT_DOUBLE_EQ(agent.settings().modelTemperature.get(), 1.0);
  EXPECT_EQ(agent.settings().selectedMemoryLength.get(), MemoryLength::Medium);
  EXPECT_EQ(agent.settings().selectedNSFWMode.get(), LLMModel::mistral);
  EXPECT_EQ(agent.settings().agentSetting.get().back(), 'p');  // no final full stop
  EXPECT_EQ(agent.statusText.get(), "Listening...");
  EXPECT_EQ(agent.currentMood.get(), "");
  // This check stays last so that it covers the construction and all the reads above: a default is
  // computed on reading and not saved.
  EXPECT_TRUE(test.prefs->keys().value().empty()) << "reading must not write";
}

TEST(GenerativeAgentSettings, EnumFieldsAreStoredAsRawValues) {
  TestPlatform test;
  GenerativeAgent agent(test.platform(), kGateway);
  // Medium is also the default, yet setting it must still store a value, as the check for 2 below
  // shows.
  agent.settings().selectedMemoryLength.set(MemoryLength::Medium);
  agent.settings().mode.set(Mode::chat);
  agent.settings().language.set(Language::TraditionChinese);
  agent.settings().selectedNSFWMode.set(LLMModel::capybara);
  EXPECT_EQ(test.prefs->value("selectedMemoryLength"), PrefValue(std::int64_t{2}));
  EXPECT_EQ(test.prefs->value("mode"), PrefValue(std::string("chat")));
  EXPECT_EQ(test.prefs->value("language"), PrefValue(std::string("TraditionChinese")));
  EXPECT_EQ(test.prefs->value("selectedNSFWMode"), PrefValue(std::string("capybara")));
  EXPECT_EQ(agent.settings().language.get(), Language::TraditionChinese);
  EXPECT_EQ(languageName(agent.settings().language.get()), "TraditionChinese");
}

// A value falls back to the default when its number is outside the cases (0 and 4), when its type
// is wrong (the text "3" for a number, the text "false" for a flag) or when its spelling differs
// only in case ("Chat" for "chat"). The text "false" therefore reads as true, the default of
// allowNSFW.
TEST(GenerativeAgentSettings, StoredValuesNamingNoCaseReadAsTheDefault) {
  struct Case {
    const char* key;
    PrefValue stored;
    // Takes the agent as const, so settings() and the fields' get() must stay callable on a const
    // agent.
    std::function<bool(const GenerativeAgent&)> readsDefault;
  } cases[] = {
      {"selectedMemoryLength", std::int64_t{0}, [](auto& a) { return a.settings().selectedMemoryLength.get() == MemoryLength::Medium; }},
      {"selectedMemoryLength", std::int64_t{4}, [](auto& a) { return a.settings().selectedMemoryLength.get() == MemoryLength::Medium; }},
      {"selectedMemoryLength", std::string("3"), [](auto& a) { return a.settings().selectedMemoryLength.get() == MemoryLength::Medium; }},
      {"mode", std::string("voice"), [](auto& a) { return a.settings().mode.get() == Mode::chathistory; }},
      {"mode", std::string("Chat"), [](auto& a) { return a.settings().mode.get() == Mode::chathistory; }},
      {"language", std::string("Klingon"), [](auto& a) { return a.settings().language.get() == Language::English; }},
      {"selectedNSFWMode", std::string("gpt"), [](auto& a) { return a.settings().selectedNSFWMode.get() == LLMModel::mistral; }},
      {"allowNSFW", std::string("false"), [](auto& a) { return a.settings().allowNSFW.get(); }},
  };
  for (const auto& c : cases) {
    TestPlatform test;
    GenerativeAgent agent(test.platform(), kGateway);
    // Stored after the agent is built, so the fallback has to happen at the read and not once in
    // the constructor.
    ASSERT_TRUE(test.prefs->setValue(c.key, c.stored).ok());
    EXPECT_TRUE(c.readsDefault(agent)) << c.key;
  }
}

TEST(GenerativeAgentSettings, FieldsReadTheStoreAtEveryUse) {
  TestPlatform test;
  GenerativeAgent agent(test.platform(), kGateway);
  EXPECT_EQ(agent.settings().messagesKey(), "messagesWithVelmora");
  ASSERT_TRUE(test.prefs->setValue("agentName", std::string("Alex")).ok());
  // The key is put together from the current name at each call, so changing agentName alone moves
  // the agent to another character's messages and memories.
  EXPECT_EQ(agent.settings().messagesKey(), "messagesWithAlex");
  EXPECT_EQ(agent.settings().memoriesKey(), "memoriesWithAlex");
  agent.settings().currentConverstaionCount.set(7);
  EXPECT_EQ(test.prefs->intValue("currentConverstaionCount", 0), 7);
}

// The expected numbers are the recent memories, the last messages and the top matches, in that
// order. With Medium, chat gives 2, 5, 1 and transcribe 3, 6, 2. Adult content changes the outcome
// in this table only for Long outside chat, where it lowers the recent memories from 5 to 4; Long
// in chat gives 3, 5, 1 either way.
TEST(GenerativeAgentSettings, MemoryWindowFollowsLengthModeAndAdultContent) {
  struct Case {
    MemoryLength length;
    Mode mode;
    bool allowNSFW;
    MemoryWindow expected;
  } cases[] = {
      {MemoryLength::Short, Mode::chat, true, {1, 4, 1}},
      {MemoryLength::Short, Mode::chathistory, true, {3, 4, 1}},
      {MemoryLength::Medium, Mode::chat, false, {2, 5, 1}},
      {MemoryLength::Medium, Mode::transcribe, false, {3, 6, 2}},
      {MemoryLength::Long, Mode::chat, true, {3, 5, 1}},
      {MemoryLength::Long, Mode::chat, false, {3, 5, 1}},
      {MemoryLength::Long, Mode::chathistory, true, {4, 6, 2}},
      {MemoryLength::Long, Mode::chathistory, false, {5, 6, 2}},
      {MemoryLength::Long, Mode::translate, false, {5, 6, 2}},
  };
  TestPlatform test;
  GenerativeAgent agent(test.platform(), kGateway);
  // One agent serves all the cases because each pass sets all three inputs, so nothing carries
  // over from the pass before.
  for (const auto& c : cases) {
    agent.settings().selectedMemoryLength.set(c.length);
    agent.settings().mode.set(c.mode);
    agent.settings().allowNSFW.set(c.allowNSFW);
    MemoryWindow window = agent.settings().memoryWindow();
    EXPECT_EQ(window, c.expected) << rawValue(c.length) << " " << rawValue(c.mode) << " " << c.allowNSFW << " -> "
                                  << window.recentMemory << "," << window.lastConversion << ","
                                  << window.topMatchMemory;
  }
}

// The pick takes the first text whose running sum is not below the draw. For recall the first sum
// is 0.7, so a draw of 0.7 still takes the first text, 0.72 takes the second and 0.87 the third. A
// draw of 0.95 passes the total and falls back to the last text instead of finding none.
TEST(GenerativeAgentStatus, WeightedPickWalksTheRunningSum) {
  using Status = GenerativeAgent::Status;
  struct Case {
    Status status;
    double draw;
    std::string expected;
  } cases[] = {
      {Status::recall, 0.95, "Scouring the gray matter files..."},  // above the 0.9 total
      {Status::recall, 0.7, "Searching for memories..."},           // exactly on the first sum
      {Status::recall, 0.72, "Rummaging through the memory vault..."},
      {Status::recall, 0.87, "Scouring the gray matter files..."},
      {Status::think, 0.0, "Thinking...may take some time"},
      {Status::think, 0.85, "Summoning brain power..."},
      {Status::think, 0.999, "Deep in thought...bear with me."},
      {Status::speak, 0.69, "Preparing for utterance..."},
      {Status::speak, 0.71, "Warming up the speech engine..."},
  };
  for (const auto& c : cases) {
    TestPlatform test({.draws = {c.draw}});
    GenerativeAgent agent(test.platform(), kGateway);
    EXPECT_EQ(agent.weightedStatusText(c.status), c.expected) << c.draw;
  }
}

TEST(GenerativeAgentStatus, RawValuesAreTheStatusNumbers) {
  for (auto status : allCases<AgentStatus>()) EXPECT_EQ(fromRawValue<AgentStatus>(rawValue(status)), status);
  // The round trip above would hold for any numbering, so these two lines fix the actual numbers.
  EXPECT_EQ(rawValue(AgentStatus::think), 0);
  EXPECT_EQ(rawValue(AgentStatus::speak), 2);
}

// With useMyKey off the key is not judged at all: even "sk-short" counts as usable and the request
// simply goes without it. With the switch on, "sk-" must be followed by exactly 48 characters, 51
// in all; 47 or 49 stop the request instead of falling back to no key.
TEST(GenerativeAgentOwnKey, StopsOnlyWhenTheWantedKeyIsUnusable) {
  const std::string valid = "sk-" + std::string(48, 'a');
  struct Case {
    bool useMyKey;
    std::string key;
    bool usable;
    services::OwnKeyDecision decision;
  } cases[] = {
      {false, "", true, services::OwnKeyDecision::noKey()},
      {false, "sk-short", true, services::OwnKeyDecision::noKey()},
      {true, valid, true, services::OwnKeyDecision::useKey(valid)},
      {true, "sk-" + std::string(47, 'a'), false, services::OwnKeyDecision::stop()},
      {true, "sk-" + std::string(49, 'a'), false, services::OwnKeyDecision::stop()},
  };
  for (const auto& c : cases) {
    TestPlatform test;
    GenerativeAgent agent(test.platform(), kGateway);
    agent.settings().useMyKey.set(c.useMyKey);
    agent.settings().myAPIKey.set(c.key);
    EXPECT_EQ(agent.settings().isOwnKeyUsable(), c.usable) << c.key;
    EXPECT_EQ(agent.settings().ownKeyForRequest(), c.decision) << c.key;
  }
}

TEST(GenerativeAgentLiveState, ObserversSeeEverySetUntilTheyLetGo) {
  TestPlatform test;
  GenerativeAgent agent(test.platform(), kGateway);
  std::vector<std::string> seen;
  // Observing does not report the value already there: only the two later sets arrive. After the
  // reset a set still changes the value but is no longer passed on.
  auto token = agent.statusText.observe([&](const std::string& text) { seen.push_back(text); });
  agent.statusText.set("Searching for memories...");
  agent.statusText.set("Listening...");
  token.reset();
  agent.statusText.set("Thinking...may take some time");
  EXPECT_EQ(seen, (std::vector<std::string>{"Searching for memories...", "Listening..."}));
  EXPECT_EQ(agent.statusText.get(), "Thinking...may take some time");
}

}  // namespace
}  // namespace velmora::engine
