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

// Where on its page a link stands: inside a <header>, <nav> or <footer> (or an element whose
// id, class or role names one), or elsewhere.
enum class LinkRegion { kBody, kHeader, kNav, kFooter };

// What a link says about where it leads, for a crawl that weighs links before it follows them.
struct LinkContext {
  std::string text;        // the anchor's text (an image's alt text too), blanks collapsed, cut
  std::string title;       // its title attribute
  std::string aria_label;  // its aria-label attribute
  LinkRegion region = LinkRegion::kBody;
};

// The page's link targets, absolute, in page order, repeats kept. Targets that are no web
// page (mail, telephone, data, scripts, Cloudflare's /cdn-cgi/ pages, images, media,
// archives, fonts, scripts and styles) are left out. has_tags, when given, says whether the
// page had a tag at all; contexts, when given, receives one LinkContext per link returned.
std::vector<std::string> TodayLinks(std::string_view html, std::string_view page_url,
                                    bool* has_tags = nullptr,
                                    std::vector<LinkContext>* contexts = nullptr);

// Whether an address names a file that is not a web page, by the ending of its last path
// segment (images, media, archives, fonts, scripts, styles, documents, programs).
bool IsFileAddress(const WebAddress& address);

}  // namespace tolvane
