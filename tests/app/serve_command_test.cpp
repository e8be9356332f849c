#include <gtest/gtest.h>

#include "app/run_velmora.h"

namespace velmora::app {
namespace {

TEST(ServeCommandTest, RefusesToListenBeyondThisComputer) {
  for (const std::string host : {"0.0.0.0", "192.168.1.20", "::", "example.org"}) {
    VelmoraRunner velmora;
    const CommandRun run = velmora.run({"serve", "--host", host, "--port", "0"});
    EXPECT_EQ(run.code, 2) << host;
    EXPECT_NE(run.err.find("refusing to listen on \"" + host + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("127.0.0.1, ::1 or localhost"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << host;
  }
}

}  // namespace
}  // namespace velmora::app
