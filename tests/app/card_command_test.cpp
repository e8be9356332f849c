/*
 * Runs the card import and export commands and compares their exit codes and printed text exactly.
 * Each test writes or exports a card in a temporary folder, imports it, and checks what later
 * `use` and `prefs` runs see, since the runs of one VelmoraRunner share a data directory. Code 2
 * goes with a missing or unusable gender, code 1 with a malformed card or a name that is already
 * taken.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/pty_session.h"
#include "app/run_velmora.h"

namespace velmora::app {
namespace {

using nlohmann::json;

// Binary mode keeps bytes such as the \r\n of a PNG signature unchanged, and the stream closes on
// return, so a command run next reads the complete file.
void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class CardCommandTest : public ::testing::Test {
 protected:
  std::filesystem::path cardFile(const json& card) {
    const auto file = files.file("card.json");
    writeFile(file, card.dump());
    return file;
  }

  VelmoraRunner velmora;
  testing::TempDir files;
};

TEST_F(CardCommandTest, AnImportSaysWhatWasCutAndTheCharacterCanBeUsed) {
  // The personality is a single word of 200 letters, so it keeps to 30 words and is still too
  // long; its first 150 letters are what must remain as traits.
  const auto file = cardFile({{"spec", "chara_card_v2"},
                              {"data", {{"name", "Ari"}, {"personality", std::string(200, 'p')}, {"tags", {"female"}}}}});
  CommandRun imported = velmora.run({"card", "import", file.string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out,
            "Word Limit Exceeded: the traits were cut to fit (Traits should be less than 30 words).\n"
            "Imported Ari (female). `velmora use Ari` talks with Ari.\n");
  EXPECT_EQ(velmora.run({"use", "Ari"}).out, "Now talking with Ari.\n");
  EXPECT_EQ(velmora.run({"prefs", "get", "traits"}).out, std::string(150, 'p') + "\n");

  CommandRun again = velmora.run({"card", "import", file.string()});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "card import: a character called \"Ari\" exists already\n");
}

TEST_F(CardCommandTest, WithoutAGenderOffATerminalTheImportRefusesAndOnOneItAsks) {
  // The fields sit at the top level here, without "spec" and "data", and nothing gives a gender.
  const auto file = cardFile({{"name", "Bo"}});
  CommandRun refused = velmora.run({"card", "import", file.string()});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(refused.err,
            "card import: the card does not say whether Bo is female or male; add --gender female or --gender male\n");
  EXPECT_EQ(velmora.run({"card", "import", file.string(), "--gender", "other"}).code, 2);
  // Neither refused import may leave a saved character behind.
  EXPECT_EQ(velmora.run({"prefs", "list"}).out.find("characterWithBo"), std::string::npos);

  PtySession session(VELMORA_EXECUTABLE, {"card", "import", file.string()}, terminalEnvironment(velmora.dataDir.path()),
                     200);
  ASSERT_TRUE(session.waitFor("Is Bo female or male? [female/male] ")) << session.output();
  session.send("male\r");
  ASSERT_TRUE(session.waitFor("Imported Bo (male).")) << session.output();
  EXPECT_EQ(session.endInput(), 0) << session.output();
}

TEST_F(CardCommandTest, AMalformedCardExitsWithOneAndAnExportedCardImportsElsewhere) {
  // After the eight signature bytes only five remain, fewer than the eight a PNG chunk needs for
  // its length and type.
  writeFile(files.file("bad.png"), "\x89PNG\r\n\x1a\nshort");
  CommandRun bad = velmora.run({"card", "import", files.file("bad.png").string()});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.err, "card import: not a card: the PNG is cut short\n");

  ASSERT_EQ(velmora.run({"prefs", "set", "agentName", "Mira"}).code, 0);
  ASSERT_EQ(velmora.run({"prefs", "set", "agentSummary", "Mira grew brave."}).code, 0);
  const auto png = files.file("mira.png");
  CommandRun exported = velmora.run({"card", "export", png.string()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(exported.out, "Exported Mira to " + png.string() + ".\n");

  // A second runner has its own data, so the name and the summary can only have come through the
  // PNG.
  VelmoraRunner elsewhere;
  CommandRun imported = elsewhere.run({"card", "import", png.string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(imported.out, "Imported Mira (female) with everything the card carried. `velmora use Mira` talks with Mira.\n");
  ASSERT_EQ(elsewhere.run({"use", "Mira"}).code, 0);
  EXPECT_EQ(elsewhere.run({"prefs", "get", "agentSummary"}).out, "Mira grew brave.\n");
}

}  // namespace
}  // namespace velmora::app
