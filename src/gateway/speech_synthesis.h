// Offline speech synthesis: espeak-ng renders a text to 16-bit mono PCM and
// LAME encodes it as a constant-bitrate MP3, all in memory.
//
// libespeak-ng keeps a single engine per process and is not thread-safe, so
// every synthesis in the process takes one lock for the espeak part (the
// lock guards the library's own global state; the MP3 encoding runs outside
// it). The engine is initialised on first use.
//
// Threads: any thread; calls are serialised as described. Blocks for the
// duration of the synthesis (tens of milliseconds per sentence): callers on
// an I/O thread hand the work to their own worker.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::gateway {

enum class SynthesisGender { female, male };

struct SynthesisVoice {
  std::string language = "en-us";  // an espeak-ng voice ("en-us", "de", "cmn", ...)
  SynthesisGender gender = SynthesisGender::female;
};

// The MP3 file of `text` (UTF-8, read as plain text, never as markup) spoken
// with `voice`; a language espeak-ng does not know falls back to "en-us".
// Words in a script the voice does not write are read by a voice that does
// (see voiceRuns). An
// empty text gives a short silent file. An error when espeak-ng cannot start
// (its data missing) or the encoder fails.
platform::Result<std::string> synthesizeMp3(std::string_view text, const SynthesisVoice& voice);

}  // namespace velmora::gateway
