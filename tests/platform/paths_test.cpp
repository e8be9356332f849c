/*
 * Checks how the data folder is chosen from the environment, how its subfolders are created, and
 * which file names are accepted as plain. The folder tests work in a TempDir, and the environment
 * test puts each variable back through EnvOverride.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

using velmora::testing::TempDir;

TEST(PathsTest, UnderCreatesTheThreeFoldersAndKeepsWhatIsThere) {
  TempDir scratch;
  // Neither level exists yet, so under() has to create the parents too.
  const auto dataDir = scratch.path() / "nested" / "data";
  auto paths = Paths::under(dataDir);
  ASSERT_TRUE(paths.ok()) << paths.error().description;
  for (const auto& dir : {paths.value().documents(), paths.value().caches(), paths.value().tmp()}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
  }
  std::ofstream(paths.value().documents() / "kept.mp3") << "audio";
  ASSERT_TRUE(Paths::under(dataDir).ok());
  EXPECT_TRUE(std::filesystem::exists(paths.value().documents() / "kept.mp3"));
  EXPECT_EQ(paths.value().preferences(), dataDir / "prefs.sqlite");
}

TEST(PathsTest, PlainFileNamesAreSingleNamesThatStayInTheirFolder) {
  // The last case passes its length, 3, to keep the embedded NUL; without it the string would end
  // at "a", a plain name.
  const std::pair<std::string, bool> cases[] = {
      {"reply.mp3", true},
      {"...jpg", true},
      {"mia lee.jpg", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../prefs.sqlite", false},
      {"a/b.mp3", false},
      {"a\\b.mp3", false},
      {"/etc/passwd", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(isPlainFileName(name), plain) << name;
}

TEST(PathsTest, UnderReportsAFileInTheWay) {
  TempDir scratch;
  // A regular file takes the name the folder needs, and the error must mention it.
  std::ofstream(scratch.path() / "Documents") << "not a folder";
  auto paths = Paths::under(scratch.path());
  ASSERT_FALSE(paths.ok());
  EXPECT_NE(paths.error().description.find("Documents"), std::string::npos);
}

// Sets or clears an environment variable for one scope.
class EnvOverride {
 public:
  // The old value is copied because setenv may invalidate the pointer from getenv. A null value
  // unsets the variable, while "" sets it to empty.
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvOverride() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not copied, so the name must outlive the object; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PathsTest, DefaultDataDirPrefersTheVariableThenXdgThenHome) {
  struct Case {
    const char* velmora;
    const char* xdg;
    const char* home;
    const char* expected;
  };
  // The first variable is used as it is, while the other two get a suffix. The third row shows
  // that an empty variable counts as unset.
  const Case cases[] = {
      {"/data/v", "/xdg", "/home/u", "/data/v"},
      {nullptr, "/xdg", "/home/u", "/xdg/velmora"},
      {"", "", "/home/u", "/home/u/.local/share/velmora"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/velmora"},
  };
  for (const auto& c : cases) {
    // These live for one iteration, so each row starts from the original environment.
    EnvOverride velmora("VELMORA_DATA_DIR", c.velmora);
    EnvOverride xdg("XDG_DATA_HOME", c.xdg);
    EnvOverride home("HOME", c.home);
    EXPECT_EQ(Paths::defaultDataDir(), std::filesystem::path(c.expected));
  }
}

}  // namespace
}  // namespace velmora::platform
