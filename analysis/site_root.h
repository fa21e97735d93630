#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// "http://" and the host part of an address, in the address's letter case. Puts "http://"
// in front of the caller's text when it does not begin with it (any letter case), as every
// caller of the site root relies on.
std::string GetSiteRoot(std::string& address);
// The same for a text the caller keeps unchanged.
std::string SiteRootOf(std::string_view address);
// GetSiteRoot's root as a view: of the address's own beginning when it is written as most links
// are ("http://" in small letters and a host), else of `buffer`, where it is made.
std::string_view SiteRootIn(std::string& address, std::string& buffer);

}  // namespace tolvane
