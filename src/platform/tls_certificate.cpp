/*
 * Keeps a PEM certificate and private key pair on disk, reusing it while it fits and replacing it
 * otherwise. ensureSelfSignedCertificate first runs checkTlsFiles on the two fixed paths, then
 * tests the dates and host names; when a test fails it generates a key, builds and signs a
 * certificate with it, and writes both. OpenSSL objects live in unique_ptr aliases, so early
 * returns release them, and the helpers report failure as null or false, which the public
 * functions turn into an Error. No state is held between calls except the files.
 */
#include "platform/tls_certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <system_error>

namespace velmora::platform {
namespace {

// Counted from the moment of creation, while the start date lies a minute earlier.
constexpr long kValidDays = 398;

// The free function is a template argument, so the deleter has no state; unique_ptr skips it for a
// null pointer.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Null covers both a file that cannot be opened and one without a parsable certificate.
Certificate readCertificate(const std::filesystem::path& file) {
  Bio bio(BIO_new_file(file.c_str(), "r"));
  return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

Key readKey(const std::filesystem::path& file) {
  Bio bio(BIO_new_file(file.c_str(), "r"));
  return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Compares with 1 because both checks can also return negative error codes, which would count as
// true in a plain condition.
bool namesHost(X509* certificate, const std::string& host) {
  return X509_check_host(certificate, host.data(), host.size(), 0, nullptr) == 1 ||
         X509_check_ip_asc(certificate, host.c_str(), 0) == 1;
}

// OpenSSL returns 0 for a time it cannot read, so the strict comparisons make such a certificate
// count as not valid.
bool stillValid(X509* certificate) {
  return X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
         X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0;
}

Key makeKey() {
  std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr));
  EVP_PKEY* key = nullptr;
  // The order matters: the context must be initialised for key generation before the curve is set,
  // and the curve before the key is made. Failures can be 0 or negative, hence <= 0.
  if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
      EVP_PKEY_CTX_set_ec_paramgen_curve_nid(context.get(), NID_X9_62_prime256v1) <= 0 ||
      EVP_PKEY_keygen(context.get(), &key) <= 0) {
    return nullptr;
  }
  return Key(key);
}

// "DNS:name" or "IP:address" entries, comma-separated.
std::string subjectAltNames(const std::vector<std::string>& hosts) {
  std::string names;
  for (const std::string& host : hosts) {
    const bool ip = host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
    if (!names.empty()) names += ",";
    names += (ip ? "IP:" : "DNS:") + host;
  }
  return names;
}

bool addExtension(X509* certificate, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are the same certificate because it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (extension == nullptr) return false;
  // X509_add_ext stores a copy, so the extension is freed here whether or not adding worked.
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

Certificate makeCertificate(EVP_PKEY* key, const std::vector<std::string>& hosts) {
  Certificate certificate(X509_new());
  if (!certificate) return nullptr;
  unsigned char serial[16];
  std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> number;
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7F;  // a positive serial
  number.reset(BN_bin2bn(serial, sizeof serial, nullptr));
  // Points into the certificate, which keeps ownership; adding the CN entry below edits the
  // subject in place.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // The chain stops at the first failure and its order counts: the issuer is copied from the
  // subject, so CN comes first, and signing comes last because the signature covers all the other
  // fields. Version 2 is the encoding of X.509 v3, which extensions need. Starting 60 seconds in
  // the past lets a client whose clock is slightly behind accept it.
  const bool built =
      X509_set_version(certificate.get(), 2) == 1 && number &&
      BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())) != nullptr &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60) != nullptr &&
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidDays * 24 * 3600) != nullptr &&
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmora"), -1, -1,
                                 0) == 1 &&
      X509_set_issuer_name(certificate.get(), name) == 1 && X509_set_pubkey(certificate.get(), key) == 1 &&
      addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") &&
      addExtension(certificate.get(), NID_key_usage, "critical,digitalSignature") &&
      addExtension(certificate.get(), NID_ext_key_usage, "serverAuth") &&
      (hosts.empty() || addExtension(certificate.get(), NID_subject_alt_name, subjectAltNames(hosts))) &&
      X509_sign(certificate.get(), key, EVP_sha256()) > 0;
  return built ? std::move(certificate) : nullptr;
}

// Writes through `write` into a file only the owner may read.
template <typename Write>
Status writeOwnerOnly(const std::filesystem::path& file, Write write) {
  // The 0600 mode applies only to a newly created file, so an old one with wider permissions must
  // go first. If removal fails, O_EXCL makes the open fail, so its error can be ignored.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return Error::own("cannot create " + file.string());
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // by hand.
  FILE* stream = fdopen(fd, "w");
  if (stream == nullptr) {
    ::close(fd);
    return Error::own("cannot write " + file.string());
  }
  const bool written = write(stream);
  // Closing flushes the buffer, so a full disk may show up only here. It runs even when the write
  // failed, to release the stream.
  const bool closed = std::fclose(stream) == 0;
  if (!written || !closed) return Error::own("cannot write " + file.string());
  return okStatus();
}

}  // namespace

// Dates and host names are not looked at here; ensureSelfSignedCertificate tests those itself.
Status checkTlsFiles(const TlsFiles& files) {
  Certificate certificate = readCertificate(files.certificate);
  if (!certificate) return Error::own("not a PEM certificate: " + files.certificate.string());
  Key key = readKey(files.privateKey);
  if (!key) return Error::own("not a PEM private key: " + files.privateKey.string());
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    return Error::own("the private key does not belong to the certificate");
  }
  return okStatus();
}

Result<TlsFiles> ensureSelfSignedCertificate(const std::filesystem::path& directory,
                                             const std::vector<std::string>& hosts) {
  TlsFiles files{directory / "tls-certificate.pem", directory / "tls-key.pem"};
  if (checkTlsFiles(files).ok()) {
    Certificate existing = readCertificate(files.certificate);
    bool fits = stillValid(existing.get());
    // With no hosts, the dates alone decide whether the pair is kept.
    for (const std::string& host : hosts) fits = fits && namesHost(existing.get(), host);
    if (fits) return files;
  }
  Key key = makeKey();
  if (!key) return Error::own("cannot make a private key");
  Certificate certificate = makeCertificate(key.get(), hosts);
  if (!certificate) return Error::own("cannot make a certificate");
  // The key goes first, unencrypted since no cipher is given. If the process stops before the
  // certificate is written, the old or absent certificate does not match the new key, and the next
  // call makes a fresh pair. The directory must already exist.
  if (auto written = writeOwnerOnly(files.privateKey, [&key](FILE* out) {
        return PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
      });
      !written) {
    return written.error();
  }
  if (auto written = writeOwnerOnly(files.certificate,
                                    [&certificate](FILE* out) { return PEM_write_X509(out, certificate.get()) == 1; });
      !written) {
    return written.error();
  }
  return files;
}

Result<std::string> certificateFingerprint(const std::filesystem::path& file) {
  Certificate certificate = readCertificate(file);
  if (!certificate) return Error::own("not a PEM certificate: " + file.string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate.get(), EVP_sha256(), digest, &length) != 1) return Error::own("cannot digest");
  std::string text;
  // Room for a colon, two digits and the terminator. The 32 digest bytes give 32 * 2 + 31 = 95
  // characters.
  char pair[4];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
    text += pair;
  }
  return text;
}

}  // namespace velmora::platform
