/*
 * Checks a browser's passkey registration and later sign-ins, and converts bytes to and from
 * base64url. Both checks first compare the client data's type, challenge and origin, then the
 * authenticator data's site hash and flags. Registration goes on to unpack the credential id and a
 * COSE key, which is rebuilt as DER and returned in a Credential. An assertion uses that stored
 * key to verify the signature and the stored counter to detect one that did not grow. Nothing is
 * kept between calls, so the caller stores the credential and the latest counter.
 */
#include "platform/webauthn.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"

namespace velmora::platform::webauthn {
namespace {

// Bits of the flags byte: 0x45 has all three set, as a registration needs, while an assertion gets
// by with 0x05.
constexpr std::uint8_t kUserPresent = 0x01;
constexpr std::uint8_t kUserVerified = 0x04;
constexpr std::uint8_t kAttestedData = 0x40;
constexpr std::size_t kRpIdHashSize = 32;
// 32 + 1 + 4 = 37 bytes, the least that authenticator data can hold.
constexpr std::size_t kAuthDataHeader = kRpIdHashSize + 1 + 4;  // hash, flags, counter
constexpr std::size_t kAaguidSize = 16;
constexpr int kMaxCborDepth = 8;
constexpr std::size_t kCoordinateSize = 32;
// SubjectPublicKeyInfo of an EC P-256 key, up to the uncompressed point.
constexpr std::array<std::uint8_t, 26> kP256InfoPrefix{0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                       0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                       0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00};

// --- CBOR, the subset WebAuthn uses: definite lengths, no floats or tags.
struct Cbor {
  enum class Type { unsignedInt, negativeInt, bytes, text, array, map, simple };
  Type type = Type::simple;
  std::uint64_t number = 0;   // the value; for negativeInt the encoded n of -1 - n
  std::string bytes;          // bytes or text
  std::vector<Cbor> items;    // array items; map keys and values alternating

  // The map value under an integer key (negative keys as -1 - n).
  const Cbor* at(std::int64_t key) const {
    // Keys sit at even indexes with their values right after. The search is linear and the first
    // of two equal keys wins; anything but a map yields nullptr. The pointer returned points into
    // this item's own storage, so it is valid only while the item lives unchanged.
    for (std::size_t i = 0; type == Type::map && i + 1 < items.size(); i += 2) {
      const Cbor& k = items[i];
      if (key >= 0 && k.type == Type::unsignedInt && k.number == static_cast<std::uint64_t>(key)) return &items[i + 1];
      // CBOR stores -1 - n as n, so key -2 is found as number 1.
      if (key < 0 && k.type == Type::negativeInt && k.number == static_cast<std::uint64_t>(-1 - key)) {
        return &items[i + 1];
      }
    }
    return nullptr;
  }
  const Cbor* at(std::string_view key) const {
    for (std::size_t i = 0; type == Type::map && i + 1 < items.size(); i += 2) {
      if (items[i].type == Type::text && items[i].bytes == key) return &items[i + 1];
    }
    return nullptr;
  }
};

// Reads one CBOR item at a time from a borrowed buffer, which must outlive the reader. Strings are
// copied into the items, so a decoded tree does not depend on that buffer.
class CborReader {
 public:
  explicit CborReader(std::string_view data) : data_(data) {}
  std::size_t consumed() const { return position_; }

  // Recursive descent: children are read through the same position, one level deeper. The
  // outermost item has depth 0, so depths 0 to 8 are accepted; the limit keeps nested input from
  // exhausting the stack.
  Result<Cbor> read(int depth = 0) {
    if (depth > kMaxCborDepth) return fail("nested too deeply");
    if (position_ >= data_.size()) return fail("ends early");
    const auto initial = static_cast<std::uint8_t>(data_[position_++]);
    // The top three bits give the major type and the low five the argument: 0xA5 is major 5 with
    // argument 5, a map of five pairs.
    const std::uint8_t major = initial >> 5;
    auto argument = readArgument(initial & 0x1F);
    if (!argument) return argument.error();
    Cbor item;
    item.number = argument.value();
    switch (major) {
      case 0: item.type = Cbor::Type::unsignedInt; return item;
      case 1: item.type = Cbor::Type::negativeInt; return item;
      case 2:
      case 3: {
        // Comparing with what is left, rather than adding the length to the position, cannot
        // overflow even for a 64-bit length.
        if (item.number > data_.size() - position_) return fail("a string runs past the end");
        item.type = major == 2 ? Cbor::Type::bytes : Cbor::Type::text;
        item.bytes = std::string(data_.substr(position_, item.number));
        position_ += item.number;
        return item;
      }
      case 4:
      case 5: {
        // A map count is in pairs. Doubling wraps for huge counts (2^63 becomes 0), which is why
        // the next check tests the undoubled number as well.
        const std::uint64_t count = major == 4 ? item.number : item.number * 2;
        // Every item takes at least one byte: a count beyond what is left is false.
        if (item.number > data_.size() - position_ || count > data_.size() - position_) return fail("too many items");
        item.type = major == 4 ? Cbor::Type::array : Cbor::Type::map;
        // Each child starts where the previous one ended; the first failure abandons the whole
        // tree.
        for (std::uint64_t i = 0; i < count; ++i) {
          auto child = read(depth + 1);
          if (!child) return child.error();
          item.items.push_back(std::move(child).value());
        }
        return item;
      }
      default:
        // Here the value must fit in the initial byte: 0xF4 (false) passes with number 20.
        if ((initial & 0x1F) > 23) return fail("floats are not expected");
        item.type = Cbor::Type::simple;
        return item;
    }
  }

 private:
  static Error fail(std::string_view why) { return Error::own("CBOR: " + std::string(why)); }

  // Values below 24 are the argument itself; 24 to 27 announce 1, 2, 4 or 8 big-endian bytes. Info
  // 25 followed by 01 00 gives 256.
  Result<std::uint64_t> readArgument(std::uint8_t info) {
    if (info < 24) return std::uint64_t{info};
    if (info > 27) return fail("indefinite or reserved length");
    const std::size_t size = std::size_t{1} << (info - 24);
    if (size > data_.size() - position_) return fail("ends early");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<std::uint8_t>(data_[position_++]);
    return value;
  }

  std::string_view data_;
  // Never exceeds data_.size(), so the subtractions that compute the remaining bytes cannot wrap.
  std::size_t position_ = 0;
};

// --- hashing and signatures
std::string sha256(std::string_view bytes) {
  std::string digest(SHA256_DIGEST_LENGTH, '\0');
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
         reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

// The message is hashed with SHA-256 inside the verify call, so callers pass it unhashed. The
// signature is the DER form OpenSSL expects for ECDSA.
bool verifyEs256(std::string_view publicKeyInfo, std::string_view message, std::string_view signature) {
  // d2i_PUBKEY advances the pointer it is given, hence a separate cursor.
  const auto* cursor = reinterpret_cast<const unsigned char*>(publicKeyInfo.data());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      d2i_PUBKEY(nullptr, &cursor, static_cast<long>(publicKeyInfo.size())), EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // OpenSSL returns 1 for success, 0 for a mismatch and possibly a negative value for an error.
  // Comparing with 1 keeps an error from counting as a valid signature.
  return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The P-256 key of a COSE EC2 / ES256 map as SubjectPublicKeyInfo DER.
Result<std::string> publicKeyOf(const Cbor& cose) {
  // COSE labels: 1 is the key type, 3 the algorithm, and -1, -2 and -3 the curve, x and y. A
  // missing label gives nullptr, tested below before use.
  const Cbor* kty = cose.at(1);
  const Cbor* alg = cose.at(3);
  const Cbor* crv = cose.at(-1);
  const Cbor* x = cose.at(-2);
  const Cbor* y = cose.at(-3);
  // Key type 2 is EC2, curve 1 is P-256, and ES256 is algorithm -7, stored as n = 6.
  const bool es256 = kty && kty->type == Cbor::Type::unsignedInt && kty->number == 2 && alg &&
                     alg->type == Cbor::Type::negativeInt && alg->number == 6 && crv &&
                     crv->type == Cbor::Type::unsignedInt && crv->number == 1;
  if (!es256) return Error::own("only ES256 keys on P-256 are accepted");
  // The fixed DER prefix fits only coordinates of exactly 32 bytes; another size would give a
  // malformed key.
  if (!x || !y || x->type != Cbor::Type::bytes || y->type != Cbor::Type::bytes || x->bytes.size() != kCoordinateSize ||
      y->bytes.size() != kCoordinateSize) {
    return Error::own("the key's coordinates are malformed");
  }
  std::string info(kP256InfoPrefix.begin(), kP256InfoPrefix.end());
  // 0x04 marks an uncompressed point, x then y. The result is 26 + 1 + 32 + 32 = 91 bytes.
  info += '\x04';
  info += x->bytes;
  info += y->bytes;
  const auto* cursor = reinterpret_cast<const unsigned char*>(info.data());
  // Parsed only as a check that OpenSSL accepts the point; the DER bytes are what is returned.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(info.size())),
                                                          EVP_PKEY_free);
  if (!key) return Error::own("the key is not a point on P-256");
  return info;
}

// --- the parts of a ceremony
struct AuthenticatorData {
  std::string rpIdHash;
  std::uint8_t flags = 0;
  std::uint32_t signCount = 0;
  // A view into the data given to readAuthenticatorData, so that buffer must stay alive while this
  // is used.
  std::string_view attested;  // what follows the header
};

Result<AuthenticatorData> readAuthenticatorData(std::string_view data, const Expected& expected, bool registering) {
  if (data.size() < kAuthDataHeader) return Error::own("the authenticator data is too short");
  AuthenticatorData parsed;
  parsed.rpIdHash = std::string(data.substr(0, kRpIdHashSize));
  parsed.flags = static_cast<std::uint8_t>(data[kRpIdHashSize]);
  for (std::size_t i = 0; i < 4; ++i) {
    // The counter is big-endian: 00 00 01 02 reads as 258.
    parsed.signCount = (parsed.signCount << 8) | static_cast<std::uint8_t>(data[kRpIdHashSize + 1 + i]);
  }
  parsed.attested = data.substr(kAuthDataHeader);
  // The authenticator reports the SHA-256 of the relying-party id, not its text, so the expected
  // id is hashed for the comparison.
  if (parsed.rpIdHash != sha256(expected.rpId)) return Error::own("the credential is for another site");
  if (!(parsed.flags & kUserPresent) || !(parsed.flags & kUserVerified)) {
    return Error::own("the user was not verified");
  }
  if (registering && !(parsed.flags & kAttestedData)) return Error::own("no credential in the registration");
  return parsed;
}

Status checkClientData(std::string_view clientDataJSON, std::string_view type, const Expected& expected) {
  const auto read = parseBoundedJson(clientDataJSON);
  if (!read || !read.value().is_object()) return Error::own("the client data is not a JSON object");
  const nlohmann::json& client = read.value();
  // A missing or non-string member reads as empty text, which the comparisons below then treat as
  // a mismatch.
  const auto text = [&client](const char* key) {
    const auto found = client.find(key);
    return found != client.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  if (text("type") != type) return Error::own("the client data is for another ceremony");
  // The test for empty keeps a missing challenge from matching an expected one that is empty too.
  if (text("challenge").empty() || text("challenge") != expected.challenge) return Error::own("a stale challenge");
  // An exact text comparison: scheme, host and port must all agree.
  if (text("origin") != expected.origin) return Error::own("the client data comes from another origin");
  return okStatus();
}

constexpr int kBase64url = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

}  // namespace

Result<Credential> verifyRegistration(std::string_view clientDataJSON, std::string_view attestationObject,
                                      const Expected& expected) {
  if (auto client = checkClientData(clientDataJSON, "webauthn.create", expected); !client) return client.error();
  CborReader reader(attestationObject);
  auto attestation = reader.read();
  if (!attestation) return attestation.error();
  // This pointer, and later the view in `rest`, refer to memory owned by `attestation`, which
  // therefore has to live until the end of the function.
  const Cbor* authData = attestation.value().at("authData");
  if (authData == nullptr || authData->type != Cbor::Type::bytes) return Error::own("no authenticator data");
  auto parsed = readAuthenticatorData(authData->bytes, expected, /*registering=*/true);
  if (!parsed) return parsed.error();

  std::string_view rest = parsed.value().attested;
  // What follows the header is a 16-byte AAGUID, a two-byte id length, the id and the COSE key. At
  // least 18 bytes must be there before the length can be read.
  if (rest.size() < kAaguidSize + 2) return Error::own("the credential data is too short");
  rest.remove_prefix(kAaguidSize);
  // Big-endian: 00 20 means an id of 32 bytes.
  const std::size_t idLength =
      (std::size_t{static_cast<std::uint8_t>(rest[0])} << 8) | static_cast<std::uint8_t>(rest[1]);
  rest.remove_prefix(2);
  if (idLength == 0 || idLength > rest.size()) return Error::own("the credential id runs past the end");
  Credential credential;
  credential.id = std::string(rest.substr(0, idLength));
  rest.remove_prefix(idLength);
  // Only one CBOR item is read here; extension data may follow the key, so leftover bytes are not
  // an error.
  CborReader keyReader(rest);
  auto cose = keyReader.read();
  if (!cose) return cose.error();
  auto key = publicKeyOf(cose.value());
  if (!key) return key.error();
  credential.publicKey = std::move(key).value();
  // The starting point for the counter check in verifyAssertion.
  credential.signCount = parsed.value().signCount;
  return credential;
}

Result<std::uint32_t> verifyAssertion(std::string_view clientDataJSON, std::string_view authenticatorData,
                                      std::string_view signature, const Credential& credential,
                                      const Expected& expected) {
  if (auto client = checkClientData(clientDataJSON, "webauthn.get", expected); !client) return client.error();
  auto parsed = readAuthenticatorData(authenticatorData, expected, /*registering=*/false);
  if (!parsed) return parsed.error();
  // The authenticator signs its data followed by the SHA-256 of the client data. Both must be the
  // bytes as received; re-serialized JSON would hash differently.
  std::string signedBytes(authenticatorData);
  signedBytes += sha256(clientDataJSON);
  if (!verifyEs256(credential.publicKey, signedBytes, signature)) return Error::own("the signature does not verify");
  const std::uint32_t count = parsed.value().signCount;
  // With 5 stored, 6 passes while 5 and 0 are refused. Zero on both sides passes, since some
  // authenticators keep no counter.
  if ((count != 0 || credential.signCount != 0) && count <= credential.signCount) {
    return Error::own("the authenticator's counter went back");
  }
  // The credential is not changed here: the caller must store this value for the next check to
  // compare with.
  return count;
}

std::string base64url(std::string_view bytes) {
  // The encoded length counts the terminating NUL the codec writes.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), kBase64url), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    kBase64url);
  text.resize(text.size() - 1);
  return text;
}

// Trailing '=' are dropped before decoding, however many there are. Every
// other character outside the URL-safe alphabet ('+', '/', white space) is
// refused, as is a last character that leaves bits over.
Result<std::string> fromBase64url(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // Four characters carry three bytes and a remainder at most two more: 43 characters need 10 * 3
  // + 2 = 32 bytes.
  std::string bytes(text.size() / 4 * 3 + 2, '\0');
  std::size_t length = 0;
  // No characters to ignore and no end pointer are passed, so decoding fails unless the whole text
  // is consumed.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, kBase64url) != 0) {
    return Error::own("not base64url");
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace velmora::platform::webauthn
