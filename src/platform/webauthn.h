// WebAuthn for the app lock on OpenSSL: checks a platform authenticator's
// registration (the credential and its ES256 public key, read from the
// attestation object's CBOR and COSE key) and its assertions (the signature
// over the authenticator data and the client data's hash), against the
// challenge, origin and relying-party id the server expects. The
// attestation statement itself is not judged: the user registers their own
// device from a session that is already open.
//
// Every length read from the authenticator's data is checked against what
// is left; CBOR is decoded with definite lengths only and a nesting limit.
//
// Pure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform::webauthn {

struct Credential {
  std::string id;         // raw bytes
  std::string publicKey;  // SubjectPublicKeyInfo, DER (EC P-256)
  std::uint32_t signCount = 0;
};

// What the server expects of every ceremony.
struct Expected {
  std::string challenge;  // base64url without padding, as the client data carries it
  std::string origin;     // "https://host:port"
  std::string rpId;       // the host name
};

// `clientDataJSON` and `attestationObject` are the raw bytes the browser
// returned. Requires user presence and verification.
Result<Credential> verifyRegistration(std::string_view clientDataJSON, std::string_view attestationObject,
                                      const Expected& expected);

// Returns the authenticator's new signature counter. A counter that does
// not grow (when either is non-zero) is refused as a cloned authenticator.
Result<std::uint32_t> verifyAssertion(std::string_view clientDataJSON, std::string_view authenticatorData,
                                      std::string_view signature, const Credential& credential,
                                      const Expected& expected);

// base64url without padding, both ways (decoding also takes padding, and
// refuses a last character whose spare bits are set).
std::string base64url(std::string_view bytes);
Result<std::string> fromBase64url(std::string_view text);

}  // namespace velmora::platform::webauthn
