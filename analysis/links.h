// Turning link targets into absolute addresses.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The address of the page links are found on, with what resolving and filing its links
// compares against, worked out once per page.
struct PageAddress {
  explicit PageAddress(std::string_view address);
  std::string given;          // as the download key holds it
  std::string with_scheme;    // with "http://" in front when it lacked it, as GetSiteRoot leaves it
  std::string root;           // GetSiteRoot of it
  std::string relative_base;  // what a plain relative target is put behind
};

// The absolute "http://" address of `link` found on page `base`, or an empty text when the
// target is not a page (script, mail link, empty). "../" climbs resolve against the site root.
std::string MakeAbsoluteLink(std::string_view base, std::string_view link);
std::string MakeAbsoluteLink(const PageAddress& base, std::string_view link);

// The address followed by "/" (an empty address stays empty).
std::string GetPagePath(std::string_view address);
// The address up to and including its last "/"; empty when it has none.
std::string GetPageFolder(std::string_view address);

}  // namespace tolvane
