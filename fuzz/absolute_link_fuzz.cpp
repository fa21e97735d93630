// MakeAbsoluteLink over any page address and target, then filing the result as each channel's
// link builder would.
#include <cstdint>
#include <string>

#include "analysis/links.h"
#include "analysis/site_root.h"
#include "base/text_util.h"
#include "crawl/channels.h"
#include "crawl/page_merge.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane;
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t channel_byte = in.Byte();
  const std::string base(in.Piece());
  const std::string target(in.Rest());

  const std::string link = MakeAbsoluteLink(base, target);
  // No page at all, an absolute address the read service can be asked for, or a fragment of
  // this page, which the link builders drop.
  std::string_view climbed = target;
  while (climbed.substr(0, 3) == "../") climbed.remove_prefix(3);
  const bool fragment = !climbed.empty() && climbed.front() == '#';
  FUZZ_CHECK(link.empty() || StartsWithLowered(link, "http://") || fragment);
  FUZZ_CHECK(MakeAbsoluteLink(base, target) == link);  // no hidden state

  PageState state;
  state.SearchMode = flags & 1;
  ScanSettings settings;
  settings.Correlation = (flags >> 1) & 1;
  const int channel = channel_byte % kChannelCount;
  const char digit = static_cast<char>('0' + (flags >> 2) % 11);
  if (!link.empty()) {
    FileLink(state, settings, channel, link, base, digit, 1);
    FileLink(state, settings, channel, link, base, digit, 1);  // a second time files nothing
  }
  int64_t filed = 0;
  for (const LinkList& list : state.lists) {
    filed += list.Count();
    for (int64_t i = 0; i < list.Count(); ++i) {
      FUZZ_CHECK(StartsWithLowered(list[i].Link, "http://"));
    }
  }
  FUZZ_CHECK(filed <= 1);
  std::string copy = base;
  const std::string root = GetSiteRoot(copy);
  FUZZ_CHECK(root == SiteRootOf(base));
  return 0;
}
