#include "analysis/today_links.h"

namespace tolvane {

std::vector<std::string> TodayLinks(std::string_view, std::string_view, bool* has_tags) {
  if (has_tags != nullptr) *has_tags = false;
  return {};
}

}  // namespace tolvane
