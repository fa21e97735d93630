#include "analysis/site_root.h"

#include "base/text_util.h"

namespace tolvane {

std::string GetSiteRoot(std::string& address) {
  if (!StartsWithLowered(address, "http://")) address.insert(0, "http://");
  std::string_view rest = std::string_view(address).substr(7);
  std::string root;
  if (rest.empty()) {
    // Splitting an empty text gives no piece at all.
    root = address;
  } else {
    root = "http://" + std::string(rest.substr(0, rest.find('/')));
  }
  if (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

std::string_view SiteRootIn(std::string& address, std::string& buffer) {
  const size_t host_end = address.starts_with("http://") ? address.find('/', 7) : 0;
  if (address.size() > 7 && host_end > 7) return std::string_view(address).substr(0, host_end);
  buffer = GetSiteRoot(address);
  return buffer;
}

std::string SiteRootOf(std::string_view address) {
  std::string copy(address);
  return GetSiteRoot(copy);
}

}  // namespace tolvane
