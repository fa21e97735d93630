/*
 * A set of texts kept in an open-addressing hash table. The texts lie end to end in texts_, and
 * entries_ holds each one's whole hash, offset and size. A slot joins the hash's high 32 bits to
 * the entry's index plus one, so 0 can mean free. Contains and Insert both probe through SlotOf.
 */
#include "base/text_set.h"

#include <cstring>

namespace tolvane {

namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

uint64_t HashText(std::string_view text) {
  uint64_t h = kMultiplier ^ text.size();
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * kMultiplier;
    h ^= h >> 29;
  }
  if (i < text.size()) {
    // The last 1 to 7 bytes are padded with zeros; the size mixed into the seed tells such a text
    // from one that really ends in zero bytes.
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, text.size() - i);
    h = (h ^ word) * kMultiplier;
  }
  return Mix(h);
}

size_t TextSet::SlotOf(std::string_view text, uint64_t hash) const {
  // The slot count is 64 doubled some number of times, a power of two, so the mask keeps the index
  // in range and wraps the probe.
  const size_t mask = slots_.size() - 1;
  const uint64_t high = hash & 0xFFFFFFFF00000000ULL;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint64_t slot = slots_[i];
    if (slot == 0) return i;
    if ((slot & 0xFFFFFFFF00000000ULL) != high) continue;
    const Entry& entry = entries_[(slot & 0xFFFFFFFFULL) - 1];
    if (entry.hash == hash && entry.size == text.size() &&
        std::memcmp(texts_.data() + entry.offset, text.data(), text.size()) == 0) {
      return i;
    }
  }
}

bool TextSet::Contains(std::string_view text) const {
  // SlotOf must not see an empty table: its mask would be all ones and its first read out of
  // range.
  if (slots_.empty()) return false;
  return slots_[SlotOf(text, HashText(text))] != 0;
}

// Growing comes first because it would leave the slot reference dangling. 64 slots take 32 texts;
// the next gives (32 + 1) * 2 = 66 and doubles the table.
bool TextSet::Insert(std::string_view text) {
  // At most half full, so a free slot always ends a run.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = HashText(text);
  uint64_t& slot = slots_[SlotOf(text, hash)];
  if (slot != 0) return false;
  slot = SlotFor(hash, entries_.size());
  entries_.push_back({hash, texts_.size(), text.size()});
  texts_.append(text);
  return true;
}

void TextSet::Grow() {
  // The entries keep their whole hashes: the table is made again from them in order.
  slots_.assign(slots_.empty() ? 64 : slots_.size() * 2, 0);
  const size_t mask = slots_.size() - 1;
  for (size_t e = 0; e < entries_.size(); ++e) {
    // The entries are known to differ, so the first free slot will do and no text is compared.
    size_t i = entries_[e].hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = SlotFor(entries_[e].hash, e);
  }
}

void TextSet::Clear() {
  texts_.clear();
  entries_.clear();
  slots_.clear();
}

}  // namespace tolvane
