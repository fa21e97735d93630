#include "analysis/page_analyzer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

#include "analysis/channels.h"
#include "analysis/extraction.h"
#include "analysis/links.h"
#include "analysis/patterns.h"
#include "analysis/site_root.h"
#include "analysis/text_cleanup.h"
#include "analysis/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

// Anchor targets with these last four characters (lower-cased) are files, not pages.
constexpr std::array<std::string_view, 20> kSkippedEndings = {
    ".gif", ".jpg", "jpeg", ".bmp", ".png", ".pcx", ".tif", "tiff", ".wmf", ".exe",
    ".zip", ".pdf", ".doc", ".avi", ".mpg", "mpeg", ".wmv", "rmvb", ".mp3", ".wav"};

bool HasSkippedEnding(std::string_view target) {
  if (target.size() < 4) return false;
  const std::string ending = ToLower(target.substr(target.size() - 4));
  for (std::string_view skipped : kSkippedEndings) {
    if (ending == skipped) return true;
  }
  return false;
}

size_t FindByte(std::string_view text, char byte, size_t from) {
  // Most tags and the text between them are short: look at a few bytes before paying for a
  // call.
  const size_t near_end = std::min(text.size(), from + 16);
  for (size_t i = from; i < near_end; ++i) {
    if (text[i] == byte) return i;
  }
  if (near_end >= text.size()) return kNone;
  const void* hit = std::memchr(text.data() + near_end, byte, text.size() - near_end);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : kNone;
}

// Position of the last "</a" in the page, letter case ignored. "Is there a </a after this
// anchor" needs nothing more, so one backward search serves the whole walk.
size_t LastClosingAnchor(std::string_view html) {
  size_t end = html.size();
  while (end >= 3) {
    const void* hit = memrchr(html.data(), '<', end - 2);
    if (!hit) break;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - html.data());
    if (html[at + 1] == '/' && LowerChar(html[at + 2]) == 'a') return at;
    end = at + 2;
  }
  return kNone;
}

enum class TagName { kOther, kAnchor, kFrame };

// The first word of the trimmed tag text, lower-cased, with "&nbsp;" read as a blank; only
// single blanks separate words, so a tab or line break after the name belongs to the name.
TagName NameOf(std::string_view tag) {
  const auto name_is = [tag](std::string_view name) {
    if (!StartsWithLowered(tag, name)) return false;
    const std::string_view rest = tag.substr(name.size());
    return rest.empty() || rest.front() == ' ' || StartsWithLowered(rest, "&nbsp;");
  };
  if (name_is("a")) return TagName::kAnchor;
  if (name_is("frame")) return TagName::kFrame;
  return TagName::kOther;
}

// Depth digit of an expansion key: its numeric value, a non-digit reading as 0.
int64_t DepthOfDigit(char digit) { return (digit >= '0' && digit <= '9') ? digit - '0' : 0; }

int ChannelOfPageKey(char letter) {
  if (letter == 'M') return 0;
  const int channel = ChannelOfKeyLetter(letter);
  return channel >= 1 ? channel : -1;
}

}  // namespace

std::string ScanStartText(int channel) {
  if (channel == 0) return "Parsing data ...";
  return "Parsing Channel " + std::string(kChannels[channel].number) + " data ...";
}

std::string ScanEndText(int channel) {
  if (channel == 0) return "Completed analysis ...";
  return "Completed Channel " + std::string(kChannels[channel].number) + " analysis ...";
}

PageAnalyzer::PageAnalyzer(PageState& state, const FilterSet& filters, AnalysisSink& sink)
    : state_(state), filters_(filters), sink_(sink) {}

bool PageAnalyzer::ParsePage(const std::string& html, const std::string& key,
                             const ScanSettings& settings) {
  if (key.empty()) return false;
  const int channel = ChannelOfPageKey(key[0]);
  if (channel < 0) return false;
  try {
    return ScanPage(channel, html, key, settings);
  } catch (const std::exception&) {
    // What was filed before the failure stays filed; the page just ends here.
    return false;
  }
}

bool PageAnalyzer::ScanPage(int channel, std::string_view html, const std::string& key,
                            const ScanSettings& settings) {
  ++state_.ScanCount;
  sink_.SetPanel(3, "Scan " + std::to_string(state_.ScanCount));
  const std::string url = key.size() > 2 ? key.substr(2) : std::string();
  const char digit = key.size() > 1 ? key[1] : '\0';
  const int64_t depth = channel == 0 ? 1 : DepthOfDigit(digit);

  const bool invalid_filter = ExtractAddress(html, url, state_, filters_, settings, sink_);
  if (channel != 0 && depth >= state_.MaxLinkDepth) return true;

  sink_.SetPanel(1, ScanStartText(channel));
  if (!WalkTags(channel, html, url, digit, depth, settings)) return false;
  sink_.SetPanel(1, ScanEndText(channel));
  // Left standing after the page, so the user can read why a filter word has no effect.
  if (invalid_filter) sink_.SetPanel(1, filters_.InvalidWordsMessage());
  return true;
}

bool PageAnalyzer::WalkTags(int channel, std::string_view html, const std::string& url, char digit,
                            int64_t depth, const ScanSettings& settings) {
  size_t last_closing_anchor = kNone;
  bool closing_anchor_known = false;
  const PageAddress page(url);
  const auto file = [&](std::string_view target) {
    std::string link = MakeAbsoluteLink(page, target);
    if (!link.empty()) FileLink(state_, settings, channel, std::move(link), page, digit, depth);
  };

  size_t b = FindByte(html, '<', 0);
  if (b == kNone) return true;
  size_t c = FindByte(html, '>', b + 1);
  while (c != kNone) {
    if (state_.StopExtract) return false;
    const std::string_view tag = TrimBlanks(html.substr(b + 1, c - b - 1));
    switch (NameOf(tag)) {
      case TagName::kFrame:
        file(GetTagValue(tag, "src="));
        break;
      case TagName::kAnchor: {
        const std::string target = GetTagValue(tag, "href=");
        if (!closing_anchor_known) {
          last_closing_anchor = LastClosingAnchor(html);
          closing_anchor_known = true;
        }
        // An anchor never closed ends the walk: the rest of the page is not looked at.
        if (last_closing_anchor == kNone || last_closing_anchor <= c) return true;
        if (!HasSkippedEnding(target)) file(target);
        break;
      }
      case TagName::kOther:
        break;
    }
    b = FindByte(html, '<', c + 1);
    if (b == kNone) break;
    c = FindByte(html, '>', b + 1);
  }
  return true;
}

void AddResultSites(std::string_view html, LinkList& main_links) {
  for (std::string_view match : FindAll(Patterns().result, html)) {
    // The pattern accepts HREF=" in any letter case; where only another case stands, the
    // link starts after that one.
    size_t href = match.find("href=\"");
    if (href == kNone) href = FindInLowered(match, "href=\"");
    if (href == kNone) continue;
    std::string_view value = match.substr(href + 6);
    if (!value.empty()) value.remove_suffix(1);  // the closing double quote
    std::string link(value);
    if (link.find(EngineDomain) != std::string::npos) continue;
    const std::string root = GetSiteRoot(link);
    if (main_links.ContainsRoot(root)) continue;
    if (!link.empty() && link.back() == '/') link.pop_back();
    main_links.Append({std::move(link), 1});
  }
}

bool PageAnalyzer::ParseGoogleHtml(const std::string& html, const std::string& /*key*/) {
  try {
    AddResultSites(html, state_.MainLinks());
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace tolvane
