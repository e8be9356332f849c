// Runs the `velmora` command line in-process with a temporary data folder,
// an explicit environment and captured output.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "support/temp_dir.h"

namespace velmora::app {

struct CommandRun {
  int code = -1;
  std::string out;
  std::string err;
};

class VelmoraRunner {
 public:
  // `arguments` follow the global --data-dir option.
  CommandRun run(std::vector<std::string> arguments, const gateway::Environment& environment = {}) {
    arguments.insert(arguments.begin(), {"velmora", "--data-dir", dataPath.string()});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    int code = runVelmora(static_cast<int>(arguments.size()), argv.data(), environment, in, out, err);
    return {code, out.str(), err.str()};
  }

  testing::TempDir dataDir;
  // The --data-dir given; a test may point it at a folder not yet made.
  std::filesystem::path dataPath = dataDir.path();
};

}  // namespace velmora::app
