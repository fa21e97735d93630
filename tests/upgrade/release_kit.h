// What a maker needs to publish a release, for the tests: an Ed25519 key pair made on the spot,
// signatures, and ustar archives.
#pragma once

#include <string>
#include <vector>

namespace tolvane::testing {

struct SigningKey {
  SigningKey();  // a fresh random key pair
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string Sign(const std::string& data) const;  // 64 raw bytes
  std::string PublicKeyBase64() const;              // 32 raw bytes, base64

 private:
  void* key_;  // EVP_PKEY
};

struct ArchiveFile {
  std::string path;
  std::string data;
  unsigned mode = 0644;
  char type = '0';  // '5' a folder, '2' a symbolic link
};

// A ustar archive of the files, in order, with its two closing zero blocks.
std::string MakeArchive(const std::vector<ArchiveFile>& files);

}  // namespace tolvane::testing
