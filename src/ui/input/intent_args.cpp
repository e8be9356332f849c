/*
 * Turns one JSON argument at a time into a checked C++ value, with failures returned as errors.
 * The basic readers find the entry through field(), test its JSON type and only then convert,
 * since get<std::string>() throws on a value that is not a string. The enumeration readers build
 * on text() or integer() and hand the raw value to rawCase() for the lookup.
 */
#include "ui/input/intent_args.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora::ui::input::args {
namespace {

// The pointer leads into `args` and holds only while that object lives unchanged, so the readers
// copy the value out before returning. An entry that is present but null is found here and then
// refused by the caller's type check.
platform::Result<const nlohmann::json*> field(const nlohmann::json& args, std::string_view name) {
  if (!args.is_object()) return platform::Error::own("the arguments are not an object");
  // On a value that is not an object, find() gives end() as well; the test above keeps that case
  // from being reported as a missing argument.
  const auto found = args.find(name);
  if (found == args.end()) return platform::Error::own("missing argument \"" + std::string(name) + "\"");
  return &*found;
}

platform::Error wrongType(std::string_view name, std::string_view expected) {
  return platform::Error::own("argument \"" + std::string(name) + "\" must be " + std::string(expected));
}

// Texts are quoted in a refusal and numbers stand bare: unknown mode "x", but unknown length 7.
// Both overloads must stay above rawCase(), whose lookup would not find them further down.
std::string rawText(const std::string& raw) { return "\"" + raw + "\""; }
std::string rawText(std::int64_t raw) { return std::to_string(raw); }

template <typename E, typename Raw>
platform::Result<E> rawCase(std::string_view name, const Raw& raw) {
  if (auto value = settings::fromRawValue<E>(raw)) return *value;
  return platform::Error::own("unknown " + std::string(name) + " " + rawText(raw));
}

}  // namespace

platform::Result<std::string> text(const nlohmann::json& args, std::string_view name, std::size_t maxBytes) {
  auto value = field(args, name);
  if (!value) return value.error();
  if (!value.value()->is_string()) return wrongType(name, "a string");
  std::string result = value.value()->get<std::string>();
  // The limit counts bytes, not characters, and a text of exactly maxBytes passes. With kAnyLength
  // the test cannot be true.
  if (result.size() > maxBytes) return platform::Error::own("argument \"" + std::string(name) + "\" is too long");
  return result;
}

platform::Result<std::optional<std::string>> optionalText(const nlohmann::json& args, std::string_view name,
                                                          std::size_t maxBytes) {
  // Only an object that lacks the name counts as absent. Arguments that are not an object, and a
  // null entry, go on to text() and are refused there.
  if (args.is_object() && !args.contains(name)) return std::optional<std::string>();
  auto value = text(args, name, maxBytes);
  if (!value) return value.error();
  return std::optional<std::string>(std::move(value).value());
}

platform::Result<bool> flag(const nlohmann::json& args, std::string_view name) {
  auto value = field(args, name);
  if (!value) return value.error();
  if (!value.value()->is_boolean()) return wrongType(name, "true or false");
  return value.value()->get<bool>();
}

platform::Result<double> number(const nlohmann::json& args, std::string_view name) {
  auto value = field(args, name);
  if (!value) return value.error();
  // Whole numbers pass too, so 1 reads as 1.0.
  if (!value.value()->is_number()) return wrongType(name, "a number");
  const double result = value.value()->get<double>();
  if (!std::isfinite(result)) return wrongType(name, "a finite number");
  return result;
}

platform::Result<std::int64_t> integer(const nlohmann::json& args, std::string_view name) {
  auto value = field(args, name);
  if (!value) return value.error();
  // The test is on how the number is held, not on its value: 3.0 is parsed as floating point and
  // refused.
  if (!value.value()->is_number_integer()) return wrongType(name, "a whole number");
  return value.value()->get<std::int64_t>();
}

// JSON numbers that are whole and not negative read as unsigned.
platform::Result<std::uint64_t> count(const nlohmann::json& args, std::string_view name, std::string_view kind) {
  auto value = field(args, name);
  if (!value) return value.error();
  if (!value.value()->is_number_unsigned()) return wrongType(name, kind);
  return value.value()->get<std::uint64_t>();
}

platform::Result<settings::Language> language(const nlohmann::json& args, std::string_view name) {
  // The default byte limit applies, so an overlong value is refused before the lookup.
  auto raw = text(args, name);
  if (!raw) return raw.error();
  return rawCase<settings::Language>(name, raw.value());
}

platform::Result<settings::Mode> mode(const nlohmann::json& args, std::string_view name) {
  auto raw = text(args, name);
  if (!raw) return raw.error();
  return rawCase<settings::Mode>(name, raw.value());
}

platform::Result<settings::MemoryLength> memoryLength(const nlohmann::json& args, std::string_view name) {
  auto raw = integer(args, name);
  if (!raw) return raw.error();
  return rawCase<settings::MemoryLength>(name, raw.value());
}

platform::Error refusedIntent(std::string_view intentName, const platform::Error& why) {
  return platform::Error::own(std::string(intentName) + ": " + why.description);
}

}  // namespace velmora::ui::input::args
