/*
 * Upgrades an installation from a signed release. RunUpgrade downloads the archive and its
 * signature whole into memory, verifies the one against the other, reads the tar into a list of
 * entries and has InstallRelease put them in place. Each step runs only if the one before it
 * succeeded, and the archive is not parsed until its signature has matched. A failing step gives
 * its reason as a text fragment, which RunUpgrade builds into the message for the user. Installed
 * files are first replaced in the last stage of InstallRelease, which puts them back if a rename
 * fails.
 */
#include "upgrade/updater.h"

#include <openssl/evp.h>
#include <stdio.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <set>

#include "config/atomic_file.h"
#include "config/proxy.h"

namespace tolvane {

namespace {

// Both lengths are fixed by Ed25519, so anything of another length is refused before the crypto
// library is called.
constexpr size_t kRawKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
// DER SubjectPublicKeyInfo of an Ed25519 key, up to the 32 key bytes.
constexpr std::string_view kEd25519SpkiPrefix("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00",
                                              12);

std::string Str(const QString& s) { return s.toStdString(); }

}  // namespace

// Takes Base64 of either the bare 32-byte key or the 44-byte DER form (12 bytes of prefix and the
// key), and returns the bare 32 bytes in both cases. Whitespace around the text is dropped, but a
// character foreign to Base64 inside it refuses the key, so PEM header lines are not accepted.
std::optional<std::string> DecodeUpgradeKey(std::string_view text) {
  const QByteArray trimmed = QByteArray(text.data(), static_cast<qsizetype>(text.size())).trimmed();
  const auto decoded =
      QByteArray::fromBase64Encoding(trimmed, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || trimmed.isEmpty()) return std::nullopt;
  const std::string bytes = decoded.decoded.toStdString();
  if (bytes.size() == kRawKeyBytes) return bytes;
  if (bytes.size() == kEd25519SpkiPrefix.size() + kRawKeyBytes &&
      std::string_view(bytes).substr(0, kEd25519SpkiPrefix.size()) == kEd25519SpkiPrefix) {
    return bytes.substr(kEd25519SpkiPrefix.size());
  }
  return std::nullopt;
}

// True only for a signature that matches; every other way out sets error and returns false.
bool VerifyReleaseSignature(std::string_view data, std::string_view signature,
                            std::string_view raw_public_key, std::string* error) {
  if (raw_public_key.size() != kRawKeyBytes) {
    *error = "the upgrade key is not an Ed25519 public key";
    return false;
  }
  if (signature.size() != kSignatureBytes) {
    *error = "the signature file is not an Ed25519 signature (it holds " +
             std::to_string(signature.size()) + " bytes, not 64)";
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(raw_public_key.data()),
                                  raw_public_key.size()),
      &EVP_PKEY_free);
  // The digest arguments below stay null because Ed25519 does its own hashing. It also needs the
  // whole message in one call, which is why data is held in memory and not fed in pieces.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    *error = "the signature could not be checked (the crypto library refused the key)";
    return false;
  }
  const int rc = EVP_DigestVerify(
      ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
      reinterpret_cast<const unsigned char*>(data.data()), data.size());
  // EVP_DigestVerify gives 1 for a match, 0 for a mismatch and possibly a negative number for
  // other errors, so testing for non-zero would let an error pass as a match.
  if (rc != 1) {
    *error =
        "the signature does not match: the release was altered, or it was not signed with the "
        "upgrade key";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// The archive

namespace {

// A tar archive is made of blocks of this size: one for each header, then the file's data filled
// up to a whole block.
constexpr size_t kBlock = 512;

// The text of a header field up to its first NUL. A field filled to its last byte has no NUL and
// is taken whole, as with a name of exactly 100 characters.
std::string_view Field(std::string_view header, size_t offset, size_t length) {
  std::string_view f = header.substr(offset, length);
  const size_t nul = f.find('\0');
  return nul == std::string_view::npos ? f : f.substr(0, nul);
}

// Skips spaces and NULs before the number and stops at the first one after it, so "0000644"
// followed by a NUL gives 420. A field with no digit, or with any other character before the
// number ends, is nullopt, not zero.
std::optional<uint64_t> Octal(std::string_view field) {
  uint64_t value = 0;
  bool any = false;
  for (char c : field) {
    if (c == ' ' || c == '\0') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    // Checked before multiplying: above this limit the next digit would push bits out of the 64.
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = value * 8 + static_cast<uint64_t>(c - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

// A relative path of plain names, or nullopt.
std::optional<std::string> SafePath(std::string path) {
  while (path.rfind("./", 0) == 0) path.erase(0, 2);
  while (!path.empty() && path.back() == '/') path.pop_back();
  // Tested after the trimming, so ".//etc" has become "/etc" and is refused, and "./" has become
  // empty and is refused too.
  if (path.empty() || path[0] == '/') return std::nullopt;
  size_t start = 0;
  while (start <= path.size()) {
    const size_t slash = path.find('/', start);
    const std::string_view part = std::string_view(path).substr(
        start, slash == std::string::npos ? std::string::npos : slash - start);
    // The split finds an empty part in "a//b", so doubled slashes are refused along with "." and
    // "..". What remains can only lead downwards from the folder it is joined to.
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return path;
}

}  // namespace

// Walks the archive header by header, with pos at the next unread byte and never beyond the end.
// Entries keep the archive's order. On false, entries may hold those read so far and must not be
// used.
bool ReadReleaseArchive(std::string_view archive, std::vector<ReleaseEntry>* entries,
                        std::string* error) {
  entries->clear();
  std::set<std::string> seen;
  size_t pos = 0;
  for (;;) {
    // A block of zeros has to end the archive, so one cut off exactly between two entries is still
    // noticed: no bytes are left and no end was seen.
    if (archive.size() - pos < kBlock) {
      *error = pos == 0 ? "the file is not a tar archive" : "the archive is cut short";
      return false;
    }
    const std::string_view header = archive.substr(pos, kBlock);
    pos += kBlock;
    if (header.find_first_not_of('\0') == std::string_view::npos) break;  // end of archive

    if (Field(header, 257, 5) != "ustar") {
      *error = "the file is not a tar archive";
      return false;
    }
    uint64_t sum = 0;
    for (size_t i = 0; i < kBlock; ++i) {
      // The checksum was made with its own eight bytes counted as spaces, so they are counted as 8
      // times 32 here, whatever they hold.
      sum += (i >= 148 && i < 156) ? uint64_t{' '} : static_cast<unsigned char>(header[i]);
    }
    const auto stored_sum = Octal(header.substr(148, 8));
    if (!stored_sum || *stored_sum != sum) {
      *error = "an archive header is damaged (checksum mismatch)";
      return false;
    }
    // Twelve octal digits stay below 2 to the power 36, so rounding the size up further down
    // cannot overflow.
    const auto size = Octal(header.substr(124, 12));
    const auto mode = Octal(header.substr(100, 8));
    if (!size || !mode) {
      *error = "an archive header is damaged (unreadable size or mode)";
      return false;
    }
    std::string name(Field(header, 0, 100));
    const std::string prefix(Field(header, 345, 155));
    // Longer paths are split over two fields: prefix "a/b" and name "c" give "a/b/c".
    if (!prefix.empty()) name = prefix + "/" + name;
    const char type = header[156];
    const bool directory = type == '5';
    // Types '0', NUL and '7' are read as plain files. A link must not get in, because it could
    // lead a later entry out of the folder although that entry's own path is relative and plain.
    if (!directory && type != '0' && type != '\0' && type != '7') {
      *error = "the archive holds \"" + name +
               "\", which is not a plain file or folder (links, devices and extended headers "
               "are not accepted)";
      return false;
    }
    const auto path = SafePath(name);
    if (!path) {
      *error = "the archive names a path outside its folder: \"" + name + "\"";
      return false;
    }
    // Compares cleaned paths, so "a" and "./a/" are the same entry. InstallRelease has one staged
    // file for each path, which two entries would have to share.
    if (!seen.insert(*path).second) {
      *error = "the archive holds \"" + *path + "\" twice";
      return false;
    }
    const uint64_t length = directory ? 0 : *size;
    // Rounds up to whole blocks: 700 bytes take (700 + 511) / 512 = 2 blocks, 1024 bytes, while 0
    // stays 0. The data copied is length long, but pos moves on by padded to reach the next
    // header.
    const uint64_t padded = (length + kBlock - 1) / kBlock * kBlock;
    if (padded > archive.size() - pos) {
      *error = "the archive is cut short";
      return false;
    }
    ReleaseEntry entry;
    entry.path = *path;
    entry.directory = directory;
    // Any one of the three execute bits is enough: 0755 and 0700 are executable, 0644 is not.
    entry.executable = (*mode & 0111) != 0;
    entry.data = std::string(archive.substr(pos, static_cast<size_t>(length)));
    pos += static_cast<size_t>(padded);
    entries->push_back(std::move(entry));
  }
  if (entries->empty()) {
    *error = "the archive is empty";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Installing

namespace {

// One file of the release on its way in. All three paths lie under the installation folder,
// because neither link nor rename works across file systems.
struct Replacement {
  QString target;
  QString staged;
  QString backup;  // empty when nothing stood at target
};

// Goes backwards because a folder is recorded after the one that holds it. rmdir takes only empty
// folders, so one that has something in it stays.
void RemoveCreatedFolders(const std::vector<QString>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) QDir().rmdir(*it);
}

// Makes every missing folder of path (relative to root), remembering the ones it made.
bool MakeFolders(const QString& root, const QString& relative, std::vector<QString>* created) {
  QString current = root;
  for (const QString& part : relative.split('/', Qt::SkipEmptyParts)) {
    current += "/" + part;
    const QFileInfo info(current);
    // A link to a folder does not count as a folder here, or files would be written wherever it
    // points. It fails on the next line, as does a plain file in the way. The isSymLink test there
    // also catches a dangling link, for which exists() is false.
    if (info.isDir() && !info.isSymLink()) continue;
    if (info.exists() || info.isSymLink()) return false;
    if (!QDir().mkdir(current)) return false;
    created->push_back(current);
  }
  return true;
}

}  // namespace

// Entry paths are joined to the folder as they stand, so they must have passed ReadReleaseArchive.
// Steps 1 and 2 replace no installed file, and every folder made for the release is recorded to be
// removed on failure. Installed files the release does not name are left alone. Both temporary
// folders delete themselves on return, whatever the outcome.
bool InstallRelease(const QString& install_dir, const std::vector<ReleaseEntry>& entries,
                    std::string* error) {
  const QFileInfo root(install_dir);
  if (!root.isDir()) {
    *error = "the installation folder " + Str(install_dir) + " does not exist";
    return false;
  }
  const QString dir = root.absoluteFilePath();

  // 1. Unpack beside the installation (same file system, so the final renames are atomic).
  QTemporaryDir staging(dir + "/.tolvane-upgrade-XXXXXX");
  QTemporaryDir backup(dir + "/.tolvane-previous-XXXXXX");
  if (!staging.isValid() || !backup.isValid()) {
    *error = "cannot write in the installation folder " + Str(dir) + ": " +
             Str(staging.isValid() ? backup.errorString() : staging.errorString());
    return false;
  }
  std::vector<QString> unused;
  for (const ReleaseEntry& e : entries) {
    const QString rel = QString::fromStdString(e.path);
    const QString staged = staging.path() + "/" + rel;
    if (e.directory) {
      if (!QDir().mkpath(staged)) {
        *error = "cannot unpack the folder " + e.path;
        return false;
      }
      continue;
    }
    QDir().mkpath(QFileInfo(staged).absolutePath());
    std::string why;
    if (!WriteFileAtomically(staged, e.data, &why)) {
      *error = "cannot unpack " + e.path + ": " + why;
      return false;
    }
    // Only the execute bit is taken from the archive, so a staged file ends up as 0644 or 0755.
    // This is set before the rename, so a file is never in place without its permissions.
    QFile::Permissions perms =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (e.executable) perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QFile::setPermissions(staged, perms);
  }

  // 2. Keep a hard link to every file about to be replaced, so a failure can put it back.
  std::vector<Replacement> plan;
  std::vector<QString> created;
  for (const ReleaseEntry& e : entries) {
    const QString rel = QString::fromStdString(e.path);
    // For "a/b/c" this is "a/b". A file at the top gives an empty string, for which MakeFolders
    // does nothing and succeeds.
    const QString parent = rel.contains('/') ? rel.section('/', 0, -2) : QString();
    if (!MakeFolders(dir, e.directory ? rel : parent, &created)) {
      *error = "cannot make the folder for " + e.path + " in " + Str(dir);
      RemoveCreatedFolders(created);
      return false;
    }
    if (e.directory) continue;
    Replacement r{dir + "/" + rel, staging.path() + "/" + rel, QString()};
    const QFileInfo existing(r.target);
    if (existing.exists() || existing.isSymLink()) {
      if (existing.isDir() && !existing.isSymLink()) {
        *error = "a folder stands where the release puts the file " + e.path;
        RemoveCreatedFolders(created);
        return false;
      }
      r.backup = backup.path() + "/" + rel;
      // link makes no folders, so the backup needs the same subfolders first.
      QDir().mkpath(QFileInfo(r.backup).absolutePath());
      // The link is a second name for the old file, not a copy. The later rename gives the
      // target's name to the new file and leaves the old content reachable here; writing into the
      // target in place would have changed both.
      if (::link(QFile::encodeName(r.target).constData(),
                 QFile::encodeName(r.backup).constData()) != 0) {
        *error = "cannot keep a copy of the installed " + e.path + " to put back on failure";
        RemoveCreatedFolders(created);
        return false;
      }
    }
    plan.push_back(std::move(r));
  }

  // 3. Replace, each file in one atomic rename; on a failure undo the ones done.
  for (size_t i = 0; i < plan.size(); ++i) {
    if (::rename(QFile::encodeName(plan[i].staged).constData(),
                 QFile::encodeName(plan[i].target).constData()) != 0) {
      *error = "cannot replace " + Str(plan[i].target) + "; the previous files were put back";
      // The rename that failed changed nothing, so undoing starts one before it: a failure at i =
      // 2 undoes 1, then 0, and one at i = 0 undoes nothing.
      for (size_t j = i; j-- > 0;) {
        // No backup means the file is new, so putting things back means deleting it. This comes
        // before the created folders are removed, which must be empty by then.
        if (plan[j].backup.isEmpty()) {
          QFile::remove(plan[j].target);
        } else {
          ::rename(QFile::encodeName(plan[j].backup).constData(),
                   QFile::encodeName(plan[j].target).constData());
        }
      }
      RemoveCreatedFolders(created);
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Downloading

DownloadResult DownloadWhole(const std::string& url, int64_t max_bytes, int timeout_ms,
                             const std::string& proxy) {
  // Blocks until the transfer ends, by running an event loop of its own. ok is set only when every
  // check at the end has passed; otherwise error holds the reason.
  DownloadResult result;
  const QUrl address = QUrl::fromEncoded(QByteArray::fromStdString(url), QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != "http" && scheme != "https")) {
    result.error = "\"" + url + "\" is not a web address";
    return result;
  }
  QNetworkAccessManager manager;
  if (const ProxySetting p = ParseProxy(proxy); p.kind == ProxySetting::Kind::kProxy) {
    manager.setProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QString::fromStdString(p.host), p.port));
  }
  QNetworkRequest request(address);
  // Follows redirects from http to https but not from https back to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(10);
  request.setHeader(QNetworkRequest::UserAgentHeader, "Orvast Tolvane updater");
  // Bytes exactly as stored, so their count can be held against the announced length.
  request.setRawHeader("Accept-Encoding", "identity");

  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  // Both limits end the transfer with abort(), after which the reply reports only a cancelled
  // operation. These flags keep the real reason.
  bool timed_out = false;
  bool too_big = false;
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    reply->abort();
  });
  QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    result.body += reply->readAll().toStdString();
    // Counts the bytes that arrived, so the limit also holds when the server announces no length.
    if (static_cast<int64_t>(result.body.size()) > max_bytes) {
      too_big = true;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // The limit covers the whole download and is not started again when data arrives.
  deadline.start(timeout_ms);
  // A quit sent before exec is lost, so the loop is entered only while the reply is still running.
  if (!reply->isFinished()) loop.exec();
  if (!too_big) result.body += reply->readAll().toStdString();

  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
  // The order decides which reason is told. An abort by one of the limits can also leave too few
  // bytes, so it is tested first. With no answer from the server, status is 0 and no length is
  // announced, which leaves the network's own error to speak. If 1000 bytes were announced and 600
  // came, the message says 600 of 1000.
  if (timed_out) {
    result.error = "the download took longer than " + std::to_string(timeout_ms / 1000) + " s";
  } else if (too_big) {
    result.error = "the file is larger than " + std::to_string(max_bytes) + " bytes";
  } else if (status >= 400) {
    result.error =
        "the server answered " + std::to_string(status) + " " +
        reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
  } else if (announced.isValid() &&
             announced.toLongLong() != static_cast<qint64>(result.body.size())) {
    result.error = "the download was cut short (" + std::to_string(result.body.size()) + " of " +
                   std::to_string(announced.toLongLong()) + " bytes arrived)";
  } else if (reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString().toStdString();
  } else {
    result.ok = true;
  }
  delete reply;
  // A partial body is not handed out with an error.
  if (!result.ok) result.body.clear();
  return result;
}

// ---------------------------------------------------------------------------------------------
// The whole upgrade

UpgradeOutcome RunUpgrade(const UpgradeOptions& options) {
  // installed stays false on every early return, and each of those messages ends with the sentence
  // below.
  UpgradeOutcome out;
  const std::string untouched = " Nothing was installed; the program stays as it was.";
  // Decoded before anything is fetched, so an unusable key costs no download.
  const auto key = DecodeUpgradeKey(options.public_key);
  if (!key) {
    out.message = "The upgrade key in the settings is not an Ed25519 public key." + untouched;
    return out;
  }
  const DownloadResult release = DownloadWhole(options.release_url, options.max_release_bytes,
                                               options.timeout_ms, options.proxy);
  if (!release.ok) {
    out.message = "Cannot download the release " + options.release_url + ": " + release.error +
                  "." + untouched;
    return out;
  }
  const std::string signature_url = options.release_url + ".sig";
  // The limit is generous for 64 raw bytes. A signature stored as Base64, 88 characters, would fit
  // it too but is refused by VerifyReleaseSignature for its length.
  const DownloadResult signature =
      DownloadWhole(signature_url, 4096, options.timeout_ms, options.proxy);
  if (!signature.ok) {
    out.message = "Cannot download the release's signature " + signature_url + ": " +
                  signature.error + "; an unsigned release is never installed." + untouched;
    return out;
  }
  std::string why;
  if (!VerifyReleaseSignature(release.body, signature.body, *key, &why)) {
    out.message = "The release was refused: " + why + "." + untouched;
    return out;
  }
  std::vector<ReleaseEntry> entries;
  if (!ReadReleaseArchive(release.body, &entries, &why)) {
    out.message = "The release was refused: " + why + "." + untouched;
    return out;
  }
  bool has_program = false;
  for (const ReleaseEntry& e : entries) {
    // The whole path is compared, so a program of that name in some other folder of the archive
    // does not count, nor does one without an execute bit.
    has_program = has_program || (!e.directory && e.executable && e.path == kProgramFile);
  }
  if (!has_program) {
    out.message = "The release was refused: it holds no program \"" + std::string(kProgramFile) +
                  "\"." + untouched;
    return out;
  }
  if (!InstallRelease(options.install_dir, entries, &why)) {
    out.message = "The release could not be installed: " + why + "." + untouched;
    return out;
  }
  // Set before the start is tried: a program that does not start has still been upgraded, and the
  // message only gains a hint to start it by hand.
  out.installed = true;
  out.message = "Orvast Tolvane was upgraded.";
  if (options.start_program) {
    const QString program =
        QDir(options.install_dir)
            .absoluteFilePath(QString::fromStdString(std::string(kProgramFile)));
    if (!QProcess::startDetached(program, {}, options.install_dir)) {
      out.message += " It could not be started: start " + Str(program) + " yourself.";
    }
  }
  return out;
}

}  // namespace tolvane
