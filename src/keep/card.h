// Character cards, the portable form in which role-play characters travel
// between apps: version 2 and 3 card JSON, alone, in a PNG's tEXt chunk
// ("chara" for version 2, "ccv3" for version 3, the latter preferred), or
// as "card.json" in a CHARX zip with its main icon under assets/.
//
// readCard takes a file's bytes and gives the fields this app uses, or one
// refusal (kMalformedCard) with a one-line reason: a file of more than
// kMaxCardFileBytes, a chunk, text, field or zip entry past its bound, JSON
// nested too deep, a field of the wrong type, differing chunks of the same
// keyword, base64 that does not decode, an unknown "spec". Cards of the
// older version without "spec" are read by their top-level fields. A
// version 3 card of a later minor version is read, with `newerVersion` set
// for a warning. Remote asset addresses are never fetched.
//
// pngCard writes a PNG other apps open as a card: the picture's image with
// both chunks, "chara" (version 2) and "ccv3" (version 3).
//
// Pure functions of their arguments; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace velmora::keep {

// Error code of readCard (domain "card").
inline constexpr int kMalformedCard = 1;

inline constexpr std::size_t kMaxCardFileBytes = 32u << 20;
inline constexpr std::size_t kMaxCardJsonBytes = 16u << 20;
inline constexpr std::size_t kMaxCardFieldBytes = 1u << 20;
inline constexpr std::size_t kMaxCardPictureBytes = 16u << 20;
inline constexpr std::size_t kMaxCardTags = 500;
inline constexpr std::size_t kMaxCardTagBytes = 200;

// The key this app keeps its own data under in a card's extensions.
inline constexpr std::string_view kCardExtensionKey = "velmora";

struct Card {
  int version = 2;  // 1, 2 or 3
  bool newerVersion = false;
  std::string name;
  std::string description;
  std::string personality;
  std::string scenario;
  std::string firstMessage;
  std::vector<std::string> tags;
  // The main picture's file bytes (PNG or JPEG, as found), or empty.
  std::string picture;
  // extensions.velmora, or null.
  nlohmann::json own;
};

platform::Result<Card> readCard(std::string_view bytes);

// The card JSON with `data` under both specs.
nlohmann::json cardJson(const nlohmann::json& data, int version);

// `png` (a PNG file) with the two cards in tEXt chunks after its header.
// An error when `png` is not a PNG.
platform::Result<std::string> pngCard(std::string_view png, const nlohmann::json& data);

}  // namespace velmora::keep
