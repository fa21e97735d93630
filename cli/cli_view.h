// The main window of a headless run: it keeps what a window would show and can echo status
// panel 1 and message boxes to stderr.
#pragma once

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "crawl/view.h"

namespace tolvane::cli {

class CliView : public EngineView {
 public:
  bool echo_panel1 = false;
  bool echo_messages = false;

  void SetPanel(int panel, const std::string& text) override {
    if (panel < 1 || panel > 4) return;
    std::string& slot = panels_[static_cast<size_t>(panel)];
    const bool changed = slot != text;
    slot = text;
    if (panel == 1 && changed && echo_panel1) Echo(text);
  }
  void AddResultLine(int64_t, const AddressItem&) override {}
  void ClearResultLines() override {}
  void CrawlChanged(CrawlEvent) override {}
  void ProjectDeletable(bool) override {}
  void ShowMessage(const std::string& text) override {
    messages.push_back(text);
    if (echo_messages) Echo(text);
  }
  // Nothing here asks; a question nobody can answer gets No, the answer that changes nothing.
  bool AskYesNo(const std::string&) override { return false; }
  std::string ComboText() const override { return combo_; }
  void SetComboText(const std::string& text) override { combo_ = text; }
  void SetComboItems(const std::vector<std::string>&) override {}
  void SetSearchCode(const std::string&) override {}
  void LoadAnimation() override {}

  const std::string& Panel(int panel) const { return panels_[static_cast<size_t>(panel)]; }

  std::vector<std::string> messages;
  // Called before a line goes to stderr, so a progress display can make room for it.
  std::function<void()> before_echo;
  // Where echoed lines go instead of straight to stderr (a batch written a few times a second).
  std::string* echo_batch = nullptr;

 private:
  void Echo(const std::string& text) {
    if (before_echo) before_echo();
    if (echo_batch != nullptr) {
      echo_batch->append(text).push_back('\n');
      return;
    }
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  }

  std::array<std::string, 5> panels_;
  std::string combo_;
};

}  // namespace tolvane::cli
