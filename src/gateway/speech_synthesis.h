// Offline speech synthesis: Flite (American English, CMU's "slt" and "rms"
// voices) or espeak-ng (every other language, and English text holding words
// in another script) renders a text to 16-bit mono PCM and LAME encodes it as
// a constant-bitrate MP3, all in memory.
//
// libespeak-ng (1.51) keeps a single engine per process and reads memory it
// has freed on some texts, so every synthesis runs in a child process of
// its own (runIsolated) with a fresh engine: a fault there costs that one
// request, never this process's memory. Flite reads in a child too, its
// voices loaded once here before the fork. The MP3 encoding runs here. A build
// with AddressSanitizer, whose allocator is not safe across fork(), reads in
// this process instead, one text at a time for both engines.
//
// Threads: any thread; calls may run at once, each in its own child. Blocks
// for the duration of the synthesis (a few milliseconds to start the child,
// then tens of milliseconds per sentence): callers on an I/O thread hand
// the work to their own worker.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::gateway {

enum class SynthesisGender { female, male };

struct SynthesisVoice {
  std::string language = "en-us";  // an espeak-ng voice ("en-us", "de", "cmn", ...); "en-us" is Flite's
  SynthesisGender gender = SynthesisGender::female;
};

// The MP3 file of `text` (UTF-8, read as plain text, never as markup) spoken
// with `voice`; a language espeak-ng does not know falls back to "en-us".
// Words in a script the voice does not write are read by a voice that does
// (see voiceRuns). An empty text gives a short silent file. An error when espeak-ng cannot start
// (its data missing) or fails on the text (its child crashed or hung), or
// the encoder fails.
platform::Result<std::string> synthesizeMp3(std::string_view text, const SynthesisVoice& voice);

// The engine that reads text in `voice`: "Flite" for American English,
// "espeak-ng" for the rest (and for English holding words in another script).
std::string_view synthesisEngineOf(const SynthesisVoice& voice);

}  // namespace velmora::gateway
