/*
 * Copies the process's variables into a map and looks them up there, treating an empty value as
 * unset.
 */
#include "gateway/environment.h"

#include <unistd.h>

#include <cstring>

namespace velmora::gateway {

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    // Split at the first "=", so "A=b=c" gives "A" and "b=c"; emplace keeps the first of two
    // entries with one name.
    environment.emplace(std::string(*entry, static_cast<std::size_t>(equals - *entry)), std::string(equals + 1));
  }
  return environment;
}

std::optional<std::string> nonEmptyVariable(const Environment& environment, std::string_view name) {
  const auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace velmora::gateway
