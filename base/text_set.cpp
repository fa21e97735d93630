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
    uint64_t word = 0;
    std::memcpy(&word, text.data() + i, text.size() - i);
    h = (h ^ word) * kMultiplier;
  }
  return Mix(h);
}

size_t TextSet::SlotOf(std::string_view text, uint64_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.size == kFree) return i;
    if (slot.hash == hash && slot.size == text.size() &&
        std::memcmp(texts_.data() + slot.offset, text.data(), text.size()) == 0) {
      return i;
    }
  }
}

bool TextSet::Contains(std::string_view text) const {
  if (slots_.empty()) return false;
  return slots_[SlotOf(text, HashText(text))].size != kFree;
}

bool TextSet::Insert(std::string_view text) {
  // At most half full, so a free slot always ends a run.
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  const uint64_t hash = HashText(text);
  Slot& slot = slots_[SlotOf(text, hash)];
  if (slot.size != kFree) return false;
  slot = Slot{hash, texts_.size(), text.size()};
  texts_.append(text);
  ++count_;
  return true;
}

void TextSet::Grow() {
  std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
  old.swap(slots_);
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.size == kFree) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].size != kFree) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

void TextSet::Clear() {
  texts_.clear();
  slots_.clear();
  count_ = 0;
}

}  // namespace tolvane
