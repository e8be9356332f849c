/*
 * Runs fileSpeechResult on real files in a temporary directory. It takes either a synthesised file
 * or an error, copies the file into documents and answers with the intent the conversation handles
 * next; the tests check that intent, the copy and the log.
 */
#include "ui/chat/speech_filing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace velmora::ui::chat {
namespace {

using services::SpeechService;

class SpeechFilingTest : public ::testing::Test {
 protected:
  std::filesystem::path synthesised(const std::string& name) {
    // The unnamed stream closes at the end of its statement, so the bytes are on disk before the
    // path is returned.
    const auto file = paths_.tmp() / name;
    std::ofstream(file) << "mp3 bytes";
    return file;
  }

  velmora::testing::TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in declaration
  // order.
  platform::Paths paths_ = platform::Paths::under(dir_.path()).value();
  platform::CapturingLog log_;
};

TEST_F(SpeechFilingTest, ACopyGoesIntoDocumentsUnderItsOwnName) {
  struct Case {
    SpeechService service;
    bool urlLine;
  };
  // All rounds use the same file name, so the second and third find a copy already in documents
  // and must still succeed. Clearing the log keeps lines from an earlier round out of the checks.
  for (const Case& c : {Case{SpeechService::highQuality, false}, Case{SpeechService::neural, true},
                        Case{SpeechService::openAI, true}}) {
    log_.clear();
    const auto source = synthesised("C3D4.mp3");
    const Intent answer = fileSpeechResult(source, c.service, paths_, log_);
    const auto* stored = std::get_if<intent::SpeechStored>(&answer);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fileName, "C3D4.mp3");
    EXPECT_EQ(stored->service, c.service);
    std::ifstream copy(paths_.documents() / "C3D4.mp3");
    std::string bytes((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "mp3 bytes");
    EXPECT_TRUE(std::filesystem::exists(source)) << "the client's own file stays";
    EXPECT_EQ(log_.contains("Audio URL: " + source.string()), c.urlLine);
    EXPECT_TRUE(log_.contains("File copied to: " + (paths_.documents() / "C3D4.mp3").string()));
  }
}

TEST_F(SpeechFilingTest, FailuresOfTheSynthesisOrTheCopyAreConsoleLinesOnly) {
  const Intent failed = fileSpeechResult(platform::Error::own("invalidResponse"), SpeechService::neural, paths_, log_);
  EXPECT_TRUE(std::holds_alternative<intent::SpeechFailed>(failed));
  EXPECT_TRUE(log_.contains("Error: invalidResponse"));

  // This file was not created, so the copy fails. Just the prefix is compared, as the rest of the
  // line depends on the error.
  const Intent missing = fileSpeechResult(paths_.tmp() / "gone.mp3", SpeechService::openAI, paths_, log_);
  EXPECT_TRUE(std::holds_alternative<intent::SpeechFailed>(missing));
  EXPECT_TRUE(log_.containsPrefix("Error copying file: "));
  EXPECT_FALSE(log_.containsPrefix("File copied to: "));
}

}  // namespace
}  // namespace velmora::ui::chat
