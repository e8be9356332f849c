/*
 * Checks which request paths the file routes turn into files and that other paths end in 404. The
 * fixture lays out a page folder, a sound folder and a data folder under one temporary directory,
 * so a path that climbed out of its folder would find a real file there. The percent-coding
 * helpers that paths and queries depend on are tested on their own at the end.
 */
#include "server/file_routes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace velmora::server {
namespace {

// Members are built in declaration order, and each path hangs on the ones before it, so dir_ must
// stay first and routes_ last. The constructor body writes the files afterwards, which means the
// routes are created before the files exist.
class FileRoutesTest : public ::testing::Test {
 protected:
  FileRoutesTest() {
    write(page_ / "index.html", "<!doctype html>");
    write(page_ / "assets" / "index-1a2b.js", "console.log(1)");
    write(page_ / "pictures" / "mia lee.svg", "<svg/>");
    write(sounds_ / "ocean-sounds.mp3", "ocean");
    write(paths_.documents() / "A1B2.mp3", "reply");
    write(paths_.documents() / "recording.m4a", "voice");
    write(paths_.dataDir() / "secret.mp3", "not for pages");
  }

  static void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  velmora::testing::TempDir dir_;
  std::filesystem::path page_ = dir_.path() / "page";
  std::filesystem::path sounds_ = dir_.path() / "sounds";
  platform::Paths paths_ = platform::Paths::under(dir_.path() / "data").value();
  ui::chat::AvatarImages pictures_{paths_, page_ / "pictures"};
  FileRoutes routes_{{page_, sounds_}, paths_, pictures_};
};

TEST_F(FileRoutesTest, ServesThePlainNamesOfItsFolders) {
  const struct {
    std::string path;
    std::string body;
    std::string type;
  } cases[] = {
      {"/", "<!doctype html>", "text/html; charset=utf-8"},
      {"/assets/index-1a2b.js", "console.log(1)", "text/javascript; charset=utf-8"},
      {"/audio/A1B2.mp3", "reply", "audio/mpeg"},
      {"/sounds/ocean-sounds.mp3", "ocean", "audio/mpeg"},
      {"/pictures/Mia%20Lee", "<svg/>", "image/svg+xml"},
      {"/pictures/MIA%20LEE", "<svg/>", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    const auto response = routes_.get(c.path);
    EXPECT_EQ(response.status, 200) << c.path;
    EXPECT_EQ(response.body, c.body) << c.path;
    ASSERT_TRUE(platform::findHeader(response.headers, "Content-Type")) << c.path;
    EXPECT_EQ(*platform::findHeader(response.headers, "Content-Type"), c.type) << c.path;
  }
}

TEST_F(FileRoutesTest, EverythingElseIsNotFound) {
  // Several targets name files that exist, so a 404 here comes from a refusal: secret.mp3 lies in
  // the data folder, and recording.m4a sits beside the served A1B2.mp3. Escaped slashes and dots
  // must not get further than plain ones.
  for (const std::string path :
       {"/../data/prefs.sqlite", "/%2E%2E/data/secret.mp3", "/assets/..%2F..%2Fdata%2Fsecret.mp3",
        "/audio/../secret.mp3", "/audio/..%2Fsecret.mp3", "/audio/%2E%2E%2Fsecret.mp3", "/audio/recording.m4a",
        "/audio/A1B2.mp3%00", "/audio/", "/audio/a/b.mp3", "/sounds/..%5Cocean-sounds.mp3", "/pictures/..",
        "/pictures/%2Fetc%2Fpasswd", "/pictures/nobody", "/assets//index-1a2b.js", "/assets/", "/missing.js",
        "/%zz", "index.html", "/audio/%"}) {
    EXPECT_EQ(routes_.get(path).status, 404) << path;
  }
}

TEST_F(FileRoutesTest, AnUnbuiltPageSaysHowToBuildIt) {
  // Removed after routes_ was built, so the page has to be looked for when the request comes.
  std::filesystem::remove(page_ / "index.html");
  const auto response = routes_.get("/");
  EXPECT_EQ(response.status, 503);
  EXPECT_NE(response.body.find("npm ci"), std::string::npos);
}

TEST(PercentCodingTest, DecodesEscapesAndQueryValues) {
  EXPECT_EQ(percentDecoded("Mia%20Lee"), "Mia Lee");
  EXPECT_EQ(percentDecoded("%e2%9c%93"), "\u2713");
  // A plus sign stays as it is in a path but means a space in a query value, as the "Mia+Lee" case
  // shows.
  EXPECT_EQ(percentDecoded("a+b"), "a+b");
  EXPECT_FALSE(percentDecoded("%2"));
  EXPECT_FALSE(percentDecoded("%g0"));
  EXPECT_EQ(queryValue("x=1&name=Mia+Lee&y", "name"), "Mia Lee");
  EXPECT_EQ(queryValue("name=Zo%C3%AB", "name"), "Zo\u00EB");
  // The key must match whole, and a key without "=" has no value.
  EXPECT_FALSE(queryValue("names=Mia", "name"));
  EXPECT_FALSE(queryValue("name", "name"));
  EXPECT_EQ(percentEncoded("Mia Lee/\u00EB"), "Mia%20Lee%2F%C3%AB");
  EXPECT_EQ(percentDecoded(percentEncoded("Zo\u00EB & co")), "Zo\u00EB & co");
}

}  // namespace
}  // namespace velmora::server
