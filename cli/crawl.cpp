// tolvane-cli crawl: prepares and registers a project and crawls it exactly as the Extract
// button would, printing the result rows as they are found.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/application.h"
#include "base/status_line.h"
#include "cli/cli_view.h"
#include "cli/common.h"
#include "cli/json.h"
#include "config/proxy.h"
#include "crawl/crawl_driver.h"
#include "crawl/engine.h"
#include "crawl/focus_crawl.h"
#include "crawl/render_hook.h"
#include "crawl/warc_recording_fetcher.h"
#include "platform/clock.h"
#include "platform/connectivity.h"
#include "platform/system_services.h"
#include "projects/projects.h"
#include "render/renderer.h"
#include "search/service_profiles.h"
#include "store/store_writer.h"

namespace tolvane::cli {

namespace {

// ParseOrAnswer prints this text, then the lines OptionsHelp builds from kOptions, then kHelpEnd,
// so it has to end with the heading of the options.
constexpr const char* kHelp =
    "Usage: tolvane-cli crawl [OPTIONS] TEXT\n"
    "\n"
    "Prepares TEXT as if it were typed into the project box of the desktop program, registers\n"
    "it in the project list and crawls it as pressing Extract would, until the crawl ends.\n"
    "The project's data and report files are written in the program folder exactly as the\n"
    "desktop program writes them, and it opens them.\n"
    "\n"
    "stdout (JSON Lines): one line per result row found in this run, as it is found,\n"
    "  {\"row\":N,\"address\":...,\"url\":...,\"title\":...,\"marked\":false}\n"
    "(today's rows add \"found\": how the address was found; \"rendered\" or\n"
    "\"rendered+<finder>\" when only the page rendered in the headless browser held it)\n"
    "(N counts the rows loaded from the project's report too; those are not printed), then\n"
    "  {\"end\":\"<the end message>\",\"AddressCount\":N,\"ScanCount\":N}\n"
    "with \"Disallowed\":N on today's web, the pages robots.txt kept the crawl from, and\n"
    "\"EndedByBudget\":N when sites were ended by their budget of requests (MaxPagesPerSite).\n"
    "stderr: the changes of the status text, or a progress line when stderr is a terminal.\n"
    "Ctrl-C (or SIGTERM) acts as the Stop button: the crawl ends and writes its files; a\n"
    "second Ctrl-C ends the program at once.\n"
    "\n"
    "Options (for this run only, never stored):\n";
constexpr const char* kHelpEnd =
    "\n"
    "The program folder is locked while the crawl runs: a second crawl or the desktop program\n"
    "on the same folder refuses to start.\n"
    "\n"
    "Exit status: 0 the crawl ended with its end message, 1 it could not start (no project\n"
    "text, not online, the folder is in use or cannot be prepared) or, on today's web, the\n"
    "typed address could not be read or the search service failed (the end message says\n"
    "why), 2 bad arguments or a WARC\n"
    "file (--warc-file or the WarcFile setting) that cannot be opened.\n";

// RunCrawl looks these up by the same names through Value and Has; a name not listed here is
// refused by Parse as an unknown option. A line break in an explanation is indented by
// OptionsHelp, so the text carries no indentation of its own.
const std::vector<OptionSpec> kOptions = {
    {"program-folder", "DIR",
     "the program folder (default: the folder of tolvane-cli when it\n"
     "can be written, as for the desktop program)"},
    {"search", "N", "search language: 0 en, 1 fr, 2 de, 3 it, 4 es, 5 ja"},
    {"stop-number", "N", "end the crawl after N new addresses (N > 0)"},
    {"correlation", "0|1",
     "0: links to other sites join the crawl in address projects only;\n"
     "1: in keyword projects too"},
    {"proxy", "HOST:PORT",
     "fetch every page through this HTTP proxy; a proxy on a loopback\n"
     "address counts as being online"},
    {"search-service", "NAME",
     "today's search service: searxng (the default), brave, mojeek, or\n"
     "classic (the classic result pages at the SearchBase address); the\n"
     "key of brave and mojeek is read from TOLVANE_SEARCH_KEY when set"},
    {"search-base", "URL",
     "the search service's base address, e.g. http://127.0.0.1:8888; without\n"
     "--search-service, the classic result pages at URL, e.g. http://search.test"},
    kWebOption,
    {"verbose", "",
     "today's web: print each fetch to stderr with its score and why, each\n"
     "site's end with its reason, and per page whether it is rendered and why"},
    {"max-pages-per-site", "N",
     "today's web: requests one site may cost (0: no limit; default the\n"
     "MaxPagesPerSite setting, 60)"},
    {"warc-file", "FILE",
     "append every page read to this WARC file as request and response\n"
     "records, gzip per record (instead of the WarcFile setting's file)"},
    {"render", "never|auto|always",
     "today's web: render pages in the headless browser never, where the\n"
     "static page needs scripts (auto), or always (default: the Render\n"
     "setting; auto where the browser is installed)"},
};

// Online as the desktop program sees it, except that a proxy on this machine is the network
// the crawl talks to: then the crawl is online whatever the interfaces say.
class CrawlConnectivity : public Connectivity {
 public:
  // Keeps a pointer, not a copy: the settings must outlive their use here, and a proxy that Apply
  // sets later is seen without another call. Until this is called only the system's answer counts.
  void Watch(const Settings& settings) { settings_ = &settings; }
  bool IsOnline() override { return ProxyIsLoopback() || system_.IsOnline(); }

 private:
  // Parses the proxy setting anew on each call and looks up no names: apart from "localhost", only
  // a literal loopback address counts.
  bool ProxyIsLoopback() const {
    if (settings_ == nullptr) return false;
    QString host = QString::fromStdString(ParseProxy(settings_->Proxy).host);
    // QHostAddress takes an IPv6 address without brackets: "[::1]" has 5 characters, and the 3
    // from index 1 on give "::1".
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    // A host that is a name leaves the address null, which means it is not taken for loopback.
    return !address.isNull() && address.isLoopback();
  }
  const Settings* settings_ = nullptr;
  SystemConnectivity system_;
};

// Expects trailing slashes to be gone already. The scheme must be in lower case, and a blank, a
// query or a fragment makes the address invalid.
bool ValidSearchBase(const std::string& base) {
  const auto starts = [&](std::string_view p) { return base.compare(0, p.size(), p) == 0; };
  return (starts("http://") || starts("https://")) && base.size() > 8 &&
         base.find_first_of(" \t?#") == std::string::npos;
}

// What the command line and the environment set for this run. An empty field means not given, so
// the stored setting stands; an explicit 0, as in --correlation 0, is a value and replaces it.
struct Overrides {
  std::optional<int64_t> search, stop_number, correlation, max_pages_per_site;
  std::optional<std::string> proxy, search_base, search_service, search_key;
  std::optional<WebMode> web;
  std::optional<RenderMode> render;
};

// Changes the settings in memory only. The service is settled before the base address, because
// each service has a base field of its own and the address must land in the one this run uses.
void Apply(const Overrides& o, Settings& s) {
  if (o.search) s.Search = *o.search;
  if (o.stop_number) s.StopNumber = *o.stop_number;
  if (o.correlation) s.Correlation = *o.correlation;
  if (o.max_pages_per_site) s.MaxPagesPerSite = *o.max_pages_per_site;
  if (o.proxy) s.Proxy = *o.proxy;
  // --search-base alone keeps its older meaning: the classic result pages at that address.
  const std::string service =
      o.search_service ? *o.search_service : (o.search_base ? "classic" : s.SearchService);
  s.SearchService = service;
  if (o.search_base) {
    // With --search-service searxng the address becomes searxng's base; given alone it becomes the
    // classic one. The fallback matters only for a stored service name that cannot be parsed,
    // since a typed one was checked before.
    const auto id = ParseSearchService(service).value_or(SearchServiceId::kClassic);
    s.*ServiceSettingsOf(id).base = *o.search_base;
  }
  if (o.search_key) {
    // The variable does not say which service its key belongs to, so both get it and whichever is
    // chosen finds it.
    for (SearchServiceId id : {SearchServiceId::kBrave, SearchServiceId::kMojeek}) {
      s.*ServiceSettingsOf(id).key = *o.search_key;
    }
  }
  if (o.web) s.Web = *o.web;
  if (o.render) s.Render = *o.render;
  // No upgrade check from the command line: there is nobody to offer a release to. The check
  // counts as ended, as after "Upgrade next time"; every rewrite of the key stores "0".
  s.NeverUpgrade = 1;
}

// Registering a project rewrites the settings key from memory; the options of this run must
// not reach it, so the key is written again with the stored values.
void StoreWithoutOverrides(const Overrides& o, const Settings& stored, Application& app) {
  // Only these three values are put back below; when none was overridden, a second write of the
  // key would change nothing about them.
  if (!o.search && !o.stop_number && !o.correlation) return;
  Settings& s = app.settings();
  // A real copy, since s refers to the live settings that are about to be changed.
  const Settings run = s;
  s.Search = stored.Search;
  s.StopNumber = stored.StopNumber;
  s.Correlation = stored.Correlation;
  // Must stand between the two groups of assignments. With 500 stored and --stop-number 20, the
  // key receives 500 and the crawl still goes on with 20.
  app.settings_store().RewriteKey();
  s.Search = run.Search;
  s.StopNumber = run.StopNumber;
  s.Correlation = run.Correlation;
}

// Rows for stdout and status lines for stderr, in batches: a crawl finds rows and changes
// its status several times a page, and a write for each would cost more system calls than
// reading the page. Status lines go a few times a second; rows go once the page that found
// them is read, so whoever reads the stream sees a page's rows without waiting for a tick.
class OutputBatch {
 public:
  // The first row of a batch starts a timer of zero length, which fires once control is back in
  // the event loop; rows added before then only join the text.
  void Row(const std::string& line) {
    out_.append(line).push_back('\n');
    if (rows_due_) return;
    rows_due_ = true;
    QTimer::singleShot(0, &context_, [this] { FlushRows(); });
  }
  // The buffer itself, which the view also holds by address through echo_batch. Whoever appends
  // ends the line with its own line break.
  std::string& Status() { return err_; }
  // The flag is cleared first, so the next row starts a new timer. A timer still due after an
  // earlier flush does no harm: it writes what has gathered since, or finds the text empty.
  void FlushRows() {
    rows_due_ = false;
    Write(out_, stdout);
  }
  void Flush() {
    Write(err_, stderr);
    FlushRows();
  }

 private:
  // The explicit flush is needed because stdout to a pipe or file is normally buffered in full,
  // and a reader would wait for the buffer to fill. Empty text returns early and costs no system
  // call.
  static void Write(std::string& text, std::FILE* stream) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    text.clear();
  }
  std::string out_;
  std::string err_;
  bool rows_due_ = false;
  QObject context_;  // a flush still due goes with the batch
};

// A one-line progress display on a terminal.
class ProgressLine {
 public:
  // Keeps a reference, so the state must outlive this object. The clock starts here, not at the
  // first page, so the rate includes the time spent preparing the project.
  explicit ProgressLine(const CrawlState& state) : state_(state) { clock_.start(); }
  void Draw() {
    int64_t pending = 0;
    // Adds up what lies beyond Next in every list: 120 entries with Next at 45 count as 75.
    for (const LinkList& list : state_.lists) pending += list.Count() - list.Next;
    const double seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
    // An average over the whole run, not the present speed: 150 scans after 30,000 ms give 5.0.
    // The test avoids dividing by zero within the first millisecond.
    const double rate = seconds > 0 ? static_cast<double>(state_.ScanCount) / seconds : 0;
    line_.Drawf("Scan %lld | %lld Address | %lld links pending | %.1f pages/s",
                static_cast<long long>(state_.ScanCount),
                static_cast<long long>(state_.AddressCount), static_cast<long long>(pending), rate);
  }
  // To be called before anything else is written to the terminal, or the new text would run into
  // the progress line.
  void Clear() { line_.Clear(); }

 private:
  const CrawlState& state_;
  QElapsedTimer clock_;
  StatusLine line_{true};
};

}  // namespace

// Has to run before any other thread starts: a signal sent to the process goes to any thread that
// does not block it, and there its default action would end the program. The signalfd in RunCrawl
// also needs the signals blocked to receive them.
void BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Checks every option before the Application is built, so a bad argument ends the run before the
// program folder is touched. Then it starts up, lays the overrides over the stored settings,
// connects the output hooks and stays in the driver's Run until the crawl ends. BlockStopSignals
// must have been called before.
int RunCrawl(const std::vector<std::string>& args) {
  CommandLine parsed(kOptions);
  if (const auto answered = parsed.ParseOrAnswer(args, "crawl", kHelp, kHelpEnd)) return *answered;
  std::string error;
  if (parsed.Operands().size() != 1) return UsageError("crawl", "give exactly one TEXT");

  Overrides overrides;
  int64_t number = 0;
  if (const auto value = parsed.Value("search")) {
    if (!ParseWholeNumber(*value, 0, 5, &number)) {
      return UsageError("crawl", "--search takes 0 to 5, not " + *value);
    }
    overrides.search = number;
  }
  if (const auto value = parsed.Value("stop-number")) {
    // Zero is refused here, while --max-pages-per-site accepts it as "no limit".
    if (!ParseWholeNumber(*value, 1, kInt32Max, &number)) {
      return UsageError("crawl", "--stop-number takes a whole number above 0, not " + *value);
    }
    overrides.stop_number = number;
  }
  if (const auto value = parsed.Value("correlation")) {
    if (!ParseWholeNumber(*value, 0, 1, &number)) {
      return UsageError("crawl", "--correlation takes 0 or 1, not " + *value);
    }
    overrides.correlation = number;
  }
  if (const auto value = parsed.Value("max-pages-per-site")) {
    if (!ParseWholeNumber(*value, 0, kInt32Max, &number)) {
      return UsageError("crawl",
                        "--max-pages-per-site takes a whole number, 0 or more, not " + *value);
    }
    overrides.max_pages_per_site = number;
  }
  const bool verbose = parsed.Has("verbose");
  if (const auto value = parsed.Value("proxy")) {
    // Any other kind of result is refused, so this option can only name a proxy. The text is kept
    // as typed and parsed again where it is used.
    if (ParseProxy(*value, ProxySyntax::kTyped).kind != ProxySetting::Kind::kProxy) {
      return UsageError("crawl", "--proxy takes HOST:PORT, not " + *value);
    }
    overrides.proxy = *value;
  }
  if (const auto value = parsed.Value("search-base")) {
    std::string base = *value;
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (!ValidSearchBase(base)) {
      return UsageError("crawl", "--search-base takes an http:// address, not " + *value);
    }
    overrides.search_base = base;
  }
  if (const auto value = parsed.Value("search-service")) {
    const auto id = ParseSearchService(*value);
    if (!id) {
      return UsageError("crawl",
                        "--search-service takes searxng, brave, mojeek or classic, not " + *value);
    }
    // Stores the service's own name for the parsed id rather than the typed word.
    overrides.search_service = std::string(SearchServiceName(*id));
  }
  // An empty variable counts as unset and leaves the stored keys in force.
  if (const char* key = std::getenv("TOLVANE_SEARCH_KEY"); key != nullptr && *key != '\0') {
    overrides.search_key = key;
  }
  {
    // ApplyWebOption writes into a Settings, and the application's own do not exist yet, so a
    // temporary one takes the value. It is copied only when --web was given; otherwise its default
    // would replace the stored mode.
    Settings web;
    if (!ApplyWebOption(parsed, web, &error)) return UsageError("crawl", error);
    if (parsed.Has("web")) overrides.web = web.Web;
  }
  if (const auto value = parsed.Value("render")) {
    overrides.render = ParseRenderMode(*value);
    if (!overrides.render) {
      return UsageError("crawl", "--render takes never, auto or always, not " + *value);
    }
  }
  QString folder;
  // The empty default marks a missing option, so DefaultProgramFolder is asked only then; an empty
  // value typed by the user has already been refused as an error.
  if (!ResolveProgramFolder(parsed, QString(), &folder, &error)) {
    return UsageError("crawl", error);
  }
  if (folder.isEmpty()) folder = DefaultProgramFolder();
  std::optional<std::string> warc_file;
  if (const auto value = parsed.Value("warc-file")) {
    if (value->empty()) return UsageError("crawl", "--warc-file needs a file");
    // Bytes as typed: the path is made absolute without passing through a text encoding.
    std::error_code why;
    // On failure this yields an empty path, which is why the typed one is put back below.
    warc_file = std::filesystem::absolute(*value, why).string();
    if (why) warc_file = *value;
  }

  // Only stderr is asked: rows may go to a file while the progress line is still drawn on the
  // terminal.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  CliView view;
  view.echo_messages = true;
  // On a terminal the progress line takes the place of the status changes.
  view.echo_panel1 = !terminal;
  SystemClock clock;
  CrawlConnectivity connectivity;
  // Declared after the view, the clock and the connectivity, so it is destroyed before them.
  Application app(folder, view, clock, connectivity);
  connectivity.Watch(app.settings());
  // Comes before StartUp; a file that cannot be opened shows up afterwards in ArchiveProblem and
  // ends the run with the usage status.
  if (warc_file) app.OverrideWarcFile(*warc_file);
  const Application::StartUpResult started = app.StartUp(&error);
  if (started != Application::StartUpResult::kReady) {
    std::fprintf(stderr, "tolvane-cli crawl: %s\n", error.c_str());
    return kExitNotStarted;
  }
  if (!app.ArchiveProblem().empty()) {
    std::fprintf(stderr, "tolvane-cli crawl: %s\n", app.ArchiveProblem().c_str());
    return kExitUsage;
  }
  // Copied after StartUp and before Apply, the one moment when the settings hold the stored values
  // without this run's options. StoreWithoutOverrides needs them later.
  const Settings stored = app.settings();
  Apply(overrides, app.settings());
  app.ApplyFetchOptions();

  Engine& engine = app.engine();
  CrawlState& state = app.state();
  ProgressLine progress(state);
  OutputBatch batch;
  view.before_echo = [&] { progress.Clear(); };
  // Off a terminal the view's lines join the same buffer as the other status lines, which keeps
  // them in order. On a terminal they go straight to stderr once before_echo has cleared the
  // progress line.
  if (!terminal) view.echo_batch = &batch.Status();
  if (verbose) {
    auto log = [&](const std::string& line) {
      progress.Clear();
      batch.Status() += "render: " + line + "\n";
      // On a terminal the line appears at once; otherwise it waits for the next tick of the redraw
      // timer or the last flush.
      if (terminal) batch.Flush();
    };
    app.render_hook().Log = log;
    app.renderer().Log = log;
  }
  app.recorder().ArchiveFailed = [&](const std::string& problem) {
    progress.Clear();
    batch.Status() += "tolvane-cli crawl: " + problem + "\n";
  };

  app.results().Told = [&](const std::string& problem) {
    progress.Clear();
    batch.Status() += "tolvane-cli crawl: " + problem + "\n";
  };

  // Ctrl-C and SIGTERM were blocked in every thread at start; here they arrive as events.
  std::function<void()> stop;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Non-blocking, so the reading loop below ends when no signal is left; close-on-exec, so
  // programs started from here do not inherit the descriptor.
  const int signal_fd = signalfd(-1, &stop_signals, SFD_NONBLOCK | SFD_CLOEXEC);
  std::unique_ptr<QSocketNotifier> signal_notifier;
  if (signal_fd >= 0) {
    signal_notifier = std::make_unique<QSocketNotifier>(signal_fd, QSocketNotifier::Read);
    QObject::connect(signal_notifier.get(), &QSocketNotifier::activated, [&] {
      signalfd_siginfo info;
      // Takes every waiting signal before they are unblocked. One left pending would be delivered
      // at that moment and kill the program instead of letting the crawl write its files.
      while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      }
      signal_notifier->setEnabled(false);
      // A second Ctrl-C ends the program at once.
      pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
      // Empty until the driver exists, hence the test.
      if (stop) stop();
    });
  }

  // The row is turned into text within the call, so no reference to it is kept for the later
  // write.
  engine.RowFound = [&](int64_t number, const AddressItem& row) {
    batch.Row(RowLine(number, row));
  };
  if (verbose) {
    // The fetch and site hooks belong to the FocusCrawl, so they are attached when the engine
    // hands it over. Their lines wait for the next flush, on a terminal too.
    engine.FocusCrawlStarted = [&](FocusCrawl& focus) {
      focus.Fetching = [&](const PageRequest& request, const LinkScore& score) {
        progress.Clear();
        batch.Status() += "fetch " + std::to_string(score.score) + " " + request.url + " (" +
                          score.reason + ")\n";
      };
      focus.SiteEnded = [&](const std::string& host, const std::string& why) {
        progress.Clear();
        batch.Status() += "site " + host + " ended: " + why + "\n";
      };
    };
  }

  // Must come before PrepareProject, which works on the text of the project box.
  view.SetComboText(parsed.Operands()[0]);
  app.projects().PrepareProject();
  // A copy from before the run; a difference once the crawl has started shows that the project was
  // newly registered and the settings key rewritten.
  const std::vector<std::string> listed = app.settings().ProjectList;
  CrawlDriver driver(engine, state);
  stop = [&] { driver.Stop(); };
  // On a terminal the progress line is redrawn after the rows and lines of the last moment.
  QTimer redraw;
  // Runs five times a second while the driver's event loop runs. The line is cleared first and
  // drawn last, so flushed text never lands on it.
  QObject::connect(&redraw, &QTimer::timeout, [&] {
    if (terminal) progress.Clear();
    batch.Flush();
    if (terminal) progress.Draw();
  });
  driver.Started = [&] {
    if (app.settings().ProjectList != listed) StoreWithoutOverrides(overrides, stored, app);
    redraw.start(200);
  };
  const std::optional<CrawlSummary> summary = driver.Run();
  if (!summary) {
    // Off a terminal the message box is still only in the batch, and returning without this would
    // lose it.
    batch.Flush();
    if (signal_fd >= 0) close(signal_fd);
    return kExitNotStarted;  // its message box went to stderr
  }
  redraw.stop();
  progress.Clear();
  // Also writes rows whose zero timer has not fired yet, so the end line is the last one on
  // stdout.
  batch.Flush();
  if (const int64_t lost = app.recorder().PagesNotArchived(); lost > 0) {
    std::fprintf(stderr, "tolvane-cli crawl: %lld pages read are not in the archive\n",
                 static_cast<long long>(lost));
  }
  std::fflush(stderr);
  // The notifier goes before the descriptor is closed, or Qt would still be watching a number that
  // is no longer valid or already reused.
  signal_notifier.reset();
  if (signal_fd >= 0) close(signal_fd);

  JsonObject end;
  end.Add("end", summary->end_message)
      .Add("AddressCount", summary->address_count)
      .Add("ScanCount", summary->scan_count);
  // Only today's web reads robots.txt; the classic end line stays as it always was.
  if (summary->disallowed) end.Add("Disallowed", *summary->disallowed);
  // Said when it happened: the end line of a crawl that spent no site's budget stays as it was.
  if (summary->sites_ended_by_budget > 0) end.Add("EndedByBudget", summary->sites_ended_by_budget);
  PrintLine(end.Text());
  // A crawl whose first page failed still prints its end line; only the exit status tells it
  // apart.
  return summary->first_page_failed ? kExitNotStarted : kExitDone;
}

}  // namespace tolvane::cli
