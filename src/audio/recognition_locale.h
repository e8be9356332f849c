// The locale the recogniser is asked for, per conversation language.
//
// Pure function; any thread.
#pragma once

#include <string_view>

#include "settings/setting_types.h"

namespace velmora::audio {

// "en-US" for English, "zh-Hans-CN" for Chinese, "fil-PH" for Filipino ...
std::string_view recognitionLocale(settings::Language language);

}  // namespace velmora::audio
