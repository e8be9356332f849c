// TLS certificates for the app server on OpenSSL: a check that a certificate
// and private key (PEM files) load and belong together, and a self-signed
// certificate made for the machine when the user brings none. Browsers allow
// the microphone only on secure origins, so a phone on the same network
// needs https; a self-signed certificate makes the browser warn once, which
// the caller says plainly, with the certificate's fingerprint to compare.
//
// Thread-safe; files are written owner-only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/result.h"

namespace velmora::platform {

struct TlsFiles {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path privateKey;   // PEM
};

// Ok when both files load and the key is the certificate's.
Status checkTlsFiles(const TlsFiles& files);

// `directory`/tls-certificate.pem and tls-key.pem: kept when they exist,
// check out and name every host in `hosts` (DNS names or IP addresses);
// otherwise made anew: an EC P-256 key and a self-signed SHA-256 certificate
// for those hosts, valid for 398 days.
Result<TlsFiles> ensureSelfSignedCertificate(const std::filesystem::path& directory,
                                             const std::vector<std::string>& hosts);

// The SHA-256 fingerprint of a PEM certificate as colon-separated upper-case
// hex pairs, as browsers show it.
Result<std::string> certificateFingerprint(const std::filesystem::path& certificate);

}  // namespace velmora::platform
