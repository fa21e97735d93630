#include "crawl/fetcher.h"

#include <algorithm>

namespace tolvane {

std::optional<PageRequest> PageRequest::FromKey(std::string_view key) {
  if (key.empty()) return std::nullopt;
  const std::string url(key.substr(1));
  switch (key[0]) {
    case 'U':
      return Upgrade(url);
    case 'G':
      return ResultPage(url);
    case 'B':
      return PageRequest{PageKind::kRobots, 0, '\0', 0, url, false, {}};
    case 'M':
      return MainPage(key.size() > 1 ? key[1] : '\0',
                      key.size() > 2 ? std::string(key.substr(2)) : "");
    default:
      break;
  }
  const int channel = ChannelOfKeyLetter(key[0]);
  if (channel < 1) return std::nullopt;
  // The key writer writes the depth in as many digits as it has; anything else standing where
  // the depth belongs is one character read as 0.
  size_t at = 1;
  int64_t depth = 0;
  if (at < key.size() && (key[at] < '0' || key[at] > '9')) {
    ++at;
  } else {
    while (at < key.size() && key[at] >= '0' && key[at] <= '9' && depth < 1000) {
      depth = depth * 10 + (key[at] - '0');
      ++at;
    }
  }
  return ExpandPage(channel, depth, std::string(key.substr(std::min(at, key.size()))));
}

}  // namespace tolvane
