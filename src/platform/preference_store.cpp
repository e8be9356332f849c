#include "platform/preference_store.h"

namespace velmora::platform {
namespace {

template <typename T>
const T* storedAs(const std::optional<PrefValue>& stored) {
  return stored ? std::get_if<T>(&*stored) : nullptr;
}

}  // namespace

Status PreferenceStore::setValue(std::string_view key, PrefValue value) {
  auto written = writeValue(key, std::move(value));
  if (!written) return written.error();
  return okStatus();
}

bool PreferenceStore::boolValue(std::string_view key, bool fallback) const {
  const auto stored = value(key);
  const bool* flag = storedAs<bool>(stored);
  return flag ? *flag : fallback;
}

std::int64_t PreferenceStore::intValue(std::string_view key, std::int64_t fallback) const {
  const auto stored = value(key);
  const std::int64_t* number = storedAs<std::int64_t>(stored);
  return number ? *number : fallback;
}

double PreferenceStore::doubleValue(std::string_view key, double fallback) const {
  const auto stored = value(key);
  if (const double* number = storedAs<double>(stored)) return *number;
  if (const std::int64_t* whole = storedAs<std::int64_t>(stored)) return static_cast<double>(*whole);
  return fallback;
}

std::string PreferenceStore::textValue(std::string_view key, std::string fallback) const {
  auto stored = value(key);
  std::string* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
  return text ? std::move(*text) : std::move(fallback);
}

std::optional<std::string> PreferenceStore::dataValue(std::string_view key) const {
  auto stored = value(key);
  Bytes* data = stored ? std::get_if<Bytes>(&*stored) : nullptr;
  if (!data) return std::nullopt;
  return std::move(data->bytes);
}

}  // namespace velmora::platform
