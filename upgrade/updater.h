// The release updater behind "Upgrade now": downloads the release archive and its detached
// Ed25519 signature, verifies the signature against the upgrade key, and only then unpacks
// the archive over the installed program and starts it. Anything short of a verified, whole
// archive leaves the installed program as it was.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The maker's release key, used when the settings name none (Software\Tolvane\Advanced,
// value UpgradePublicKey): base64 of the 32 raw bytes of an Ed25519 public key.
inline constexpr std::string_view kDefaultUpgradeKey =
    "YjPplnOBKS1UG4b/E+OKTz1Yle52uR6i429xteNxCqg=";
inline constexpr std::string_view kUpgradeKeySetting = "UpgradePublicKey";

// The 32 raw key bytes from base64 of either the raw key or its SubjectPublicKeyInfo (the body
// of "openssl pkey -pubout"); nullopt for anything else.
std::optional<std::string> DecodeUpgradeKey(std::string_view text);

// True when signature is a valid Ed25519 signature of data under the raw public key.
bool VerifyReleaseSignature(std::string_view data, std::string_view signature,
                            std::string_view raw_public_key, std::string* error);

struct ReleaseEntry {
  std::string path;  // relative, "/"-separated, no "." or ".." parts
  bool directory = false;
  bool executable = false;
  std::string data;
};

// The entries of a ustar archive. Refuses (with a reason) an archive that is cut short, has a
// bad header checksum, holds links, devices or extended headers, or names a path outside the
// folder it is unpacked into.
bool ReadReleaseArchive(std::string_view archive, std::vector<ReleaseEntry>* entries,
                        std::string* error);

// Puts the entries into install_dir. The files are unpacked beside the installation first;
// the installed files are replaced only once all of them are ready, and put back if any
// replacement fails.
bool InstallRelease(const QString& install_dir, const std::vector<ReleaseEntry>& entries,
                    std::string* error);

struct DownloadResult {
  bool ok = false;
  std::string body;
  std::string error;  // why it failed, for the user
};

// Downloads url whole (a nested event loop: the updater is a program of its own). Fails on a
// network error, an HTTP status of 400 or more, a body larger than max_bytes, a body shorter
// than its announced length, or a transfer longer than timeout_ms.
DownloadResult DownloadWhole(const std::string& url, int64_t max_bytes, int timeout_ms,
                             const std::string& proxy = {});

struct UpgradeOptions {
  std::string release_url;
  QString install_dir;
  std::string public_key;     // base64, see DecodeUpgradeKey
  std::string proxy;          // "host:port", empty: direct
  bool start_program = true;  // start install_dir/tolvane afterwards
  int64_t max_release_bytes = int64_t{512} << 20;
  int timeout_ms = 10 * 60 * 1000;
};

struct UpgradeOutcome {
  bool installed = false;
  std::string message;  // for the user, whether it worked or not
};

// The whole upgrade: download, verify, unpack, install, start.
UpgradeOutcome RunUpgrade(const UpgradeOptions& options);

// The program the updater installs and starts, in the installation folder.
inline constexpr std::string_view kProgramFile = "tolvane";

}  // namespace tolvane
