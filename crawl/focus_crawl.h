// Today's crawl of a site goes to its contact pages first. Each expansion channel reads one
// site at a time; for that site this keeps a frontier ordered by promise (LinkScorer: the
// words of a link and where it stands) rather than by arrival, reads the site's maps, keeps
// listings, calendars and other traps to a few requests, and ends the site once its
// promising pages are read and it has given what it will give, or its budget is spent.
//
// The engine creates one per crawl on a web whose rules ask for it and hands it into the crawl
// state (PageState::focus); the page merge tells it every page read and asks it before it
// files a link; the scheduler asks it which page each channel reads next.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/page_scan.h"
#include "crawl/fetcher.h"
#include "crawl/link_score.h"
#include "crawl/page_state.h"

namespace tolvane {

struct FocusOptions {
  int64_t max_link_depth = 2;
  // Requests one site may cost (its first page and site maps included); 0: no limit.
  int64_t max_pages_per_site = 60;
  // A site whose promising pages found nothing ends once this many pages in a row added no
  // address; 0: only the budget ends it.
  int64_t pages_without_finds = 20;
};

// The address without the session ids it carries (a query item such as sid=, PHPSESSID= or
// a ";jsessionid=" path parameter): each visit would make the same page a new address.
std::string WithoutSessionId(const std::string& link);

// The options of the settings, for a crawl that follows max_link_depth clicks.
FocusOptions FocusOptionsOf(const Settings& settings, int64_t max_link_depth);

// Clicks past the depth limit a promising link may still be followed.
inline constexpr int64_t kFocusExtraDepth = 2;

class FocusCrawl {
 public:
  FocusCrawl(PageState& state, FocusOptions options,
             const LinkScorer& scorer = LinkScorer::Default());

  // Each fetch the crawl chooses for a site, with its score and why, as it is asked for.
  std::function<void(const PageRequest& request, const LinkScore& score)> Fetching;
  // A site's end, in words ("budget of 60 requests spent").
  std::function<void(const std::string& host, const std::string& why)> SiteEnded;
  // Something the user should hear of: a site map skipped, and why.
  std::function<void(const std::string& text)> Note;
  // The site maps robots.txt names for an address's origin (the read service knows them once
  // it has read robots.txt).
  std::function<std::vector<std::string>(const std::string& url)> SitemapsOf;

  // Pages whose links are walked: promising links may lead past the depth limit.
  int64_t WalkDepth() const { return options_.max_link_depth + kFocusExtraDepth; }

  // The channel asks for its next site's first page.
  void NewSite(int channel, const PageRequest& first_page);
  // A page asked for at `asked` was read at `final_url`, where it redirected.
  void Redirected(const std::string& asked, const std::string& final_url);
  // A site page has been read and merged; `added` is how many new addresses it gave.
  void PageRead(const PageRequest& page, const PageFindings& found, int64_t added);
  // Whether a same-site link found on a page is filed into list `list` at `depth` (the list's
  // next index); a link refused here is not filed.
  bool Admit(int list, const std::string& link, const LinkContext* context, int64_t depth);

  // The next page channel `channel` reads from its list, or nothing for now (the site waits
  // for pages in flight, or has ended: then its list is used up). `busy`: its reads in flight.
  std::optional<PageRequest> Next(int channel, LinkList& list, int64_t busy);
  // The channel's site is over: nothing left to hand out and nothing in flight.
  bool SiteDone(int channel, const LinkList& list, int64_t busy);

  // A delivered page the crawl asked for as a site map: read here. False for any other page.
  bool ReadIfSitemap(const PageRequest& request, const std::string& body);

  int64_t SitesEndedByBudget() const { return ended_by_budget_; }

 private:
  struct Candidate {
    std::string url;
    int64_t list_index = -1;  // -1: a site map, not in the list
    int64_t depth = 1;
    int score = 0;
    std::string reason;
    std::string folder;  // its path's folder, for raising siblings
    bool sitemap = false;
    bool taken = false;
    bool raised = false;
  };
  struct Queued {
    int score;
    int64_t order;
    size_t candidate;
    bool operator<(const Queued& other) const {
      return score != other.score ? score < other.score : order > other.order;
    }
  };
  struct Site {
    bool active = false;
    bool ended = false;
    bool first_page_pending = false;  // its links are still to come
    bool low_phase = false;           // the promising pages are read and found nothing
    bool promising_found = false;
    std::string host;
    std::string first_url;
    int64_t requests = 0;
    int64_t pages_since_find = 0;
    int64_t known_list_count = 0;
    std::vector<Candidate> candidates;
    std::priority_queue<Queued> queue;
    int64_t order = 0;
    std::vector<char> taken;  // per list index
    std::set<std::string> sitemaps_asked;
    int sitemap_files = 0;
    std::set<std::string> raised_folders;
    std::unordered_map<std::string, std::vector<size_t>> by_folder;
    std::unordered_map<std::string, int> query_variants;  // path -> variants filed
    std::unordered_map<std::string, int> shapes;          // digit-masked path -> pages filed
    std::map<std::string, std::vector<std::vector<uint64_t>>> prints;  // shape -> link sets
    bool filing_from_repeat = false;
    std::map<std::string, int> scores;  // url -> score when handed out, for PageRead
  };

  Site& SiteOf(int channel);
  void Push(Site& site, Candidate candidate);
  void EndSite(Site& site, LinkList& list, const std::string& why, bool by_budget);
  void AddSitemaps(Site& site, const PageRequest& first_page, const std::string& final_url);
  // Whether a page repeats one read before in all but numbers (a calendar's next month).
  bool Repeats(Site& site, const std::string& url, const PageFindings& found);
  int Effective(const Candidate& candidate) const;

  PageState& state_;
  FocusOptions options_;
  const LinkScorer& scorer_;
  std::vector<Site> sites_;  // per expansion channel, 1 .. 10
  int64_t ended_by_budget_ = 0;
};

}  // namespace tolvane
