/*
 * Builds the upgrade addresses from the home page and weighs the delivered page's number against
 * the one in the product title, reporting through two callbacks.
 */
#include "upgrade/upgrade_check.h"

#include "config/settings.h"

namespace tolvane {

namespace {
// Linux releases come as a tar archive, with the detached signature beside them (".sig").
constexpr std::string_view kReleaseFile = "_Tolvane.tar";
}  // namespace

std::string UpgradePageAddress(std::string_view home_page) {
  return std::string(home_page) + "/Tolvane/upgrade.htm";
}

std::string ReleaseDownloadAddress(std::string_view home_page) {
  return std::string(home_page) + "/Tolvane/" + std::string(kReleaseFile);
}

double OwnVersion() {
  const size_t blank = kProductTitle.rfind(' ');
  // A title without a blank is read from its start.
  return NumericPrefixValue(kProductTitle.substr(blank == std::string_view::npos ? 0 : blank + 1));
}

bool NamesNewerRelease(std::string_view page) {
  // Without a CR LF, find returns npos and substr keeps the whole page.
  const std::string_view first_line = page.substr(0, page.find("\r\n"));
  return NumericPrefixValue(first_line) > OwnVersion();
}

void UpgradeCheck::ParseUpgradeHtml(const std::string& html) {
  // Calling an empty std::function throws, so an unset callback is skipped.
  if (NamesNewerRelease(html) && show_dialog_) show_dialog_();
  if (check_ended_) check_ended_();
}

}  // namespace tolvane
