// Reads an audio file with ffprobe (from the ffmpeg package), for tests that
// check that a produced file really is what it claims to be.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace velmora::testing {

struct AudioProbe {
  std::string codec;        // "mp3", ...
  double durationSeconds = 0;
  int sampleRate = 0;       // Hz
};

// nullopt when ffprobe cannot read the file as audio.
inline std::optional<AudioProbe> probeAudio(const std::filesystem::path& file) {
  const std::string command =
      "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,sample_rate:format=duration -of csv=p=0 '" +
      file.string() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe.get())) out += buffer.data();
  const auto newline = out.find('\n');
  if (out.empty() || newline == std::string::npos || newline + 1 >= out.size()) return std::nullopt;
  // "codec,rate" on the stream's line, the duration on the format's.
  const auto comma = out.find(',');
  if (comma == std::string::npos || comma > newline) return std::nullopt;
  try {
    return AudioProbe{out.substr(0, comma), std::stod(out.substr(newline + 1)),
                      std::stoi(out.substr(comma + 1, newline - comma - 1))};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace velmora::testing
