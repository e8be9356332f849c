// The `velmora` command line: parses the arguments, builds the platform and
// (when no gateway address is given) the embedded offline gateway, and runs
// the chosen command. Returns the process exit code.
#pragma once

#include <iosfwd>

#include "gateway/environment.h"

namespace velmora::app {

// With the process's environment and standard streams.
int runVelmora(int argc, char** argv);

// With the given environment (VELMORA_DATA_DIR, VELMORA_MODEL_GATEWAY,
// VELMORA_SPEECH_GATEWAY, and what the embedded gateway reads) and streams:
// command output goes to `out`, console lines and errors to `err`.
int runVelmora(int argc, char** argv, const gateway::Environment& environment, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace velmora::app
