// A set of texts for the crawl's "seen before?" questions, asked once or twice for every link of
// every page: the texts stand one after another in one buffer and the table holds their hashes
// and places, so a lookup touches one slot run and, on a hash hit, one text; no node is made per
// text and no string per question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// A well-spread 64-bit hash of a text, eight bytes a step. Not stable across versions: only
// for tables in memory.
uint64_t HashText(std::string_view text);

class TextSet {
 public:
  // True when the text was not in the set before.
  bool Insert(std::string_view text);
  bool Contains(std::string_view text) const;
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void Clear();

 private:
  // Each text's place in texts_ and its whole hash, in the order they came.
  struct Entry {
    uint64_t hash;
    uint64_t offset;
    uint64_t size;
  };
  // The table proper: per slot the hash's high half and the entry's number plus one (0: free),
  // so a probe reads eight bytes and a table of a million texts stays a few megabytes.
  static uint64_t SlotFor(uint64_t hash, size_t entry) {
    return (hash & 0xFFFFFFFF00000000ULL) | (entry + 1);
  }
  // The slot holding the text, or the free slot where it would go; the table is not empty.
  size_t SlotOf(std::string_view text, uint64_t hash) const;
  void Grow();

  std::string texts_;
  std::vector<Entry> entries_;
  std::vector<uint64_t> slots_;
};

}  // namespace tolvane
