// Runs the `velmora` command line in-process with a temporary data folder,
// an explicit environment and captured output.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "support/temp_dir.h"

namespace velmora::app {

struct CommandRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs the command line exactly as given, after the program's name, with
// `input` on its standard input.
inline CommandRun runExactly(std::vector<std::string> arguments, const gateway::Environment& environment = {},
                             const std::string& input = {}) {
  arguments.insert(arguments.begin(), "velmora");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  const int code = runVelmora(static_cast<int>(arguments.size()), argv.data(), environment, in, out, err);
  return {code, out.str(), err.str()};
}

class VelmoraRunner {
 public:
  // `arguments` follow the global --data-dir option.
  CommandRun run(std::vector<std::string> arguments, const gateway::Environment& environment = {}) {
    arguments.insert(arguments.begin(), {"--data-dir", dataPath.string()});
    return runExactly(std::move(arguments), environment, input);
  }

  // What the command reads on its standard input.
  std::string input;
  testing::TempDir dataDir;
  // The --data-dir given; a test may point it at a folder not yet made.
  std::filesystem::path dataPath = dataDir.path();
};

}  // namespace velmora::app
