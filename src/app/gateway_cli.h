// The `velmora-gateway` command line: flags, configuration, both listeners,
// and a clean stop on SIGINT/SIGTERM. Returns the process exit code.
#pragma once

namespace velmora::app {

int runGateway(int argc, char** argv);

}  // namespace velmora::app
