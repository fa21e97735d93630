/*
 * Keeps hashed addresses and domains, reads and writes them as a text file, and tells whether an
 * address is covered. The entries sit in a vector, which gives the file its order, and their
 * hashes in one set per kind, which answers lookups; Add, Remove and Index change both together.
 * Typed text, stored lines and looked-up addresses all end as lower-case hex of lower-cased text,
 * so plain string equality decides a match. The filter at the end asks the list before the user's
 * own filters.
 */
#include "store/suppression.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "analysis/today_address.h"
#include "base/text_util.h"
#include "config/atomic_file.h"
#include "config/text_file.h"

namespace tolvane {

namespace {

// Starts with "#", so Load passes over it as a comment.
constexpr std::string_view kHead =
    "# Orvast Tolvane suppression list: SHA-256 of lower-cased addresses and domains\n";

bool IsHex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Control characters count as blanks too. Without the unsigned cast, bytes of UTF-8 letters could
// be negative and pass for blanks.
bool HasBlank(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') line.remove_prefix(1);
  while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.remove_suffix(1);
  return line;
}

}  // namespace

QString SuppressionList::PathIn(const QString& program_folder) {
  return program_folder + "/Suppressed.txt";
}

// Does not lower-case anything itself: the caller must, or the hash matches no entry.
std::string SuppressionList::HashOf(std::string_view lowered_text) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(lowered_text.data(), static_cast<qsizetype>(lowered_text.size())),
      QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

bool SuppressionList::ParseTyped(std::string_view typed, Entry* entry, std::string* why) {
  typed = Trimmed(typed);
  const size_t at = typed.find('@');
  if (typed.empty() || at == std::string_view::npos || HasBlank(typed) ||
      typed.find('@', at + 1) != std::string_view::npos || at + 1 == typed.size() ||
      typed.find('.', at) == std::string_view::npos || typed.back() == '.') {
    if (why != nullptr) {
      *why = "not an address or @domain: " + std::string(typed);
    }
    return false;
  }
  // A domain is hashed without its "@", since Matches hashes the bare text after it:
  // "@Example.Test" is kept as the hash of "example.test".
  if (at == 0) {
    entry->kind = Kind::kDomain;
    entry->hash = HashOf(ToLower(typed.substr(1)));
  } else {
    entry->kind = Kind::kAddress;
    entry->hash = HashOf(ToLower(typed));
  }
  return true;
}

bool SuppressionList::ParseHash(std::string_view line, Entry* entry) {
  line = Trimmed(line);
  if (!IsHex(line)) return false;
  // A bare hash does not tell what was hashed, so it is filed as an address.
  entry->kind = Kind::kAddress;
  entry->hash = ToLower(line);
  return true;
}

bool SuppressionList::ReadImport(const QString& path, bool hashed, std::vector<Entry>* entries,
                                 int* bad_line, std::string* error) {
  // Gathered apart, so a bad line halfway leaves the caller's entries as they were.
  std::vector<Entry> read_entries;
  int line_number = 0;
  *bad_line = 0;
  const bool read = ReadLines(
      path,
      [&](std::string_view line) {
        ++line_number;
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') {
          line.remove_suffix(1);
        }
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= ' ') {
          line.remove_prefix(1);
        }
        if (line.empty() || line.front() == '#') return true;
        Entry entry;
        if (hashed ? !ParseHash(line, &entry) : !ParseTyped(line, &entry, nullptr)) {
          *bad_line = line_number;
          return false;
        }
        read_entries.push_back(entry);
        return true;
      },
      error);
  // Stopping at a bad line is not left to show in the result of ReadLines; *bad_line is checked as
  // well.
  if (!read || *bad_line > 0) return false;
  *entries = std::move(read_entries);
  return true;
}

bool SuppressionList::Load(const QString& path, std::string* error) {
  // Emptied before anything can fail, sets included, so no earlier list outlives a failed load.
  entries_.clear();
  Index();
  if (!QFileInfo::exists(path)) return true;
  QByteArray bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
  std::vector<Entry> read;
  size_t at = 0;
  int line_number = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // The last line may lack its line feed; at then goes one past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    ++line_number;
    if (line.empty() || line.front() == '#') continue;
    Entry entry;
    const size_t blank = line.find(' ');
    const std::string_view kind = line.substr(0, blank);
    const std::string_view hash = blank == std::string_view::npos ? "" : line.substr(blank + 1);
    // Just one space may part kind and hash: a second would count as part of the hash, which must
    // be 64 hex digits.
    if ((kind != "address" && kind != "domain") || !IsHex(hash)) {
      if (error != nullptr) {
        *error = path.toStdString() + " line " + std::to_string(line_number) +
                 " is no entry of a suppression list";
      }
      return false;
    }
    entry.kind = kind == "domain" ? Kind::kDomain : Kind::kAddress;
    entry.hash = ToLower(hash);
    read.push_back(std::move(entry));
  }
  entries_ = std::move(read);
  Index();
  return true;
}

bool SuppressionList::Save(const QString& path, std::string* error) const {
  std::string text(kHead);
  for (const Entry& entry : entries_) {
    text += entry.kind == Kind::kDomain ? "domain " : "address ";
    text += entry.hash;
    text += '\n';
  }
  if (!WriteFileAtomically(path, text, error)) return false;
  // Even hashed, the list says whom to leave out: nobody else reads it.
  if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    if (error != nullptr) *error = "Cannot make " + path.toStdString() + " private to its owner";
    return false;
  }
  return true;
}

bool SuppressionList::Add(const Entry& entry) {
  auto& index = entry.kind == Kind::kDomain ? domains_ : addresses_;
  // The set decides what is a duplicate, per kind: the same hash may stand once as an address and
  // once as a domain.
  if (!index.insert(entry.hash).second) return false;
  entries_.push_back(entry);
  return true;
}

bool SuppressionList::Remove(const Entry& entry) {
  auto& index = entry.kind == Kind::kDomain ? domains_ : addresses_;
  if (index.erase(entry.hash) == 0) return false;
  // Load does not drop repeated lines, so every equal entry goes, or a saved list would bring the
  // removed one back.
  std::erase_if(entries_,
                [&](const Entry& e) { return e.kind == entry.kind && e.hash == entry.hash; });
  return true;
}

void SuppressionList::Index() {
  addresses_.clear();
  domains_.clear();
  for (const Entry& entry : entries_) {
    (entry.kind == Kind::kDomain ? domains_ : addresses_).insert(entry.hash);
  }
}

bool SuppressionList::Matches(std::string_view address) const {
  if (entries_.empty()) return false;
  const std::string lowered = ToLower(address);
  const std::string keyed = AddressKey(address);
  // The address is tried as written in lower case and in the form AddressKey gives; the second
  // round is skipped when both are the same, to save the hashing.
  for (const std::string* form : {&lowered, &keyed}) {
    if (form == &keyed && keyed == lowered) break;
    if (!addresses_.empty() && addresses_.count(HashOf(*form)) != 0) return true;
    if (domains_.empty()) continue;
    const size_t at = form->rfind('@');
    if (at == std::string::npos) continue;
    // The domain and every domain above it: a suppressed example.test covers
    // mail.example.test too.
    for (size_t from = at + 1; from < form->size();) {
      if (domains_.count(HashOf(std::string_view(*form).substr(from))) != 0) return true;
      const size_t dot = form->find('.', from);
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
  }
  return false;
}

// Holds only references to the list and the inner filter, so both must outlive it; entries added
// to the list later count from the next call.
AddressFilter::Verdict SuppressingFilter::Judge(std::string_view address, FilterSwitches on) const {
  if (list_.Matches(address)) return {false, false};
  return inner_.Judge(address, on);
}

}  // namespace tolvane
