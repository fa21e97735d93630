/*
 * Turns link targets into absolute addresses. PageAddress works out a page's root and relative
 * base once, and MakeAbsoluteLink chooses what to put in front of a target by the target's form;
 * an empty result means there is no page to file.
 */
#include "analysis/links.h"

#include "analysis/site_root.h"
#include "base/text_util.h"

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

PageAddress::PageAddress(std::string_view address) : given(address), with_scheme(address) {
  root = GetSiteRoot(with_scheme);
  if (with_scheme == root) {
    relative_base = with_scheme + "/";  // a bare site address
  } else if (const size_t hosted = FindInLowered(with_scheme, "/hosted/");
             hosted != std::string::npos) {
    relative_base = with_scheme.substr(0, hosted + 8);
  } else {
    relative_base = GetPageFolder(with_scheme);
  }
}

std::string MakeAbsoluteLink(std::string_view base, std::string_view link) {
  return MakeAbsoluteLink(PageAddress(base), link);
}

std::string MakeAbsoluteLink(const PageAddress& base, std::string_view link) {
  bool climbed = false;
  // Stripped before the tests below, so what is left decides the case: "../../x.html" becomes
  // "x.html" behind the root, while a bare "../" is left empty and gives no link.
  while (link.substr(0, 3) == "../") {
    link.remove_prefix(3);
    climbed = true;
  }
  std::string absolute;
  if (!link.empty() && link.front() == '/') {
    absolute = base.root;
  } else if (StartsWithLowered(link, "javascript:")) {
    return {};
  } else if (!link.empty() && link.front() == '#') {
    absolute = GetPagePath(base.given);
  } else if (StartsWithLowered(link, "mailto:")) {
    return {};
  } else if (StartsWithLowered(link, "http://")) {
    // The scheme comes back in lower case; a bare host gains a "/".
    absolute = "http://";
    absolute += link.substr(7);
    if (link.find('/', 7) == std::string_view::npos) absolute += '/';
    return absolute;
  } else if (link.empty()) {
    return {};
  } else if (climbed) {
    // However many "../" it had, a climbing target resolves against the site root.
    absolute = base.root + "/";
  } else {
    absolute = base.relative_base;
  }
  absolute += link;
  return absolute;
}

}  // namespace tolvane
