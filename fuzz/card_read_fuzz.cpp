// The card reader on any bytes (a PNG with text chunks, card JSON, a CHARX
// zip): a refusal with its code and a one-line reason, or a card with a
// name and every field, tag and picture within its bound.
#include "fuzz/fuzz_check.h"
#include "keep/card.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto read = keep::readCard(fuzz::asText(data, size));
  if (!read) {
    const platform::Error& error = read.error();
    FUZZ_CHECK(error.code == keep::kMalformedCard && error.domain == "card", "a refusal has the card's code");
    FUZZ_CHECK(!error.description.empty() && error.description.find('\n') == std::string::npos,
               "a refusal says why in one line");
    return 0;
  }
  const keep::Card& card = read.value();
  FUZZ_CHECK(!card.name.empty(), "a card has a name");
  FUZZ_CHECK(card.version >= 1 && card.version <= 3, "a known version");
  for (const std::string* field : {&card.name, &card.description, &card.personality, &card.scenario,
                                   &card.firstMessage}) {
    FUZZ_CHECK(field->size() <= keep::kMaxCardFieldBytes, "every field within its bound");
  }
  FUZZ_CHECK(card.tags.size() <= keep::kMaxCardTags, "the tags within their bound");
  FUZZ_CHECK(card.picture.size() <= keep::kMaxCardFileBytes, "the picture within the file's bound");
  FUZZ_CHECK(card.own.is_null() || !card.own.dump().empty(), "the own data prints");
  return 0;
}
