// AvatarImages: the picture of a person by name (`loadImage`), with the
// process-wide cache every view of the app shares. A picture is the stored
// photo Documents/<lower-cased name>.jpg, else the picture the app ships for
// that name (<shipped folder>/<lower-cased name>.svg), else none.
//
// Cache keys are a view's cache key (empty for the conversation screen)
// followed by the lower-cased name. Storing a new photo for a name drops that
// name's entries, so every view sees the new photo at its next load; each
// lookup that fills the cache gets a new `version`, which pages use to tell
// a changed picture from the one they hold.
//
// Threads: every member may be called from any thread; the cache guards
// itself. Paths must outlive the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/paths.h"
#include "platform/result.h"

namespace velmora::ui::chat {

struct Picture {
  std::filesystem::path file;
  bool stored = false;  // the user's photo (JPEG) rather than a shipped picture (SVG)
  std::uint64_t version = 0;
};

class AvatarImages {
 public:
  AvatarImages(const platform::Paths& paths, std::filesystem::path shippedDirectory);

  // The file the photo of `name` is stored in: its lower-cased form +
  // ".jpg" in Documents; nullopt for a name that cannot be a plain file name
  // there (empty, or holding "/", "\\" or NUL, or too long).
  std::optional<std::filesystem::path> storedFile(std::string_view name) const;

  std::optional<Picture> loadImage(std::string_view name, std::string_view cacheKey = {});
  void cacheImage(const Picture& picture, std::string_view name, std::string_view cacheKey = {});

  // Writes `jpeg` (an encoded JPEG) as the stored photo of `name`, replacing
  // any earlier one in one step, and forgets the cached pictures of the
  // name. An error when the name cannot be a file name or the write fails.
  platform::Status storePhoto(std::string_view name, std::string_view jpeg);

 private:
  std::optional<Picture> lookUp(const std::string& lowerName) const;

  const platform::Paths& paths_;
  const std::filesystem::path shippedDirectory_;

  std::mutex writeMutex_;  // held while a photo is written
  std::mutex mutex_;
  struct Entry {
    std::string lowerName;
    Picture picture;
  };
  std::map<std::string, Entry, std::less<>> cache_;  // guarded by mutex_
  std::uint64_t lastVersion_ = 0;                    // guarded by mutex_
};

}  // namespace velmora::ui::chat
