#include "analysis/page_state.h"

#include "analysis/site_root.h"

namespace tolvane {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void LinkList::Append(LinkItem item) {
  links_.insert(item.Link);
  if (index_roots_) roots_.insert(SiteRootOf(item.Link));
  items_.push_back(std::move(item));
}

void LinkList::Clear() {
  items_.clear();
  links_.clear();
  roots_.clear();
  Next = 0;
}

bool AddressTable::ContainsAddress(const std::string& address) const {
  return lowered_.count(ToLower(address)) != 0;
}

void AddressTable::Append(AddressItem row) {
  lowered_.insert(ToLower(row.Address));
  rows_.push_back(std::move(row));
}

void AddressTable::Clear() {
  rows_.clear();
  lowered_.clear();
}

}  // namespace tolvane
