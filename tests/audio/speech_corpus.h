// Read English speech with transcripts, from Debian's pocketsphinx-testdata:
// five sentences of a LibriVox reading (16 kHz mono WAV, about 25 s in all).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora::testing {

struct SpokenSentence {
  std::filesystem::path wav;
  std::string transcript;
};

inline const std::filesystem::path kLibrivoxDir = "/usr/share/pocketsphinx/test/data/librivox";

// Lines of the form "<s> words </s> (file-id)"; empty when the data is missing.
inline std::vector<SpokenSentence> librivoxSentences() {
  std::vector<SpokenSentence> sentences;
  std::ifstream in(kLibrivoxDir / "transcription");
  for (std::string line; std::getline(in, line);) {
    auto open = line.rfind('(');
    auto close = line.rfind(')');
    auto begin = line.find("<s>");
    auto end = line.find("</s>");
    if (open == std::string::npos || close == std::string::npos || begin == std::string::npos ||
        end == std::string::npos) {
      continue;
    }
    sentences.push_back({kLibrivoxDir / (line.substr(open + 1, close - open - 1) + ".wav"),
                         line.substr(begin + 3, end - begin - 3)});
  }
  return sentences;
}

}  // namespace velmora::testing
