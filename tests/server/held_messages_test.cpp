#include "server/held_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::server {
namespace {

using nlohmann::json;

store::Message message(std::string id, store::MessageRole role, std::string content) {
  store::Message made;
  made.id = std::move(id);
  made.role = role;
  made.content = std::move(content);
  made.timestamp = "2026-01-01 10:00";
  return made;
}

std::vector<store::Message> conversation() {
  return {message("00000000-0000-4000-8000-000000000001", store::MessageRole::user, "Hello (waves)"),
          message("00000000-0000-4000-8000-000000000002", store::MessageRole::assistant, "Hi! (smiles)")};
}

// The texts of a list message's items, by index.
std::vector<std::pair<int, std::string>> itemsOf(const std::string& text, const char* field) {
  const json parsed = json::parse(text);
  EXPECT_EQ(parsed["type"], "messages");
  std::vector<std::pair<int, std::string>> items;
  for (const json& item : parsed[field]) items.emplace_back(item["index"].get<int>(), item["text"].get<std::string>());
  return items;
}

TEST(HeldMessagesTest, AListThePagesHoldAlreadyIsNotSentAgainAndAChangedOneIs) {
  HeldMessages held;
  EXPECT_TRUE(held.replace(conversation()));
  const std::string first = held.reset(1);
  EXPECT_EQ(json::parse(first)["total"], 2);
  EXPECT_EQ(json::parse(first)["rev"], 1);
  EXPECT_EQ(itemsOf(first, "items"), (std::vector<std::pair<int, std::string>>{{0, "Hello (waves)"}, {1, "Hi! (smiles)"}}));

  EXPECT_FALSE(held.replace(conversation())) << "loaded again unchanged";

  struct Case {
    const char* what;
    void (*change)(std::vector<store::Message>&);
  } cases[] = {
      {"an edit", [](auto& list) { list[1].editedContent = {{store::MessageRole::assistant, "Edited", "2026-01-02 09:00"}}; }},
      {"a reply's audio", [](auto& list) { list[1].audioFilename = "reply.mp3"; }},
      {"a message fewer", [](auto& list) { list.erase(list.begin()); }},
      {"the order", [](auto& list) { std::swap(list[0], list[1]); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldMessages changed;
    changed.replace(conversation());
    std::vector<store::Message> list = conversation();
    c.change(list);
    EXPECT_TRUE(changed.replace(list));
    const auto items = itemsOf(changed.reset(2), "items");
    ASSERT_EQ(items.size(), list.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].first, static_cast<int>(i));
      EXPECT_EQ(items[i].second, store::currentText(list[i]));
    }
  }
}

TEST(HeldMessagesTest, UpsertsAppendWithTheNextIndexOrReplaceInPlaceAndJoinTheNextReset) {
  HeldMessages held;
  held.replace(conversation());
  std::vector<store::Message> turn = {message("00000000-0000-4000-8000-000000000003", store::MessageRole::user, "New")};
  EXPECT_EQ(itemsOf(held.upsert(turn, 2), "upsert"), (std::vector<std::pair<int, std::string>>{{2, "New"}}));

  store::Message reply = conversation()[1];
  reply.content = "Hi again";
  EXPECT_EQ(itemsOf(held.upsert({reply}, 3), "upsert"), (std::vector<std::pair<int, std::string>>{{1, "Hi again"}}));

  EXPECT_EQ(held.size(), 3u);
  EXPECT_EQ(itemsOf(held.reset(4), "items"),
            (std::vector<std::pair<int, std::string>>{{0, "Hello (waves)"}, {1, "Hi again"}, {2, "New"}}));
  std::vector<store::Message> stored = conversation();
  stored[1] = reply;
  stored.push_back(turn[0]);
  EXPECT_FALSE(held.replace(stored)) << "the store's list after the turn is what the pages hold";
}

}  // namespace
}  // namespace velmora::server
