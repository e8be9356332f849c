/*
 * Checks the JSON form of a conversation in both directions. A fixed document is decoded and
 * compared field by field, then encoded and decoded again to show that nothing is lost. Other
 * tests pin the exact output bytes, the errors for invalid documents and the repair of text that
 * is not UTF-8. Decoding returns a result that can fail, so the tests check ok() before taking the
 * value; encoding returns the string directly.
 */
#include "store/message_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora::store {
namespace {

// A stored conversation in the forms the decoder must read: upper- and
// lower-case ids, an escaped slash, keys in any order, optional keys left out
// or null, one message edited twice.
constexpr const char* kStoredDocument = R"([
{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","content":"Hi \/ hello","timestamp":"2024-01-05 15:04","isCopied":false},
{"audioFilename":"5B1C2D3E-0000-4000-8000-000000000001.mp3","content":"(smiles) \"Hey!\"","editedContent":[{"content":"first edit","role":"assistant","timestamp":"2024-01-05 15:06"},{"content":"second edit","role":"assistant","timestamp":"2024-01-05 15:07"}],"id":"6f9619ff-8b86-4011-b42d-00c04fc964ff","isCopied":true,"role":"assistant","timestamp":"2024-01-05 15:05"},
{"id":"0B4E3C2A-1111-4222-8333-444455556666","role":"system","content":"wave","timestamp":"2024-01-05 15:05","isCopied":false,"audioFilename":null}
])";

TEST(MessageJson, DecodesTheStoredConversation) {
  auto decoded = decodeMessages(kStoredDocument);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  const auto& messages = decoded.value();
  // The size is asserted, not just expected, because the lines below index into the list.
  ASSERT_EQ(messages.size(), 3u);

  EXPECT_EQ(messages[0].id, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(messages[0].role, MessageRole::user);
  // The escape \/ in the document is read as a plain slash.
  EXPECT_EQ(messages[0].content, "Hi / hello");
  EXPECT_EQ(messages[0].timestamp, "2024-01-05 15:04");
  EXPECT_FALSE(messages[0].isCopied);
  EXPECT_FALSE(messages[0].audioFilename.has_value());
  EXPECT_FALSE(messages[0].editedContent.has_value());

  EXPECT_EQ(messages[1].id, "6F9619FF-8B86-4011-B42D-00C04FC964FF") << "ids read in either case, kept upper case";
  EXPECT_EQ(messages[1].role, MessageRole::assistant);
  EXPECT_TRUE(messages[1].isCopied);
  EXPECT_EQ(messages[1].audioFilename, "5B1C2D3E-0000-4000-8000-000000000001.mp3");
  ASSERT_TRUE(messages[1].editedContent.has_value());
  ASSERT_EQ(messages[1].editedContent->size(), 2u);
  EXPECT_EQ((*messages[1].editedContent)[1].content, "second edit");
  EXPECT_EQ((*messages[1].editedContent)[1].timestamp, "2024-01-05 15:07");

  EXPECT_EQ(messages[2].role, MessageRole::system);
  EXPECT_FALSE(messages[2].audioFilename.has_value()) << "null reads as absent";
}

// Looks at the encoded text through a separate parse first, since an error made alike by encoder
// and decoder would not show in the round trip.
TEST(MessageJson, RoundTripKeepsEveryFieldAndOmitsAbsentOptionals) {
  auto original = decodeMessages(kStoredDocument);
  ASSERT_TRUE(original.ok());
  const std::string encoded = encodeMessages(original.value());

  const auto document = nlohmann::json::parse(encoded);
  ASSERT_TRUE(document.is_array());
  EXPECT_EQ(document[0]["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(document[1]["id"], "6F9619FF-8B86-4011-B42D-00C04FC964FF");
  // contains tells an omitted key from one written as null; message 2 arrived with audioFilename
  // null and goes out without the key.
  EXPECT_FALSE(document[0].contains("audioFilename"));
  EXPECT_FALSE(document[0].contains("editedContent"));
  EXPECT_FALSE(document[2].contains("audioFilename"));
  EXPECT_EQ(document[1]["isCopied"], true);
  EXPECT_EQ(document[1]["editedContent"][0]["role"], "assistant");

  auto again = decodeMessages(encoded);
  ASSERT_TRUE(again.ok());
  ASSERT_EQ(again.value().size(), original.value().size());
  for (std::size_t i = 0; i < again.value().size(); ++i) {
    const Message& a = original.value()[i];
    const Message& b = again.value()[i];
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.role, b.role);
    EXPECT_EQ(a.content, b.content);
    EXPECT_EQ(a.timestamp, b.timestamp);
    EXPECT_EQ(a.isCopied, b.isCopied);
    EXPECT_EQ(a.audioFilename, b.audioFilename);
    EXPECT_EQ(a.editedContent.has_value(), b.editedContent.has_value());
    // The presence check above does not stop the test when it fails, so both lists are tested
    // again before they are dereferenced.
    if (a.editedContent && b.editedContent) {
      ASSERT_EQ(a.editedContent->size(), b.editedContent->size());
      for (std::size_t j = 0; j < a.editedContent->size(); ++j) {
        EXPECT_EQ((*a.editedContent)[j].content, (*b.editedContent)[j].content);
        EXPECT_EQ((*a.editedContent)[j].role, (*b.editedContent)[j].role);
        EXPECT_EQ((*a.editedContent)[j].timestamp, (*b.editedContent)[j].timestamp);
      }
    }
  }
}

// The bytes earlier versions wrote: keys sorted, no spaces, text as it is
// apart from the escapes JSON needs, so saving an unchanged conversation
// rewrites the same document.
TEST(MessageJson, EncodesInTheFormEarlierVersionsWrote) {
  Message edited;
  edited.id = "6F9619FF-8B86-4011-B42D-00C04FC964FF";
  edited.role = MessageRole::assistant;
  edited.content = "(smiles) \"Hey\\you\"\n\tcaf\u00e9 \U0001F60A \x01";
  edited.timestamp = "2024-01-05 15:05";
  edited.isCopied = true;
  edited.audioFilename = "5B1C2D3E-0000-4000-8000-000000000001.mp3";
  edited.editedContent = std::vector<SimpleMessage>{{MessageRole::assistant, "first", "2024-01-05 15:06"},
                                                    {MessageRole::assistant, "second", "2024-01-05 15:07"}};
  // isCopied and audioFilename keep their defaults here: the first is still written, as false,
  // while the second leaves no key.
  Message plain;
  plain.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  plain.role = MessageRole::user;
  plain.content = "";
  plain.timestamp = "2024-01-05 15:04";
  // An edit list that is present but empty is written as [], unlike an absent one, whose key is
  // left out.
  plain.editedContent = std::vector<SimpleMessage>{};

  EXPECT_EQ(encodeMessages({}), "[]");
  // The comparison is on the whole string, so a changed key order or an added space fails it even
  // where the JSON means the same.
  EXPECT_EQ(encodeMessages({edited, plain}),
            R"([{"audioFilename":"5B1C2D3E-0000-4000-8000-000000000001.mp3",)"
            R"("content":"(smiles) \"Hey\\you\"\n\tcafé 😊 \u0001",)"
            R"("editedContent":[{"content":"first","role":"assistant","timestamp":"2024-01-05 15:06"},)"
            R"({"content":"second","role":"assistant","timestamp":"2024-01-05 15:07"}],)"
            R"("id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","isCopied":true,"role":"assistant",)"
            R"("timestamp":"2024-01-05 15:05"},)"
            R"({"content":"","editedContent":[],"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isCopied":false,)"
            R"("role":"user","timestamp":"2024-01-05 15:04"}])");
}

TEST(MessageJson, RejectsDocumentsThatAreNotArraysOfValidMessages) {
  // Four required fields without isCopied and without the enclosing braces. Closed as it is, the
  // object lacks only isCopied; other cases append a bad isCopied, or a good one followed by a bad
  // edit.
  const std::string valid =
      R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"user","content":"a","timestamp":"2024-01-05 15:04")";
  const struct {
    const char* name;
    std::string document;
    const char* problem;  // a piece of the error description
  } cases[] = {
      {"without isCopied", "[{" + valid + "}]", "isCopied"},
      {"isCopied as text", "[{" + valid + R"(,"isCopied":"false"}])", "isCopied"},
      {"unknown role", R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","role":"narrator","content":"a","timestamp":"t","isCopied":false}])", "role"},
      {"id not a UUID", R"([{"id":"42","role":"user","content":"a","timestamp":"t","isCopied":false}])", "id"},
      {"edit without timestamp", "[{" + valid + R"(,"isCopied":false,"editedContent":[{"role":"user","content":"b"}]}])", "timestamp"},
      {"object instead of array", "{" + valid + R"(,"isCopied":false})", "array"},
      {"truncated", "[{" + valid, "JSON"},
  };
  for (const auto& c : cases) {
    auto decoded = decodeMessages(c.document);
    ASSERT_FALSE(decoded.ok()) << c.name;
    // The description must mention the expected part of the document, so that a refusal for an
    // unrelated reason does not pass.
    EXPECT_NE(decoded.error().description.find(c.problem), std::string::npos)
        << c.name << ": " << decoded.error().description;
  }
}

// Encoding cannot fail: a list that held one bad text would otherwise make
// every later save of the conversation fail.
TEST(MessageJson, TextThatIsNotUtf8IsEncodedWithReplacementCharacters) {
  Message message;
  message.id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
  // The byte FF cannot occur in UTF-8, and E9 in the edit below opens a three-byte sequence that
  // the string does not complete. Each comes back as one U+FFFD.
  message.content = "broken \xff text";
  message.timestamp = "2024-01-05 15:04";
  message.editedContent = std::vector<SimpleMessage>{{MessageRole::user, "caf\xe9", "2024-01-05 15:05"}};
  auto decoded = decodeMessages(encodeMessages({message}));
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  EXPECT_EQ(decoded.value()[0].content, "broken \uFFFD text");
  // currentText gives the edit here, so this also shows that texts inside edit lists are repaired.
  EXPECT_EQ(currentText(decoded.value()[0]), "caf\uFFFD");
}

}  // namespace
}  // namespace velmora::store
