/*
 * Tests how a name is turned into a picture: a photo stored in the documents directory comes
 * before a shipped file, and lookups are cached per name and cache key. The fixture ships one
 * picture, mia.svg, in a temporary directory. The tests then store photos, delete files behind the
 * cache and try names that must not become paths.
 */
#include "ui/chat/avatar_images.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace velmora::ui::chat {
namespace {

// Members are built in order, each from those above it. The pictures directory and mia.svg appear
// only in the constructor body, after images_ exists.
class AvatarImagesTest : public ::testing::Test {
 protected:
  AvatarImagesTest() {
    std::filesystem::create_directories(shipped_);
    std::ofstream(shipped_ / "mia.svg") << "<svg/>";
  }

  velmora::testing::TempDir dir_;
  platform::Paths paths_ = platform::Paths::under(dir_.path() / "data").value();
  std::filesystem::path shipped_ = dir_.path() / "pictures";
  AvatarImages images_{paths_, shipped_};
};

TEST_F(AvatarImagesTest, StoredPhotoWinsOverTheShippedPictureForEveryCaseOfTheName) {
  auto shipped = images_.loadImage("Mia");
  ASSERT_TRUE(shipped);
  EXPECT_EQ(shipped->file, shipped_ / "mia.svg");
  EXPECT_FALSE(shipped->stored);
  EXPECT_FALSE(images_.loadImage("Nobody"));

  ASSERT_TRUE(images_.storePhoto("MIA", "jpeg bytes").ok());
  EXPECT_TRUE(std::filesystem::exists(paths_.documents() / "mia.jpg"));
  for (const char* name : {"Mia", "mia", "MIA"}) {
    auto stored = images_.loadImage(name);
    ASSERT_TRUE(stored) << name;
    EXPECT_EQ(stored->file, paths_.documents() / "mia.jpg") << name;
    EXPECT_TRUE(stored->stored) << name;
    EXPECT_GT(stored->version, shipped->version) << name;
  }
}

TEST_F(AvatarImagesTest, TheCacheKeepsAPictureUntilANewPhotoIsStored) {
  const auto first = images_.loadImage("Mia");
  ASSERT_TRUE(first);
  // With the file gone, only the cache can still answer, which tells a cached result from a fresh
  // lookup.
  std::filesystem::remove(shipped_ / "mia.svg");
  EXPECT_EQ(images_.loadImage("Mia")->version, first->version) << "a cached picture is not looked up again";
  EXPECT_FALSE(images_.loadImage("Mia", "view-2")) << "another cache key looks up afresh";

  // Storing under "mia" must also renew the entry cached for "Mia".
  ASSERT_TRUE(images_.storePhoto("mia", "jpeg").ok());
  const auto renewed = images_.loadImage("Mia");
  ASSERT_TRUE(renewed);
  EXPECT_TRUE(renewed->stored);
  EXPECT_NE(renewed->version, first->version);

  // A picture cached by a view under a name is what that view loads next.
  images_.cacheImage(*first, "Zoe", "view-3");
  EXPECT_EQ(images_.loadImage("zoe", "view-3")->file, first->file);
}

TEST_F(AvatarImagesTest, NamesThatCannotBeAFileInDocumentsStoreNothing) {
  // The explicit length 3 keeps the NUL inside the name; without it the string would stop at "a".
  // The 300 letters exceed the 255 bytes that common file systems allow for a file name.
  for (const std::string& name : std::vector<std::string>{"", "../prefs", "a/b", "a\\b", std::string("a\0b", 3), std::string(300, 'x')}) {
    EXPECT_FALSE(images_.storedFile(name)) << name;
    EXPECT_FALSE(images_.storePhoto(name, "jpeg").ok()) << name;
    EXPECT_FALSE(images_.loadImage(name)) << name;
  }
  EXPECT_EQ(images_.storedFile("Zo\u00CB"), paths_.documents() / "zo\u00EB.jpg");
  // Two dots plus ".jpg" make an ordinary file name, so this one is accepted.
  EXPECT_EQ(images_.storedFile(".."), paths_.documents() / "...jpg");
  EXPECT_FALSE(std::filesystem::exists(paths_.dataDir() / "prefs.jpg"));
}

}  // namespace
}  // namespace velmora::ui::chat
