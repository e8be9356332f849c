// The conversation languages a picker offers (onboarding's and the basic
// settings'): every stored value in the order the pickers list them, each
// with the name the page shows, an English key of its localisation table.
//
// Pure; any thread.
#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "settings/setting_types.h"

namespace velmora::ui::input {

// "Traditional Chinese" for TraditionChinese; the stored value itself where
// it is already written as words.
std::string_view languageLabel(velmora::settings::Language language);

// [{"value":"English","label":"English"}, ...]: all 33, in picker order.
nlohmann::json languageChoices();

}  // namespace velmora::ui::input
