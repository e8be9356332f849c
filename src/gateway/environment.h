// Environment: the variables a gateway is configured from, as a plain map.
//
// The process's own environment is read once, at the program's edge
// (processEnvironment), and handed down; nothing below reads getenv.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::gateway {

using Environment = std::map<std::string, std::string, std::less<>>;

// A copy of the running process's environment.
Environment processEnvironment();

// The value of `name` when it is set and not empty.
std::optional<std::string> nonEmptyVariable(const Environment& environment, std::string_view name);

}  // namespace velmora::gateway
