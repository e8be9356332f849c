/*
 * Checks how the held list of messages becomes the JSON that pages receive. replace() sets the
 * list and tells whether it changed, upsert() adds or swaps single messages, tail() encodes the
 * end of the list as a reset, and earlier() encodes what lies before a given index. Encoded items
 * are kept between calls, so some tests encode, change the list and encode again to catch stale
 * text. The first argument of tail() and earlier() comes back as "rev".
 */
#include "server/held_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace velmora::server {
namespace {

using nlohmann::json;

// The timestamp is fixed so that two lists built the same way compare as equal.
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
  // The field is "items" for a tail or an earlier page and "upsert" for single changes; both kinds
  // carry the type "messages".
  const json parsed = json::parse(text);
  EXPECT_EQ(parsed["type"], "messages");
  std::vector<std::pair<int, std::string>> items;
  for (const json& item : parsed[field]) items.emplace_back(item["index"].get<int>(), item["text"].get<std::string>());
  return items;
}

TEST(HeldMessagesTest, AListThePagesHoldAlreadyIsNotSentAgainAndAChangedOneIs) {
  HeldMessages held;
  EXPECT_TRUE(held.replace(conversation()));
  const std::string first = held.tail(1, 200);
  EXPECT_EQ(json::parse(first)["total"], 2);
  EXPECT_EQ(json::parse(first)["from"], 0);
  EXPECT_EQ(json::parse(first)["rev"], 1);
  EXPECT_EQ(itemsOf(first, "items"), (std::vector<std::pair<int, std::string>>{{0, "Hello (waves)"}, {1, "Hi! (smiles)"}}));

  // A false result means that there is nothing new to send.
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
    changed.tail(1, 200);  // the items are encoded and kept
    std::vector<store::Message> list = conversation();
    c.change(list);
    EXPECT_TRUE(changed.replace(list));
    // New audio leaves the text as it was, so for that case only the true result of replace()
    // shows the change; the other cases would also reveal an old encoding here.
    const auto items = itemsOf(changed.tail(2, 200), "items");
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
  // Two messages are held, so an unknown id is appended at index 2. The reply below has a known id
  // and keeps index 1.
  EXPECT_EQ(itemsOf(held.upsert(turn, 2), "upsert"), (std::vector<std::pair<int, std::string>>{{2, "New"}}));

  store::Message reply = conversation()[1];
  reply.content = "Hi again";
  EXPECT_EQ(itemsOf(held.upsert({reply}, 3), "upsert"), (std::vector<std::pair<int, std::string>>{{1, "Hi again"}}));

  EXPECT_EQ(held.size(), 3u);
  EXPECT_EQ(itemsOf(held.tail(4, 200), "items"),
            (std::vector<std::pair<int, std::string>>{{0, "Hello (waves)"}, {1, "Hi again"}, {2, "New"}}));
  // Built separately from the two upserts; replace() can return false only if they updated the
  // held list as well as producing text to send.
  std::vector<store::Message> stored = conversation();
  stored[1] = reply;
  stored.push_back(turn[0]);
  EXPECT_FALSE(held.replace(stored)) << "the store's list after the turn is what the pages hold";
}

// A list of `count` numbered messages.
std::vector<store::Message> numbered(std::size_t count) {
  std::vector<store::Message> list;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string serial = std::to_string(i);
    // The serial is padded to the 12 digits of a UUID's last group: 42 becomes 000000000042.
    list.push_back(message("00000000-0000-4000-8000-" + std::string(12 - serial.size(), '0') + serial, i % 2 ? store::MessageRole::assistant : store::MessageRole::user,
                           "message " + std::to_string(i)));
  }
  return list;
}

TEST(HeldMessagesTest, APageOpensOnTheTailAndEarlierPagesReachTheStartEachIndexOnce) {
  HeldMessages held;
  held.replace(numbered(450));
  const json tail = json::parse(held.tail(7, 200));
  EXPECT_TRUE(tail["reset"].get<bool>());
  // 450 messages less a tail of 200 leaves 250 as the first index sent.
  EXPECT_EQ(tail["from"], 250);
  EXPECT_EQ(tail["total"], 450);

  // As a page prepends each earlier page to what it holds.
  std::vector<std::pair<int, std::string>> shown = itemsOf(tail.dump(), "items");
  // Each earlier page ends just before "from" and moves it down: 250 gives items 50 to 249, then
  // 50 gives the remaining 0 to 49, shorter than the 200 asked for.
  std::size_t from = tail["from"];
  std::vector<std::size_t> pageStarts;
  while (from > 0) {
    const json page = json::parse(held.earlier(7, from, 200));
    EXPECT_FALSE(page.contains("reset"));
    EXPECT_EQ(page["rev"], 7);
    auto items = itemsOf(page.dump(), "items");
    // An empty page would leave "from" where it is and the loop without an end, so the test stops
    // here.
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(page["from"], items.front().first);
    EXPECT_EQ(static_cast<std::size_t>(items.back().first) + 1, from) << "a page ends where the held ones begin";
    shown.insert(shown.begin(), items.begin(), items.end());
    from = page["from"];
    pageStarts.push_back(from);
  }
  EXPECT_EQ(pageStarts, (std::vector<std::size_t>{50, 0}));
  ASSERT_EQ(shown.size(), 450u);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], (std::pair<int, std::string>{static_cast<int>(i), "message " + std::to_string(i)}));
  }

  HeldMessages shorter;
  shorter.replace(numbered(3));
  EXPECT_EQ(json::parse(shorter.tail(1, 200))["from"], 0) << "a list shorter than the tail is sent whole";
  EXPECT_EQ(itemsOf(HeldMessages().tail(1, 200), "items").size(), 0u);
}

TEST(HeldMessagesTest, EarlierPagesShowChangesMadeWhileNoPageHeldThem) {
  HeldMessages held;
  std::vector<store::Message> list = numbered(450);
  held.replace(list);
  held.earlier(1, 200, 200);  // items 0-199 encoded and kept

  // An edit of a message no page holds goes out as an upsert all the same,
  // and the next page that asks for it gets the edited text.
  list[10].editedContent = {{store::MessageRole::user, "edited ten", "2026-01-02 09:00"}};
  EXPECT_EQ(itemsOf(held.upsert({list[10]}, 2), "upsert"), (std::vector<std::pair<int, std::string>>{{10, "edited ten"}}));
  // The page starts at index 0, so position 10 is message 10, whose first encoding was made before
  // the edit.
  EXPECT_EQ(itemsOf(held.earlier(2, 200, 200), "items")[10].second, "edited ten");

  // A list replaced with one message fewer at its start shifts every index.
  list.erase(list.begin());
  EXPECT_TRUE(held.replace(list));
  // Only 20 items lie before index 20, although 200 are allowed. With the first message gone, the
  // edited one has moved from index 10 to 9 and "message 1" stands at 0; items kept under their
  // old index would show up here.
  const auto items = itemsOf(held.earlier(3, 20, 200), "items");
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items[9], (std::pair<int, std::string>{9, "edited ten"}));
  EXPECT_EQ(items[0], (std::pair<int, std::string>{0, "message 1"}));
}

}  // namespace
}  // namespace velmora::server
