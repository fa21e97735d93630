// The page scan over any bytes, then its merge into the crawl for every channel: address
// finding through the filters, the tag walk, link building and filing, and the result-page
// reader. A bit of the first byte picks today's rules, whose finders (the visible text, mail
// links, Cloudflare, written-out at and dot in every language of the vocabulary, scripts and
// JSON with their escapes, literals and data-* attributes joined, reversed text, tags), the
// evidence beside each finding and the title all run on every page.
#include <cstdint>
#include <string>

#include "analysis/page_scan.h"
#include "analysis/script_joins.h"
#include "analysis/today_address.h"
#include "analysis/today_page.h"
#include "base/text_util.h"
#include "crawl/channels.h"
#include "crawl/page_merge.h"
#include "filters/filter_set.h"
#include "fuzz/fuzz_input.h"
#include "search/search_profile.h"

namespace {

using namespace tolvane;

class CountingSink : public AnalysisSink {
 public:
  void SetPanel(int panel, const std::string&) override { FUZZ_CHECK(panel >= 1 && panel <= 4); }
  void AddResultLine(int64_t, const AddressItem& row) override {
    FUZZ_CHECK(row.Address.find('@') != std::string::npos);
    ++rows;
  }
  void SaveProjectFiles() override { ++saves; }
  int64_t rows = 0;
  int64_t saves = 0;
};

void SplitWords(std::string_view text, std::vector<std::string>& remove,
                std::vector<std::string>& extract) {
  bool to_remove = true;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view word = text.substr(0, end);
    if (!word.empty()) (to_remove ? remove : extract).emplace_back(word);
    to_remove = !to_remove;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t channel_byte = in.Byte();
  const uint8_t digit_byte = in.Byte();
  const uint8_t stop_byte = in.Byte();

  ScanSettings settings;
  settings.RemoveFilter = flags & 1;
  settings.ExtractFilter = (flags >> 1) & 1;
  settings.Correlation = (flags >> 2) & 1;
  settings.Save = (flags >> 3) & 3;
  const bool today = (flags >> 6) & 1;
  if (today) settings.web = &TodayWebRules();
  settings.StopNumber = stop_byte == 0 ? 99999 : stop_byte;

  FilterSet filters;
  SplitWords(in.Piece(), filters.RemoveWords, filters.ExtractWords);
  filters.Compile();

  PageState state;
  state.SearchMode = (flags >> 5) & 1;
  const int channel = channel_byte % kChannelCount;
  std::string key(1, kChannels[channel].letter);
  key += static_cast<char>('0' + digit_byte % 11);  // one past '9' tries a non-digit
  key += in.Piece();
  const std::string html(in.Rest());

  // The scan holds no state: the same page gives the same findings twice.
  const std::optional<PageRequest> page = PageRequest::FromKey(key);
  FUZZ_CHECK(page.has_value());
  const ScanOptions options = ScanOptionsFor(*page, state, settings);
  const PageFindings once = ScanPage(html, page->url, options, filters);
  const PageFindings twice = ScanPage(html, page->url, options, filters);
  FUZZ_CHECK(once.links == twice.links && once.addresses.size() == twice.addresses.size());
  int64_t marked = 0;
  for (size_t i = 0; i < once.addresses.size(); ++i) {
    FUZZ_CHECK(once.addresses[i].address == twice.addresses[i].address);
    FUZZ_CHECK(once.addresses[i].address.find('@') != std::string::npos);
    marked += once.addresses[i].marked;
    if (today) {
      // Whatever a finder decoded it from, a row of today's web is an address standing alone.
      FUZZ_CHECK(IsTodayAddress(once.addresses[i].address));
      FUZZ_CHECK(!once.addresses[i].found_by.empty());
      FUZZ_CHECK(!AddressKey(once.addresses[i].address).empty());
      // The evidence is one line, the same every time.
      FUZZ_CHECK(once.addresses[i].context == twice.addresses[i].context);
      FUZZ_CHECK(once.addresses[i].context.find_first_of("\n\r\t") == std::string::npos);
    }
  }
  if (today) {
    // The decoders on their own, over the whole page.
    (void)DecodeScriptEscapes(html);
    (void)JoinedLiterals(html);
    (void)GetTodayPageTitle(html);
  }
  FUZZ_CHECK(marked <= 1);
  FUZZ_CHECK(!once.met_invalid_word || once.invalid_word_applies);

  CountingSink sink;
  ReadPage(html, *page, state, filters, settings, sink);
  ReadResultPage(html, ClassicSearch(), state.MainLinks());

  FUZZ_CHECK(state.ScanCount == 1);
  FUZZ_CHECK(state.AddressCount == state.Addresses.size());
  FUZZ_CHECK(sink.rows == state.AddressCount);
  FUZZ_CHECK(state.AddressCount <= settings.StopNumber);
  // Every filed link carries the scheme; a result link that was empty or only "/" files as
  // "http:/" (its last "/" dropped), which the read service refuses at once. Today's web
  // resolves https links as well.
  for (const LinkList& list : state.lists) {
    for (int64_t i = 0; i < list.Count(); ++i) {
      FUZZ_CHECK(StartsWithLowered(list[i].Link, "http:/") ||
                 (today && StartsWithLowered(list[i].Link, "https:/")));
      FUZZ_CHECK(list.ContainsLink(list[i].Link));
    }
  }
  return 0;
}
