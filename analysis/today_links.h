// The links of a page as a browser sees them: every anchor, area and frame target resolved
// against the page's address and its <base href> (RFC 3986), fragments dropped, only http and
// https pages kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/web_address.h"

namespace tolvane {

// The page's link targets, absolute, in page order, repeats kept. Targets that are no web
// page (mail, telephone, data, scripts, Cloudflare's /cdn-cgi/ pages, images, media,
// archives, fonts, scripts and styles) are left out. has_tags, when given, says whether the
// page had a tag at all.
std::vector<std::string> TodayLinks(std::string_view html, std::string_view page_url,
                                    bool* has_tags = nullptr);

// Whether an address names a file that is not a web page, by the ending of its last path
// segment (images, media, archives, fonts, scripts, styles, documents, programs).
bool IsFileAddress(const WebAddress& address);

}  // namespace tolvane
