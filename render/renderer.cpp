#include "render/renderer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <set>

#include "base/web_address.h"
#include "crawl/web_rules.h"
#include "render/browser_process.h"
#include "render/devtools_pipe.h"
#include "render/render_decision.h"

namespace tolvane {

namespace {

// What a page may not load: nothing of it is read for an address, and each costs a read.
const std::set<QString> kBlockedTypes = {
    "Image", "Media",    "Font",           "Stylesheet",         "TextTrack", "Manifest",
    "Ping",  "Prefetch", "SignedExchange", "CSPViolationReport", "Other"};

// Run in every document before its own scripts: no popups, and no dialog that waits for a
// click nobody makes.
constexpr const char* kInitScript =
    "window.open = function () { return null; };"
    "window.alert = function () {};"
    "window.confirm = function () { return false; };"
    "window.prompt = function () { return null; };"
    "window.print = function () {};";

// A page asking for more than this many things is not waited on for the rest.
constexpr int kMaxReadsPerPage = 200;
// After a tab is told to close, the browser has this long to answer before it counts as hung.
constexpr int kCloseAnswerMs = 5000;
// A browser ending this often before rendering anything is not started again in this crawl.
constexpr int kMaxQuickFailures = 3;

// The browser's requests are site pages of no channel, filed nowhere: the list digit no list
// has keeps them apart from the crawl's own in every key.
PageRequest BrowserRequest(const std::string& url) {
  PageRequest request = PageRequest::MainPage('R', url);
  return request;
}

std::string SiteOf(const std::string& url) {
  if (const auto address = ParseWebAddress(url)) return address->host;
  return url;
}

}  // namespace

struct Renderer::Page {
  int64_t id = 0;
  PageRequest request;
  FetchResult page;
  std::function<void(RenderedPage)> done;
  QString target;
  QString session;
  bool loaded = false;
  bool document_served = false;
  bool capturing = false;
  bool finished = false;
  int reads = 0;
  std::set<QString> waiting;  // requests paused until our read answers
  std::unique_ptr<QTimer> deadline;
  std::unique_ptr<QTimer> settle;
};

struct Renderer::Read {
  PageRequest request;
  std::vector<std::pair<int64_t, QString>> waiters;  // page id, the browser's request id
};

Renderer::Renderer(const Settings& settings, Fetcher& reads) : settings_(settings), reads_(reads) {
  reads_.SetHandlers(Fetcher::Handlers{
      [](const PageRequest&, FetchStatus) {},
      [this](const PageRequest& request, FetchResult result) { OnRead(request, result); }});
  memory_timer_.setInterval(1000);
  QObject::connect(&memory_timer_, &QTimer::timeout, &context_, [this] { CheckMemory(); });
  idle_timer_.setSingleShot(true);
  QObject::connect(&idle_timer_, &QTimer::timeout, &context_, [this] {
    if (InProgress() != 0 || !browser_) return;
    Say("browser closed after " + std::to_string(options_.idle_ms / 1000) + " s without pages");
    memory_timer_.stop();
    pipe_.reset();
    browser_.reset();
  });
}

Renderer::~Renderer() {
  CancelAll();
  reads_.SetHandlers({});
  pipe_.reset();
  browser_.reset();
}

void Renderer::SetOptions(Options options) {
  options_ = std::move(options);
  own_options_ = true;
}

void Renderer::NewCrawl(const WebRules& web) {
  today_ = web.mode == WebMode::kToday;
  if (!own_options_) {
    options_.mode = settings_.Render;
    options_.browser = HeadlessBrowserPath();
    options_.deadline_ms = settings_.RenderDeadline * 1000;
    options_.memory_cap_bytes = settings_.RenderMemoryMiB * 1024 * 1024;
  }
  sites_.clear();
  disabled_.clear();
  quick_failures_ = 0;
}

RenderDecision Renderer::Decide(const PageRequest& request, const FetchResult& page) {
  if (!today_) return {false, "the classic web is read as it was"};
  if (options_.mode == RenderMode::kNever) return {false, "Render is never"};
  if (options_.browser.empty()) return {false, "no headless browser is installed"};
  if (!disabled_.empty()) return {false, disabled_};
  if (options_.mode == RenderMode::kAlways) return {true, "Render is always"};
  const auto site = sites_.find(SiteOf(page.final_url.empty() ? request.url : page.final_url));
  if (site != sites_.end() && site->second.tries >= options_.learning_tries &&
      site->second.added == 0) {
    return {false, "the site's last " + std::to_string(site->second.tries) +
                       " rendered pages added nothing"};
  }
  const StaticPageSigns signs = ReadStaticPageSigns(page.body);
  return {signs.needs_browser, signs.reason};
}

void Renderer::Learn(const std::string& url, int64_t added) {
  SiteRecord& site = sites_[SiteOf(url)];
  ++site.tries;
  site.added += added;
}

void Renderer::Render(const PageRequest& request, const FetchResult& page,
                      std::function<void(RenderedPage)> done) {
  auto entry = std::make_shared<Page>();
  entry->id = next_id_++;
  entry->request = request;
  entry->page = page;
  entry->done = std::move(done);
  queue_.push_back(entry);
  idle_timer_.stop();
  // Never from inside the call: the crawl's reader is still on the stack.
  QTimer::singleShot(0, &context_, [this] { Pump(); });
}

int Renderer::InProgress() const { return static_cast<int>(queue_.size() + active_.size()); }

pid_t Renderer::BrowserPid() const { return browser_ ? browser_->Pid() : -1; }

void Renderer::Pump() {
  while (!queue_.empty() && static_cast<int>(active_.size()) < options_.tabs) {
    if (!disabled_.empty() || !EnsureBrowser()) {
      const std::string why = disabled_.empty() ? "the browser cannot start" : disabled_;
      while (!queue_.empty()) {
        std::shared_ptr<Page> page = queue_.front();
        queue_.pop_front();
        active_[page->id] = page;
        Finish(*page, {false, {}, why});
      }
      return;
    }
    std::shared_ptr<Page> page = queue_.front();
    queue_.pop_front();
    active_[page->id] = page;
    Open(page);
  }
}

bool Renderer::EnsureBrowser() {
  if (browser_ && pipe_ && !pipe_->IsClosed()) return true;
  // Its end was seen but not yet handled: the pages it held end before a new one starts.
  if (browser_) BrowserLost("the browser ended unexpectedly");
  std::string error;
  browser_ = BrowserProcess::Start(options_.browser, {}, &error);
  if (!browser_) {
    disabled_ = error;
    Say("browser not started: " + error);
    return false;
  }
  ++starts_;
  rendered_in_browser_ = false;
  Say("browser started, pid " + std::to_string(browser_->Pid()));
  pipe_ = std::make_unique<DevToolsPipe>(browser_->ReadFd(), browser_->WriteFd());
  pipe_->Event = [this](const QString& method, const QJsonObject& params, const QString& session) {
    OnEvent(method, params, session);
  };
  pipe_->Closed = [this, browser = starts_] {
    // Told from inside the pipe's reading: the end is handled on the next turn, unless a
    // new browser has taken its place by then.
    QTimer::singleShot(0, &context_, [this, browser] {
      if (browser == starts_) BrowserLost("the browser ended unexpectedly");
    });
  };
  pipe_->Send("Browser.setDownloadBehavior", {{"behavior", "deny"}});
  pipe_->Send("Target.setDiscoverTargets", {{"discover", true}});
  memory_timer_.start();
  return true;
}

void Renderer::Open(const std::shared_ptr<Page>& shared) {
  Page& page = *shared;
  const int64_t id = page.id;
  page.deadline = std::make_unique<QTimer>();
  page.deadline->setSingleShot(true);
  QObject::connect(page.deadline.get(), &QTimer::timeout, &context_, [this, id] {
    if (const std::shared_ptr<Page> late = Find(id)) {
      Finish(*late,
             {false,
              {},
              "the page took longer than " + std::to_string(options_.deadline_ms / 1000) + " s"});
    }
  });
  page.deadline->start(static_cast<int>(options_.deadline_ms));
  page.settle = std::make_unique<QTimer>();
  page.settle->setSingleShot(true);
  QObject::connect(page.settle.get(), &QTimer::timeout, &context_, [this, id] {
    if (const std::shared_ptr<Page> ready = Find(id)) Settle(*ready);
  });

  pipe_->Send(
      "Target.createTarget", {{"url", "about:blank"}}, {},
      [this, id](const QJsonObject& result, const QString& error) {
        const std::shared_ptr<Page> page = Find(id);
        if (!page) {
          // The page ended while its tab was being opened: the tab goes too.
          const QString late = result.value("targetId").toString();
          if (!late.isEmpty() && pipe_) pipe_->Send("Target.closeTarget", {{"targetId", late}});
          return;
        }
        if (!error.isEmpty()) {
          Finish(*page, {false, {}, "the browser opened no tab: " + error.toStdString()});
          return;
        }
        page->target = result.value("targetId").toString();
        // The page's own time starts with its tab: a browser that had to start first (two
        // seconds cold, more on a busy machine) does not eat into it. Opening the tab had a
        // deadline of its own.
        page->deadline->start(static_cast<int>(options_.deadline_ms));
        pipe_->Send(
            "Target.attachToTarget", {{"targetId", page->target}, {"flatten", true}}, {},
            [this, id](const QJsonObject& attached, const QString& why) {
              const std::shared_ptr<Page> page = Find(id);
              if (!page) return;
              if (!why.isEmpty()) {
                Finish(*page, {false, {}, "the tab could not be used: " + why.toStdString()});
                return;
              }
              page->session = attached.value("sessionId").toString();
              const QString& s = page->session;
              // One session handles its commands in order: everything below is in
              // force before the page is asked for.
              pipe_->Send("Fetch.enable",
                          {{"patterns", QJsonArray{QJsonObject{{"urlPattern", "*"}}}}}, s);
              pipe_->Send("Page.enable", {}, s);
              pipe_->Send("Page.addScriptToEvaluateOnNewDocument", {{"source", kInitScript}}, s);
              const std::string& url =
                  page->page.final_url.empty() ? page->request.url : page->page.final_url;
              pipe_->Send(
                  "Page.navigate", {{"url", QString::fromStdString(url)}}, s,
                  [this, id](const QJsonObject& navigated, const QString& failed) {
                    const std::shared_ptr<Page> page = Find(id);
                    if (!page) return;
                    QString text = failed;
                    if (text.isEmpty()) text = navigated.value("errorText").toString();
                    if (!text.isEmpty()) {
                      Finish(*page, {false,
                                     {},
                                     "the browser could not open the page: " + text.toStdString()});
                    }
                  });
            });
      });
}

Renderer::Page* Renderer::PageOf(const QString& session) {
  if (session.isEmpty()) return nullptr;
  for (auto& [id, page] : active_) {
    if (page->session == session && !page->finished) return page.get();
  }
  return nullptr;
}

std::shared_ptr<Renderer::Page> Renderer::Find(int64_t id) {
  const auto found = active_.find(id);
  if (found == active_.end() || found->second->finished) return nullptr;
  return found->second;
}

void Renderer::OnEvent(const QString& method, const QJsonObject& params, const QString& session) {
  if (method == "Target.targetCreated") {
    // A tab a page opened (a popup that got past the script above): closed at once.
    const QJsonObject info = params.value("targetInfo").toObject();
    if (info.value("type").toString() == "page" && !info.value("openerId").toString().isEmpty()) {
      pipe_->Send("Target.closeTarget", {{"targetId", info.value("targetId").toString()}});
    }
    return;
  }
  Page* page = PageOf(session);
  if (method == "Fetch.requestPaused") {
    if (page == nullptr) {
      pipe_->Send("Fetch.failRequest",
                  {{"requestId", params.value("requestId")}, {"errorReason", "Aborted"}}, session);
      return;
    }
    OnRequestPaused(*page, params);
    return;
  }
  if (page == nullptr) return;
  // A page stopped loading without its load event (a navigation the browser gave up on
  // after its document came) is read as it stands; a page still running scripts answers
  // when it can, or meets its deadline.
  const bool stopped = method == "Page.frameStoppedLoading" && page->document_served &&
                       params.value("frameId").toString() == page->target;
  if (method == "Page.loadEventFired" || stopped) {
    page->loaded = true;
    page->settle->start(options_.settle_ms);
  } else if (method == "Page.javascriptDialogOpening") {
    pipe_->Send("Page.handleJavaScriptDialog", {{"accept", false}}, session);
  }
}

void Renderer::OnRequestPaused(Page& page, const QJsonObject& params) {
  const QString request_id = params.value("requestId").toString();
  const QJsonObject request = params.value("request").toObject();
  const QString type = params.value("resourceType").toString();
  const std::string url = request.value("url").toString().toStdString();
  auto refuse = [&](const char* reason) {
    pipe_->Send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", reason}},
                page.session);
  };
  const bool web = url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
  if (kBlockedTypes.count(type) != 0 || !web || request.value("method").toString() != "GET") {
    refuse("BlockedByClient");
    return;
  }
  page.settle->start(options_.settle_ms);
  if (type == "Document" && params.value("frameId").toString() == page.target) {
    if (page.document_served) {
      // The page leaving itself (a download, a redirect by script) would take its content
      // with it; "No Content" keeps the page where it is, without an error page.
      pipe_->Send("Fetch.fulfillRequest",
                  {{"requestId", request_id}, {"responseCode", 204}, {"body", ""}}, page.session);
      return;
    }
    // The crawl has read the page already: the browser gets the same bytes.
    page.document_served = true;
    QJsonArray headers;
    headers.append(QJsonObject{
        {"name", "Content-Type"},
        {"value", QString::fromStdString(
                      page.page.content_type.empty() ? "text/html" : page.page.content_type)}});
    pipe_->Send("Fetch.fulfillRequest",
                {{"requestId", request_id},
                 {"responseCode", 200},
                 {"responseHeaders", headers},
                 {"body", QString::fromLatin1(
                              QByteArray::fromRawData(page.page.body.data(),
                                                      static_cast<qsizetype>(page.page.body.size()))
                                  .toBase64())}},
                page.session);
    return;
  }
  if (++page.reads > kMaxReadsPerPage) {
    refuse("BlockedByClient");
    return;
  }
  page.waiting.insert(request_id);
  const PageRequest ours = BrowserRequest(url);
  for (const std::unique_ptr<Read>& read : reads_in_flight_) {
    if (read->request.SamePage(ours)) {
      read->waiters.emplace_back(page.id, request_id);
      return;
    }
  }
  if (!reads_.Start(ours)) {
    page.waiting.erase(request_id);
    refuse("Failed");
    return;
  }
  auto read = std::make_unique<Read>();
  read->request = ours;
  read->waiters.emplace_back(page.id, request_id);
  reads_in_flight_.push_back(std::move(read));
}

void Renderer::OnRead(const PageRequest& request, const FetchResult& result) {
  const auto found = std::find_if(
      reads_in_flight_.begin(), reads_in_flight_.end(),
      [&](const std::unique_ptr<Read>& read) { return read->request.SamePage(request); });
  if (found == reads_in_flight_.end()) return;
  const std::unique_ptr<Read> read = std::move(*found);
  reads_in_flight_.erase(found);
  QString body;
  if (result.status == FetchStatus::kComplete) {
    body = QString::fromLatin1(
        QByteArray::fromRawData(result.body.data(), static_cast<qsizetype>(result.body.size()))
            .toBase64());
  }
  for (const auto& [id, request_id] : read->waiters) {
    const std::shared_ptr<Page> page = Find(id);
    if (!page || page->waiting.erase(request_id) == 0) continue;
    if (result.status == FetchStatus::kComplete) {
      QJsonArray headers;
      if (!result.content_type.empty()) {
        headers.append(QJsonObject{{"name", "Content-Type"},
                                   {"value", QString::fromStdString(result.content_type)}});
      }
      pipe_->Send("Fetch.fulfillRequest",
                  {{"requestId", request_id},
                   {"responseCode", result.http_status > 0 ? result.http_status : 200},
                   {"responseHeaders", headers},
                   {"body", body}},
                  page->session);
    } else {
      const char* reason = result.reason == FetchError::kRobots ? "BlockedByClient" : "Failed";
      pipe_->Send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", reason}},
                  page->session);
    }
    page->settle->start(options_.settle_ms);
  }
}

void Renderer::Settle(Page& page) {
  // Loaded, and nothing asked for is still on its way: what the scripts made is there.
  if (!page.loaded || !page.waiting.empty() || page.capturing) return;
  Capture(page);
}

void Renderer::Capture(Page& page) {
  page.capturing = true;
  const int64_t id = page.id;
  pipe_->Send(
      "Runtime.evaluate",
      {{"expression", "document.documentElement ? document.documentElement.outerHTML : ''"},
       {"returnByValue", true}},
      page.session, [this, id](const QJsonObject& result, const QString& error) {
        const std::shared_ptr<Page> page = Find(id);
        if (!page) return;
        if (!error.isEmpty() || result.contains("exceptionDetails")) {
          Finish(*page, {false, {}, "the rendered page could not be read"});
          return;
        }
        rendered_in_browser_ = true;
        quick_failures_ = 0;
        Finish(
            *page,
            {true, result.value("result").toObject().value("value").toString().toStdString(), {}});
      });
}

void Renderer::DropReads(Page& page) {
  for (auto it = reads_in_flight_.begin(); it != reads_in_flight_.end();) {
    auto& waiters = (*it)->waiters;
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                                 [&](const auto& w) { return w.first == page.id; }),
                  waiters.end());
    if (waiters.empty()) {
      reads_.Cancel((*it)->request);
      it = reads_in_flight_.erase(it);
    } else {
      ++it;
    }
  }
  page.waiting.clear();
}

void Renderer::CloseTab(Page& page, bool stop_scripts) {
  if (!pipe_ || pipe_->IsClosed()) return;
  if (!page.session.isEmpty()) {
    // A script that never returns would keep its renderer busy after the tab is gone.
    if (stop_scripts) pipe_->Send("Runtime.terminateExecution", {}, page.session);
    pipe_->ForgetSession(page.session);
  }
  auto answered = std::make_shared<bool>(false);
  const auto noted = [answered](const QJsonObject&, const QString&) { *answered = true; };
  if (page.target.isEmpty()) {
    // The tab never opened: whether the browser answers at all is asked instead.
    pipe_->Send("Browser.getVersion", {}, {}, noted);
  } else {
    pipe_->Send("Target.closeTarget", {{"targetId", page.target}}, {}, noted);
  }
  const int browser = starts_;
  QTimer::singleShot(kCloseAnswerMs, &context_, [this, answered, browser] {
    if (!*answered && browser == starts_ && pipe_) BrowserLost("the browser stopped answering");
  });
}

void Renderer::Finish(Page& page, RenderedPage outcome) {
  if (page.finished) return;
  page.finished = true;
  if (page.deadline) page.deadline->stop();
  if (page.settle) page.settle->stop();
  DropReads(page);
  CloseTab(page, !outcome.rendered);
  const auto found = active_.find(page.id);
  std::shared_ptr<Page> keep = found != active_.end() ? found->second : nullptr;
  if (found != active_.end()) active_.erase(found);
  if (keep && keep->done) {
    QTimer::singleShot(0, &context_, [keep, outcome = std::move(outcome)]() mutable {
      if (keep->done) keep->done(std::move(outcome));
    });
  }
  QTimer::singleShot(0, &context_, [this] { Pump(); });
  if (InProgress() == 0 && browser_) idle_timer_.start(options_.idle_ms);
}

void Renderer::BrowserLost(const std::string& why) {
  if (!browser_) return;
  Say("browser ended (" + why + ")");
  if (!rendered_in_browser_) ++quick_failures_;
  if (quick_failures_ >= kMaxQuickFailures) disabled_ = "the browser keeps failing: " + why;
  memory_timer_.stop();
  browser_->Kill();
  std::vector<std::shared_ptr<Page>> held;
  for (auto& [id, page] : active_) held.push_back(page);
  // The pipe goes first: nothing is sent to a browser that is gone.
  std::unique_ptr<DevToolsPipe> pipe = std::move(pipe_);
  for (const std::shared_ptr<Page>& page : held) Finish(*page, {false, {}, why});
  // Ended on the next turn: this may run inside the pipe's own reading.
  std::shared_ptr<DevToolsPipe> gone_pipe(pipe.release());
  std::shared_ptr<BrowserProcess> gone_browser(browser_.release());
  QTimer::singleShot(0, &context_, [gone_pipe, gone_browser] {});
  QTimer::singleShot(0, &context_, [this] { Pump(); });
}

void Renderer::CheckMemory() {
  if (!browser_) return;
  if (browser_->Ended()) {
    BrowserLost("the browser ended unexpectedly");
    return;
  }
  const int64_t bytes = browser_->MemoryBytes();
  peak_memory_ = std::max(peak_memory_, bytes);
  if (bytes > options_.memory_cap_bytes) {
    BrowserLost("the browser grew past " + std::to_string(options_.memory_cap_bytes >> 20) +
                " MiB");
  }
}

void Renderer::CancelAll() {
  queue_.clear();
  std::vector<std::shared_ptr<Page>> held;
  for (auto& [id, page] : active_) held.push_back(page);
  for (const std::shared_ptr<Page>& page : held) {
    page->done = nullptr;
    Finish(*page, {false, {}, "cancelled"});
  }
}

}  // namespace tolvane
