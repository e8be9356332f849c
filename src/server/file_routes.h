// The files the web app serves with plain GETs: the built page, the reply
// audio in Documents, the ambience sounds and the pictures of people (the
// loadImage lookup). Only plain file names are served: a request path whose
// parts, percent-decoded, are not plain names (see isPlainFileName) gets a
// 404, as does anything outside these folders.
//
// Threads: any; each call reads the file system and the picture cache, which
// guards itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_server.h"
#include "platform/paths.h"
#include "ui/chat/avatar_images.h"

namespace velmora::server {

struct FileFolders {
  std::filesystem::path page;    // the built page (index.html and its assets)
  std::filesystem::path sounds;  // ambience loops
};

// Decodes %XX escapes ("+" stays); nullopt for a malformed escape.
std::optional<std::string> percentDecoded(std::string_view text);
// Decodes a query value: %XX escapes and "+" for a space.
std::optional<std::string> queryValue(std::string_view query, std::string_view name);
// Encodes everything but unreserved characters, for a path part or a query value.
std::string percentEncoded(std::string_view text);

// The path of a request target without its query.
std::string_view targetPath(std::string_view target);

class FileRoutes {
 public:
  FileRoutes(FileFolders folders, const platform::Paths& paths, ui::chat::AvatarImages& pictures);

  // The answer to a GET (or HEAD) of `path`: the file with its type, a 404,
  // or, for the page itself when it has not been built, a page that says so.
  platform::ServerResponse get(std::string_view path) const;

  const FileFolders& folders() const { return folders_; }

 private:
  platform::ServerResponse pageFile(std::string_view path) const;

  FileFolders folders_;
  const platform::Paths& paths_;
  ui::chat::AvatarImages& pictures_;
};

// A 404 with a short JSON body.
platform::ServerResponse notFound();

}  // namespace velmora::server
