/*
 * Keeps links and found addresses in append-only vectors, each with a hash index beside it for
 * duplicate tests. Neither Append tests for duplicates itself, so a caller that wants none asks
 * the Contains methods first.
 */
#include "crawl/page_state.h"

#include "analysis/site_root.h"
#include "analysis/today_address.h"
#include "base/text_util.h"

namespace tolvane {

bool LinkList::ContainsLink(std::string_view link) const {
  if (slots_.empty()) return false;
  const uint64_t h = HashText(link);
  const size_t mask = slots_.size() - 1;
  // Ends because Append leaves at least half the slots free; as single items are never removed, a
  // free slot proves the link absent.
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.index < 0) return false;
    if (slot.hash == h && items_[static_cast<size_t>(slot.index)].Link == link) return true;
  }
}

void LinkList::GrowIndex() {
  std::vector<Slot> old;
  old.swap(slots_);
  // The size stays a power of two, which `& mask` needs: the 33rd item turns 64 slots into 128.
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.index < 0) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].index >= 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::string SiteKeyOf(std::string_view link) {
  if (StartsWithLowered(link, "https://"))
    return SiteRootOf("http://" + std::string(link.substr(8)));
  return SiteRootOf(link);
}

void LinkList::Append(LinkItem item) {
  if (index_roots_) roots_.Insert(SiteKeyOf(item.Link));
  // Keep the table at most half full.
  if ((items_.size() + 1) * 2 > slots_.size()) GrowIndex();
  const uint64_t h = HashText(item.Link);
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (slots_[i].index >= 0) i = (i + 1) & mask;
  // The size before push_back is the new item's index.
  slots_[i] = Slot{h, static_cast<int64_t>(items_.size())};
  items_.push_back(std::move(item));
}

void LinkList::Clear() {
  items_.clear();
  slots_.clear();
  roots_.Clear();
  Next = 0;
}

bool AddressTable::ContainsAddress(const std::string& address) const {
  return lowered_.Contains(AddressKey(address));
}

void AddressTable::Append(AddressItem row) {
  // Must precede the move, which empties row.Address.
  lowered_.Insert(AddressKey(row.Address));
  rows_.push_back(std::move(row));
}

void AddressTable::Clear() {
  rows_.clear();
  lowered_.Clear();
}

}  // namespace tolvane
