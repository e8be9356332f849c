#include "ui/input/intent_args.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace velmora::ui::input::args {
namespace {

platform::Result<const nlohmann::json*> field(const nlohmann::json& args, std::string_view name) {
  if (!args.is_object()) return platform::Error::own("The arguments are not an object");
  const auto found = args.find(name);
  if (found == args.end()) return platform::Error::own("Missing \"" + std::string(name) + "\"");
  return &*found;
}

platform::Error wrongType(std::string_view name, std::string_view expected) {
  return platform::Error::own("\"" + std::string(name) + "\" must be " + std::string(expected));
}

template <typename E, typename Raw>
platform::Result<E> rawCase(std::string_view name, const Raw& raw) {
  if (auto value = settings::fromRawValue<E>(raw)) return *value;
  return platform::Error::own("\"" + std::string(name) + "\" names no choice");
}

}  // namespace

platform::Result<std::string> text(const nlohmann::json& args, std::string_view name, std::size_t maxBytes) {
  auto value = field(args, name);
  if (!value) return value.error();
  if (!value.value()->is_string()) return wrongType(name, "text");
  std::string result = value.value()->get<std::string>();
  if (result.size() > maxBytes) return platform::Error::own("\"" + std::string(name) + "\" is too long");
  return result;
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
  if (!value.value()->is_number()) return wrongType(name, "a number");
  const double result = value.value()->get<double>();
  if (!std::isfinite(result)) return wrongType(name, "a finite number");
  return result;
}

platform::Result<std::int64_t> integer(const nlohmann::json& args, std::string_view name) {
  auto value = field(args, name);
  if (!value) return value.error();
  if (!value.value()->is_number_integer()) return wrongType(name, "a whole number");
  return value.value()->get<std::int64_t>();
}

platform::Result<settings::Language> language(const nlohmann::json& args, std::string_view name) {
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

}  // namespace velmora::ui::input::args
