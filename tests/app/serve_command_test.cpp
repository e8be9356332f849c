/*
 * Checks when `velmora serve` refuses to start and what it does when it starts with a certificate
 * of its own. The refusal tests run the command in-process, which works because it returns with an
 * error instead of serving. The successful start needs a program that keeps running, so it goes
 * through PtySession, which launches the real executable on a terminal and reads what it prints.
 * Certificate files and the lock settings are looked up or planted in the temporary data folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/pty_session.h"
#include "app/run_velmora.h"
#include "platform/paths.h"
#include "platform/preference_store.h"
#include "platform/tls_certificate.h"

namespace velmora::app {
namespace {

// Switches the lock on with a passcode in `velmora`'s data folder.
void setLock(const std::filesystem::path& dataDir) {
  // The ASSERT macros below return from this helper and not from the calling test, and they need
  // its return type to be void.
  const auto paths = platform::Paths::under(dataDir).value();
  const auto prefs = platform::openSqlitePreferenceStore(paths.preferences()).value();
  ASSERT_TRUE(prefs->setValue("shouldLockApp", true).ok());
  // Written straight into the store because `prefs set` refuses this key.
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
    // A new runner, and so a new data folder, for each row: a lock set for one must not carry over
    // to the next.
    VelmoraRunner velmora;
    if (c.lockSet) setLock(velmora.dataPath);
    // Port 0 lets the system pick a free port, so a command that did get as far as listening would
    // not clash with another program.
    std::vector<std::string> arguments{"serve", "--port", "0"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const CommandRun run = velmora.run(arguments);
    // Each row begins with --host, so its second option is the address that the message must
    // quote.
    const std::string& host = c.options[1];
    EXPECT_EQ(run.code, 2) << host;
    EXPECT_NE(run.err.find("refusing to listen on \"" + host + "\": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing made or served for " << host;
    // The refusal must come before any certificate is made, which matters for the rows with
    // --tls-self-signed.
    EXPECT_FALSE(std::filesystem::exists(velmora.dataPath / "tls-certificate.pem")) << host;
  }
}

TEST(ServeCommandTest, TlsOptionsThatDoNotGoTogetherOrDoNotLoadAreRefused) {
  VelmoraRunner velmora;
  // The temporary stream is destroyed at the end of this statement, so the file is written and
  // closed before a command reads it.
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
    // Options that contradict each other are a usage error, code 2; a well-formed request whose
    // files do not load ends with 1.
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The fingerprint `serve` prints after "SHA-256 fingerprint:" and blank
// space (32 hex pairs joined by colons), or "" when there is none.
std::string announcedFingerprint(const std::string& output) {
  constexpr std::string_view kLabel = "SHA-256 fingerprint:";
  const std::size_t label = output.find(kLabel);
  if (label == std::string::npos) return "";
  // Skips line breaks as well as spaces, since the fingerprint may be on the line after the label;
  // a terminal ends lines with "\r\n", hence the "\r".
  const std::size_t start = output.find_first_not_of(" \r\n", label + kLabel.size());
  if (start == std::string::npos) return "";
  // If nothing follows the fingerprint, the computed length is huge and substr stops at the end of
  // the output.
  return output.substr(start, output.find_first_of(" \r\n", start) - start);
}

// The program serving over TLS with its self-signed certificate: the
// certificate and key are made owner-only in the data folder on the first
// start and kept on the next, and each start prints the https address and
// the certificate's real fingerprint.
TEST(ServeCommandTest, ASelfSignedCertificateIsMadeOnceKeptAndAnnouncedWithItsFingerprint) {
  const testing::TempDir data;
  const std::filesystem::path certificate = data.file("tls-certificate.pem");
  std::string firstFingerprint;
  for (const int start : {1, 2}) {
    // The destructor kills the program at the end of each pass, so the second start finds the
    // first one gone. The width of 200 leaves room for the fingerprint's 95 characters (64 digits
    // and 31 colons) on one line.
    PtySession serve(VELMORA_EXECUTABLE, {"--data-dir", data.path().string(), "serve", "--tls-self-signed", "--port", "0"},
                     terminalEnvironment(data.path()), 200);
    // Nothing more is read after this wait, so the fingerprint must have arrived by the time the
    // address appears.
    ASSERT_TRUE(serve.waitFor("Velmora is ready at https://127.0.0.1:")) << "start " << start << ": " << serve.output();
    const std::string fingerprint = announcedFingerprint(serve.output());
    // Computed from the certificate file, so the printed text is held against the certificate on
    // disk.
    EXPECT_EQ(fingerprint, platform::certificateFingerprint(certificate).value()) << serve.output();
    if (start == 1) firstFingerprint = fingerprint;
    EXPECT_EQ(fingerprint, firstFingerprint) << "the certificate is kept, not made anew";
  }
  for (const std::string file : {"tls-certificate.pem", "tls-key.pem"}) {
    const auto permissions = std::filesystem::status(data.file(file)).permissions() & std::filesystem::perms::all;
    EXPECT_EQ(permissions, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write) << file;
  }
}

}  // namespace
}  // namespace velmora::app
