#include "projects/project_files.h"

#include <re2/re2.h>

#include <QFileInfo>
#include <algorithm>
#include <unordered_set>

#include "analysis/site_root.h"
#include "base/text_util.h"
#include "config/text_file.h"
#include "crawl/channels.h"

namespace tolvane {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Every occurrence of what, left to right, taken out of text.
void RemoveAll(std::string& text, std::string_view what) {
  if (what.empty()) return;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(what, pos)) != std::string::npos; pos = hit + what.size()) {
    out.append(text, pos, hit - pos);
  }
  out.append(text, pos, std::string::npos);
  text.swap(out);
}

// The report patterns. The report was first read by a backtracking engine; RE2's
// leftmost-first matching finds the same matches. Two spellings change on the way: that
// engine's \s also knows the vertical tab and the no-break space, and it took "\w-." inside a
// class as three members, which RE2 would read as a range.
constexpr char kSpace[] = R"([\t\n\x0B\f\r \xA0])";
constexpr char kAddress[] = R"([a-z0-9._%+\-]+@[a-z0-9.\-]+\.[a-z]{2,4})";
constexpr char kRowLink[] = R"((http|https|ftp)://([\w\-]+\.)+[\w\-]+(/[\w\-./?%&=]*)?)";
constexpr char kCellLink[] = R"((http|https|ftp)://([\w\-]+\.)+[\w\-]+(/[\w\-./?%&=;~]*)?)";

struct ReportPatterns {
  static RE2::Options Options() {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_case_sensitive(false);
    o.set_log_errors(false);
    o.set_max_mem(int64_t{64} << 20);  // whole reports are scanned at once
    return o;
  }
  const std::string space = kSpace;
  RE2 address{kAddress, Options()};
  RE2 cell_link{kCellLink, Options()};
  RE2 row{std::string(kAddress) + "(" + space + ")+" + kRowLink + "((" + space + ")*?|(" + space +
              ")*([\\s\\S]*?))\\r\\n",
          Options()};
  RE2 padded_address{std::string(kAddress) + "(" + space + "){7,}\\r\\n", Options()};
  RE2 address_line{std::string(kAddress) + "\\r\\n", Options()};
};

const ReportPatterns& Patterns() {
  static const ReportPatterns patterns;  // compiled once, never changed
  return patterns;
}

// Every match of pattern in text, left to right, not overlapping.
template <typename Take>
void ForEachMatch(const RE2& pattern, std::string_view text, Take take) {
  size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() && pattern.Match(re2::StringPiece(text.data(), text.size()), pos,
                                             text.size(), RE2::UNANCHORED, &match, 1)) {
    take(std::string_view(match.data(), match.size()));
    const size_t end = static_cast<size_t>(match.data() - text.data()) + match.size();
    pos = match.empty() ? end + 1 : end;
  }
}

std::string FirstMatch(std::string_view text, const RE2& pattern) {
  re2::StringPiece match;
  if (!pattern.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED,
                     &match, 1)) {
    return std::string();
  }
  return std::string(match.data(), match.size());
}

}  // namespace

std::vector<AddressItem> ParseReport(std::string_view text) {
  const ReportPatterns& p = Patterns();
  std::vector<AddressItem> rows;

  // Table lines with a page: the address, the page, and whatever is left is the title.
  ForEachMatch(p.row, text, [&](std::string_view match) {
    AddressItem row;
    row.Address = FirstMatch(match, p.address);
    row.URL = FirstMatch(match, p.cell_link);
    std::string title(match);
    RemoveAll(title, row.Address);
    RemoveAll(title, row.URL);
    RemoveAll(title, kLineEnd);
    row.Title = TrimBlanks(title);
    rows.push_back(std::move(row));
  });

  // Table lines whose page and title cells are empty end in a run of blanks.
  ForEachMatch(p.padded_address, text, [&](std::string_view match) {
    std::string address(match);
    RemoveAll(address, kLineEnd);
    AddressItem row;
    row.Address = TrimBlanks(address);
    rows.push_back(std::move(row));
  });

  // A file of addresses only.
  if (rows.empty()) {
    ForEachMatch(p.address_line, text, [&](std::string_view match) {
      AddressItem row;
      row.Address = std::string(match.substr(0, match.size() - kLineEnd.size()));
      rows.push_back(std::move(row));
    });
  }
  return rows;
}

ProjectFiles::ProjectFiles(CrawlState& state, const Settings& settings)
    : state_(state), settings_(settings) {}

void ProjectFiles::TellProblem(std::string text) { problem_ = std::move(text); }

bool ProjectFiles::Finish(TextFileWriter& writer, const std::string& path) {
  const bool had_file = QFileInfo(QString::fromStdString(path)).isFile();
  std::string error;
  if (writer.Commit(&error)) return true;
  TellProblem(had_file ? error + " (the previous file is kept)" : error);
  return false;
}

bool ProjectFiles::SaveDataFile() {
  TextFileWriter out(QString::fromStdString(state_.DataFile));
  out.Line(settings_.BannerLine());
  for (int channel : kSectionOrder) {
    const LinkList& list = state_.lists[static_cast<size_t>(channel)];
    out.Line(kChannels[channel].section);
    for (int64_t i = list.Next; i < list.Count(); ++i) out.Line(list[i].Link);
  }
  return Finish(out, state_.DataFile);
}

bool ProjectFiles::LoadDataFile() {
  const std::string banner = settings_.BannerLine();
  bool first = true;
  bool accepted = false;
  int current = -1;  // position in the section order; -1 before the first marker
  auto file = [&](std::string_view line) {
    if (first) {
      first = false;
      accepted = line == banner;
      return accepted;
    }
    const std::string_view head = line.substr(0, 3);
    // A marker switches to its section when the fixed order meets it before the current
    // section takes the line; the current section takes every line except the next marker.
    int take = -1;
    for (int k = 0; k < kChannelCount; ++k) {
      if (head == kChannels[kSectionOrder[k]].section) {
        current = k;
        return true;
      }
      if (current == k && k != kChannelCount - 1 &&
          head != kChannels[kSectionOrder[k + 1]].section) {
        take = kSectionOrder[k];
        break;
      }
    }
    if (take < 0) take = kSectionOrder[kChannelCount - 1];  // Expand10Links takes the rest

    LinkList& list = state_.lists[static_cast<size_t>(take)];
    std::string link(line);
    // MainLinks items always carry the scheme: the site-root index and the scheduler expect
    // it, and a line without it must not stand beside the same site with it.
    if (take == 0) GetSiteRoot(link);
    if (!list.ContainsLink(link)) list.Append(LinkItem{std::move(link), 1});
    if (LineFiled) LineFiled();
    return true;
  };
  std::string error;
  if (!ReadLines(QString::fromStdString(state_.DataFile), file, &error)) {
    TellProblem(error);
    return false;
  }
  return accepted;
}

bool ProjectFiles::WriteReport() {
  const std::vector<AddressItem>& rows = state_.Addresses.Rows();
  TextFileWriter out(QString::fromStdString(state_.ReportFile));
  out.Line(settings_.BannerLine());
  out.Line("");

  if (settings_.Export != 1) {
    for (const AddressItem& row : rows) {
      if (!row.Marked) out.Line(row.Address);
    }
    return Finish(out, state_.ReportFile);
  }

  // Widths over every row, marked ones included. The number column is sized for the larger of
  // the address count and the row count, so that a number never runs into its address.
  size_t longest_address = 0, longest_url = 0, longest_title = 0;
  for (const AddressItem& row : rows) {
    longest_address = std::max(longest_address, row.Address.size());
    longest_url = std::max(longest_url, row.URL.size());
    longest_title = std::max(longest_title, row.Title.size());
  }
  const int64_t count = std::max<int64_t>(state_.AddressCount, static_cast<int64_t>(rows.size()));
  const int64_t width1 = static_cast<int64_t>(std::to_string(count).size()) + 5;
  const int64_t width2 = static_cast<int64_t>(longest_address) + 5;
  const int64_t width3 = static_cast<int64_t>(longest_url) + 5;
  const int64_t width4 = static_cast<int64_t>(longest_title) + 5;
  const std::string divider(static_cast<size_t>(width1 + width2 + width3 + width4), '#');
  auto cell = [&](std::string_view text, int64_t width) {
    out.Text(text);
    out.Blanks(width - static_cast<int64_t>(text.size()));
  };
  auto block = [&](std::string_view heading) {
    out.Line(divider);
    out.Line(heading);
    out.Line(divider);
  };

  block("eMail address");
  for (const AddressItem& row : rows) {
    if (!row.Marked) out.Line(row.Address);
  }

  out.Line("");
  out.Line("");
  out.Line(divider);
  cell("#", width1);
  out.Text("eMail address");
  // Addresses shorter than eight characters leave the heading too little room; one blank
  // keeps it readable, and the table lines keep their widths.
  out.Blanks(std::max<int64_t>(1, width2 - 13));
  cell("URL", width3);
  out.Line("Title");
  out.Line(divider);
  int64_t number = 0;
  for (const AddressItem& row : rows) {
    if (row.Marked) continue;
    cell(std::to_string(++number), width1);
    cell(row.Address, width2);
    cell(row.URL, width3);
    out.Line(row.Title);
  }

  // A page or site is remembered at its first row and written only if that row is unmarked.
  out.Line("");
  out.Line("");
  block("URL");
  std::unordered_set<std::string_view> pages;
  pages.reserve(rows.size());
  for (const AddressItem& row : rows) {
    if (pages.insert(row.URL).second && !row.Marked) out.Line(row.URL);
  }

  out.Line("");
  out.Line("");
  block("Home Page");
  std::unordered_set<std::string> sites;
  sites.reserve(rows.size());
  for (const AddressItem& row : rows) {
    if (row.URL.empty()) continue;
    std::string root = SiteRootOf(row.URL);
    if (sites.insert(root).second && !row.Marked) out.Line(root);
  }
  return Finish(out, state_.ReportFile);
}

void ProjectFiles::LoadReport() {
  QByteArray text;
  std::string error;
  if (!ReadWholeFile(QString::fromStdString(state_.ReportFile), &text, &error)) {
    TellProblem(error);
    return;
  }
  for (AddressItem& row :
       ParseReport(std::string_view(text.constData(), static_cast<size_t>(text.size())))) {
    state_.Addresses.Append(std::move(row));
    ++state_.AddressCount;
  }
}

}  // namespace tolvane
