// The part of the crawl state that reading a page changes: the eleven link lists, the result
// table and the counters and flags the merge of a page's findings touches. The crawl engine's
// CrawlState extends it with channels, busy counters and time stamps.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_set.h"
#include "crawl/web_rules.h"

namespace tolvane {

class FocusCrawl;
struct FoundAddress;

struct LinkItem {
  std::string Link;
  int64_t LinkDepth = 1;
};

// Append-only list of links with a hand-out cursor. Items are never removed one by one;
// Clear() empties the list whole. A hash index beside the items answers the duplicate tests
// that would otherwise be linear scans; with index_roots the site roots of the items are
// indexed too (MainLinks holds at most one item per site root).
class LinkList {
 public:
  explicit LinkList(bool index_roots = false) : index_roots_(index_roots) {}

  int64_t Count() const { return static_cast<int64_t>(items_.size()); }
  int64_t Next = 0;  // index of the next item to hand out; 0 <= Next <= Count()

  const LinkItem& operator[](int64_t i) const { return items_[static_cast<size_t>(i)]; }

  void Append(LinkItem item);
  void Clear();

  // Exact comparison, letter case included.
  bool ContainsLink(std::string_view link) const;
  // Exact comparison of GetSiteRoot(item.Link) with root. Needs index_roots.
  bool ContainsRoot(std::string_view root) const { return roots_.Contains(root); }
  bool HasPending() const { return Next < Count(); }

 private:
  bool index_roots_;
  void GrowIndex();

  // Open addressing over (hash, item index) pairs: a lookup of an absent link touches one
  // slot run and no link text, which keeps the cost per link flat for millions of links.
  struct Slot {
    uint64_t hash = 0;
    int64_t index = -1;
  };
  std::vector<LinkItem> items_;
  std::vector<Slot> slots_;
  TextSet roots_;
};

struct AddressItem {
  AddressItem() = default;
  AddressItem(std::string url, std::string address, std::string title, bool marked = false,
              std::string found = {}, std::string context = {})
      : URL(std::move(url)),
        Address(std::move(address)),
        Title(std::move(title)),
        Marked(marked),
        Found(std::move(found)),
        Context(std::move(context)) {}

  std::string URL;
  std::string Address;
  std::string Title;
  bool Marked = false;
  std::string Found;  // how the page scan found it ("text", "mailto", "tag", a decoder); not stored
  // The visible text around the address on its page, one line; today's web only.
  std::string Context;
};

// The result table. No address twice, compared without regard to letter case and with a
// domain written in other letters taken in its IDNA form (a@bäcker.test is a@xn--bcker-gra.test).
class AddressTable {
 public:
  int64_t size() const { return static_cast<int64_t>(rows_.size()); }
  const AddressItem& operator[](int64_t i) const { return rows_[static_cast<size_t>(i)]; }
  const std::vector<AddressItem>& Rows() const { return rows_; }
  bool ContainsAddress(const std::string& address) const;  // case-blind
  void Append(AddressItem row);
  void Clear();

 private:
  std::vector<AddressItem> rows_;
  TextSet lowered_;
};

constexpr int kChannelCount = 11;  // main channel (0) and Expand1 .. Expand10 (1 .. 10)

struct PageState {
  // lists[0] is MainLinks, lists[n] is Expand<n>Links.
  std::array<LinkList, kChannelCount> lists{LinkList(true), LinkList(), LinkList(), LinkList(),
                                            LinkList(),     LinkList(), LinkList(), LinkList(),
                                            LinkList(),     LinkList(), LinkList()};
  LinkList& MainLinks() { return lists[0]; }
  const LinkList& MainLinks() const { return lists[0]; }
  LinkList& ExpandLinks(int n) { return lists[static_cast<size_t>(n)]; }

  AddressTable Addresses;
  int64_t AddressCount = 0;
  int64_t StartAddressCount = 0;
  int64_t ScanCount = 0;
  bool StopExtract = false;
  bool SearchMode = false;
  int64_t MaxLinkDepth = 1;
  // Today's web: every page this crawl has filed or read, without its scheme, so a site's
  // http and https forms of one page are read once. Not stored; a new crawl starts it empty.
  TextSet PagesSeen;
  // Today's web: the order a site's pages are read in, its budget and its traps
  // (crawl/focus_crawl.h); null when links are read in the order they are filed.
  FocusCrawl* focus = nullptr;
};

// The site root a link is filed under: GetSiteRoot's, except that an https link shares the
// root of its http form (only today's web files https links).
std::string SiteKeyOf(std::string_view link);

// The settings reading a page uses, copied from the settings store for each page.
struct ScanSettings {
  int Save = 2;
  int64_t StopNumber = 99999;
  int Correlation = 1;
  int RemoveFilter = 0;
  int ExtractFilter = 0;
  const WebRules* web = &ClassicWebRules();  // the rules of the web the page is read by
};

// What reading a page tells the world: status panels, result lines, the periodic save.
class AnalysisSink {
 public:
  virtual ~AnalysisSink() = default;
  virtual void SetPanel(int panel, const std::string& text) = 0;  // panels 1 .. 4
  virtual void AddResultLine(int64_t row_number, const AddressItem& row) = 0;
  virtual void SaveProjectFiles() = 0;  // the data file and the report, every SaveInterval
  // The first `count` of a page's addresses are about to be merged: a record kept beyond the
  // project files takes them here, before any of them is shown, so a kill loses nothing shown.
  virtual void PageAddresses(const std::string& /*url*/, const std::string& /*title*/,
                             const std::vector<FoundAddress>& /*addresses*/, size_t /*count*/) {}
};

}  // namespace tolvane
