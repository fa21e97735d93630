// An AnalysisSink that remembers everything it is told.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "crawl/page_state.h"

namespace tolvane {

// The links of a list, in order.
inline std::vector<std::string> LinksOf(const LinkList& list) {
  std::vector<std::string> links;
  for (int64_t i = 0; i < list.Count(); ++i) links.push_back(list[i].Link);
  return links;
}

class RecordingSink : public AnalysisSink {
 public:
  void SetPanel(int panel, const std::string& text) override {
    panels[panel] = text;
    history.emplace_back(panel, text);
  }
  void AddResultLine(int64_t row_number, const AddressItem& row) override {
    lines.emplace_back(row_number, row);
  }
  void SaveProjectFiles() override { saves_after_lines.push_back(lines.size()); }

  // Every text panel `panel` was given, in order.
  std::vector<std::string> PanelTexts(int panel) const {
    std::vector<std::string> texts;
    for (const auto& [p, text] : history) {
      if (p == panel) texts.push_back(text);
    }
    return texts;
  }

  std::map<int, std::string> panels;
  std::vector<std::pair<int, std::string>> history;
  std::vector<std::pair<int64_t, AddressItem>> lines;
  std::vector<size_t> saves_after_lines;
};

}  // namespace tolvane
