// PocketSphinxRecognition: on-device recognition of US English with
// PocketSphinx and Debian's en-us model. Every other locale has no recogniser.
//
// Threads: one worker thread, started on construction, loads the model once
// (about 0.3 s, on first use) and runs transcriptions one at a
// time in the order they were started; answers are delivered on it. A
// recording being heard (listenTo) is decoded on it as its audio arrives; a
// file transcription started meanwhile takes the decoder, and that
// recording's finish then reads its file instead. The
// destructor stops the worker after the transcription in hand; transcriptions
// not yet started never answer. Recognisers handed out may outlive this object
// (their later tasks then never answer).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/recognition.h"

namespace velmora::audio {

struct PocketSphinxOptions {
  // Holds the acoustic model folder "en-us", "en-us.lm.bin" and "cmudict-en-us.dict".
  std::filesystem::path modelDir = "/usr/share/pocketsphinx/model/en-us";
  // Decoder settings on top of the model's own, as "-name", "value" pairs.
  std::vector<std::string> decoderSettings = defaultDecoderSettings();
  // Audio past this length is not transcribed.
  std::chrono::seconds maxAudio{120};

  // The settings that gave the best word accuracy on English speech here.
  static std::vector<std::string> defaultDecoderSettings();
};

// The worker thread and the model it owns (internal).
class PocketSphinxWorker;

class PocketSphinxRecognition final : public SpeechRecognition {
 public:
  static constexpr std::string_view kLocale = "en-US";

  explicit PocketSphinxRecognition(PocketSphinxOptions options = {});
  ~PocketSphinxRecognition() override;
  PocketSphinxRecognition(const PocketSphinxRecognition&) = delete;
  PocketSphinxRecognition& operator=(const PocketSphinxRecognition&) = delete;

  // A recogniser for "en-US"; nullptr for any other locale.
  std::shared_ptr<SpeechRecognizer> recognizerFor(std::string_view locale) override;

 private:
  std::shared_ptr<PocketSphinxWorker> worker_;
};

}  // namespace velmora::audio
