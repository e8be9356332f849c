// RecordingTranscoder: turns incoming audio, as a browser's microphone sends it
// (container chunks such as WebM/Opus or Ogg, WAV, or raw PCM), into the
// recording file: AAC in an MPEG-4 container, 44,100 Hz, one channel.
//
// The work runs on the transcoder's own thread while audio arrives, so
// finishing a recording only waits for its tail. A RecordingListener given at
// start hears the same audio on that thread, as it is encoded. write() may be
// called from any thread; start() and finish() from the owner's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "audio/recognition.h"
#include "platform/result.h"

namespace velmora::audio {

// What the bytes fed to a transcoder are.
struct AudioInputFormat {
  enum class Encoding {
    container,  // any container libavformat recognises by probing
    pcmS16le,   // interleaved signed 16-bit little-endian samples
    pcmF32le,   // interleaved 32-bit float little-endian samples
  };
  Encoding encoding = Encoding::container;
  int sampleRate = 0;  // raw PCM only
  int channels = 0;    // raw PCM only

  static AudioInputFormat container() { return {}; }
  static AudioInputFormat pcm(Encoding encoding, int sampleRate, int channels) {
    return {encoding, sampleRate, channels};
  }
};

// The recording file's format.
inline constexpr int kRecordingSampleRate = 44'100;
inline constexpr int kRecordingChannels = 1;
// The encoder's bit rate for one channel of speech at high quality.
inline constexpr std::int64_t kRecordingBitRate = 96'000;
// The encoder's audio bandwidth. The recording is made to be recognised, and
// the recogniser hears 16 kHz audio, i.e. up to 8 kHz: coding the band above
// would only spend encoder time on sound nobody uses.
inline constexpr int kRecordingBandwidthHz = 8'000;

struct TranscoderLimits {
  // Audio past this length is dropped.
  std::chrono::milliseconds maxDuration{60'000};
  // write() waits while this many bytes are queued and not yet read.
  std::size_t maxPendingBytes = 8 * 1024 * 1024;
};

class RecordingTranscoder {
 public:
  // Removes any old `output` and starts the job. Fails on an invalid format
  // (the old file is gone all the same). `listener`, when given, hears every
  // sample that goes into the file (mono, kListeningSampleRate), in order,
  // before finish() returns; the transcoder keeps it until then.
  static platform::Result<std::unique_ptr<RecordingTranscoder>> start(
      std::filesystem::path output, AudioInputFormat input, TranscoderLimits limits = {},
      std::shared_ptr<RecordingListener> listener = nullptr);
  // Abandons an unfinished job: stops it and removes the partial file.
  ~RecordingTranscoder();
  RecordingTranscoder(const RecordingTranscoder&) = delete;
  RecordingTranscoder& operator=(const RecordingTranscoder&) = delete;

  // Queues bytes of input. Any thread; blocks while the queue is full. Bytes
  // written after the job has ended (limit reached, failure, finish) are dropped.
  void write(std::span<const std::uint8_t> bytes);

  // Ends the input and waits for the file to be complete. On failure (input
  // unreadable, no audio in it, disk error) the file is removed and the error
  // returned. Call once.
  platform::Status finish();

 private:
  struct Job;
  explicit RecordingTranscoder(std::unique_ptr<Job> job);
  std::unique_ptr<Job> job_;
};

// Limits FFmpeg's own console messages to errors. FFmpeg keeps one level for
// the whole process: programs call this once, at start, if they want it.
void quietCodecMessages();

}  // namespace velmora::audio
