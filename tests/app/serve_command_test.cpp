#include <gtest/gtest.h>

#include <fstream>

#include "app/run_velmora.h"
#include "platform/paths.h"
#include "platform/preference_store.h"

namespace velmora::app {
namespace {

// Switches the lock on with a passcode in `velmora`'s data folder.
void setLock(const std::filesystem::path& dataDir) {
  const auto paths = platform::Paths::under(dataDir).value();
  const auto prefs = platform::openSqlitePreferenceStore(paths.preferences()).value();
  ASSERT_TRUE(prefs->setValue("shouldLockApp", true).ok());
  ASSERT_TRUE(prefs->setValue("lockPasscodeHash", std::string("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA")).ok());
}

TEST(ServeCommandTest, RefusesToListenBeyondThisComputerWithoutTheLockAndTls) {
  const struct {
    std::vector<std::string> options;
    bool lockSet;
    std::string says;
  } cases[] = {
      {{"--host", "192.168.1.20"}, false,
       "needs the lock switched on (a passcode or passkey, in the settings) and TLS"},
      {{"--host", "example.org", "--tls-self-signed"}, false, "needs the lock switched on"},
      {{"--host", "192.168.1.20"}, true, "needs TLS (--tls-cert with --tls-key, or --tls-self-signed)"},
      {{"--host", "0.0.0.0", "--tls-self-signed"}, true, "every network at once"},
      {{"--host", "::", "--tls-self-signed"}, true, "every network at once"},
  };
  for (const auto& c : cases) {
    VelmoraRunner velmora;
    if (c.lockSet) setLock(velmora.dataPath);
    std::vector<std::string> arguments{"serve", "--port", "0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandRun run = velmora.run(arguments);
    const std::string& host = c.options[1];
    EXPECT_EQ(run.code, 2) << host;
    EXPECT_NE(run.err.find("refusing to listen on \"" + host + "\": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing made or served for " << host;
    EXPECT_FALSE(std::filesystem::exists(velmora.dataPath / "tls-certificate.pem")) << host;
  }
}

TEST(ServeCommandTest, TlsOptionsThatDoNotGoTogetherOrDoNotLoadAreRefused) {
  VelmoraRunner velmora;
  std::ofstream(velmora.dataDir.file("junk.pem")) << "not a certificate";
  const std::string junk = velmora.dataDir.file("junk.pem").string();
  const struct {
    std::vector<std::string> options;
    int code;
    std::string says;
  } cases[] = {
      {{"--tls-cert", junk}, 2, "--tls-cert and --tls-key go together"},
      {{"--tls-key", junk}, 2, "--tls-cert and --tls-key go together"},
      {{"--tls-cert", junk, "--tls-key", junk, "--tls-self-signed"}, 2, "not both"},
      {{"--tls-cert", junk, "--tls-key", junk}, 1, "cannot use TLS"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{"serve", "--port", "0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandRun run = velmora.run(arguments);
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace velmora::app
