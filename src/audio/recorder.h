// AudioRecorder: records the microphone into "recording.m4a" in Documents
// while the user holds or toggles the microphone control, limits a recording
// to 60 seconds, rejects recordings under 0.8 seconds, and has the recording
// transcribed in `currentLanguage`; the final text goes to
// `transcriptionCallback`. When `currentLanguage` is already set as a
// recording starts and its recogniser can listen, the recording is heard while
// it is made, so its transcription is ready soon after it stops; the text is
// the same as when the file is read afterwards.
//
// Threads: every member runs on the main queue, and so do the 0.2-second
// progress timer, the delayed transcription and the callback (called at most
// once per transcription, with non-empty text). Recognition answers arrive on
// the recogniser's thread and are posted here. The timer and the delayed steps
// hold the recorder weakly, so they end quietly once it is gone: create it
// with create() and keep the shared_ptr.
//
// The dependencies must outlive the recorder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/recognition.h"
#include "audio/recorder_file.h"
#include "audio/recorder_source.h"
#include "settings/setting_types.h"
#include "platform/observable.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/paths.h"

namespace velmora::audio {

class AudioRecorder : public std::enable_shared_from_this<AudioRecorder> {
 public:
  struct Dependencies {
    platform::MainQueue& mainQueue;
    platform::Log& log;
    const platform::Paths& paths;
    AudioSource& microphone;
    SpeechRecognition& recognition;
  };

  // The recording limit, seconds.
  static constexpr double totalRecordingTime = 60;
  static constexpr std::chrono::milliseconds kTimerInterval{200};
  static constexpr std::chrono::milliseconds kTranscriptionDelay{100};

  static std::shared_ptr<AudioRecorder> create(Dependencies dependencies);
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // --- published state, for views
  // True from a successful start until stop.
  const platform::Observable<bool>& isRecording() const { return isRecording_; }
  // Set when the last recording was too short; cleared by the next start.
  const platform::Observable<bool>& invalidRecording() const { return invalidRecording_; }
  // Seconds recorded, in steps of 0.2.
  const platform::Observable<double>& recordingProgress() const { return recordingProgress_; }

  // --- set by the screen before it stops a recording (and, to have the
  // recording heard as it is made, before it starts one)
  std::optional<settings::Language> currentLanguage;
  std::function<void(const std::string& text)> transcriptionCallback;

  // Starts a new recording, replacing "recording.m4a". When the microphone
  // cannot record, logs "Could not start recording: ..." and changes nothing
  // else.
  void startRecording();
  // Ends the recording. Under 0.8 seconds it only marks the attempt invalid;
  // otherwise transcription starts 0.1 seconds later. Harmless without a
  // recording.
  void stopRecording();
  // Ends the recording without transcribing it and removes the partial
  // file; progress starts again from zero. Harmless without a recording.
  void cancelRecording();

  std::filesystem::path recordingFile() const;

 private:
  explicit AudioRecorder(Dependencies dependencies);

  void startTimer();
  void scheduleTick(std::uint64_t timerId);
  void tick(std::uint64_t timerId);
  void setTicks(int ticks);
  // A listener for the recording about to start, in `currentLanguage`.
  std::shared_ptr<RecordingListener> listenerForCurrentLanguage();
  void transcribeRecording();
  SpeechRecognizer::AnswerHandler answerHandler(std::uint64_t transcriptionId);
  void deliverTranscription(std::uint64_t transcriptionId, const std::string& text);

  Dependencies deps_;

  platform::Observable<bool> isRecording_{false};
  platform::Observable<bool> invalidRecording_{false};
  platform::Observable<double> recordingProgress_{0.0};

  // Timer ticks of the current recording; recordingProgress is ticks * 0.2,
  // counted in whole ticks so 300 ticks are exactly 60 seconds.
  int ticks_ = 0;
  std::unique_ptr<FileRecorder> audioRecorder_;
  // Hears the current recording (null when nothing listens), made for the
  // locale listeningLocale_; once that recording is complete it moves to
  // heardRecording_ until its transcription starts.
  std::shared_ptr<RecordingListener> listener_;
  std::shared_ptr<RecordingListener> heardRecording_;
  std::string listeningLocale_;
  std::shared_ptr<SpeechRecognizer> speechRecognizer_;
  std::shared_ptr<RecognitionTask> recognitionTask_;
  // The running timer (0: none); a tick of any other timer does nothing.
  std::uint64_t activeTimer_ = 0;
  std::uint64_t lastTimer_ = 0;
  // The transcription whose answer may reach the callback (0: none).
  std::uint64_t activeTranscription_ = 0;
  std::uint64_t lastTranscription_ = 0;
};

}  // namespace velmora::audio
