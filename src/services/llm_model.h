// LLMModel: the adult-content model the gateway should use, sent with every
// chat request as "NSFWMode". Its raw value is its identity and is what the
// preference store and the request body hold.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace velmora::services {

enum class LLMModel { mistral, capybara };

// Every case with its raw value, in declaration order.
inline constexpr std::array<std::pair<LLMModel, std::string_view>, 2> kLLMModelRawValues{{
    {LLMModel::mistral, "mistral"},
    {LLMModel::capybara, "capybara"},
}};

}  // namespace velmora::services
