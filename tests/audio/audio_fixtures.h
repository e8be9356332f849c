// Audio fixtures for the audio tests: synthetic PCM, a browser-style WebM/Opus
// file made with the ffmpeg tool, and the facts of an audio file read back
// with the FFmpeg libraries.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace velmora::testing {

// `seconds` of a 440 Hz tone as interleaved samples (each channel the same).
template <typename Sample>
std::vector<std::uint8_t> tonePcm(int sampleRate, int channels, double seconds) {
  auto frames = static_cast<std::size_t>(seconds * sampleRate);
  std::vector<Sample> samples(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < frames; ++i) {
    double value = 0.4 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / sampleRate);
    for (int c = 0; c < channels; ++c) {
      samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          std::is_floating_point_v<Sample> ? static_cast<Sample>(value) : static_cast<Sample>(value * 32767);
    }
  }
  auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  return {bytes, bytes + samples.size() * sizeof(Sample)};
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Encodes `wav` as a browser's MediaRecorder does (Opus at 48 kHz in WebM)
// with the ffmpeg tool; false when that fails. Paths come from the test.
inline bool makeWebmOpus(const std::filesystem::path& wav, const std::filesystem::path& webm) {
  std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + wav.string() +
                        "' -c:a libopus -b:a 32k -ar 48000 -f webm '" + webm.string() + "'";
  return std::system(command.c_str()) == 0 && std::filesystem::exists(webm);
}

struct AudioFileFacts {
  std::string container;  // libavformat's demuxer name
  std::string brand;      // the MPEG-4 major brand, when there is one
  int audioStreams = 0;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int sampleRate = 0;
  int channels = 0;
  double seconds = 0;
};

inline AudioFileFacts readAudioFacts(const std::filesystem::path& path) {
  AudioFileFacts facts;
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return facts;
  if (avformat_find_stream_info(input, nullptr) >= 0) {
    facts.container = input->iformat->name;
    if (const AVDictionaryEntry* brand = av_dict_get(input->metadata, "major_brand", nullptr, 0)) {
      facts.brand = brand->value;
    }
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      const AVCodecParameters* p = input->streams[i]->codecpar;
      if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      ++facts.audioStreams;
      facts.codec = p->codec_id;
      facts.sampleRate = p->sample_rate;
      facts.channels = p->ch_layout.nb_channels;
    }
    if (input->duration != AV_NOPTS_VALUE) facts.seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
  }
  avformat_close_input(&input);
  return facts;
}

}  // namespace velmora::testing
