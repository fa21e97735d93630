// The once-per-run upgrade check: the first line of the maker's upgrade page names the newest
// release; a newer one than ours is offered in the upgrade dialog. The engine starts the "U"
// download and hands the delivered page here (Engine::UpgradeReader).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tolvane {

// The page whose first line is the newest release number, and the release itself, under the
// maker's home page (a setting).
std::string UpgradePageAddress(std::string_view home_page);
std::string ReleaseDownloadAddress(std::string_view home_page);

// This program's version: the text after the last blank of the product title, as a number.
double OwnVersion();

// Whether the page's first line (up to the first CR LF) reads as a number above OwnVersion().
// The number is read as settings are: blanks, tabs and line feeds skipped, digits and one
// decimal point up to the first other character, so "3.0.1" reads as 3 and a tag as 0.
bool NamesNewerRelease(std::string_view page);

class UpgradeCheck {
 public:
  // show_dialog opens the upgrade dialog (modeless); check_ended marks the check ended
  // (UpgradeDone) and opens the Extract button's gate.
  UpgradeCheck(std::function<void()> show_dialog, std::function<void()> check_ended)
      : show_dialog_(std::move(show_dialog)), check_ended_(std::move(check_ended)) {}

  // The delivered upgrade page. Whatever it holds, the check has ended afterwards.
  void ParseUpgradeHtml(const std::string& html);

 private:
  std::function<void()> show_dialog_;
  std::function<void()> check_ended_;
};

}  // namespace tolvane
