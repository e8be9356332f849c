#include "platform/webauthn.h"

#include <gtest/gtest.h>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <memory>
#include <string>

namespace velmora::platform::webauthn {
namespace {

// --- a software authenticator: an EC P-256 key and the encodings a
// browser hands back.
std::string cborHead(int major, std::uint64_t value) {
  std::string out;
  if (value < 24) return std::string(1, static_cast<char>((major << 5) | value));
  out += static_cast<char>((major << 5) | 24);  // one-byte argument is enough for these fixtures
  out += static_cast<char>(value);
  if (value > 0xFF) {
    out = std::string(1, static_cast<char>((major << 5) | 25));
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
  }
  return out;
}
std::string cborBytes(const std::string& b) { return cborHead(2, b.size()) + b; }
std::string cborText(const std::string& t) { return cborHead(3, t.size()) + t; }
std::string cborInt(int v) { return v >= 0 ? cborHead(0, v) : cborHead(1, -1 - v); }

std::string sha256(std::string_view bytes) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

class SoftAuthenticator {
 public:
  SoftAuthenticator() : key_(nullptr, EVP_PKEY_free) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr),
                                                                    EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx.get());
    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1);
    EVP_PKEY_keygen(ctx.get(), &key);
    key_.reset(key);
  }

  std::string coseKey(int alg = -7) const {
    unsigned char point[65];
    std::size_t length = sizeof point;
    EVP_PKEY_get_octet_string_param(key_.get(), "encoded-pub-key", point, sizeof point, &length);
    const std::string x(reinterpret_cast<char*>(point) + 1, 32);
    const std::string y(reinterpret_cast<char*>(point) + 33, 32);
    return cborHead(5, 5) + cborInt(1) + cborInt(2) + cborInt(3) + cborInt(alg) + cborInt(-1) + cborInt(1) +
           cborInt(-2) + cborBytes(x) + cborInt(-3) + cborBytes(y);
  }

  static std::string header(std::string_view rpId, std::uint8_t flags, std::uint32_t count) {
    std::string data = sha256(rpId);
    data += static_cast<char>(flags);
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((count >> shift) & 0xFF);
    return data;
  }

  std::string registrationData(std::string_view rpId, std::uint8_t flags = 0x45, int alg = -7) const {
    std::string data = header(rpId, flags, 0) + std::string(16, '\0');
    data += static_cast<char>(0);
    data += static_cast<char>(credentialId.size());
    return data + credentialId + coseKey(alg);
  }

  static std::string attestationObject(const std::string& authData) {
    return cborHead(5, 3) + cborText("fmt") + cborText("none") + cborText("attStmt") + cborHead(5, 0) +
           cborText("authData") + cborBytes(authData);
  }

  std::string sign(const std::string& authData, const std::string& clientData) const {
    const std::string message = authData + sha256(clientData);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get());
    std::size_t length = 0;
    EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    std::string signature(length, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    signature.resize(length);
    return signature;
  }

  const std::string credentialId = "credential-0001";

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

std::string clientData(std::string_view type, std::string_view challenge, std::string_view origin) {
  return R"({"type":")" + std::string(type) + R"(","challenge":")" + std::string(challenge) + R"(","origin":")" +
         std::string(origin) + R"(","crossOrigin":false})";
}

const Expected kExpected{"Y2hhbGxlbmdl", "https://192.168.1.20:8443", "192.168.1.20"};

TEST(WebAuthn, ARegistrationGivesTheCredentialAndItsAssertionsVerify) {
  SoftAuthenticator device;
  const auto credential =
      verifyRegistration(clientData("webauthn.create", kExpected.challenge, kExpected.origin),
                         SoftAuthenticator::attestationObject(device.registrationData(kExpected.rpId)), kExpected);
  ASSERT_TRUE(credential.ok()) << credential.error().description;
  EXPECT_EQ(credential.value().id, device.credentialId);

  const std::string authData = SoftAuthenticator::header(kExpected.rpId, 0x05, 7);
  const std::string client = clientData("webauthn.get", kExpected.challenge, kExpected.origin);
  const auto counter = verifyAssertion(client, authData, device.sign(authData, client), credential.value(), kExpected);
  ASSERT_TRUE(counter.ok()) << counter.error().description;
  EXPECT_EQ(counter.value(), 7u);

  Credential used = credential.value();
  used.signCount = 7;
  EXPECT_FALSE(verifyAssertion(client, authData, device.sign(authData, client), used, kExpected).ok())
      << "a counter that does not grow";
  SoftAuthenticator other;
  EXPECT_FALSE(verifyAssertion(client, authData, other.sign(authData, client), credential.value(), kExpected).ok());
  std::string tampered = authData;
  tampered.back() = 8;
  EXPECT_FALSE(verifyAssertion(client, tampered, device.sign(authData, client), credential.value(), kExpected).ok());
  const std::string stale = clientData("webauthn.get", "b2xk", kExpected.origin);
  EXPECT_FALSE(verifyAssertion(stale, authData, device.sign(authData, stale), credential.value(), kExpected).ok());
}

TEST(WebAuthn, RegistrationsThatDoNotHoldUpAreRefused) {
  SoftAuthenticator device;
  const std::string goodClient = clientData("webauthn.create", kExpected.challenge, kExpected.origin);
  const std::string goodData = device.registrationData(kExpected.rpId);
  struct Case {
    const char* what;
    std::string client;
    std::string attestation;
  };
  const Case cases[] = {
      {"ceremony", clientData("webauthn.get", kExpected.challenge, kExpected.origin),
       SoftAuthenticator::attestationObject(goodData)},
      {"challenge", clientData("webauthn.create", "b3RoZXI", kExpected.origin),
       SoftAuthenticator::attestationObject(goodData)},
      {"origin", clientData("webauthn.create", kExpected.challenge, "https://evil.example"),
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
    EXPECT_FALSE(verifyRegistration(goodClient, SoftAuthenticator::attestationObject(goodData.substr(0, length)),
                                    kExpected)
                     .ok())
        << length;
  }
  std::string longId = goodData;
  longId[32 + 1 + 4 + 16] = '\x7F';  // the credential id length, far past the end
  EXPECT_FALSE(verifyRegistration(goodClient, SoftAuthenticator::attestationObject(longId), kExpected).ok());
}

TEST(WebAuthn, Base64urlRoundTrips) {
  for (const std::string bytes : {"", "f", "fo", "foo", "foob", "\xFF\xFE\x00\x01"}) {
    const auto back = fromBase64url(base64url(bytes));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), bytes);
  }
  EXPECT_EQ(base64url("\xFB\xFF"), "-_8");
  EXPECT_EQ(fromBase64url("Zm8=").value(), "fo");
  EXPECT_FALSE(fromBase64url("Zm8+").ok());
  EXPECT_FALSE(fromBase64url("Z").ok());
}

}  // namespace
}  // namespace velmora::platform::webauthn
