/*
 * Checks the three-way merge of a conversation: base is what the saver last knew, mine is the
 * saver's list and theirs is the other side's. Messages are matched by id across the three. The
 * result starts from theirs, in its order, and takes on the saver's additions, edits and removals.
 */
#include "store/message_merge.h"

#include <gtest/gtest.h>

namespace velmora::store {
namespace {

// Messages named by one letter: the id ends in it, the text is the letter
// plus a version mark.
Message msg(char name, std::string text = "") {
  Message message;
  message.id = std::string("00000000-0000-4000-8000-00000000000") + name;
  // Without a text the letter itself is used, so msg('a') is the unchanged form and msg('a', "a2")
  // an edit of the same message.
  message.content = text.empty() ? std::string(1, name) : text;
  message.timestamp = "2024-01-05 15:04";
  return message;
}

std::string render(const std::vector<Message>& messages) {
  std::string text;
  // A space follows each text, the last one too, which is why the non-empty expected strings end
  // in a space.
  for (const Message& message : messages) text += currentText(message) + " ";
  return text;
}

// Base decides what an absence means. In "they reset everything" a and b are in base but not in
// theirs, so they were removed and stay gone; m is not in base, so it is new and is added.
TEST(MessageMerge, ReappliesOnlyTheSaversOwnChanges) {
  const struct {
    const char* name;
    std::vector<Message> base, mine, theirs;
    std::string merged;
  } cases[] = {
      {"nobody changed anything", {msg('a')}, {msg('a')}, {msg('a')}, "a "},
      {"both appended: theirs first, then mine", {msg('a')}, {msg('a'), msg('m')}, {msg('a'), msg('t')}, "a t m "},
      {"mine edited, they appended", {msg('a')}, {msg('a', "a2")}, {msg('a'), msg('t')}, "a2 t "},
      {"they edited, mine untouched keeps theirs", {msg('a')}, {msg('a'), msg('m')}, {msg('a', "a3")},
       "a3 m "},
      {"both edited one message: the saver's edit wins", {msg('a')}, {msg('a', "a2")}, {msg('a', "a3")}, "a2 "},
      {"mine removed one they still have", {msg('a'), msg('b')}, {msg('b')}, {msg('a'), msg('b'), msg('t')},
       "b t "},
      {"they removed one mine still has", {msg('a'), msg('b')}, {msg('a'), msg('b')}, {msg('b')}, "b "},
      {"they removed one mine edited: removal stays", {msg('a')}, {msg('a', "a2")}, {}, ""},
      {"they reset everything, mine appended", {msg('a'), msg('b')}, {msg('a'), msg('b'), msg('m')}, {}, "m "},
      {"nothing known (a first save)", {}, {msg('m')}, {msg('a')}, "a m "},
      {"the same new message on both sides is kept once", {}, {msg('m', "m2")}, {msg('m')}, "m2 "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(mergeMessages(c.base, c.mine, c.theirs)), c.merged) << c.name;
  }
}

TEST(MessageMerge, EveryFieldCountsAsAChange) {
  const Message base = msg('a');
  std::vector<std::pair<const char*, Message>> changed;
  auto change = [&](const char* name, auto edit) {
    Message copy = base;
    edit(copy);
    changed.emplace_back(name, copy);
  };
  change("audio file named", [](Message& m) { m.audioFilename = "x.mp3"; });
  change("copied", [](Message& m) { m.isCopied = true; });
  change("edited", [](Message& m) { m.editedContent = std::vector<SimpleMessage>{{MessageRole::user, "e", "t"}}; });
  change("role", [](Message& m) { m.role = MessageRole::system; });
  for (const auto& [name, message] : changed) {
    EXPECT_FALSE(sameMessage(base, message)) << name;
    // Theirs equals base here, so the change survives only if the merge notices it; a field left
    // out of the comparison would let the stored copy win.
    const auto merged = mergeMessages({base}, {message}, {base});
    ASSERT_EQ(merged.size(), 1u) << name;
    EXPECT_TRUE(sameMessage(merged[0], message)) << name;
  }
  Message emptyEdits = base;
  // MessageStore gives unedited messages an empty list when it loads them, and that must not count
  // as an edit.
  emptyEdits.editedContent.emplace();
  EXPECT_TRUE(sameMessage(base, emptyEdits)) << "a missing edit list equals an empty one";
}

}  // namespace
}  // namespace velmora::store
