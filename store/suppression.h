// Addresses never to collect: single addresses and whole domains, kept as SHA-256 hashes of
// their lower-cased text, so the list itself never holds an address someone asked to be left
// out of. A shared list of hashed addresses is taken as it comes.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/address_filter.h"

namespace tolvane {

class SuppressionList {
 public:
  enum class Kind { kAddress, kDomain };
  struct Entry {
    Kind kind = Kind::kAddress;
    std::string hash;  // 64 lower-case hex digits
  };

  // The list's file in a program folder.
  static QString PathIn(const QString& program_folder);

  // An entry typed by a user: "name@domain" or "@domain". nullopt-like: false with a reason
  // for anything else.
  static bool ParseTyped(std::string_view typed, Entry* entry, std::string* why);
  // A line of a shared hashed list: 64 hex digits, any letter case.
  static bool ParseHash(std::string_view line, Entry* entry);
  static std::string HashOf(std::string_view lowered_text);

  // The entries of a file to import, one a line: addresses and @domains, or (hashed) SHA-256
  // hashes; blank lines and lines starting with "#" are passed over. False when the file cannot
  // be read (*error, *bad_line 0) or a line is no entry (*bad_line its number from 1); nothing
  // is taken then.
  static bool ReadImport(const QString& path, bool hashed, std::vector<Entry>* entries,
                         int* bad_line, std::string* error);

  // Reads the file; a missing file is an empty list. False with the file and the reason when
  // it cannot be read or holds a line that is no entry (the list is then left empty).
  bool Load(const QString& path, std::string* error);
  // Replaces the file whole, readable and writable by its owner alone.
  bool Save(const QString& path, std::string* error) const;

  // True when it was not there yet.
  bool Add(const Entry& entry);
  // True when it was there.
  bool Remove(const Entry& entry);
  const std::vector<Entry>& Entries() const { return entries_; }
  bool Empty() const { return entries_.empty(); }

  // Whether an address (as found, any letter case) is suppressed: its own hash, or the hash
  // of its domain or of any domain above it.
  bool Matches(std::string_view address) const;

 private:
  void Index();
  std::vector<Entry> entries_;
  std::unordered_set<std::string> addresses_;
  std::unordered_set<std::string> domains_;
};

// The user's filters with the suppression list in front: a suppressed address fails before
// any word filter is asked, so the page scan drops it as if it were not on the page.
class SuppressingFilter final : public AddressFilter {
 public:
  SuppressingFilter(const AddressFilter& inner, const SuppressionList& list)
      : inner_(inner), list_(list) {}
  Verdict Judge(std::string_view address, FilterSwitches on) const override;
  bool HoldsInvalidWord(FilterSwitches on) const override { return inner_.HoldsInvalidWord(on); }
  std::string InvalidWordsMessage() const override { return inner_.InvalidWordsMessage(); }

 private:
  const AddressFilter& inner_;
  const SuppressionList& list_;
};

}  // namespace tolvane
