/*
 * Runs RecordingTranscoder from raw input bytes to a finished M4A file and checks that file
 * through readAudioFacts. All but the last test go through transcodeInChunks, which starts a
 * transcoder, feeds it from a second thread, and returns the error of start or else the result of
 * finish. Besides the output format, the tests cover the cut at a maximum duration and the rule
 * that a failed or abandoned recording leaves no file.
 */
#include "audio/transcoder.h"

#include <gtest/gtest.h>

#include <thread>

#include "audio/audio_fixtures.h"
#include "audio/speech_corpus.h"
#include "support/temp_dir.h"

namespace velmora::audio {
namespace {

using testing::readAudioFacts;
using testing::readBytes;
using testing::tonePcm;
using Encoding = AudioInputFormat::Encoding;

const std::filesystem::path kShortSentence = testing::kLibrivoxDir / "sense_and_sensibility_01_austen_64kb-0880.wav";

// Feeds `bytes` from another thread in small chunks, as a connection does,
// with a small queue so the writer has to wait for the transcoder.
platform::Status transcodeInChunks(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& output,
                                   AudioInputFormat format, TranscoderLimits limits = {}) {
  // Overrides any value the caller passed. 16 KiB takes four chunks of 4000 bytes (16,000 of
  // 16,384), so a fifth does not fit until some have been consumed.
  limits.maxPendingBytes = 16 * 1024;
  auto transcoder = RecordingTranscoder::start(output, format, limits);
  if (!transcoder.ok()) return transcoder.error();
  std::thread feeder([&] {
    for (std::size_t at = 0; at < bytes.size(); at += 4000) {
      transcoder.value()->write(std::span(bytes).subspan(at, std::min<std::size_t>(4000, bytes.size() - at)));
    }
  });
  // The feeder uses `bytes` and `transcoder` by reference, and finish has to follow the last
  // write, so the thread must end first.
  feeder.join();
  return transcoder.value()->finish();
}

struct InputCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  AudioInputFormat format;
  double seconds;
};

TEST(RecordingTranscoderTest, WritesMonoAacAt44100HzInAnM4aFileWhateverComesIn) {
  velmora::testing::TempDir dir;
  ASSERT_TRUE(testing::makeWebmOpus(kShortSentence, dir.path() / "browser.webm"));
  const std::vector<InputCase> cases = {
      {"16 kHz WAV", readBytes(kShortSentence), AudioInputFormat::container(), 2.99},
      {"WebM/Opus from a browser", readBytes(dir.path() / "browser.webm"), AudioInputFormat::container(), 2.99},
      {"48 kHz stereo s16 PCM", tonePcm<std::int16_t>(48'000, 2, 1.5), AudioInputFormat::pcm(Encoding::pcmS16le, 48'000, 2),
       1.5},
      {"44.1 kHz mono float PCM", tonePcm<float>(44'100, 1, 1.0), AudioInputFormat::pcm(Encoding::pcmF32le, 44'100, 1),
       1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path, so each later one also has to replace the file left by the one
    // before.
    const auto output = dir.path() / "recording.m4a";
    auto status = transcodeInChunks(c.bytes, output, c.format);
    ASSERT_TRUE(status.ok()) << status.error().description;

    auto facts = readAudioFacts(output);
    EXPECT_NE(facts.container.find("mp4"), std::string::npos) << facts.container;
    EXPECT_EQ(facts.brand, "M4A ");
    EXPECT_EQ(facts.audioStreams, 1);
    EXPECT_EQ(facts.codec, AV_CODEC_ID_AAC);
    EXPECT_EQ(facts.sampleRate, 44'100);
    EXPECT_EQ(facts.channels, 1);
    // The tolerance allows for whole AAC frames: 1024 samples at 44,100 Hz last about 23 ms, so
    // four extra frames still fit in 0.1 s.
    EXPECT_NEAR(facts.seconds, c.seconds, 0.1);
  }
}

TEST(RecordingTranscoderTest, DropsAudioPastTheLimit) {
  velmora::testing::TempDir dir;
  const auto output = dir.path() / "recording.m4a";
  // Three seconds of 16-bit mono at 16 kHz are 96,000 bytes, or 24 chunks, and the limit falls
  // after the eighth. The feeder still writes the other 16, and the recording has to end with an
  // ok status all the same.
  auto status = transcodeInChunks(tonePcm<std::int16_t>(16'000, 1, 3.0), output,
                                  AudioInputFormat::pcm(Encoding::pcmS16le, 16'000, 1),
                                  {.maxDuration = std::chrono::milliseconds(1000)});
  ASSERT_TRUE(status.ok()) << status.error().description;
  EXPECT_NEAR(readAudioFacts(output).seconds, 1.0, 0.1);
}

TEST(RecordingTranscoderTest, FailedRecordingLeavesNoFileBehindNotEvenTheLastOne) {
  struct FailureCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    AudioInputFormat format;
  };
  const std::string text = "this is not audio at all, just a few words of text repeated. ";
  std::vector<std::uint8_t> garbage;
  for (int i = 0; i < 200; ++i) garbage.insert(garbage.end(), text.begin(), text.end());
  const std::vector<FailureCase> cases = {
      {"text instead of audio", garbage, AudioInputFormat::container()},
      {"nothing at all", {}, AudioInputFormat::container()},
      {"PCM without channels", tonePcm<std::int16_t>(16'000, 1, 1.0), AudioInputFormat::pcm(Encoding::pcmS16le, 16'000, 0)},
      {"PCM at no rate", tonePcm<std::int16_t>(16'000, 1, 1.0), AudioInputFormat::pcm(Encoding::pcmS16le, 0, 1)},
  };
  velmora::testing::TempDir dir;
  const auto output = dir.path() / "recording.m4a";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good recording puts a file at the path in every round, so its absence afterwards shows
    // that the failed attempt removed it.
    ASSERT_TRUE(transcodeInChunks(tonePcm<std::int16_t>(16'000, 1, 1.0), output,
                                  AudioInputFormat::pcm(Encoding::pcmS16le, 16'000, 1))
                    .ok());
    ASSERT_TRUE(std::filesystem::exists(output));

    // The error may come from start or from finish; the helper returns either. For the empty input
    // the feeder's loop never runs, so no write takes place.
    auto status = transcodeInChunks(c.bytes, output, c.format);
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

TEST(RecordingTranscoderTest, AbandonedRecordingIsRemoved) {
  velmora::testing::TempDir dir;
  const auto output = dir.path() / "recording.m4a";
  {
    // The scope ends without a call to finish, which leaves it to the destructor to discard the
    // recording.
    auto transcoder = RecordingTranscoder::start(output, AudioInputFormat::pcm(Encoding::pcmS16le, 16'000, 1));
    ASSERT_TRUE(transcoder.ok());
    transcoder.value()->write(tonePcm<std::int16_t>(16'000, 1, 1.0));
  }
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace velmora::audio
