/*
 * Finds the picture for a name, first in the documents folder and then in the shipped folder, and
 * remembers hits in a map. A miss is not remembered, so a picture that turns up later is found by
 * the next load. Storing a photo replaces the file first and drops the name's cached entries
 * afterwards. File lookups run without mutex_, and storePhoto takes writeMutex_ before mutex_.
 */
#include "ui/chat/avatar_images.h"

#include <fstream>
#include <system_error>

#include "platform/text.h"

namespace velmora::ui::chat {
namespace {

// File names longer than this are refused by common file systems.
constexpr std::size_t kMaxFileNameBytes = 255;

// The error_code form makes a missing or unreadable path count as no file instead of throwing.
bool isRegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace

AvatarImages::AvatarImages(const platform::Paths& paths, std::filesystem::path shippedDirectory)
    : paths_(paths), shippedDirectory_(std::move(shippedDirectory)) {}

std::optional<std::filesystem::path> AvatarImages::storedFile(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  const std::string fileName = platform::text::lowerCased(name) + ".jpg";
  // The limit is in bytes and includes ".jpg": a lower-cased name of 251 bytes gives 255 and
  // passes, one of 252 is refused.
  if (!platform::isPlainFileName(fileName) || fileName.size() > kMaxFileNameBytes) return std::nullopt;
  return paths_.documents() / fileName;
}

// Version 0 is only a placeholder; loadImage assigns the real one when it fills the cache. A name
// that cannot be stored as a photo still gets its chance in the shipped folder.
std::optional<Picture> AvatarImages::lookUp(const std::string& lowerName) const {
  if (auto stored = storedFile(lowerName); stored && isRegularFile(*stored)) return Picture{*stored, true, 0};
  const std::string shippedName = lowerName + ".svg";
  if (!platform::isPlainFileName(shippedName)) return std::nullopt;
  if (auto shipped = shippedDirectory_ / shippedName; isRegularFile(shipped)) return Picture{shipped, false, 0};
  return std::nullopt;
}

std::optional<Picture> AvatarImages::loadImage(std::string_view name, std::string_view cacheKey) {
  const std::string lowerName = platform::text::lowerCased(name);
  const std::string key = std::string(cacheKey) + lowerName;
  {
    std::lock_guard lock(mutex_);
    if (auto found = cache_.find(key); found != cache_.end()) return found->second.picture;
  }
  auto picture = lookUp(lowerName);
  if (!picture) return std::nullopt;
  std::lock_guard lock(mutex_);
  // The number is used up even when a concurrent load wins the entry, so versions rise but may
  // have gaps. The caller gets the picture in the map, not necessarily its own.
  picture->version = ++lastVersion_;
  // A concurrent load may have filled the entry first; the first one stays.
  return cache_.try_emplace(key, Entry{lowerName, *picture}).first->second.picture;
}

// Unlike loadImage, this replaces an entry that is already there. The caller's version is
// overwritten with a new one, so pages see the picture as changed.
void AvatarImages::cacheImage(const Picture& picture, std::string_view name, std::string_view cacheKey) {
  const std::string lowerName = platform::text::lowerCased(name);
  std::lock_guard lock(mutex_);
  Picture cached = picture;
  cached.version = ++lastVersion_;
  cache_.insert_or_assign(std::string(cacheKey) + lowerName, Entry{lowerName, cached});
}

platform::Status AvatarImages::storePhoto(std::string_view name, std::string_view jpeg) {
  const auto file = storedFile(name);
  if (!file) return platform::Error::own("A picture cannot be stored under the name \"" + std::string(name) + "\".");
  // Written beside its place and renamed over it, so a reader never sees
  // half a photo; one write at a time, as they share the partial file.
  std::lock_guard writing(writeMutex_);
  // The partial file lies in the same folder as the photo, which keeps the rename within one file
  // system.
  const auto partial = paths_.documents() / ("." + file->filename().string() + ".partial");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    // One check covers the open, the write and the flush, since a failed stream stays failed. The
    // enclosing block closes the file before it is renamed.
    if (!out.flush()) {
      std::error_code ignored;
      std::filesystem::remove(partial, ignored);
      return platform::Error::own("Cannot write the picture for \"" + std::string(name) + "\".");
    }
  }
  std::error_code ec;
  std::filesystem::rename(partial, *file, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return platform::Error::own("Cannot store the picture for \"" + std::string(name) + "\".");
  }
  const std::string lowerName = platform::text::lowerCased(name);
  std::lock_guard lock(mutex_);
  // A map key is the view's cache key joined to the name and cannot be split again, so each entry
  // carries its name for this search. The path of a replaced photo stays the same; only the
  // version given at the next load shows the change.
  std::erase_if(cache_, [&](const auto& entry) { return entry.second.lowerName == lowerName; });
  return platform::okStatus();
}

}  // namespace velmora::ui::chat
