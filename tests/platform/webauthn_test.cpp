/*
 * Runs WebAuthn registrations and assertions against a software authenticator and checks the
 * base64url coding they use. A registration yields a credential, and that credential then verifies
 * assertions signed by the same device. The refusal cases start from good data and spoil one part,
 * so that a failure points at the check that is missing. Client data and authenticator data are
 * made separately but signed together, so both must be the same when signing and when verifying.
 */
#include "platform/webauthn.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/soft_authenticator.h"

namespace velmora::platform::webauthn {
namespace {

using velmora::testing::SoftAuthenticator;
using velmora::testing::webauthnClientData;

// The last value is the host of the origin without scheme and port; authenticator data is bound to
// it, while client data carries the full origin.
const Expected kExpected{"Y2hhbGxlbmdl", "https://192.168.1.20:8443", "192.168.1.20"};

TEST(WebAuthn, ARegistrationGivesTheCredentialAndItsAssertionsVerify) {
  SoftAuthenticator device;
  const auto credential =
      verifyRegistration(webauthnClientData("webauthn.create", kExpected.challenge, kExpected.origin),
                         SoftAuthenticator::attestationObject(device.registrationData(kExpected.rpId)), kExpected);
  ASSERT_TRUE(credential.ok()) << credential.error().description;
  EXPECT_EQ(credential.value().id, device.credentialId);

  // Flags 0x05 say that the user was present (0x01) and verified (0x04); 7 is the signature
  // counter, which verifyAssertion hands back on success.
  const std::string authData = SoftAuthenticator::header(kExpected.rpId, 0x05, 7);
  const std::string client = webauthnClientData("webauthn.get", kExpected.challenge, kExpected.origin);
  const auto counter = verifyAssertion(client, authData, device.sign(authData, client), credential.value(), kExpected);
  ASSERT_TRUE(counter.ok()) << counter.error().description;
  EXPECT_EQ(counter.value(), 7u);

  // Works on a copy, so the checks below still use the credential as registered. A stored counter
  // of 7 and an incoming 7 are equal, and the counter has to grow.
  Credential used = credential.value();
  used.signCount = 7;
  EXPECT_FALSE(verifyAssertion(client, authData, device.sign(authData, client), used, kExpected).ok())
      << "a counter that does not grow";
  SoftAuthenticator other;
  EXPECT_FALSE(verifyAssertion(client, authData, other.sign(authData, client), credential.value(), kExpected).ok());
  std::string tampered = authData;
  // The last byte is the low end of the counter. Raising it to 8 keeps the counter rule satisfied,
  // so the refusal has to come from the signature, which was made over the original data.
  tampered.back() = 8;
  EXPECT_FALSE(verifyAssertion(client, tampered, device.sign(authData, client), credential.value(), kExpected).ok());
  // The signature here does cover the changed client data, which leaves the challenge as the
  // reason to refuse.
  const std::string stale = webauthnClientData("webauthn.get", "b2xk", kExpected.origin);
  EXPECT_FALSE(verifyAssertion(stale, authData, device.sign(authData, stale), credential.value(), kExpected).ok());
}

TEST(WebAuthn, RegistrationsThatDoNotHoldUpAreRefused) {
  SoftAuthenticator device;
  const std::string goodClient = webauthnClientData("webauthn.create", kExpected.challenge, kExpected.origin);
  const std::string goodData = device.registrationData(kExpected.rpId);
  struct Case {
    const char* what;
    std::string client;
    std::string attestation;
  };
  // In the flag rows 0x41 lacks the user-verified bit (0x04) and 0x05 lacks the bit that announces
  // a credential (0x40). The last four rows replace the attestation object with raw CBOR that the
  // decoder has to refuse by itself.
  const Case cases[] = {
      {"ceremony", webauthnClientData("webauthn.get", kExpected.challenge, kExpected.origin),
       SoftAuthenticator::attestationObject(goodData)},
      {"challenge", webauthnClientData("webauthn.create", "b3RoZXI", kExpected.origin),
       SoftAuthenticator::attestationObject(goodData)},
      {"origin", webauthnClientData("webauthn.create", kExpected.challenge, "https://evil.example"),
       SoftAuthenticator::attestationObject(goodData)},
      {"client data", "not json", SoftAuthenticator::attestationObject(goodData)},
      {"site", goodClient, SoftAuthenticator::attestationObject(device.registrationData("evil.example"))},
      {"not verified", goodClient,
       SoftAuthenticator::attestationObject(device.registrationData(kExpected.rpId, 0x41))},
      {"no credential", goodClient,
       SoftAuthenticator::attestationObject(device.registrationData(kExpected.rpId, 0x05))},
      {"RS256", goodClient,
       SoftAuthenticator::attestationObject(device.registrationData(kExpected.rpId, 0x45, -257))},
      {"indefinite map", goodClient, "\xBF"},
      {"deep nesting", goodClient, std::string(64, '\x81') + "\x01"},
      {"huge count", goodClient, "\x9B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {"float", goodClient, "\xFB\x00\x00\x00\x00\x00\x00\x00\x00"},
  };
  for (const Case& c : cases) EXPECT_FALSE(verifyRegistration(c.client, c.attestation, kExpected).ok()) << c.what;

  // Every truncation of the authenticator data is refused, never read past.
  for (std::size_t length = 0; length < goodData.size(); ++length) {
    // Only the authenticator data is cut; attestationObject wraps each shortened piece anew, so
    // the parser of the inner data has to notice the missing bytes.
    EXPECT_FALSE(verifyRegistration(goodClient, SoftAuthenticator::attestationObject(goodData.substr(0, length)),
                                    kExpected)
                     .ok())
        << length;
  }
  std::string longId = goodData;
  // The offset skips the site hash (32), flags (1), counter (4) and authenticator model id (16).
  // Byte 53 is the high byte of a two-byte length, so 0x7F claims at least 32512 bytes.
  longId[32 + 1 + 4 + 16] = '\x7F';  // the credential id length, far past the end
  EXPECT_FALSE(verifyRegistration(goodClient, SoftAuthenticator::attestationObject(longId), kExpected).ok());
}

TEST(WebAuthn, Base64urlRoundTrips) {
  for (const std::string bytes : {"", "f", "fo", "foo", "foob", "\xFF\xFE\x00\x01"}) {
    const auto back = fromBase64url(base64url(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), bytes);
  }
  // These two bytes need both characters in which the URL-safe alphabet differs from the standard
  // one.
  EXPECT_EQ(base64url("\xFB\xFF"), "-_8");
  EXPECT_EQ(fromBase64url("Zm8=").value(), "fo");
  EXPECT_FALSE(fromBase64url("Zm8+").ok());
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(fromBase64url("Z").ok());
}

// What a browser or a stored credential may hand over: padding of any length
// is dropped, the standard alphabet's '+' and '/', white space and a lone
// last character are refused, and so are last bits the encoder would not set.
TEST(WebAuthn, Base64urlDecodingAcceptsOnlyTheUrlSafeAlphabet) {
  // In bytes, nullopt means the text must be refused, while an empty string is a success with no
  // bytes, as for "=". "Zh" fails because the last character has bits beyond the first byte that
  // are not zero; "Zg" is the accepted spelling of "f".
  const struct {
    std::string_view text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"", ""},
      {"=", ""},
      {"Zg", "f"},
      {"Zg==", "f"},
      {"Zg=", "f"},
      {"Zg===", "f"},
      {"Zm9v", "foo"},
      {"Zm9v====", "foo"},
      {"-_8", "\xFB\xFF"},
      {"AAEC_w", std::string("\x00\x01\x02\xFF", 4)},
      {"+/8", std::nullopt},
      {"Zm8/", std::nullopt},
      {"Zm9v+A", std::nullopt},
      {" Zm9v", std::nullopt},
      {"Zm9v ", std::nullopt},
      {"Zm\n9v", std::nullopt},
      {"Zm9v\t", std::nullopt},
      {"Z", std::nullopt},
      {"Zm9vZ", std::nullopt},
      {"Z=g", std::nullopt},
      {"Zg=A", std::nullopt},
      {std::string_view("Zm\09v", 5), std::nullopt},
      {"Zh", std::nullopt},
      {"Zm9", std::nullopt},
      {"*A==", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    const auto decoded = fromBase64url(text);
    if (bytes) {
      ASSERT_TRUE(decoded.ok()) << "\"" << text << "\"";
      EXPECT_EQ(decoded.value(), *bytes) << "\"" << text << "\"";
    } else {
      EXPECT_FALSE(decoded.ok()) << "\"" << text << "\"";
    }
  }
}

}  // namespace
}  // namespace velmora::platform::webauthn
