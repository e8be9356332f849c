/*
 * Tells a card's form from its first bytes and brings each form to one JSON reader, so field
 * checks live in a single place. A PNG is walked chunk by chunk for base64 text, a zip is opened
 * for its card entry, and bare JSON goes straight in. The picture comes from the PNG file itself
 * or from the zip's icon; bare JSON gives none. Writing goes the other way: two text chunks are
 * spliced into an existing PNG behind its header. Failures on the reading side come back as
 * results whose reason can be shown.
 */
#include "keep/card.h"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "keep/zip_reader.h"
#include "platform/bounded_json.h"

namespace velmora::keep {
namespace {

using nlohmann::json;

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kMaxPngChunks = 10'000;
// The single "d" is the card format's own spelling; with a corrected one, icons inside CHARX files
// would no longer match.
constexpr std::string_view kEmbedded = "embeded://";

platform::Error malformed(const std::string& why) { return platform::Error{kMalformedCard, "card", "not a card: " + why}; }

// The caller makes sure that four bytes exist at `at`. The cast to unsigned char keeps bytes from
// 0x80 up from sign-extending into the higher bits. 00 00 01 02 gives 258.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void appendBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xff));
}

// Base64 as cards carry it: line breaks and missing or extra padding pass.
platform::Result<std::string> fromBase64(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') compact.push_back(c);
  }
  while (!compact.empty() && compact.back() == '=') compact.pop_back();
  // Room for a last group without padding: 6 characters reserve 6 / 4 * 3 + 3 = 6 bytes and decode
  // to 4. The real length is set after decoding.
  std::string decoded(compact.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // With no ignore set and no end pointer, the decoder fails on a foreign character instead of
  // stopping there, so a "=" in the middle is refused too.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), compact.data(),
                        compact.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    return malformed("its text chunk is not base64");
  }
  decoded.resize(length);
  return decoded;
}

// The chunks' texts, still in base64. An unset value means no such chunk, which differs from a
// chunk with empty text.
struct PngTexts {
  std::optional<std::string> chara;
  std::optional<std::string> ccv3;
};

// Expects bytes that start with the PNG signature. `at` stays at or below the size, because each
// step is checked before it is taken, so the subtractions below cannot wrap.
platform::Result<PngTexts> pngTexts(std::string_view bytes) {
  PngTexts texts;
  std::size_t at = kPngSignature.size();
  std::size_t chunks = 0;
  for (;;) {
    // 12 bytes is the smallest chunk: 4 of length, 4 of type and 4 of CRC, with no data. A file
    // without IEND also ends here, as cut short.
    if (bytes.size() - at < 12) return malformed("the PNG is cut short");
    const std::uint32_t length = bigEndian(bytes, at);
    const std::string_view type = bytes.substr(at + 4, 4);
    // Compared by subtraction, since adding a length near 4 GiB to `at` could wrap where size_t
    // has 32 bits.
    if (length > bytes.size() - at - 12) return malformed("a PNG chunk runs past the file");
    if (++chunks > kMaxPngChunks) return malformed("the PNG holds too many chunks");
    const std::string_view data = bytes.substr(at + 8, length);
    if (type == "tEXt") {
      // A PNG chunk's CRC covers type and data but not the length. It is checked for text chunks
      // only; image data is skipped unverified here.
      const uLong crc = crc32(crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4),
                              reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
      if (crc != bigEndian(bytes, at + 8 + length)) return malformed("a PNG text chunk is damaged");
      const auto nul = data.find('\0');
      const std::string_view keyword = data.substr(0, nul);
      std::optional<std::string>* slot = keyword == "chara" ? &texts.chara : keyword == "ccv3" ? &texts.ccv3 : nullptr;
      // Without a NUL the whole chunk was taken as the keyword, so there is no text to keep.
      if (slot && nul != std::string_view::npos) {
        const std::string_view text = data.substr(nul + 1);
        // Base64 turns 3 bytes into 4 characters, so the JSON bound grows by a third; the 4096
        // leave room for line breaks and padding.
        if (text.size() > kMaxCardJsonBytes * 4 / 3 + 4096) return malformed("its card text is too large");
        // An exact repeat is harmless, but with two different texts there is no telling which one
        // is meant.
        if (*slot && **slot != text) return malformed("it holds two different cards under " + std::string(keyword));
        *slot = std::string(text);
      }
    }
    at += 12 + length;
    if (type == "IEND") return texts;
  }
}

// A missing or null field reads as empty, so optional fields need no special case; other types are
// refused. The bound counts bytes, not characters.
platform::Result<std::string> textField(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::string();
  if (!found->is_string()) return malformed(std::string("its ") + key + " is not text");
  if (found->get_ref<const std::string&>().size() > kMaxCardFieldBytes) {
    return malformed(std::string("its ") + key + " is too long");
  }
  return found->get<std::string>();
}

platform::Status readTags(const json& data, Card& card) {
  const auto found = data.find("tags");
  if (found == data.end() || found->is_null()) return platform::okStatus();
  if (!found->is_array() || found->size() > kMaxCardTags) return malformed("its tags are not a short list of texts");
  for (const json& tag : *found) {
    if (!tag.is_string() || tag.get_ref<const std::string&>().size() > kMaxCardTagBytes) {
      return malformed("its tags are not a short list of texts");
    }
    card.tags.push_back(tag.get<std::string>());
  }
  return platform::okStatus();
}

// The card's fields from its JSON text; `zip` for a CHARX's embedded assets.
platform::Result<Card> cardFromJson(std::string_view text, const ZipReader* zip) {
  // Still needed after the callers' own limits: a bare JSON file may be up to 32 MiB, and the
  // base64 bound has some slack.
  if (text.size() > kMaxCardJsonBytes) return malformed("its card text is too large");
  auto parsed = platform::parseBoundedJson(text);
  if (!parsed) return malformed("its card is not JSON");
  const json& root = parsed.value();
  if (!root.is_object()) return malformed("its card is not a JSON object");
  Card card;
  // Points into `parsed`, which must therefore outlive every use of `data`. Version 1 keeps its
  // fields at the top level; later versions move the pointer to their "data" object.
  const json* data = &root;
  const auto spec = root.find("spec");
  if (spec == root.end()) {
    card.version = 1;
  } else {
    const auto version = root.find("spec_version");
    const std::string specVersion = version != root.end() && version->is_string() ? version->get<std::string>() : "";
    if (*spec == "chara_card_v2") {
      card.version = 2;
    } else if (*spec == "chara_card_v3") {
      card.version = 3;
      // "3.1" sets the flag and "3.0" does not. A missing or non-text version becomes "", which
      // converts to 0 and so gives no warning.
      card.newerVersion = std::strtod(specVersion.c_str(), nullptr) > 3.0;
    } else {
      return malformed("it is of an unknown card version");
    }
    const auto found = root.find("data");
    if (found == root.end() || !found->is_object()) return malformed("it has no data");
    data = &*found;
  }
  const std::pair<const char*, std::string*> fields[] = {
      {"name", &card.name},         {"description", &card.description}, {"personality", &card.personality},
      {"scenario", &card.scenario}, {"first_mes", &card.firstMessage},
  };
  for (const auto& [key, target] : fields) {
    auto value = textField(*data, key);
    if (!value) return value.error();
    *target = std::move(value).value();
  }
  if (card.name.empty()) return malformed("it has no name");
  if (auto tags = readTags(*data, card); !tags) return tags.error();
  const auto extensions = data->find("extensions");
  if (extensions != data->end() && !extensions->is_null()) {
    if (!extensions->is_object()) return malformed("its extensions are not an object");
    // Taken over as it stands, whatever its type; importCard checks its shape.
    if (const auto own = extensions->find(kCardExtensionKey); own != extensions->end()) card.own = *own;
  }
  const auto assets = data->find("assets");
  if (zip && assets != data->end() && assets->is_array()) {
    for (const json& asset : *assets) {
      // Asking with a JSON default makes a field of the wrong type merely unequal, so an odd asset
      // is passed over rather than failing the card.
      if (!asset.is_object() || asset.value("type", json()) != "icon" || asset.value("name", json()) != "main") continue;
      const json uri = asset.value("uri", json());
      if (!uri.is_string() || !uri.get_ref<const std::string&>().starts_with(kEmbedded)) continue;
      const ZipReader::Entry* entry = zip->find(uri.get<std::string>().substr(kEmbedded.size()));
      if (!entry) return malformed("its main icon is missing from the zip");
      auto picture = zip->read(*entry, kMaxCardPictureBytes);
      if (!picture) return picture.error();
      card.picture = std::move(picture).value();
      break;
    }
  }
  return card;
}

platform::Result<Card> readPngCard(std::string_view bytes) {
  auto texts = pngTexts(bytes);
  if (!texts) return texts.error();
  // The choice is final: a damaged version 3 text refuses the file and does not fall back to
  // "chara".
  const std::optional<std::string>& chosen = texts.value().ccv3 ? texts.value().ccv3 : texts.value().chara;
  if (!chosen) return malformed("the PNG holds no card");
  auto text = fromBase64(*chosen);
  if (!text) return text.error();
  auto card = cardFromJson(text.value(), nullptr);
  if (!card) return card.error();
  // The whole file serves as the picture, text chunks included, so its bound is the file's and not
  // kMaxCardPictureBytes.
  card.value().picture = std::string(bytes);
  return card;
}

platform::Result<Card> readCharx(std::string_view bytes) {
  auto zip = ZipReader::open(bytes);
  if (!zip) return zip.error();
  const ZipReader::Entry* entry = zip.value().find("card.json");
  if (!entry) return malformed("the zip holds no card.json");
  auto text = zip.value().read(*entry, kMaxCardJsonBytes);
  if (!text) return text.error();
  return cardFromJson(text.value(), &zip.value());
}

}  // namespace

platform::Result<Card> readCard(std::string_view bytes) {
  if (bytes.size() > kMaxCardFileBytes) return malformed("the file is too large for a card");
  if (bytes.starts_with(kPngSignature)) return readPngCard(bytes);
  if (bytes.starts_with("PK\x03\x04")) return readCharx(bytes);
  // Only these four whitespace characters may come before the brace; a file that opens with a byte
  // order mark is refused.
  const auto first = bytes.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && bytes[first] == '{') return cardFromJson(bytes, nullptr);
  return malformed("it is neither a PNG, a CHARX zip nor card JSON");
}

json cardJson(const json& data, int version) {
  return json{{"spec", version == 3 ? "chara_card_v3" : "chara_card_v2"},
              {"spec_version", version == 3 ? "3.0" : "2.0"},
              {"data", data}};
}

platform::Result<std::string> pngCard(std::string_view png, const json& data) {
  // 8 bytes of signature, 8 of length and type, 13 of IHDR data and 4 of CRC: at least 33 bytes.
  if (!png.starts_with(kPngSignature) || png.size() < kPngSignature.size() + 8 + 13 + 4 ||
      png.substr(kPngSignature.size() + 4, 4) != "IHDR") {
    return platform::Error::own("the card's picture is not a PNG");
  }
  // PNG requires IHDR to come first, so the texts go right behind it: 8 + 12 + 13 = 33 for a
  // standard header.
  const std::size_t afterHeader = kPngSignature.size() + 12 + bigEndian(png, kPngSignature.size());
  std::string out(png.substr(0, afterHeader));
  const auto addText = [&out](std::string_view keyword, const std::string& text) {
    // The type is part of `chunk` because the CRC must cover it; the length written below leaves
    // its 4 bytes out.
    std::string chunk = "tEXt" + std::string(keyword) + '\0';
    const std::size_t encodedSize = sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string encoded(encodedSize, '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(text.data()),
                      text.size(), sodium_base64_VARIANT_ORIGINAL);
    encoded.resize(encodedSize - 1);  // without its NUL
    chunk += encoded;
    appendBigEndian(out, static_cast<std::uint32_t>(chunk.size() - 4));
    out += chunk;
    appendBigEndian(out, static_cast<std::uint32_t>(
                             crc32(0L, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()))));
  };
  // Version 3 writers add assets; a picture-only card names the PNG itself.
  json v3 = data;
  v3["assets"] = json::array({{{"type", "icon"}, {"uri", "ccdefault:"}, {"name", "main"}, {"ext", "png"}}});
  addText("chara", cardJson(data, 2).dump());
  addText("ccv3", cardJson(v3, 3).dump());
  // The rest is copied unchanged, so `png` should not already carry card chunks: readCard refuses
  // differing texts under one keyword.
  out += png.substr(afterHeader);
  return out;
}

}  // namespace velmora::keep
