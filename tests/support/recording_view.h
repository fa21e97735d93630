#pragma once

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crawl/view.h"

namespace tolvane {

// A view for tests and headless runs that records what the engine asked of it. Questions are
// answered from a queue of prepared answers (Yes when it runs dry).
class RecordingView : public EngineView {
 public:
  void SetPanel(int panel, const std::string& text) override {
    panels[panel] = text;
    panel_history.push_back(std::to_string(panel) + ":" + text);
  }
  void AddResultLine(int64_t number, const AddressItem& row) override {
    lines.push_back({number, row});
  }
  void ClearResultLines() override { lines.clear(); }
  void CrawlChanged(CrawlEvent event) override {
    events.push_back(event);
    if (event == CrawlEvent::kStarted) running_history.push_back(true);
    if (event == CrawlEvent::kEnded || event == CrawlEvent::kEndedEarly) {
      running_history.push_back(false);
    }
  }
  void ProjectDeletable(bool deletable) override { project_deletable = deletable; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool AskYesNo(const std::string& text) override {
    questions.push_back(text);
    if (answers.empty()) return true;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::string ComboText() const override { return combo_text; }
  void SetComboText(const std::string& text) override { combo_text = text; }
  void SetComboItems(const std::vector<std::string>& items) override { combo_items = items; }
  void SetSearchCode(const std::string& code) override { search_code = code; }
  void LoadAnimation() override { ++load_animations; }

  // The last event told, or none.
  std::optional<CrawlEvent> LastEvent() const {
    if (events.empty()) return std::nullopt;
    return events.back();
  }
  // The events since the last `from` (itself included); all of them when it never came.
  std::vector<CrawlEvent> EventsSince(CrawlEvent from) const {
    auto it = std::find(events.rbegin(), events.rend(), from);
    return it == events.rend() ? events
                               : std::vector<CrawlEvent>(std::prev(it.base()), events.end());
  }
  std::string Panel(int panel) const {
    auto it = panels.find(panel);
    return it == panels.end() ? std::string() : it->second;
  }

  struct Line {
    int64_t number;
    AddressItem row;
  };
  std::map<int, std::string> panels;
  std::vector<std::string> panel_history;
  std::vector<Line> lines;
  std::vector<std::string> messages;
  std::vector<std::string> questions;
  std::deque<bool> answers;
  std::vector<CrawlEvent> events;
  bool project_deletable = false;
  std::vector<bool> running_history;
  std::string combo_text;
  std::vector<std::string> combo_items;
  std::string search_code;
  int load_animations = 0;
};

}  // namespace tolvane
