#include "crawl/page_merge.h"

#include <exception>

#include "analysis/site_root.h"
#include "analysis/today_links.h"
#include "base/text_util.h"
#include "crawl/channels.h"
#include "crawl/focus_crawl.h"
#include "search/search_profile.h"

namespace tolvane {

namespace {

// Returns false when StopNumber has been reached and the page's other addresses are left out.
bool AddAddress(const FoundAddress& found, const std::string& url, const std::string& title,
                PageState& state, const ScanSettings& settings, AnalysisSink& sink) {
  if (state.Addresses.ContainsAddress(found.address)) return true;
  // How a row was found is told on today's web only; classic output stays as it always was.
  state.Addresses.Append(
      {url, found.address, title, found.marked,
       settings.web->rows_say_found ? std::string(found.found_by) : std::string(),
       settings.web->rows_say_found ? found.context : std::string()});
  sink.AddResultLine(state.AddressCount + 1, state.Addresses[state.Addresses.size() - 1]);
  ++state.AddressCount;
  const int64_t new_addresses = state.AddressCount - state.StartAddressCount;
  if (new_addresses % SaveInterval(settings.Save) == 0) sink.SaveProjectFiles();
  sink.SetPanel(2, std::to_string(state.AddressCount) + " Address");
  if (new_addresses >= settings.StopNumber) {
    state.StopExtract = true;
    return false;
  }
  return true;
}

// How many of the page's addresses AddAddress will take before the stop number ends the page.
size_t AddressesMerged(const PageFindings& found, const PageState& state,
                       const ScanSettings& settings) {
  int64_t room = settings.StopNumber - (state.AddressCount - state.StartAddressCount);
  for (size_t i = 0; i < found.addresses.size(); ++i) {
    if (!state.Addresses.ContainsAddress(found.addresses[i].address) && --room <= 0) return i + 1;
  }
  return found.addresses.size();
}

void FileOtherSite(PageState& state, const ScanSettings& settings, const std::string& link,
                   std::string_view link_root) {
  // A keyword project follows only the sites the search engine returned.
  if (settings.Correlation != 1 && state.SearchMode) return;
  if (state.MainLinks().ContainsRoot(link_root)) return;
  state.MainLinks().Append({link, 1});
}

// The page a link or a typed address names; a typed bare host counts as its https form.
std::optional<WebAddress> PageAddressOf(std::string_view link) {
  std::optional<WebAddress> address = ParseWebAddress(link);
  if (!address && !HasSchemeMark(link)) {
    address = ParseWebAddress("https://" + std::string(link));
  }
  return address;
}

// That page without its scheme; empty when it is no web address.
std::string PageSeenKey(std::string_view link) {
  const std::optional<WebAddress> address = PageAddressOf(link);
  return address ? address->WithoutScheme() : std::string();
}

// The deepest page whose links are walked: a focused crawl follows promising links further.
int64_t WalkedDepth(const PageState& state) {
  return state.focus != nullptr ? state.focus->WalkDepth() : state.MaxLinkDepth;
}

// Today's filing: links come absolute and in one written form from the page scan, http and
// https alike; a page already filed or read in this crawl, in either scheme, is not filed again.
void FileTodayLink(PageState& state, const ScanSettings& settings, int channel,
                   const std::string& link, const std::string& page_root, char list_digit,
                   int64_t page_depth, const LinkContext* context = nullptr) {
  if (channel == 0 && ContainsInLowered(link, EncyclopediaDomain)) return;
  // The link is in the page scan's written form ("scheme://host/path"): its site root is its
  // host behind "http://", as SiteKeyOf gives it, without taking the text apart again.
  if (!HasSchemeMark(link)) return;
  const std::string_view after_scheme = AfterSchemeMark(link);
  const std::string_view host = after_scheme.substr(0, after_scheme.find('/'));
  if (!page_root.starts_with("http://") || std::string_view(page_root).substr(7) != host) {
    FileOtherSite(state, settings, link, "http://" + std::string(host));
    return;
  }
  // The page scan gives links in the one written form already: the key is what follows the
  // scheme, with no second parse.
  if (state.focus != nullptr) {
    // The focused crawl may turn a link down (too deep for its promise, a trap), and then a
    // better way to the page may still come.
    const int list = channel == 0 ? ChannelOfDigit(list_digit) : channel;
    const int64_t depth = channel == 0 ? 1 : page_depth + 1;
    // A session id in an address makes a new address of every page for every visit.
    const std::string filed = WithoutSessionId(link);
    const std::string seen(AfterSchemeMark(filed));
    if (list < 0 || state.PagesSeen.Contains(seen)) return;
    if (!state.focus->Admit(list, filed, context, depth)) return;
    state.PagesSeen.Insert(seen);
    state.ExpandLinks(list).Append({filed, depth});
    return;
  }
  if (!state.PagesSeen.Insert(after_scheme)) return;
  if (channel == 0) {
    const int list = ChannelOfDigit(list_digit);
    if (list < 0) return;
    state.ExpandLinks(list).Append({link, 1});
  } else {
    state.ExpandLinks(channel).Append({link, page_depth + 1});
  }
}

}  // namespace

int64_t SaveInterval(int save) {
  switch (save) {
    case 0:
      return 30;
    case 1:
      return 50;
    default:
      return 100;
  }
}

std::string ScanStartText(int channel) {
  if (channel == 0) return "Parsing data ...";
  return "Parsing Channel " + std::string(kChannels[channel].number) + " data ...";
}

std::string ScanEndText(int channel) {
  if (channel == 0) return "Completed analysis ...";
  return "Completed Channel " + std::string(kChannels[channel].number) + " analysis ...";
}

ScanOptions ScanOptionsFor(const PageRequest& page, const PageState& state,
                           const ScanSettings& settings) {
  ScanOptions options;
  options.rules = settings.web->scan;
  options.filters.remove = settings.RemoveFilter == 1;
  options.filters.extract = settings.ExtractFilter == 1;
  options.links = page.channel == 0 || page.depth < WalkedDepth(state);
  options.link_context = state.focus != nullptr;
  return options;
}

bool MergeFindings(PageFindings found, const PageRequest& page, PageState& state,
                   const AddressFilter& filter, const ScanSettings& settings, AnalysisSink& sink) {
  ++state.ScanCount;
  sink.SetPanel(3, "Scan " + std::to_string(state.ScanCount));
  if (found.met_invalid_word) sink.SetPanel(1, filter.InvalidWordsMessage());
  const int64_t addresses_before = state.AddressCount;
  if (const size_t merged = AddressesMerged(found, state, settings); merged > 0) {
    sink.PageAddresses(page.url, found.title, found.addresses, merged);
  }
  for (const FoundAddress& address : found.addresses) {
    if (!AddAddress(address, page.url, found.title, state, settings, sink)) break;
  }
  if (state.focus != nullptr) {
    state.focus->PageRead(page, found, state.AddressCount - addresses_before);
  }
  if (page.channel != 0 && page.depth >= WalkedDepth(state)) return true;

  sink.SetPanel(1, ScanStartText(page.channel));
  // A stop, from this page or before it, ends the walk at its first tag: nothing is filed.
  if (state.StopExtract && found.has_tags) return false;
  if (settings.web->files_links_in_one_form) {
    // The page's own root in the same form as its links' (a typed address may be written in
    // capitals or without a scheme).
    std::string page_root = SiteKeyOf(page.url);
    if (const std::optional<WebAddress> address = PageAddressOf(page.url)) {
      state.PagesSeen.Insert(address->WithoutScheme());
      page_root = "http://" + address->host;
    }
    const bool with_context = found.link_contexts.size() == found.links.size();
    for (size_t i = 0; i < found.links.size(); ++i) {
      FileTodayLink(state, settings, page.channel, found.links[i], page_root, page.list_digit,
                    page.depth, with_context ? &found.link_contexts[i] : nullptr);
    }
    sink.SetPanel(1, ScanEndText(page.channel));
    if (found.invalid_word_applies) sink.SetPanel(1, filter.InvalidWordsMessage());
    return true;
  }
  const PageAddress from(page.url);
  for (std::string& link : found.links) {
    FileLink(state, settings, page.channel, std::move(link), from, page.list_digit, page.depth);
  }
  sink.SetPanel(1, ScanEndText(page.channel));
  // Left standing after the page, so the user can read why a filter word has no effect.
  if (found.invalid_word_applies) sink.SetPanel(1, filter.InvalidWordsMessage());
  return true;
}

bool ReadPage(std::string_view html, const PageRequest& request, PageState& state,
              const AddressFilter& filter, const ScanSettings& settings, AnalysisSink& sink,
              std::string_view final_url, std::string_view content_type) {
  if (request.kind != PageKind::kSitePage) return false;
  PageRequest page = request;
  if (settings.web->reads_at_final_address && !final_url.empty() && final_url != page.url) {
    // The address asked for is read too, so a link back to it is not filed again.
    if (const std::string asked = PageSeenKey(page.url); !asked.empty()) {
      state.PagesSeen.Insert(asked);
    }
    if (state.focus != nullptr) state.focus->Redirected(page.url, std::string(final_url));
    page.url = std::string(final_url);
  }
  try {
    ScanOptions options = ScanOptionsFor(page, state, settings);
    options.content_type = std::string(content_type);
    PageFindings found = ScanPage(html, page.url, options, filter);
    return MergeFindings(std::move(found), page, state, filter, settings, sink);
  } catch (const std::exception&) {
    // What was merged before the failure stays; the page just ends here.
    return false;
  }
}

void FileLink(PageState& state, const ScanSettings& settings, int channel, std::string link,
              const std::string& page_url, char list_digit, int64_t page_depth) {
  FileLink(state, settings, channel, std::move(link), PageAddress(page_url), list_digit,
           page_depth);
}

void FileLink(PageState& state, const ScanSettings& settings, int channel, std::string link,
              const PageAddress& page, char list_digit, int64_t page_depth) {
  // A "#" target has become page path + "/#..." and is dropped here with any other fragment.
  if (link.find("/#") != std::string::npos) return;
  if (channel != 0 && !link.empty() && link.back() == '/') link.pop_back();
  if (ContainsInLowered(link, "microsoft")) return;
  if (channel == 0 && ContainsInLowered(link, EncyclopediaDomain)) return;
  if (ContainsInLowered(link, "https://")) return;
  if (channel == 0 && !link.empty() && link.back() == '/') link.pop_back();

  std::string made_root;
  // Gives `link` its "http://" if it lacked it.
  const std::string_view link_root = SiteRootIn(link, made_root);
  if (link_root != page.root) {
    FileOtherSite(state, settings, link, link_root);
    return;
  }
  if (channel == 0) {
    if (link == page.with_scheme) return;
    const int list = ChannelOfDigit(list_digit);
    if (list < 0) return;
    LinkList& same_site = state.ExpandLinks(list);
    if (same_site.ContainsLink(link)) return;
    same_site.Append({link, 1});
  } else {
    LinkList& same_site = state.ExpandLinks(channel);
    if (same_site.ContainsLink(link)) return;
    same_site.Append({link, page_depth + 1});
  }
}

bool ReadResultPage(std::string_view html, const SearchProfile& profile, LinkList& main_links,
                    const WebRules& web) {
  try {
    for (std::string& link : profile.ResultLinks(html)) {
      if (profile.IsEngineLink(link)) continue;
      if (web.files_links_in_one_form) {
        // Results that are no web page (mail, scripts, relative junk) are no site to visit.
        const std::optional<WebAddress> address = ParseWebAddress(link);
        if (!address || IsFileAddress(*address)) continue;
        std::string text = address->Text();
        const std::string root = SiteKeyOf(text);
        if (main_links.ContainsRoot(root)) continue;
        main_links.Append({std::move(text), 1});
        continue;
      }
      const std::string root = GetSiteRoot(link);
      if (main_links.ContainsRoot(root)) continue;
      if (!link.empty() && link.back() == '/') link.pop_back();
      main_links.Append({std::move(link), 1});
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace tolvane
