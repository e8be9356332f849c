/*
 * Checks how a message's text is chosen, how a conversation becomes plain text and how messages
 * are put in time order. The tests build their input with one local helper, call the store's free
 * functions and compare whole results, so a wrong order or a stray separator shows up too. They
 * share no state and can run in any order.
 */
#include "store/message.h"

#include <gtest/gtest.h>

namespace velmora::store {
namespace {

// Null `edits` leaves editedContent unset, while an empty vector sets it to an empty list; the
// first test needs both states.
Message message(std::string id, MessageRole role, std::string content, std::string timestamp,
                std::optional<std::vector<std::string>> edits = std::nullopt) {
  Message m;
  m.id = std::move(id);
  m.role = role;
  m.content = std::move(content);
  m.timestamp = std::move(timestamp);
  if (edits) {
    m.editedContent.emplace();
    for (auto& text : *edits) m.editedContent->push_back(SimpleMessage{role, std::move(text), "2024-01-05 16:00"});
  }
  return m;
}

TEST(Message, CurrentTextIsTheLastEditOrTheContent) {
  const struct {
    std::optional<std::vector<std::string>> edits;
    std::string expected;
  } cases[] = {
      {std::nullopt, "original"},
      {std::vector<std::string>{}, "original"},
      {std::vector<std::string>{"first", "second"}, "second"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(currentText(message("A", MessageRole::user, "original", "t", c.edits)), c.expected);
  }
}

TEST(Message, ChatTextNamesEachRoleAndUsesTheCurrentText) {
  // Message 2 carries an edit, so its "draft" must not appear, and the expected text has no
  // newline after the last message.
  const std::vector<Message> messages = {
      message("1", MessageRole::user, "hello", "2024-01-05 15:04"),
      message("2", MessageRole::assistant, "draft", "2024-01-05 15:04", std::vector<std::string>{"(smiles) hi"}),
      message("3", MessageRole::system, "wave", "2024-01-05 15:05"),
  };
  EXPECT_EQ(chatText(messages, ChatSpeakers{"Tim", "Velmora"}),
            "Tim: hello\nVelmora: (smiles) hi\nSYSTEM: wave");
  EXPECT_EQ(chatText({}, ChatSpeakers{"Tim", "Velmora"}), "");
}

TEST(Message, SortByTimestampKeepsStoredOrderWithinAMinute) {
  // Both 15:05 messages compare equal, so a sort that isn't stable could swap them.
  std::vector<Message> messages = {
      message("late", MessageRole::user, "c", "2024-01-05 15:06"),
      message("first-of-minute", MessageRole::user, "a", "2024-01-05 15:05"),
      message("second-of-minute", MessageRole::assistant, "b", "2024-01-05 15:05"),
      message("early", MessageRole::user, "z", "2023-12-31 23:59"),
  };
  sortByTimestamp(messages);
  std::vector<std::string> ids;
  for (const auto& m : messages) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "first-of-minute", "second-of-minute", "late"}));
}

}  // namespace
}  // namespace velmora::store
