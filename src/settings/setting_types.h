// The settings' enumerations and their raw values: the value each case is
// stored under in the preference store and, for `Language`, the text the
// prompts insert. Parsing a raw value that names no case gives nullopt, so
// readers fall back to their declared default.
//
// Plain constants and pure functions; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace velmora::settings {

// Conversation mode; stored as its raw value (the case name).
enum class Mode { chat, chathistory, transcribe, translate };

// Conversation language; its raw value is the case name, inserted verbatim
// into prompts ("should be in TraditionChinese").
enum class Language {
  English, Chinese, TraditionChinese, Spanish, French, Italian, German, Japanese, Korean, Arabic, Portuguese,
  Hindi, Russian, Indonesian, Turkish, Thai, Malay, Dutch, Swedish, Polish, Danish, Finnish, Vietnamese,
  Filipino, Ukrainian, Greek, Czech, Romanian, Bulgarian, Slovak, Croatian, ClassicArabic, Tamil,
};

// Size of the memory window; stored as the integer 1, 2 or 3. (The cases are
// capitalised because `short` and `long` are C++ keywords.)
enum class MemoryLength { Short = 1, Medium = 2, Long = 3 };

// The adult-content model the gateway should use, sent with every chat
// request as "NSFWMode"; its raw value is what the store and the request body
// hold.
enum class LLMModel { mistral, capybara };

// Where recorded speech is recognised: on the device only (nothing leaves
// the machine; English alone can be recognised), through the gateway's
// transcription upstream for the languages the device cannot recognise, or
// through it for every language. The gateway route needs a transcription
// upstream configured on the gateway; English falls back to the device.
enum class RecognitionRoute { device, gatewayForOtherLanguages, gateway };

// RawValues<E>::cases lists every case of E with its raw value, in
// declaration order.
template <typename E>
struct RawValues;

template <>
struct RawValues<Mode> {
  static constexpr std::array<std::pair<Mode, std::string_view>, 4> cases{{
      {Mode::chat, "chat"},
      {Mode::chathistory, "chathistory"},
      {Mode::transcribe, "transcribe"},
      {Mode::translate, "translate"},
  }};
};

template <>
struct RawValues<Language> {
  static constexpr std::array<std::pair<Language, std::string_view>, 33> cases{{
      {Language::English, "English"},       {Language::Chinese, "Chinese"},
      {Language::TraditionChinese, "TraditionChinese"}, {Language::Spanish, "Spanish"},
      {Language::French, "French"},         {Language::Italian, "Italian"},
      {Language::German, "German"},         {Language::Japanese, "Japanese"},
      {Language::Korean, "Korean"},         {Language::Arabic, "Arabic"},
      {Language::Portuguese, "Portuguese"}, {Language::Hindi, "Hindi"},
      {Language::Russian, "Russian"},       {Language::Indonesian, "Indonesian"},
      {Language::Turkish, "Turkish"},       {Language::Thai, "Thai"},
      {Language::Malay, "Malay"},           {Language::Dutch, "Dutch"},
      {Language::Swedish, "Swedish"},       {Language::Polish, "Polish"},
      {Language::Danish, "Danish"},         {Language::Finnish, "Finnish"},
      {Language::Vietnamese, "Vietnamese"}, {Language::Filipino, "Filipino"},
      {Language::Ukrainian, "Ukrainian"},   {Language::Greek, "Greek"},
      {Language::Czech, "Czech"},           {Language::Romanian, "Romanian"},
      {Language::Bulgarian, "Bulgarian"},   {Language::Slovak, "Slovak"},
      {Language::Croatian, "Croatian"},     {Language::ClassicArabic, "ClassicArabic"},
      {Language::Tamil, "Tamil"},
  }};
};

template <>
struct RawValues<LLMModel> {
  static constexpr std::array<std::pair<LLMModel, std::string_view>, 2> cases{{
      {LLMModel::mistral, "mistral"},
      {LLMModel::capybara, "capybara"},
  }};
};

template <>
struct RawValues<RecognitionRoute> {
  static constexpr std::array<std::pair<RecognitionRoute, std::string_view>, 3> cases{{
      {RecognitionRoute::device, "device"},
      {RecognitionRoute::gatewayForOtherLanguages, "gatewayForOtherLanguages"},
      {RecognitionRoute::gateway, "gateway"},
  }};
};

template <>
struct RawValues<MemoryLength> {
  static constexpr std::array<std::pair<MemoryLength, std::int64_t>, 3> cases{{
      {MemoryLength::Short, 1},
      {MemoryLength::Medium, 2},
      {MemoryLength::Long, 3},
  }};
};

// The raw value of a case.
template <typename E>
constexpr auto rawValue(E value) {
  const auto& cases = RawValues<E>::cases;
  auto found = std::find_if(cases.begin(), cases.end(), [value](const auto& entry) { return entry.first == value; });
  return found->second;
}

// The case whose raw value is `raw`, or nullopt when none is.
template <typename E, typename Raw>
constexpr std::optional<E> fromRawValue(const Raw& raw) {
  for (const auto& [value, candidate] : RawValues<E>::cases) {
    if (candidate == raw) return value;
  }
  return std::nullopt;
}

// Every case, in declaration order.
template <typename E>
constexpr auto allCases() {
  constexpr std::size_t count = RawValues<E>::cases.size();
  std::array<E, count> values{};
  for (std::size_t i = 0; i < count; ++i) values[i] = RawValues<E>::cases[i].first;
  return values;
}

}  // namespace velmora::settings
