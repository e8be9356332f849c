// SoftAuthenticator: a WebAuthn platform authenticator in software for
// tests — an EC P-256 key and the encodings a browser hands back
// (attestation object, authenticator data, signatures) — with the few CBOR
// encoders they need.
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmora::testing {

// A CBOR item head: major type and argument (up to 16 bits here).
inline std::string cborHead(int major, std::uint64_t value) {
  // The major type fills the top three bits and the low five hold a value under 24, or 24 or 25 to
  // say that one or two big-endian bytes follow. A 32-byte string (major 2) thus starts 0x58 0x20.
  const int type = major << 5;
  if (value < 24) return std::string(1, static_cast<char>(type | static_cast<int>(value)));
  if (value <= 0xFF) return {static_cast<char>(type | 24), static_cast<char>(value)};
  return {static_cast<char>(type | 25), static_cast<char>(value >> 8), static_cast<char>(value & 0xFF)};
}
inline std::string cborBytes(const std::string& b) { return cborHead(2, b.size()) + b; }
inline std::string cborText(const std::string& t) { return cborHead(3, t.size()) + t; }
// CBOR stores a negative v as -1 - v under major type 1: -7 becomes argument 6, the single byte
// 0x26.
inline std::string cborInt(int v) { return v >= 0 ? cborHead(0, v) : cborHead(1, -1 - v); }

// Returns the 32 raw digest bytes, not hex.
inline std::string sha256(std::string_view bytes) {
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
    // The curve can be set only after keygen_init and must be set before keygen, which allocates
    // the key that key_ then owns.
    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx.get(), NID_X9_62_prime256v1);
    EVP_PKEY_keygen(ctx.get(), &key);
    key_.reset(key);
  }

  // Encodes the public key as a COSE map of five pairs: key type 2 (EC2), algorithm, curve 1
  // (P-256), x and y. `alg` changes only the label, so a test can announce an algorithm that
  // doesn't match the key.
  std::string coseKey(int alg = -7) const {
    // An uncompressed P-256 point is a 0x04 byte, 32 bytes of x and 32 of y, hence 65 bytes and
    // the offsets 1 and 33.
    unsigned char point[65];
    std::size_t length = sizeof point;
    EVP_PKEY_get_octet_string_param(key_.get(), "encoded-pub-key", point, sizeof point, &length);
    const std::string x(reinterpret_cast<char*>(point) + 1, 32);
    const std::string y(reinterpret_cast<char*>(point) + 33, 32);
    return cborHead(5, 5) + cborInt(1) + cborInt(2) + cborInt(3) + cborInt(alg) + cborInt(-1) + cborInt(1) +
           cborInt(-2) + cborBytes(x) + cborInt(-3) + cborBytes(y);
  }

  // Gives 37 bytes: the 32-byte hash of the RP ID, one flags byte and a big-endian counter, so a
  // count of 258 ends in 00 00 01 02.
  static std::string header(std::string_view rpId, std::uint8_t flags, std::uint32_t count) {
    std::string data = sha256(rpId);
    data += static_cast<char>(flags);
    for (int shift = 24; shift >= 0; shift -= 8) data += static_cast<char>((count >> shift) & 0xFF);
    return data;
  }

  // The default flags 0x45 are user present (0x01), user verified (0x04) and attested credential
  // data (0x40). The last one announces the AAGUID, id and key appended here.
  std::string registrationData(std::string_view rpId, std::uint8_t flags = 0x45, int alg = -7) const {
    std::string data = header(rpId, flags, 0) + std::string(16, '\0');
    // High byte of the two-byte id length. It is fixed at 0, so credentialId must stay under 256
    // bytes; it has 15.
    data += static_cast<char>(0);
    data += static_cast<char>(credentialId.size());
    return data + credentialId + coseKey(alg);
  }

  // The "none" format goes with an empty statement map, so the object carries no attestation
  // signature.
  static std::string attestationObject(const std::string& authData) {
    return cborHead(5, 3) + cborText("fmt") + cborText("none") + cborText("attStmt") + cborHead(5, 0) +
           cborText("authData") + cborBytes(authData);
  }

  // The signature covers authData followed by the hash of clientData, so both must reach the
  // verifier byte for byte as passed here.
  std::string sign(const std::string& authData, const std::string& clientData) const {
    const std::string message = authData + sha256(clientData);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get());
    std::size_t length = 0;
    // With no output buffer this call only reports the largest possible size. A DER-encoded ECDSA
    // signature varies in length, so the string is cut to the real size after the second call.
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

// The values are inserted without JSON escaping, so they must contain no quotes or backslashes.
inline std::string webauthnClientData(std::string_view type, std::string_view challenge, std::string_view origin) {
  return R"({"type":")" + std::string(type) + R"(","challenge":")" + std::string(challenge) + R"(","origin":")" +
         std::string(origin) + R"(","crossOrigin":false})";
}

}  // namespace velmora::testing
