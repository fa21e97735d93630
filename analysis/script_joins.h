// Addresses a page's script puts together from parts, read without running the script:
//   "attributes"  a tag's data-* attributes joined with "@" and "." (data-user, data-domain,
//                 data-tld), in the order the page's script or the names show
//   "joined"      string literals joined around an "@" ('info' + '@' + 'shop.test', names set
//                 to literals, [...].join('@'), String.fromCharCode(64))
//   "reversed"    text written backwards and shown forwards by unicode-bidi: bidi-override with
//                 direction: rtl (a style attribute, a class of a style sheet, <bdo dir=rtl>)
// Each runs only on pages holding its marker bytes, and keeps only what is an address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/address_finder.h"

namespace tolvane {

const AddressFinder& DataAttributeJoinFinder();
const AddressFinder& ScriptJoinFinder();
const AddressFinder& ReversedTextFinder();

// The values a script expression joins, read from literals: the chains of `a + b + ...`
// whose parts are string literals, names set to literals, String.fromCharCode(...) and
// [...].join(sep); each chain's text in page order. For the finder's own tests.
std::vector<std::string> JoinedLiterals(std::string_view script);

}  // namespace tolvane
