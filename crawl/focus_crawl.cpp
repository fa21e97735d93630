/*
 * Ranks one site's pages per expansion channel and decides which is read next and when the site is
 * over. NewSite resets the channel's slot, PageRead takes in what each read page gave, and Admit
 * and ReadIfSitemap turn links and site map entries into candidates that Next hands out by score.
 * A candidate for a listed page holds its index in the channel's LinkList, so a link Admit accepts
 * must be appended to that list before anything else is. The flag PageRead sets for a repeated
 * page governs the Admit calls that follow it, until the next PageRead.
 */
#include "crawl/focus_crawl.h"

#include <algorithm>
#include <array>

#include "base/text_util.h"
#include "base/web_address.h"
#include "crawl/channels.h"
#include "crawl/sitemap.h"

namespace tolvane {

namespace {

// A site map is read as soon as the first page is: it names the pages a site links from
// nowhere, and one request tells where everything is.
constexpr int kSitemapScore = 85;
constexpr int kChildSitemapScore = 70;
constexpr int kPageSitemapScore = 80;  // a sitemap of a site's pages rather than its articles
constexpr int kArticleSitemapScore = 35;
// Site map files read per site, index files included.
constexpr int kMaxSitemapFiles = 6;
// Addresses of a site map that look like nothing in particular, kept per site when the site
// has no budget; with one, as many as the budget could read.
constexpr int64_t kListedWithoutBudget = 2000;
constexpr int kSiblingRaise = 30;
constexpr int kDepthCost = 3;
// The same path with only its query changing: so many variants, then no more.
constexpr int kQueryVariants = 3;
// Pages of one shape (their path with the numbers taken out): a dated archive, a calendar, a
// numbered series.
constexpr int kShapePages = 10;
// Promising and plain links of one shape share a single count, so once 10 are counted a plain link
// is refused while a promising one still gets in up to 50.
constexpr int kPromisingShapePages = 50;
// Two pages whose links, numbers aside, are this alike are one page twice.
constexpr double kRepeatLikeness = 0.9;
// The first eight pages of a shape leave a print; later ones are compared with those but not kept,
// which bounds both memory and comparing.
constexpr size_t kPrintsPerShape = 8;

// Each run of digits becomes a single 0, whatever its length: "/2024/07/item12" gives
// "/0/0/item0".
std::string MaskDigits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_digits = false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (digit && in_digits) continue;
    out += digit ? '0' : c;
    in_digits = digit;
  }
  return out;
}

bool HasDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The folder a page stands in ("/team/" for "/team/alice"); empty for the site's top level,
// whose pages have nothing in common but the site.
std::string FolderOf(const WebAddress& address) {
  // Trailing slashes go first, so "/team/alice/" also gives "/team/", while "/team/" itself is a
  // top-level page and gives an empty folder.
  std::string_view path = address.path;
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return std::string(path.substr(0, slash + 1));
}

// The path and the names of its query's keys: the pages a listing's sort orders, a calendar's
// months or a session id make of one page share it.
std::string ShapeOf(const WebAddress& address) {
  std::string shape = MaskDigits(address.path);
  std::string_view query = address.query;
  std::vector<std::string_view> keys;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    keys.push_back(item.substr(0, item.find('=')));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // Sorting makes the order of the query items irrelevant, and their values are already dropped:
  // "/list/12" with "sort=a&page=3" has the shape "/list/0?page?sort".
  std::sort(keys.begin(), keys.end());
  for (std::string_view key : keys) shape.append("?").append(key);
  return shape;
}

// Mixes in one byte at a time, with the multiplication wrapping at 64 bits. The unsigned char
// keeps bytes above 127 from being sign-extended into the high bits.
uint64_t Hash(std::string_view text) {
  uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Shared hashes divided by distinct hashes in either set. Both vectors must be sorted and free of
// duplicates, or the walk miscounts. Two sets of 20 sharing 19 give 19/21, about 0.905, and pass
// kRepeatLikeness; two of 10 sharing 9 give 9/11, about 0.82, and do not.
double Likeness(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
  // Two pages without links count as alike; this also avoids dividing zero by zero.
  if (a.empty() && b.empty()) return 1;
  size_t both = 0;
  auto i = a.begin();
  auto j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i == *j) {
      ++both;
      ++i;
      ++j;
    } else if (*i < *j) {
      ++i;
    } else {
      ++j;
    }
  }
  const size_t either = a.size() + b.size() - both;
  return static_cast<double>(both) / static_cast<double>(either);
}

std::string HostOfUrl(std::string_view url) {
  const std::optional<WebAddress> address = ParseWebAddress(url);
  return address ? address->host : std::string();
}

// The article words are tried before "page", so an address with both gets 35. "page-sitemap.xml"
// gets 80 and "sitemap1.xml" gets 70. The whole address is searched, host included.
int SitemapFileScore(std::string_view url) {
  const std::string lowered = ToLower(url);
  for (std::string_view word : {"post", "product", "categor", "tag", "news", "blog", "event",
                                "article", "image", "video", "author"}) {
    if (lowered.find(word) != std::string::npos) return kArticleSitemapScore;
  }
  return lowered.find("page") != std::string::npos ? kPageSitemapScore : kChildSitemapScore;
}

}  // namespace

std::string WithoutSessionId(const std::string& link) {
  static constexpr std::array<std::string_view, 9> kSessionKeys = {
      "sid",        "sessionid", "phpsessid", "jsessionid", "sessid",
      "session_id", "zenid",     "oscsid",    "cfid"};
  std::string out = link;
  if (const size_t at = FindInLowered(out, ";jsessionid="); at != std::string::npos) {
    // The path parameter ends where the query or fragment begins, so "/a;jsessionid=9?x=1" becomes
    // "/a?x=1".
    const size_t end = out.find_first_of("?#", at);
    out.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  const size_t mark = out.find('?');
  if (mark == std::string::npos) return out;
  std::string kept;
  std::string_view query = std::string_view(out).substr(mark + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const std::string key = ToLower(item.substr(0, item.find('=')));
    // Key names are compared whole and in lower case: "PHPSESSID" is dropped, "mysid" stays.
    if (std::find(kSessionKeys.begin(), kSessionKeys.end(), key) == kSessionKeys.end()) {
      if (!kept.empty()) kept += '&';
      kept.append(item);
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  out.resize(mark);
  // The question mark returns only if an item is left, so "/p?sid=9" and "/p" become the same
  // address.
  if (!kept.empty()) out += "?" + kept;
  return out;
}

// Negative settings become 0, which for both limits means that the limit is off.
FocusOptions FocusOptionsOf(const Settings& settings, int64_t max_link_depth) {
  FocusOptions options;
  options.max_link_depth = max_link_depth;
  options.max_pages_per_site = std::max<int64_t>(0, settings.MaxPagesPerSite);
  options.pages_without_finds = std::max<int64_t>(0, settings.PagesWithoutFinds);
  return options;
}

// The state and the scorer are held by reference and must outlive this object.
FocusCrawl::FocusCrawl(PageState& state, FocusOptions options, const LinkScorer& scorer)
    : state_(state), options_(options), scorer_(scorer), sites_(kChannelCount) {}

FocusCrawl::Site& FocusCrawl::SiteOf(int channel) {
  // The clamp keeps the index inside sites_; a channel out of range lands on the first or last
  // slot.
  return sites_[static_cast<size_t>(std::clamp(channel, 0, kChannelCount - 1))];
}

// Depths 0 and 1 cost nothing. A page scored 40 at depth 3 ranks 40 - 3 * 2 = 34, and 64 once it
// is raised. Next compares queued scores with this value, so whatever changes it must also queue
// the candidate again.
int FocusCrawl::Effective(const Candidate& candidate) const {
  return candidate.score + (candidate.raised ? kSiblingRaise : 0) -
         kDepthCost * static_cast<int>(std::max<int64_t>(0, candidate.depth - 1));
}

void FocusCrawl::Push(Site& site, Candidate candidate) {
  // Candidates are never removed while the site lasts, so the queue and by_folder can refer to
  // them by index. A reference to one does not survive the push_back below.
  const size_t index = site.candidates.size();
  if (!candidate.folder.empty()) site.by_folder[candidate.folder].push_back(index);
  if (candidate.list_index >= 0) {
    if (site.taken.size() <= static_cast<size_t>(candidate.list_index)) {
      site.taken.resize(static_cast<size_t>(candidate.list_index) + 1, 0);
    }
    // Counts the entry as already in the list; Next takes a shorter list to mean that it was
    // emptied.
    site.known_list_count = std::max(site.known_list_count, candidate.list_index + 1);
  }
  // The score has to be computed here, before the candidate is moved away.
  site.queue.push({Effective(candidate), site.order++, index});
  site.candidates.push_back(std::move(candidate));
}

void FocusCrawl::NewSite(int channel, const PageRequest& first_page) {
  Site& site = SiteOf(channel);
  site = Site();
  site.active = true;
  site.first_page_pending = true;
  // The first page counts against the budget although it never passes through the queue.
  site.requests = 1;
  site.first_url = first_page.url;
  site.host = HostOfUrl(first_page.url);
  if (Fetching) Fetching(first_page, {kHighScore * 2, "the site's first page"});
}

void FocusCrawl::Redirected(const std::string& asked, const std::string& final_url) {
  for (Site& site : sites_) {
    const auto found = site.scores.find(asked);
    if (found == site.scores.end()) continue;
    // The score is copied out first because erase invalidates the iterator. Moving it to the final
    // address lets PageRead, which looks pages up by their own address, still find it.
    const int score = found->second;
    site.scores.erase(found);
    site.scores[final_url] = score;
  }
}

void FocusCrawl::PageRead(const PageRequest& page, const PageFindings& found, int64_t added) {
  const int list = page.channel == 0 ? ChannelOfDigit(page.list_digit) : page.channel;
  if (list < 1) return;
  Site& site = SiteOf(list);
  if (!site.active) return;
  // Cleared before the early returns below, so that a repeat found earlier does not hold back the
  // links of this page.
  site.filing_from_repeat = false;
  site.pages_since_find = added > 0 ? 0 : site.pages_since_find + 1;
  if (page.channel == 0) {
    site.first_page_pending = false;
    // The site is where its first page led.
    site.host = HostOfUrl(page.url);
    site.promising_found = site.promising_found || added > 0;
    AddSitemaps(site, page, page.url);
    return;
  }
  const std::optional<WebAddress> address = ParseWebAddress(page.url);
  // A page that ended up on another host still counted in pages_since_find above, but raises no
  // folder and leaves no print.
  if (!address || address->host != site.host) return;
  const auto score = site.scores.find(page.url);
  // The score is the one the page was handed out with, depth cost and raise included, so a plain
  // page raised by 30 can count as promising here.
  const bool promising = score != site.scores.end() && score->second >= kHighScore;
  if (added > 0) {
    if (promising) site.promising_found = true;
    // Pages beside one that gave addresses are likely to give more (a team's people).
    const std::string folder = FolderOf(*address);
    // Each folder is raised once per site; candidates that join it later are raised as they are
    // created.
    if (!folder.empty() && site.raised_folders.insert(folder).second) {
      for (size_t index : site.by_folder[folder]) {
        Candidate& sibling = site.candidates[index];
        if (sibling.taken || sibling.raised) continue;
        sibling.raised = true;
        // A priority_queue cannot change an entry's score, so the candidate is queued a second
        // time and Next discards the outdated entry.
        site.queue.push({Effective(sibling), site.order++, index});
      }
    }
  }
  site.filing_from_repeat = Repeats(site, page.url, found);
}

bool FocusCrawl::Repeats(Site& site, const std::string& url, const PageFindings& found) {
  const std::optional<WebAddress> address = ParseWebAddress(url);
  if (!address) return false;
  std::vector<uint64_t> print;
  print.reserve(found.links.size());
  // Masking the numbers makes the links of a calendar's March and April hash alike.
  for (const std::string& link : found.links) print.push_back(Hash(MaskDigits(link)));
  std::sort(print.begin(), print.end());
  // Sorted and without duplicates, as Likeness needs.
  print.erase(std::unique(print.begin(), print.end()), print.end());
  // Only pages of the same shape are compared: "/cal?month=3" and "/cal?month=4" meet under
  // "/cal?month".
  std::vector<std::vector<uint64_t>>& prints = site.prints[ShapeOf(*address)];
  const bool repeats = std::any_of(prints.begin(), prints.end(), [&](const auto& earlier) {
    return Likeness(earlier, print) >= kRepeatLikeness;
  });
  if (prints.size() < kPrintsPerShape) prints.push_back(std::move(print));
  return repeats;
}

bool FocusCrawl::Admit(int list, const std::string& link, const LinkContext* context,
                       int64_t depth) {
  Site& site = SiteOf(list);
  if (!site.active) return true;  // a list this crawl did not start (one read back from a file)
  if (site.ended) return false;
  const std::optional<WebAddress> address = ParseWebAddress(link);
  if (!address || address->host != site.host) return false;
  // With a max_link_depth of 2, promising links are followed to depth 4 and others, by the check
  // below, to depth 2.
  if (depth > WalkDepth()) return false;
  const LinkScore score = scorer_.Score(link, context);
  const bool promising = score.score >= kHighScore;
  if (!promising) {
    if (depth > options_.max_link_depth) return false;
    // A page that repeats an earlier one leads on to the next repeat: its way out is enough.
    if (site.filing_from_repeat) return false;
  }
  // The count goes up only for links that passed the checks above; the fourth address with a query
  // on the same path is refused.
  if (address->has_query && ++site.query_variants[address->path] > kQueryVariants) return false;
  if (HasDigit(address->path) &&
      ++site.shapes[MaskDigits(address->path)] > (promising ? kPromisingShapePages : kShapePages)) {
    return false;
  }
  Candidate candidate;
  candidate.url = link;
  // The index the link will get once the caller appends it, which is why true obliges the caller
  // to file it.
  candidate.list_index = state_.ExpandLinks(list).Count();
  candidate.depth = depth;
  candidate.score = score.score;
  candidate.reason = score.reason;
  candidate.folder = FolderOf(*address);
  candidate.raised = !candidate.folder.empty() && site.raised_folders.count(candidate.folder) != 0;
  Push(site, std::move(candidate));
  return true;
}

void FocusCrawl::AddSitemaps(Site& site, const PageRequest& first_page,
                             const std::string& final_url) {
  const std::optional<WebAddress> page = ParseWebAddress(final_url);
  if (!page) return;
  std::vector<std::string> named;
  if (SitemapsOf) {
    for (const std::string& url : SitemapsOf(final_url)) {
      const std::optional<WebAddress> address = ParseWebAddress(url);
      // Another host's map speaks for another site.
      if (address && address->host == site.host) named.push_back(address->Text());
    }
  }
  const bool from_robots = !named.empty();
  // Without a usable map from robots.txt, the customary place on the same host is tried.
  if (!from_robots) named.push_back(page->scheme + "://" + page->host + "/sitemap.xml");
  for (const std::string& url : named) {
    if (site.sitemap_files + static_cast<int>(site.sitemaps_asked.size()) >= kMaxSitemapFiles) {
      break;
    }
    Candidate candidate;
    candidate.url = url;
    // A first page at depth 0 puts its maps at depth 1, where they pay no depth cost and keep
    // their full 85.
    candidate.depth = first_page.depth + 1;
    candidate.score = kSitemapScore;
    candidate.reason = from_robots ? "site map named in robots.txt" : "the site's site map";
    candidate.sitemap = true;
    // ReadIfSitemap recognises the delivered file by this exact text.
    site.sitemaps_asked.insert(url);
    Push(site, std::move(candidate));
  }
}

bool FocusCrawl::ReadIfSitemap(const PageRequest& request, const std::string& body) {
  if (request.kind != PageKind::kSitePage || request.channel < 1) return false;
  Site& site = SiteOf(request.channel);
  if (!site.active || site.sitemaps_asked.count(request.url) == 0) return false;
  const Sitemap map = ReadSitemap(body, site.host);
  if (!map.problem.empty()) {
    if (Note) Note(site.host + ": the site map " + request.url + " is skipped: " + map.problem);
    // Still true: the page was asked for as a site map, even though nothing could be taken from
    // it.
    return true;
  }
  if (map.cut && Note) {
    Note(site.host + ": the site map " + request.url +
         " is read as far as 50,000 addresses or 50 MB");
  }
  if (map.index) {
    for (const std::string& url : map.addresses) {
      if (static_cast<int>(site.sitemaps_asked.size()) >= kMaxSitemapFiles) break;
      // An index that names itself or a file already asked for adds nothing, so indexes cannot
      // send the crawl in circles.
      if (!site.sitemaps_asked.insert(url).second) continue;
      Candidate candidate;
      candidate.url = url;
      // Files named in an index stay at its depth, so nesting costs them no rank.
      candidate.depth = request.depth;
      candidate.score = SitemapFileScore(url);
      candidate.reason = "site map named in a site map index";
      candidate.sitemap = true;
      Push(site, std::move(candidate));
    }
    return true;
  }
  LinkList& list = state_.ExpandLinks(request.channel);
  const int64_t plain_cap =
      options_.max_pages_per_site > 0 ? options_.max_pages_per_site : kListedWithoutBudget;
  int64_t plain = 0;
  for (const std::string& url : map.addresses) {
    const std::optional<WebAddress> address = ParseWebAddress(url);
    if (!address) continue;
    // Without the scheme, the http and https forms of a page count as one.
    const std::string seen = address->WithoutScheme();
    if (state_.PagesSeen.Contains(seen)) continue;
    LinkScore score = scorer_.ScoreListed(url);
    // Only plain addresses advance the counter. One past the cap is skipped before it is marked as
    // seen, so this map does not stop it from being filed when a page links to it.
    if (score.score < kHighScore && plain++ >= plain_cap) continue;
    state_.PagesSeen.Insert(seen);
    Candidate candidate;
    candidate.url = url;
    // Read before the Append below, which puts the address at exactly this index.
    candidate.list_index = list.Count();
    candidate.depth = request.depth;
    candidate.score = score.score;
    candidate.reason = std::move(score.reason);
    candidate.folder = FolderOf(*address);
    candidate.raised =
        !candidate.folder.empty() && site.raised_folders.count(candidate.folder) != 0;
    list.Append({url, request.depth});
    Push(site, std::move(candidate));
  }
  return true;
}

void FocusCrawl::EndSite(Site& site, LinkList& list, const std::string& why, bool by_budget) {
  site.ended = true;
  // Marks the rest of the list as used up, so the links left unread are not handed out.
  list.Next = list.Count();
  if (by_budget) ++ended_by_budget_;
  if (SiteEnded) SiteEnded(site.host, why);
}

std::optional<PageRequest> FocusCrawl::Next(int channel, LinkList& list, int64_t busy) {
  Site& site = SiteOf(channel);
  if (site.active && list.Count() < site.known_list_count) {
    // The list was emptied under the site (a cancel of everything): nothing of it is left.
    site.active = false;
  }
  if (!site.active) {
    // Without an active site the list is read plainly, in the order it was filed.
    if (list.Next >= list.Count()) return std::nullopt;
    const LinkItem& item = list[list.Next];
    ++list.Next;
    return PageRequest::ExpandPage(channel, item.LinkDepth, item.Link);
  }
  if (site.ended) {
    list.Next = list.Count();
    return std::nullopt;
  }
  // Drops outdated entries. A page queued at 40 and raised to 70 has two: the 70 comes up first
  // and is handed out, then the 40 is discarded because its candidate is taken.
  while (!site.queue.empty()) {
    const Queued& top = site.queue.top();
    const Candidate& candidate = site.candidates[top.candidate];
    if (!candidate.taken && top.score == Effective(candidate)) break;
    site.queue.pop();
  }
  if (site.queue.empty()) {
    // An empty queue ends the site only when nothing in flight, nor the first page, can still
    // bring links.
    if (busy == 0 && !site.first_page_pending) {
      EndSite(site, list, "every page it leads to is read", false);
    }
    return std::nullopt;
  }
  // A copy, because the pop below would leave a reference dangling.
  const Queued best = site.queue.top();
  const int64_t budget = options_.max_pages_per_site;
  // Checked before a page is taken: with a budget of 60 and the first page counted, 59 candidates
  // can be handed out.
  if (budget > 0 && site.requests >= budget) {
    EndSite(site, list, "its budget of " + std::to_string(budget) + " requests is spent", true);
    return std::nullopt;
  }
  const int64_t barren = options_.pages_without_finds;
  if (best.score < kHighScore) {
    if (!site.low_phase) {
      // Pages in flight may still lead somewhere promising.
      if (busy > 0) return std::nullopt;
      if (site.promising_found) {
        EndSite(site, list, "its promising pages are read and gave addresses", false);
        return std::nullopt;
      }
      // Stays set for the rest of the site. If a plain page then leads to promising ones, they are
      // read first, and from there on the run of pages without finds or the budget decides the
      // end.
      site.low_phase = true;
    }
    // The run includes the promising pages, so twenty of them without a find can end the site
    // before any plain page is read.
    if (barren > 0 && site.pages_since_find >= barren) {
      EndSite(site, list,
              "its promising pages are read and the last " + std::to_string(barren) +
                  " pages added nothing",
              false);
      return std::nullopt;
    }
  }
  site.queue.pop();
  Candidate& chosen = site.candidates[best.candidate];
  chosen.taken = true;
  if (chosen.list_index >= 0) {
    site.taken[static_cast<size_t>(chosen.list_index)] = 1;
    // Pages are taken out of list order, so Next stops at the first one still unread. With 0 and 2
    // taken it stands at 1; taking 1 moves it to 3.
    while (list.Next < list.Count() && static_cast<size_t>(list.Next) < site.taken.size() &&
           site.taken[static_cast<size_t>(list.Next)] != 0) {
      ++list.Next;
    }
  }
  ++site.requests;
  // Kept under the address for PageRead, which judges by it whether the page was promising.
  site.scores[chosen.url] = best.score;
  const PageRequest request = PageRequest::ExpandPage(channel, chosen.depth, chosen.url);
  if (Fetching) {
    std::string reason = chosen.reason;
    if (chosen.raised) reason += ", beside a page that gave addresses";
    Fetching(request, {best.score, reason});
  }
  return request;
}

bool FocusCrawl::SiteDone(int channel, const LinkList& list, int64_t busy) {
  const Site& site = SiteOf(channel);
  if (!site.active) return list.Next >= list.Count();
  // A first page that never came (it failed, or was given up) leaves nothing to wait for; the
  // channel asks for no new site while it is still on its way.
  if (site.first_page_pending) return busy == 0 && site.queue.empty();
  // Only Next sets `ended`, through EndSite, so a site whose queue has run dry is not done until
  // Next has been asked once more.
  return busy == 0 && site.ended;
}

}  // namespace tolvane
