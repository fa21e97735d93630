/*
 * Produces what a signed release consists of: an Ed25519 key pair and signatures from OpenSSL, and
 * a ustar archive put together in 512-byte blocks. A failure to make a key or a signature throws,
 * so a test cannot go on with an empty one.
 */
#include "release_kit.h"

#include <openssl/evp.h>

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tolvane::testing {

SigningKey::SigningKey() : key_(nullptr) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key) != 1) {
    // Freeing a null context does nothing, so this branch serves all three failures.
    EVP_PKEY_CTX_free(ctx);
    throw std::runtime_error("Ed25519 key generation failed");
  }
  EVP_PKEY_CTX_free(ctx);
  key_ = key;
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::Sign(const std::string& data) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  size_t len = sizeof sig;
  const bool ok =
      EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_)) == 1 &&
      EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("Ed25519 signing failed");
  return std::string(reinterpret_cast<char*>(sig), len);
}

std::string SigningKey::PublicKeyBase64() const {
  unsigned char raw[32];
  size_t len = sizeof raw;
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &len);
  return QByteArray(reinterpret_cast<char*>(raw), static_cast<qsizetype>(len))
      .toBase64()
      .toStdString();
}

std::string MakeArchive(const std::vector<ArchiveFile>& files) {
  std::string out;
  for (const ArchiveFile& f : files) {
    char h[512];
    std::memset(h, 0, sizeof h);
    std::snprintf(h, 100, "%s", f.path.c_str());
    std::snprintf(h + 100, 8, "%07o", f.mode);
    std::snprintf(h + 108, 8, "%07o", 0u);
    std::snprintf(h + 116, 8, "%07o", 0u);
    // For a link, data holds the target, which goes into the header, so no data blocks may follow.
    const size_t size = f.type == '0' ? f.data.size() : 0;
    std::snprintf(h + 124, 12, "%011zo", size);
    std::snprintf(h + 136, 12, "%011o", 0u);
    h[156] = f.type;
    if (f.type == '2') std::snprintf(h + 157, 100, "%s", f.data.c_str());
    std::memcpy(h + 257, "ustar", 6);
    std::memcpy(h + 263, "00", 2);
    // The checksum is summed with its own field filled with blanks. Writing it afterwards puts six
    // octal digits and a zero byte there and leaves the eighth byte blank.
    std::memset(h + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    std::snprintf(h + 148, 8, "%06o", sum);
    out.append(h, sizeof h);
    if (size > 0) {
      out += f.data;
      // Pads to a full block: 12 bytes of data get 500 zeros, and 512 bytes get none, thanks to
      // the outer remainder.
      out.append((512 - size % 512) % 512, '\0');
    }
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace tolvane::testing
