/*
 * Builds the store's convenience calls on the virtual read() and writeValue(). A typed read goes
 * from read() through declaredValue() to one of the From functions, so a missing key, a failed
 * read and a value held in another form all arrive there as nullopt and give the fallback. The
 * From functions keep no state and apply the same rules to a value read earlier.
 */
#include "platform/preference_store.h"

namespace velmora::platform {

Status PreferenceStore::setValue(std::string_view key, PrefValue value) {
  auto written = writeValue(key, std::move(value));
  if (!written) return written.error();
  return okStatus();
}

std::optional<PrefValue> declaredValue(const std::optional<StoredValue>& stored) {
  if (!stored || !stored->asDeclared) return std::nullopt;
  return stored->value;
}

std::optional<PrefValue> PreferenceStore::value(std::string_view key) const {
  auto stored = read(key);
  // Tests the Result, not the optional inside it: this is where a read error becomes the same
  // nullopt as a missing key.
  if (!stored) return std::nullopt;
  return declaredValue(stored.value());
}

bool boolFrom(const std::optional<PrefValue>& stored, bool fallback) {
  // get_if matches the exact alternative, so a stored integer 1 gives the fallback, not true.
  const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr;
  return flag ? *flag : fallback;
}

std::int64_t intFrom(const std::optional<PrefValue>& stored, std::int64_t fallback) {
  const std::int64_t* number = stored ? std::get_if<std::int64_t>(&*stored) : nullptr;
  return number ? *number : fallback;
}

double doubleFrom(const std::optional<PrefValue>& stored, double fallback) {
  if (!stored) return fallback;
  if (const double* number = std::get_if<double>(&*stored)) return *number;
  // A stored 3 reads as 3.0; whole numbers beyond 2^53 may be rounded.
  if (const std::int64_t* whole = std::get_if<std::int64_t>(&*stored)) return static_cast<double>(*whole);
  return fallback;
}

// Takes both arguments by value so that the chosen string is moved out rather than copied.
std::string textFrom(std::optional<PrefValue> stored, std::string fallback) {
  std::string* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
  return text ? std::move(*text) : std::move(fallback);
}

bool PreferenceStore::boolValue(std::string_view key, bool fallback) const { return boolFrom(value(key), fallback); }

std::int64_t PreferenceStore::intValue(std::string_view key, std::int64_t fallback) const {
  return intFrom(value(key), fallback);
}

double PreferenceStore::doubleValue(std::string_view key, double fallback) const {
  return doubleFrom(value(key), fallback);
}

std::string PreferenceStore::textValue(std::string_view key, std::string fallback) const {
  return textFrom(value(key), std::move(fallback));
}

std::optional<std::string> PreferenceStore::dataValue(std::string_view key) const {
  auto stored = value(key);
  Bytes* data = stored ? std::get_if<Bytes>(&*stored) : nullptr;
  if (!data) return std::nullopt;
  // The local copy is about to go, so its bytes are moved out. Stored empty data returns an empty
  // string, which differs from nullopt.
  return std::move(data->bytes);
}

}  // namespace velmora::platform
