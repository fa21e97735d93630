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
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  void Clear();

 private:
  static constexpr uint64_t kFree = ~uint64_t{0};
  struct Slot {
    uint64_t hash = 0;
    uint64_t offset = 0;
    uint64_t size = kFree;  // kFree: no text here
  };
  // The slot holding the text, or the free slot where it would go; the table is not empty.
  size_t SlotOf(std::string_view text, uint64_t hash) const;
  void Grow();

  std::string texts_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

}  // namespace tolvane
