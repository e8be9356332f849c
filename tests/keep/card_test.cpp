/*
 * Builds character cards in memory as PNG, zip and JSON bytes, then checks what reading, importing
 * and exporting make of them. The byte helpers at the top write the container formats by hand, so
 * a test can damage an exact field or declare a false size. Card bytes go through readCard, whose
 * result importCard writes into the preference store and picture folder of a CardFolder; the tests
 * then read the stored values back. The export test runs the other way, from stored values to a
 * PNG, and imports that into a second, empty folder. The reader tests need no folder, because they
 * stop at readCard.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "engine/memory_records.h"
#include "engine/reflection_history.h"
#include "keep/card.h"
#include "keep/character_card.h"
#include "platform/image_codec.h"
#include "platform/paths.h"
#include "settings/character_switch.h"
#include "store/message_json.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace velmora::keep {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// PNG stores its numbers with the highest byte first. The shift runs 24, 16, 8, 0, so 13 becomes
// the bytes 00 00 00 0d.
std::string bigEndian(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
  return out;
}

// Zip records store the lowest byte first in fields of two or four bytes, so 20 with width 2
// becomes 14 00. Bytes of the value above the width are dropped without notice, and a width over 4
// would shift past the 32 bits.
std::string littleEndian(std::uint32_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  return out;
}

// The length field counts the data alone, while the CRC covers the type and the data together.
// That is why both are joined into body before the sum is taken.
std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return bigEndian(static_cast<std::uint32_t>(data.size())) + body +
         bigEndian(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The length libsodium reports includes a closing NUL, which is removed at the end. Three input
// bytes, for example, give a buffer of 5 and a result of 4 characters. Left in, the NUL would
// become part of the chunk's text.
std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// A small real picture, 4 x 4 pixels.
std::string picturePng() {
  // 48 bytes are 4 x 4 pixels with three channels of one byte each.
  platform::image::Pixels pixels{4, 4, std::vector<std::uint8_t>(48, 0x80)};
  return platform::image::encodePng(pixels).value();
}

// `png` with text chunks (keyword, text) after its header, as card writers put them.
std::string withTexts(const std::string& png, const std::vector<std::pair<std::string, std::string>>& texts) {
  // The first 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 for its length, 4 for
  // its type, 13 of data and 4 of CRC. IHDR has to stay the first chunk, so the texts go in right
  // behind it.
  std::string out = png.substr(0, 33);
  // The '\0' is added as a single char, so it stays in the string and separates the keyword from
  // the text as tEXt requires. Inside a string literal it would end the text there.
  for (const auto& [keyword, text] : texts) out += pngChunk("tEXt", keyword + '\0' + text);
  return out + png.substr(33);
}

// One entry for zipOf. The constructor has defaults for the last two values, so plain entries can
// be written as just a name and bytes. The name is written to the zip unchecked, which lets the
// tests use paths that leave the folder.
struct ZipFile {
  ZipFile(std::string name_, std::string bytes_, bool deflate_ = false, std::optional<std::uint32_t> declaredSize_ = {})
      : name(std::move(name_)), bytes(std::move(bytes_)), deflate(deflate_), declaredSize(declaredSize_) {}
  std::string name;
  std::string bytes;
  bool deflate;
  std::optional<std::uint32_t> declaredSize;  // a lie about the size, for a bomb
};

// Compresses in one call. The negative window bits ask zlib for a raw deflate stream without its
// own header and checksum, which is the form zip entries of method 8 hold.
std::string deflated(const std::string& bytes) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size the output can reach, so a single deflate call with
  // Z_FINISH has enough room to end the stream. The buffer is then cut to total_out, the bytes
  // really written.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A zip written here from the format's records.
std::string zipOf(const std::vector<ZipFile>& files) {
  // Entries with their local headers collect in out, and their central records collect in
  // directory. The directory can only be appended once all entries are written, since it follows
  // them in the file.
  std::string out;
  std::string directory;
  for (const ZipFile& file : files) {
    const std::string stored = file.deflate ? deflated(file.bytes) : file.bytes;
    // The checksum is taken over the uncompressed bytes, for deflated entries too, as the zip
    // format defines it.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(file.bytes.data()), static_cast<uInt>(file.bytes.size())));
    // Only the uncompressed size can be given falsely. The compressed size below stays true, so
    // the bounds of the stored data still fit and just the inflated length disagrees with the
    // header.
    const std::uint32_t size = file.declaredSize.value_or(static_cast<std::uint32_t>(file.bytes.size()));
    // These 26 bytes are the same in the local header and the central record: version, flags,
    // method (8 for deflate, 0 for stored), time and date, CRC, both sizes, and the lengths of the
    // name and the extra field.
    const std::string common = littleEndian(20, 2) + littleEndian(0, 2) + littleEndian(file.deflate ? 8 : 0, 2) +
                               littleEndian(0, 4) + littleEndian(crc, 4) +
                               littleEndian(static_cast<std::uint32_t>(stored.size()), 4) + littleEndian(size, 4) +
                               littleEndian(static_cast<std::uint32_t>(file.name.size()), 2) + littleEndian(0, 2);
    // This has to run before the entry is appended, because out.size() is the offset at which its
    // local header will start. The first entry gets 0. If it is a stored card.json of n bytes, the
    // second gets 30 + 9 + n: the fixed header, the name and the data.
    directory += littleEndian(0x02014b50, 4) + littleEndian(20, 2) + common + littleEndian(0, 2) +
                 littleEndian(0, 2) + littleEndian(0, 2) + littleEndian(0, 4) +
                 littleEndian(static_cast<std::uint32_t>(out.size()), 4) + file.name;
    out += littleEndian(0x04034b50, 4) + common + file.name + stored;
  }
  const auto directoryAt = static_cast<std::uint32_t>(out.size());
  out += directory;
  // The end record closes the zip. It gives the entry count twice, for this disk and in total,
  // then the directory's size and offset, by which readers find the entries. The last field says
  // that no comment follows.
  out += littleEndian(0x06054b50, 4) + littleEndian(0, 2) + littleEndian(0, 2) +
         littleEndian(static_cast<std::uint32_t>(files.size()), 2) +
         littleEndian(static_cast<std::uint32_t>(files.size()), 2) +
         littleEndian(static_cast<std::uint32_t>(directory.size()), 4) + littleEndian(directoryAt, 4) +
         littleEndian(0, 2);
  return out;
}

// Both texts are longer than what an import keeps, 150 characters of personality and 1000 of
// setting, so a card made with them has both fields cut.
const std::string kLongPersonality(400, 'p');
const std::string kLongDescription(1100, 'd');

// The description alone overfills the setting, so the scenario behind it never shows in the stored
// value. The extension entry belongs to another app, and a card carrying it must still be read.
json cardData(const std::string& name, json tags) {
  return json{{"name", name},         {"description", kLongDescription}, {"personality", kLongPersonality},
              {"scenario", "At sea."}, {"first_mes", "Ahoy"},              {"tags", std::move(tags)},
              {"extensions", {{"otherApp", {{"kept", true}}}}}};
}

// A data folder with its store and pictures.
class CardFolder {
 public:
  // Members are initialised in the order they are declared: the directory, then the paths inside
  // it, then the store and the pictures that use those paths. Reordering the declarations would
  // build a member from one that does not exist yet.
  CardFolder()
      : paths(platform::Paths::under(dir.path() / "data").value()),
        prefs(platform::openSqlitePreferenceStore(paths.preferences()).value()),
        images(paths, {}) {}

  // A character that was never saved gives a JSON null here instead of a parse error, because the
  // fallback text is itself valid JSON.
  json saved(const std::string& name) {
    return json::parse(prefs->textValue(settings::savedCharacterKey(name), "null"));
  }

  // Declared first, so it is destroyed last, after the store and the pictures that work inside it.
  testing::TempDir dir;
  platform::Paths paths;
  std::unique_ptr<platform::PreferenceStore> prefs;
  ui::chat::AvatarImages images;
};

// Each test gets its own empty folder as members. CardFolder stays a class of its own so that a
// test can also create a second one.
class CardTest : public ::testing::Test, public CardFolder {};

// Covers the four accepted forms of a card. The gender comes from the tags whatever their case:
// "Female", "woman" and "girl" all give female, while an unrelated tag such as "pirate" is passed
// over.
TEST_F(CardTest, CardsOfThePublicFormatImportWithTheirCutsAndPictures) {
  const std::string png = picturePng();
  json v3 = json{{"spec", "chara_card_v3"}, {"spec_version", "3.0"}, {"data", cardData("Ari", {"Female", "pirate"})}};
  // The part of the URI after the scheme has to equal the name of the picture's entry in the zip
  // below, or the icon is not found.
  v3["data"]["assets"] = {{{"type", "icon"}, {"uri", "embeded://assets/icon/main.png"}, {"name", "main"}, {"ext", "png"}}};
  const json v2{{"spec", "chara_card_v2"}, {"spec_version", "2.0"}, {"data", cardData("Bo", {"male"})}};
  std::string v2WithBreaks = base64(v2.dump());
  // Puts a line break inside the base64 text, which the reader has to skip.
  v2WithBreaks.insert(60, "\r\n");
  const struct {
    const char* what;
    std::string file;
    const char* name;
    const char* gender;
    bool picture;
  } cases[] = {
      {"a version 2 PNG", withTexts(png, {{"chara", v2WithBreaks}}), "Bo", "male", true},
      {"version 3 JSON", json{{"spec", "chara_card_v3"}, {"spec_version", "3.0"}, {"data", cardData("Cy", {"woman"})}}.dump(),
       "Cy", "female", false},
      {"a CHARX zip", zipOf({{"card.json", v3.dump(), true}, {"assets/icon/main.png", png}}), "Ari", "female", true},
      {"an older card without spec", json{{"name", "Dee"}, {"personality", "kind"}, {"description", "A healer."}, {"scenario", "In a village."},
            {"tags", {"girl"}}}.dump(), "Dee",
       "female", false},
  };
  // All cases import into the same store, so their names must differ, and the check after the loop
  // can expect every one of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto card = readCard(c.file);
    ASSERT_TRUE(card) << card.error().description;
    auto imported = importCard(*prefs, images, card.value(), "");
    ASSERT_TRUE(imported) << imported.error().description;
    EXPECT_EQ(imported.value().name, c.name);
    const json values = saved(c.name);
    EXPECT_EQ(values["agentGender"], c.gender);
    // Dee is the only case with short texts: nothing is cut, and description and scenario are
    // joined by a blank line to form the setting.
    if (std::string(c.name) == "Dee") {
      EXPECT_TRUE(imported.value().cut.empty());
      EXPECT_EQ(values["traits"], "kind");
      EXPECT_EQ(values["agentSetting"], "A healer.\n\nIn a village.");
    } else {
      EXPECT_EQ(imported.value().cut, (std::vector<std::string>{"traits", "setting"}));
      EXPECT_EQ(values["traits"], std::string(150, 'p'));
      EXPECT_EQ(values["agentSetting"], std::string(1000, 'd'));
    }
    const auto photo = images.storedFile(c.name);
    // The JSON cases carry no picture, and for them no file may appear.
    EXPECT_EQ(fs::exists(*photo), c.picture);
    if (c.picture) {
      auto decoded = platform::image::decode(testing::bytesOf(*photo));
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded.value().width, 4);
      EXPECT_TRUE(testing::bytesOf(*photo).starts_with("\xff\xd8")) << "stored anew as a JPEG";
    }
  }
  // The imports ran in the order Bo, Cy, Ari, Dee, so this also shows that the names come back
  // sorted.
  auto names = settings::savedCharacterNames(*prefs);
  EXPECT_EQ(names.value(), (std::vector<std::string>{"Ari", "Bo", "Cy", "Dee"}));
}

// Tags that name both genders decide nothing, and the import then needs the gender from its last
// argument.
TEST_F(CardTest, WithoutAGenderInItsTagsACardNeedsOneAndANameInUseIsRefused) {
  auto card = readCard(json{{"name", "Eve"}, {"tags", {"female", "male"}}}.dump());
  ASSERT_TRUE(card);
  auto unasked = importCard(*prefs, images, card.value(), "");
  ASSERT_FALSE(unasked);
  EXPECT_EQ(unasked.error().code, kCardNeedsGender);
  // The refusal comes before anything is written, so the same card can be imported again with a
  // gender.
  EXPECT_TRUE(prefs->keys().value().empty());
  ASSERT_TRUE(importCard(*prefs, images, card.value(), "male"));
  EXPECT_EQ(saved("Eve")["agentGender"], "male");

  // "eve" collides with the stored "Eve" although the case differs. The other two names are
  // refused without this test ever storing them. The tag settles the gender, so the name is the
  // only reason left for a refusal.
  for (const char* taken : {"eve", "Velmora", "EMMA"}) {
    SCOPED_TRACE(taken);
    auto again = readCard(json{{"name", taken}, {"tags", {"female"}}}.dump());
    auto refused = importCard(*prefs, images, again.value(), "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kCharacterExists);
  }
  EXPECT_EQ(settings::savedCharacterNames(*prefs).value(), std::vector<std::string>{"Eve"});
}

TEST_F(CardTest, AnExportedCardOpensAsACardAndImportsEverythingItCarries) {
  const std::vector<engine::ReflectionRecord> reflections{
      {1, 700000000, engine::ReflectionRecord::Kind::reflection, "shy", "brave", "quiet", "talkative", "first trip", {}}};
  const std::string messages = R"([{"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","role":"user","content":"Hi Mira",)"
                               R"("timestamp":"2027-01-04 10:00","isCopied":false}])";
  services::EmbeddingData memory{"Sam likes tea", {0.25f, -0.5f}, platform::TimePoint{std::chrono::seconds(1'800'000'000)},
                                 7};
  const std::string memories = "[" + engine::encodeMemoryRecord(memory).value() + "]";
  // Export reads the current character from these plain keys, and the lists from keys ending in
  // its name. The keys must keep exactly this spelling, since they are looked up as text.
  const std::pair<std::string, platform::PrefValue> values[] = {
      {"agentName", std::string("Mira")},
      {"agentGender", std::string("female")},
      {"traits", std::string("warm")},
      {"agentSetting", std::string("A lighthouse keeper.")},
      {"agentSummary", std::string("Mira grew brave.")},
      {"userSummary", std::string("Sam talks a lot.")},
      {"storyMilestone", std::string("first trip")},
      {"currentConverstaionCount", std::int64_t{12}},
      {"reflectionsWithMira", engine::encodeReflections(reflections)},
      {"messagesWithMira", platform::Bytes{messages}},
      {"memoriesWithMira", platform::Bytes{memories}},
  };
  for (const auto& [key, value] : values) ASSERT_TRUE(prefs->setValue(key, value));

  // The last argument asks for the messages and memories as well; the end of this test exports
  // without them.
  auto png = exportCard(*prefs, images, true);
  ASSERT_TRUE(png) << png.error().description;
  ASSERT_TRUE(platform::image::decode(png.value())) << "an image other apps show";
  // A chunk's type stands directly before its keyword, so the two can be searched for as one
  // string.
  for (const char* keyword : {"tEXtchara", "tEXtccv3"}) {
    EXPECT_NE(png.value().find(keyword), std::string::npos) << keyword;
  }
  auto card = readCard(png.value());
  ASSERT_TRUE(card) << card.error().description;
  EXPECT_EQ(card.value().version, 3) << "the version 3 chunk is preferred";
  EXPECT_EQ(card.value().personality, "warm");
  EXPECT_EQ(card.value().description, "A lighthouse keeper.");

  // Starts from an empty folder, so whatever is found there afterwards can only have come from the
  // card.
  CardFolder other;
  auto imported = importCard(*other.prefs, other.images, card.value(), "");
  ASSERT_TRUE(imported) << imported.error().description;
  EXPECT_TRUE(imported.value().withOwnData);
  const json restored = other.saved("Mira");
  EXPECT_EQ(restored["agentSummary"], "Mira grew brave.");
  EXPECT_EQ(restored["userSummary"], "Sam talks a lot.");
  EXPECT_EQ(restored["storyMilestone"], "first trip");
  EXPECT_EQ(restored["currentConverstaionCount"], 12);
  EXPECT_EQ(restored["traits"], "warm");
  // Reflections, messages and memories are not part of the saved character's JSON. Each has its
  // own key ending in the name, and import has to restore those separately.
  EXPECT_EQ(engine::decodeReflections(other.prefs->textValue("reflectionsWithMira", "")).value(), reflections);
  EXPECT_EQ(store::decodeMessages(other.prefs->dataValue("messagesWithMira").value()).value().at(0).content, "Hi Mira");
  std::string document = other.prefs->dataValue("memoriesWithMira").value();
  auto records = engine::decodeMemoryDocument(document);
  ASSERT_TRUE(records);
  ASSERT_EQ(records.value().size(), 1u);
  EXPECT_EQ(records.value().context(0), "Sam likes tea");

  auto withoutMemories = readCard(exportCard(*prefs, images, false).value());
  // Without the last argument's consent both conversations and memories stay out of the card,
  // while reflections are still exported.
  EXPECT_FALSE(withoutMemories.value().own.contains("memories"));
  EXPECT_FALSE(withoutMemories.value().own.contains("messages"));
  EXPECT_TRUE(withoutMemories.value().own.contains("reflections"));
}

TEST(CardReaderTest, MalformedCardsAreRefusedInOneLine) {
  const std::string png = picturePng();
  // The smallest card of this kind that has what the reader needs, so a case built on it is
  // refused for its container and not for its contents.
  const std::string v2 = json{{"spec", "chara_card_v2"}, {"data", {{"name", "Ari"}}}}.dump();
  std::string damagedCrc = withTexts(png, {{"chara", base64(v2)}});
  // The text chunk starts at byte 33 with 4 bytes of length and 4 of type, so the keyword begins
  // at 41 and byte 45 is the last letter of "chara". Flipping a bit there leaves the chunk's CRC
  // no longer matching.
  damagedCrc[45] ^= 1;
  // 8 MiB of one letter compresses to very little. One case declares it as 100 bytes; another
  // gives three times as much, 24 MiB, with its true size.
  const std::string bomb(8u << 20, 'a');
  // The brackets balance, so this is valid JSON and only its depth of 200 can be the reason to
  // refuse it.
  std::string nested = std::string(200, '[') + std::string(200, ']');
  // The cut at byte 60 falls inside the text chunk, whose data starts at 41. Sizes are chosen one
  // past a round figure or limit: 1 MiB plus one, 501 tags, and kMaxCardFileBytes plus one. An
  // embedded icon that the zip lacks refuses the whole card.
  const std::pair<std::string, std::string> cases[] = {
      {"nothing", ""},
      {"plain words", "hello there"},
      {"a PNG without a card", png},
      {"a PNG cut short", withTexts(png, {{"chara", base64(v2)}}).substr(0, 60)},
      {"base64 that is not", withTexts(png, {{"chara", "!!!not base64***"}})},
      {"a damaged text chunk", damagedCrc},
      {"two different cards", withTexts(png, {{"chara", base64(v2)}, {"chara", base64(json{{"name", "B"}}.dump())}})},
      {"an unknown spec", json{{"spec", "chara_card_v9"}, {"data", {{"name", "A"}}}}.dump()},
      {"no data", json{{"spec", "chara_card_v2"}}.dump()},
      {"no name", json{{"spec", "chara_card_v2"}, {"data", {{"description", "x"}}}}.dump()},
      {"a name of the wrong type", json{{"spec", "chara_card_v2"}, {"data", {{"name", 5}}}}.dump()},
      {"tags of the wrong type", json{{"name", "A"}, {"tags", "female"}}.dump()},
      {"a huge field", json{{"name", "A"}, {"description", std::string((1u << 20) + 1, 'x')}}.dump()},
      {"too many tags", json{{"name", "A"}, {"tags", std::vector<std::string>(501, "t")}}.dump()},
      {"nested deep", "{\"name\":\"A\",\"x\":" + nested + "}"},
      {"not JSON", "{\"name\":"},
      {"a zip leaving its folder", zipOf({{"card.json", v2}, {"../evil.png", "x"}})},
      {"a zip with an absolute path", zipOf({{"/card.json", v2}})},
      {"a zip without card.json", zipOf({{"other.json", v2}})},
      {"a zip bomb", zipOf({{"card.json", bomb, true, 100}})},
      {"a zip entry larger than allowed", zipOf({{"card.json", bomb + bomb + bomb, true}})},
      {"a zip with a name twice", zipOf({{"card.json", v2}, {"card.json", v2}})},
      {"a zip's missing icon", zipOf({{"card.json", json{{"spec", "chara_card_v3"}, {"data", {{"name", "A"},
           {"assets", {{{"type", "icon"}, {"name", "main"}, {"uri", "embeded://assets/icon/main.png"}}}}}}}.dump()}})},
      {"a file too large", std::string(kMaxCardFileBytes + 1, '{')},
  };
  // Whatever the cause, the caller gets the same code and a description with a fixed beginning.
  // Only the rest of that line tells the cases apart.
  for (const auto& [what, bytes] : cases) {
    auto card = readCard(bytes);
    ASSERT_FALSE(card) << what;
    EXPECT_EQ(card.error().code, kMalformedCard) << what;
    EXPECT_EQ(card.error().description.find('\n'), std::string::npos) << what;
    EXPECT_TRUE(card.error().description.starts_with("not a card: ")) << what << ": " << card.error().description;
  }
}

// Version 3.1 is read like 3.0 and only flagged. An icon with a web address leaves the picture
// empty without failing the card, unlike an embedded icon that is missing from its zip.
TEST(CardReaderTest, ALaterVersionThreeIsReadWithAWarningAndRemoteIconsAreNotFetched) {
  json card{{"spec", "chara_card_v3"}, {"spec_version", "3.1"},
            {"data", {{"name", "A"}, {"assets", {{{"type", "icon"}, {"name", "main"}, {"uri", "https://127.0.0.1:1/a.png"}}}}}}};
  auto read = readCard(zipOf({{"card.json", card.dump()}}));
  ASSERT_TRUE(read) << read.error().description;
  EXPECT_TRUE(read.value().newerVersion);
  EXPECT_TRUE(read.value().picture.empty());
}

}  // namespace
}  // namespace velmora::keep
