/*
 * Checks the command line itself: where global options may stand, what help and version print, and
 * which mistakes end with exit code 2. Runs that name their own data directory or only print
 * information go through `runExactly`; the rest use the runner with its own directory.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/run_velmora.h"
#include "platform/preference_store.h"

namespace velmora::app {
namespace {

TEST(CommandLine, GlobalOptionsAreTakenAnywhere) {
  const std::vector<std::vector<std::string>> placements = {
      {"--data-dir", "DIR", "prefs", "set", "userName", "Sam"},
      {"prefs", "--data-dir", "DIR", "set", "userName", "Sam"},
      {"prefs", "set", "--data-dir", "DIR", "userName", "Sam"},
      {"prefs", "set", "userName", "Sam", "--data-dir", "DIR"},
  };
  // Taken by value because the "DIR" placeholder is replaced in the copy while the table stays
  // constant.
  for (std::vector<std::string> arguments : placements) {
    // A new directory for each placement, so a name stored by an earlier one cannot make a later
    // one pass.
    testing::TempDir dir;
    std::replace(arguments.begin(), arguments.end(), std::string("DIR"), dir.path().string());
    const CommandRun run = runExactly(arguments);
    ASSERT_EQ(run.code, 0) << run.err;
    auto prefs = platform::openSqlitePreferenceStore(dir.file("prefs.sqlite"));
    ASSERT_TRUE(prefs.ok()) << arguments[0];
    EXPECT_EQ(prefs.value()->textValue("userName", ""), "Sam") << arguments[0];
  }
}

TEST(CommandLine, EveryHelpShowsTheGlobalOptions) {
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},         {"chat", "--help"},   {"say", "--help"},        {"prefs", "set", "--help"},
      {"memories", "list", "--help"}, {"speak", "--help"}, {"use", "--help"}, {"characters", "--help"},
  };
  for (const auto& command : commands) {
    const CommandRun run = runExactly(command);
    SCOPED_TRACE(command.front());
    EXPECT_EQ(run.code, 0);
    // Subcommands' help must list these options too, not just the top-level help.
    for (const char* option : {"--data-dir", "--model-gateway", "--speech-gateway", "--verbose"}) {
      EXPECT_NE(run.out.find(option), std::string::npos) << option << " in\n" << run.out;
    }
  }
}

TEST(CommandLine, VersionIsPrinted) {
  const CommandRun run = runExactly({"--version"});
  EXPECT_EQ(run.code, 0);
  // The macro is a string literal, joined with its neighbours at compile time.
  EXPECT_EQ(run.out, "velmora " VELMORA_TEST_VERSION "\n");
}

TEST(CommandLine, UsageErrorsExitWithTwo) {
  VelmoraRunner velmora;
  // The mistakes range from an unknown command and missing arguments to bad values. "username"
  // differs from the accepted "userName" only in case and is still refused. The `transcribe` entry
  // names a file from the source tree, so that the language is what is wrong with it.
  const std::vector<std::vector<std::string>> mistakes = {
      {"dance"},
      {"say"},
      {"prefs"},
      {"prefs", "set", "userName"},
      {"memories", "list", "--limit", "many"},
      {"chat", "--no-such-option"},
      {"transcribe", "--language", "Klingon", VELMORA_SOURCE_DIR "/CMakeLists.txt"},
      {"use", "Bob"},
      {"prefs", "set", "username", "Bob"},
  };
  for (const auto& arguments : mistakes) {
    const CommandRun run = velmora.run(arguments);
    EXPECT_EQ(run.code, 2) << arguments.front() << ": " << run.err;
    // The exit code alone is not enough: each mistake must also be explained on the error stream.
    EXPECT_FALSE(run.err.empty()) << arguments.front();
  }
}

TEST(CommandLine, GatewayAddressesAreChecked) {
  VelmoraRunner velmora;
  // The address is refused before any reply is printed, hence the empty output.
  const CommandRun option = velmora.run({"--model-gateway", "not-a-url", "say", "hello"});
  EXPECT_EQ(option.code, 2);
  EXPECT_NE(option.err.find("\"not-a-url\" is not an http:// or https:// address"), std::string::npos) << option.err;
  EXPECT_EQ(option.out, "");

  const CommandRun environment = velmora.run({"say", "hello"}, {{"VELMORA_SPEECH_GATEWAY", "ftp://example.org/"}});
  EXPECT_EQ(environment.code, 2);
  EXPECT_NE(environment.err.find("speech gateway"), std::string::npos) << environment.err;
}

}  // namespace
}  // namespace velmora::app
