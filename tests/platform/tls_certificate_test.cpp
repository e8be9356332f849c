/*
 * Checks that a self-signed certificate is written once per folder, reused while it covers the
 * hosts asked for and replaced when it does not, and that a certificate and key are accepted only
 * as a matching pair. Fingerprints tell whether two calls gave the same certificate.
 */
#include "platform/tls_certificate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace velmora::platform {
namespace {

TEST(TlsCertificate, ASelfSignedCertificateIsMadeOnceAndKeptWhileItFits) {
  testing::TempDir dir;
  const auto made = ensureSelfSignedCertificate(dir.path(), {"192.168.1.20", "velmora.local"});
  ASSERT_TRUE(made.ok()) << made.error().description;
  EXPECT_TRUE(checkTlsFiles(made.value()).ok());
  const auto keyPermissions = std::filesystem::status(made.value().privateKey).permissions();
  EXPECT_EQ(keyPermissions & std::filesystem::perms::all, std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_write);

  const auto fingerprint = certificateFingerprint(made.value().certificate);
  ASSERT_TRUE(fingerprint.ok());
  // A fingerprint of 32 bytes is written as two digits each with 31 separators between them: 95
  // characters.
  EXPECT_EQ(fingerprint.value().size(), 32u * 3 - 1) << fingerprint.value();

  // One of the two hosts already covered is enough to keep the certificate.
  const auto again = ensureSelfSignedCertificate(dir.path(), {"192.168.1.20"});
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(certificateFingerprint(again.value().certificate).value(), fingerprint.value()) << "kept";

  const auto other = ensureSelfSignedCertificate(dir.path(), {"10.0.0.7"});
  ASSERT_TRUE(other.ok());
  EXPECT_NE(certificateFingerprint(other.value().certificate).value(), fingerprint.value())
      << "a new host needs a new certificate";
}

TEST(TlsCertificate, FilesThatDoNotBelongTogetherAreRefused) {
  testing::TempDir first;
  testing::TempDir second;
  const auto a = ensureSelfSignedCertificate(first.path(), {"127.0.0.1"});
  // Both are made for the same host, so the pair mixed below can fail only because the key is not
  // the certificate's own.
  const auto b = ensureSelfSignedCertificate(second.path(), {"127.0.0.1"});
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(checkTlsFiles({a.value().certificate, b.value().privateKey}).ok());
  std::ofstream(first.path() / "junk.pem") << "not a certificate";
  EXPECT_FALSE(checkTlsFiles({first.path() / "junk.pem", a.value().privateKey}).ok());
  EXPECT_FALSE(checkTlsFiles({a.value().certificate, first.path() / "missing.pem"}).ok());
}

}  // namespace
}  // namespace velmora::platform
