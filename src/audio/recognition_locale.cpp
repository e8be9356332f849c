/*
 * Maps a conversation language to the locale tag used to ask for a speech recogniser. The views
 * returned point to string literals, so callers may keep them.
 */
#include "audio/recognition_locale.h"

namespace velmora::audio {

std::string_view recognitionLocale(settings::Language language) {
  using L = settings::Language;
  switch (language) {
    case L::English: return "en-US";
    case L::Chinese: return "zh-Hans-CN";
    case L::TraditionChinese: return "zh-Hant-TW";
    case L::Spanish: return "es-ES";
    case L::French: return "fr-FR";
    case L::Italian: return "it-IT";
    case L::German: return "de-DE";
    case L::Japanese: return "ja-JP";
    case L::Korean: return "ko-KR";
    case L::Arabic: return "ar-SA";
    case L::Portuguese: return "pt-BR";
    case L::Hindi: return "hi-IN";
    case L::Russian: return "ru-RU";
    case L::Indonesian: return "id-ID";
    case L::Turkish: return "tr-TR";
    case L::Thai: return "th-TH";
    case L::Malay: return "ms-MY";
    case L::Dutch: return "nl-NL";
    case L::Swedish: return "sv-SE";
    case L::Polish: return "pl-PL";
    case L::Danish: return "da-DK";
    case L::Finnish: return "fi-FI";
    case L::Vietnamese: return "vi-VN";
    case L::Filipino: return "fil-PH";
    case L::Ukrainian: return "uk-UA";
    case L::Greek: return "el-GR";
    case L::Czech: return "cs-CZ";
    case L::Romanian: return "ro-RO";
    case L::Bulgarian: return "bg-BG";
    case L::Slovak: return "sk-SK";
    case L::Croatian: return "hr-HR";
    // Shares its locale with Arabic, so the mapping cannot be reversed: "ar-SA" does not tell
    // which of the two languages was chosen.
    case L::ClassicArabic: return "ar-SA";
    case L::Tamil: return "ta-IN";
  }
  // Reached when the value matches no case, such as an integer cast to the enum; the caller then
  // gets English instead of undefined behaviour.
  return "en-US";
}

}  // namespace velmora::audio
