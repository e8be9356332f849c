/*
 * Answers voice and language questions by linear search through two constant tables. One lists the
 * languages of the high-quality service; the other pairs each language with a female and a male
 * neural voice, and is searched by language to get a voice or by voice to get its gender. The
 * tables are independent: Greek is only in the first, Thai only in the second. Names are compared
 * exactly, including case, and the returned views point at string literals, so they stay valid for
 * the whole run.
 */
#include "services/speech_voices.h"

#include <algorithm>
#include <array>

namespace velmora::services {

namespace {

// The size is written out, so it must change with the list: removing a name but keeping 29 would
// leave a blank entry that a blank language matches.
constexpr std::array<std::string_view, 29> kElevenLabsLanguages{
    "English",   "German", "Spanish",  "Italian",  "French",  "Portuguese", "Japanese", "Korean",
    "Dutch",     "Swedish", "Danish",  "Finnish",  "Polish",  "Arabic",     "Chinese",  "Turkish",
    "Indonesian", "Filipino", "Ukrainian", "Greek", "Czech",  "Romanian",   "Russian",  "Bulgarian",
    "Malay",     "Slovak", "Croatian", "Tamil",    "Hindi"};

// One row of the neural table. The English row must stay first, because azureVoiceName falls back
// to the first row and not to a search for "English".
struct NeuralVoices {
  std::string_view language;
  std::string_view female;
  std::string_view male;
};

// Languages missing here speak with the English voices.
constexpr std::array<NeuralVoices, 23> kNeuralVoices{{
    {"English", "en-US-JennyNeural", "en-US-DavisNeural"},
    {"Chinese", "zh-CN-XiaoxiaoNeural", "zh-CN-YunhaoNeural"},
    {"TraditionChinese", "zh-TW-HsiaoChenNeural", "zh-TW-YunJheNeural"},
    {"Spanish", "es-MX-LarissaNeural", "es-ES-SaulNeural"},
    {"French", "fr-FR-YvetteNeural", "fr-FR-MauriceNeural"},
    {"Italian", "it-IT-PalmiraNeural", "it-IT-CataldoNeural"},
    {"German", "de-DE-KlarissaNeural", "de-DE-KasperNeural"},
    {"Japanese", "ja-JP-MayuNeural", "ja-JP-DaichiNeural"},
    {"Korean", "ko-KR-SoonBokNeural", "ko-KR-BongJinNeural"},
    {"Arabic", "ar-OM-AyshaNeural", "ar-SA-HamedNeural"},
    {"Portuguese", "pt-BR-BrendaNeural", "pt-BR-JulioNeural"},
    {"Hindi", "hi-IN-SwaraNeural", "hi-IN-MadhurNeural"},
    {"Russian", "ru-RU-DariyaNeural", "ru-RU-DmitryNeural"},
    {"Indonesian", "id-ID-GadisNeural", "id-ID-ArdiNeural"},
    {"Turkish", "tr-TR-SedaNeural", "tr-TR-TolgaNeural"},
    {"Thai", "th-TH-AcharaNeural", "th-TH-PhairotNeural"},
    {"Malay", "ms-MY-YasminNeural", "ms-MY-OsmanNeural"},
    {"Dutch", "nl-NL-ColetteNeural", "nl-NL-MaartenNeural"},
    {"Swedish", "sv-SE-HilleviNeural", "sv-SE-MagnusNeural"},
    {"Polish", "pl-PL-ZofiaNeural", "pl-PL-AdamNeural"},
    {"Danish", "da-DK-ChristelNeural", "da-DK-JeppeNeural"},
    {"Finnish", "fi-FI-SelmaNeural", "fi-FI-HeikkiNeural"},
    {"Vietnamese", "vi-VN-HoaiMyNeural", "vi-VN-NamMinhNeural"},
}};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

VoiceGender voiceGenderOf(std::string_view agentGender) {
  return agentGender == "female" ? VoiceGender::female : VoiceGender::male;
}

// Swaps the two genders, so applying it twice gives back the first.
VoiceGender otherGender(VoiceGender gender) {
  return gender == VoiceGender::female ? VoiceGender::male : VoiceGender::female;
}

std::span<const std::string_view> elevenLabsLanguages() { return kElevenLabsLanguages; }
bool isElevenLabsLanguage(std::string_view language) { return contains(kElevenLabsLanguages, language); }

std::string_view azureVoiceName(std::string_view language, VoiceGender gender) {
  const auto* row = std::find_if(kNeuralVoices.begin(), kNeuralVoices.end(),
                                 [&](const NeuralVoices& voices) { return voices.language == language; });
  // "Greek" has no row, so a female voice for it is the English "en-US-JennyNeural". This also
  // means the result is never blank for an unknown language.
  if (row == kNeuralVoices.end()) row = kNeuralVoices.begin();
  return gender == VoiceGender::female ? row->female : row->male;
}

// Reverse lookup over both voice columns. Names from the other services, such as "nova", are in
// neither and give nullopt.
std::optional<VoiceGender> azureVoiceGender(std::string_view voiceName) {
  for (const auto& voices : kNeuralVoices) {
    if (voices.female == voiceName) return VoiceGender::female;
    if (voices.male == voiceName) return VoiceGender::male;
  }
  return std::nullopt;
}

}  // namespace velmora::services
