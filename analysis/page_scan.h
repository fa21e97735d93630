// The page scan: one page's bytes in, what the page holds out. It keeps no state between
// pages and reports to no one; the crawl decides what the findings mean for its lists and
// results (crawl/page_merge.h), and any other reader of pages can call it the same way.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/address_filter.h"
#include "analysis/today_links.h"

namespace tolvane {

// Which web a page is read for: the plain-http web the program was first written for, read
// exactly as it was then, or today's (https links resolved as a browser does, more ways of
// writing an address).
enum class ScanRules { kClassic, kToday };

struct ScanOptions {
  ScanRules rules = ScanRules::kClassic;
  FilterSwitches filters;
  // Whether to walk the page's tags for links; a page whose links will not be followed is
  // spared the walk.
  bool links = true;
  // The answer's Content-Type header when known: its charset outranks the page's own.
  std::string content_type;
  // Today's rules: also say what each link says and where it stands (link_contexts).
  bool link_context = false;
};

struct FoundAddress {
  std::string address;
  std::string_view found_by;  // the finder's name: "mailto", "text", "tag", or a decoder's
  // Today's rules: the text a reader sees around the address (about 40 characters each side,
  // the address in the middle, one line); empty under classic rules.
  std::string context = {};
  bool marked = false;  // the page's only address hidden in a tag
};

struct PageFindings {
  std::string title;  // the cleaned text of the page's <title>, empty when it has none

  // The addresses the filters let pass, each once (letter case ignored), in the order they are
  // added to the results: those in plain view first, then those hidden in tags that are not
  // also in view.
  std::vector<FoundAddress> addresses;

  // A filter holding a word that cannot be compiled judged one of the page's addresses.
  bool met_invalid_word = false;
  // The page gave addresses to judge while a filter switched on holds such a word: its
  // message is worth showing once the page is done.
  bool invalid_word_applies = false;

  // The targets of the page's anchors and frames made absolute, in page order, repeats kept;
  // empty unless links were asked for. Classic rules: the walk ends early at an anchor the
  // page never closes; anchors to files (images, archives, media) are left out. Today's
  // rules: see TodayLinks (analysis/today_links.h).
  std::vector<std::string> links;
  // The walk had at least one tag to look at. Only set when links were asked for.
  bool has_tags = false;
  // One per link, in the same order, when link_context was asked for under today's rules.
  std::vector<LinkContext> link_contexts;
};

PageFindings ScanPage(std::string_view bytes, const std::string& page_url,
                      const ScanOptions& options, const AddressFilter& filter);

}  // namespace tolvane
