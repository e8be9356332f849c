// The `velmora` command line: parses the arguments, builds the platform and
// (when no gateway address is given) the embedded offline gateway, and runs
// the chosen command. Returns the process exit code.
#pragma once

namespace velmora::app {

int runVelmora(int argc, char** argv);

}  // namespace velmora::app
