/*
 * Answers GET paths with files read from disk, and holds the helpers that encode and decode URL
 * text. The path's prefix selects reply audio, ambience sounds or pictures; other paths are looked
 * up in the built page's folder. Path parts are percent-decoded and then checked as plain file
 * names before they are used for a lookup. A file that cannot be served becomes a 404, except that
 * a missing index page gets a 503 with build instructions. File contents are read into memory
 * whole on each request.
 */
#include "server/file_routes.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>
#include <vector>

namespace velmora::server {
namespace {

struct ContentType {
  // Views of string literals, so the type returned by contentTypeOf stays valid after the call.
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<ContentType, 17> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".txt", "text/plain; charset=utf-8"},
}};

std::string_view contentTypeOf(const std::filesystem::path& file) {
  // Only the last extension counts and case matters: "app.js.map" and "A.PNG" both fall through to
  // the generic binary type.
  const std::string extension = file.extension().string();
  for (const auto& [known, type] : kContentTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> readFile(const std::filesystem::path& file) {
  std::error_code ec;
  // The error_code overload makes a missing path a plain false instead of an exception;
  // directories are refused here too.
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `cache`: hashed build assets never change; everything else is checked on
// every use.
platform::ServerResponse fileResponse(const std::filesystem::path& file, std::string_view cache = "no-cache") {
  // `cache` applies only when the read succeeds; the 404 carries no Cache-Control header.
  auto bytes = readFile(file);
  if (!bytes) return notFound();
  return {200, {{"Content-Type", std::string(contentTypeOf(file))}, {"Cache-Control", std::string(cache)}},
          std::move(*bytes)};
}

// The one plain, decoded file name after `prefix`, or nullopt.
std::optional<std::string> nameAfter(std::string_view path, std::string_view prefix) {
  if (!path.starts_with(prefix)) return std::nullopt;
  // Decoding comes before the name check, so that an escaped separator such as %2F is judged as
  // the character it stands for. "/audio/a%20b.mp3" gives "a b.mp3".
  auto name = percentDecoded(path.substr(prefix.size()));
  if (!name || !platform::isPlainFileName(*name)) return std::nullopt;
  return name;
}

// An audio file in `folder`: a plain name ending in ".mp3".
platform::ServerResponse audioFile(const std::filesystem::path& folder, const std::optional<std::string>& name) {
  if (!name || !name->ends_with(".mp3")) return notFound();
  return fileResponse(folder / *name);
}

// The no-store header keeps browsers from holding on to this answer, so a reload after the build
// asks the server again.
platform::ServerResponse pageNotBuilt(const std::filesystem::path& folder) {
  return {503,
          {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}},
          "<!doctype html><meta charset=utf-8><title>Velmora</title><p>The page is not built yet (looked in " +
              folder.string() + "). Run <code>scripts/run</code>, or <code>npm ci &amp;&amp; npm run build</code> "
                                "in <code>web/</code>, then reload.</p>"};
}

}  // namespace

platform::ServerResponse notFound() {
  return {404, {{"Content-Type", "application/json"}}, R"({"error":"Not found."})"};
}

std::optional<std::string> percentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Two digits must follow the '%': "%41" decodes to "A", while "%4" at the end is malformed.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

// The first pair with this name decides, even when its value is malformed and gives nullopt. Names
// are compared undecoded, and a pair without '=' is skipped; "name=" gives an empty string.
std::optional<std::string> queryValue(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    std::string_view pair = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) != name || equals == std::string_view::npos) continue;
    std::string value(pair.substr(equals + 1));
    // '+' is replaced before decoding so that an escaped plus survives: "x+y%2B" becomes "x y+".
    std::replace(value.begin(), value.end(), '+', ' ');
    return percentDecoded(value);
  }
  return std::nullopt;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    // Without the unsigned cast, bytes above 0x7F could be negative, which is invalid for isalnum
    // and as an index into kHex. Multi-byte characters are escaped byte by byte.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  return encoded;
}

// The result is a view into `target`; without a '?' it is the whole target.
std::string_view targetPath(std::string_view target) { return target.substr(0, target.find('?')); }

// Paths and pictures are kept by reference, so both must outlive this object.
FileRoutes::FileRoutes(FileFolders folders, const platform::Paths& paths, ui::chat::AvatarImages& pictures)
    : folders_(std::move(folders)), paths_(paths), pictures_(pictures) {}

platform::ServerResponse FileRoutes::get(std::string_view path) const {
  if (path.starts_with("/audio/")) return audioFile(paths_.documents(), nameAfter(path, "/audio/"));
  if (path.starts_with("/sounds/")) return audioFile(folders_.sounds, nameAfter(path, "/sounds/"));
  if (path.starts_with("/pictures/")) {
    const auto name = nameAfter(path, "/pictures/");
    if (!name) return notFound();
    // The name is only a key for the lookup; the file served is the one the lookup returns.
    const auto picture = pictures_.loadImage(*name);
    return picture ? fileResponse(picture->file) : notFound();
  }
  return pageFile(path);
}

platform::ServerResponse FileRoutes::pageFile(std::string_view path) const {
  if (path == "/" || path == "/index.html") {
    // Tested separately so that an unbuilt page gets the explanatory 503 instead of a 404.
    if (!readFile(folders_.page / "index.html")) return pageNotBuilt(folders_.page);
    return fileResponse(folders_.page / "index.html");
  }
  // The page's own files: plain names in the page folder or its subfolders.
  if (!path.starts_with('/')) return notFound();
  std::filesystem::path file = folders_.page;
  std::size_t begin = 1;
  // Splits at '/' before decoding, so an escaped slash cannot add a folder level: "a%2Fb" reaches
  // the name check as the single part "a/b". For "/assets/app.js", begin goes 1, 8, 15 and the
  // parts are "assets" and "app.js".
  while (begin <= path.size()) {
    const std::size_t end = std::min(path.find('/', begin), path.size());
    const auto part = percentDecoded(path.substr(begin, end - begin));
    if (!part || !platform::isPlainFileName(*part)) return notFound();
    file /= *part;
    begin = end + 1;
  }
  // Files under /assets/ may be cached for 31536000 seconds (365 days) without asking again, so
  // changed content there needs a new file name.
  return fileResponse(file, path.starts_with("/assets/") ? "public, max-age=31536000, immutable" : "no-cache");
}

}  // namespace velmora::server
