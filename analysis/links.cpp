#include "analysis/links.h"

#include "analysis/channels.h"
#include "analysis/site_root.h"
#include "analysis/text_util.h"

namespace tolvane {

std::string GetPagePath(std::string_view address) {
  if (address.empty()) return {};
  return std::string(address) + "/";
}

std::string GetPageFolder(std::string_view address) {
  const size_t last_slash = address.rfind('/');
  if (last_slash == std::string_view::npos) return {};
  return std::string(address.substr(0, last_slash + 1));
}

std::string MakeAbsoluteLink(std::string_view base_in, std::string_view link) {
  std::string base(base_in);
  bool climbed = false;
  while (link.substr(0, 3) == "../") {
    link.remove_prefix(3);
    climbed = true;
  }
  if (!link.empty() && link.front() == '/') return GetSiteRoot(base) + std::string(link);
  if (StartsWithLowered(link, "javascript:")) return {};
  if (!link.empty() && link.front() == '#') return GetPagePath(base) + std::string(link);
  if (StartsWithLowered(link, "mailto:")) return {};
  if (StartsWithLowered(link, "http://")) {
    std::string rest(link.substr(7));
    if (rest.find('/') == std::string::npos) rest += '/';
    return "http://" + rest;
  }
  if (link.empty()) return {};
  if (climbed) return GetSiteRoot(base) + "/" + std::string(link);
  const std::string root = GetSiteRoot(base);  // from here on `base` carries "http://"
  if (base == root) return base + "/" + std::string(link);
  const size_t hosted = FindInLowered(base, "/hosted/");
  if (hosted != std::string::npos) {
    return base.substr(0, hosted + 8) + std::string(link);
  }
  return GetPageFolder(base) + std::string(link);
}

namespace {

void FileOtherSite(PageState& state, const ScanSettings& settings, const std::string& link,
                   const std::string& link_root) {
  // A keyword project follows only the sites the search engine returned.
  if (settings.Correlation != 1 && state.SearchMode) return;
  if (state.MainLinks().ContainsRoot(link_root)) return;
  state.MainLinks().Append({link, 1});
}

}  // namespace

void FileLink(PageState& state, const ScanSettings& settings, int channel, std::string link,
              const std::string& page_url, char list_digit, int64_t page_depth) {
  // A "#" target has become page path + "/#..." and is dropped here with any other fragment.
  if (link.find("/#") != std::string::npos) return;
  if (channel != 0 && !link.empty() && link.back() == '/') link.pop_back();
  if (ContainsInLowered(link, "microsoft")) return;
  if (channel == 0 && ContainsInLowered(link, EncyclopediaDomain)) return;
  if (ContainsInLowered(link, "https://")) return;
  if (channel == 0 && !link.empty() && link.back() == '/') link.pop_back();

  std::string url = page_url;
  const std::string link_root = GetSiteRoot(link);  // gives `link` its "http://" if it lacked it
  if (link_root != GetSiteRoot(url)) {
    FileOtherSite(state, settings, link, link_root);
    return;
  }
  if (channel == 0) {
    if (link == url) return;
    const int list = ChannelOfDigit(list_digit);
    if (list < 0) return;
    LinkList& same_site = state.ExpandLinks(list);
    if (same_site.ContainsLink(link)) return;
    same_site.Append({link, 1});
  } else {
    LinkList& same_site = state.ExpandLinks(channel);
    if (same_site.ContainsLink(link)) return;
    same_site.Append({link, page_depth + 1});
  }
}

}  // namespace tolvane
