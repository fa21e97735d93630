#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "render/browser_process.h"

namespace tolvane {

namespace {

// The flags every render needs: no sandbox helper (often not installable where this runs), no
// first-run work, no traffic of the browser's own, nothing kept between runs. A proxy nobody
// listens on catches whatever our own answers do not cover (a WebSocket), so the browser never
// reaches the network itself.
const char* const kFlags[] = {
    "--remote-debugging-pipe",
    "--headless",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-gpu",
    "--disable-dev-shm-usage",
    "--disable-extensions",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-default-apps",
    "--disable-sync",
    "--disable-breakpad",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--disable-features=Translate,MediaRouter,OptimizationHints,DialMediaRouteProvider",
    "--metrics-recording-only",
    "--mute-audio",
    "--blink-settings=imagesEnabled=false",
    "--proxy-server=http://127.0.0.1:9",
    "--proxy-bypass-list=<-loopback>",
    "--js-flags=--max-old-space-size=256",
};

void CloseBoth(int a[2]) {
  if (a[0] >= 0) close(a[0]);
  if (a[1] >= 0) close(a[1]);
}

}  // namespace

std::unique_ptr<BrowserProcess> BrowserProcess::Start(const std::string& program,
                                                      const std::vector<std::string>& extra_flags,
                                                      std::string* error) {
  if (access(program.c_str(), X_OK) != 0) {
    if (error != nullptr) *error = "the browser " + program + " cannot be run";
    return nullptr;
  }
  char profile_template[] = "/tmp/tolvane-browser-XXXXXX";
  if (mkdtemp(profile_template) == nullptr) {
    if (error != nullptr) *error = std::string("no folder for the browser: ") + strerror(errno);
    return nullptr;
  }
  std::unique_ptr<BrowserProcess> browser(new BrowserProcess());
  browser->profile_ = profile_template;

  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<std::string> args{program};
  for (const char* flag : kFlags) args.emplace_back(flag);
  // The browser reads pages from anywhere: it keeps its sandbox, which Chromium refuses to
  // start as root (a test machine, a container), and only there is it left out.
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  args.push_back("--user-data-dir=" + browser->profile_);
  for (const std::string& flag : extra_flags) args.push_back(flag);
  args.emplace_back("about:blank");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int to_browser[2] = {-1, -1};
  int from_browser[2] = {-1, -1};
  if (pipe2(to_browser, O_CLOEXEC) != 0 || pipe2(from_browser, O_CLOEXEC) != 0) {
    if (error != nullptr) *error = std::string("no pipe for the browser: ") + strerror(errno);
    CloseBoth(to_browser);
    CloseBoth(from_browser);
    return nullptr;
  }
  const int dev_null = open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    if (error != nullptr) *error = std::string("the browser cannot start: ") + strerror(errno);
    CloseBoth(to_browser);
    CloseBoth(from_browser);
    if (dev_null >= 0) close(dev_null);
    return nullptr;
  }
  if (pid == 0) {
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);  // the parent died before the line above
    // Signals blocked by the parent (its Ctrl-C handling) must not be blocked in the browser.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // The pipe ends go to 3 and 4 by way of high numbers, as either may already be 3 or 4.
    const int in = fcntl(to_browser[0], F_DUPFD, 10);
    const int out = fcntl(from_browser[1], F_DUPFD, 10);
    if (in < 0 || out < 0 || dup2(in, 3) < 0 || dup2(out, 4) < 0) _exit(127);
    if (dev_null >= 0) {
      dup2(dev_null, 0);
      dup2(dev_null, 1);
      dup2(dev_null, 2);
    }
    // dup2 leaves the new descriptors open across exec; every other one of ours has
    // close-on-exec or is closed here.
    for (int fd = 5; fd < 1024; ++fd) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  setpgid(pid, pid);  // either side may win the race; both ask for the same
  close(to_browser[0]);
  close(from_browser[1]);
  if (dev_null >= 0) close(dev_null);
  browser->pid_ = pid;
  browser->write_fd_ = to_browser[1];
  browser->read_fd_ = from_browser[0];
  fcntl(browser->write_fd_, F_SETFL, fcntl(browser->write_fd_, F_GETFL) | O_NONBLOCK);
  fcntl(browser->read_fd_, F_SETFL, fcntl(browser->read_fd_, F_GETFL) | O_NONBLOCK);
  return browser;
}

BrowserProcess::~BrowserProcess() {
  Kill();
  if (read_fd_ >= 0) close(read_fd_);
  if (write_fd_ >= 0) close(write_fd_);
  if (!reaped_ && pid_ > 0) {
    // SIGKILL was sent: the wait is short.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
  }
  if (!profile_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
  }
}

void BrowserProcess::Kill() {
  if (pid_ <= 0) return;
  // The group holds the renderers and helpers too; the browser itself may be reaped already
  // while they still live.
  kill(-pid_, SIGKILL);
  if (!reaped_) kill(pid_, SIGKILL);
}

bool BrowserProcess::Ended() {
  if (reaped_) return true;
  const pid_t r = waitpid(pid_, nullptr, WNOHANG);
  if (r == pid_) reaped_ = true;
  return reaped_;
}

int64_t BrowserProcess::MemoryBytes() const {
  if (pid_ <= 0) return 0;
  int64_t total = 0;
  const long page = sysconf(_SC_PAGESIZE);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may hold blanks and parentheses: the fields start after the last ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long long ppid = 0, pgrp = 0;
    fields >> state >> ppid >> pgrp;
    if (pgrp != pid_) continue;
    // The browser's processes share much of their memory: each one's proportional share
    // counts, so shared pages are not counted once per process.
    std::ifstream rollup(std::string("/proc/") + entry->d_name + "/smaps_rollup");
    bool counted = false;
    while (std::getline(rollup, line)) {
      if (line.rfind("Pss:", 0) == 0) {
        total += std::atoll(line.c_str() + 4) * 1024;
        counted = true;
        break;
      }
    }
    if (counted) continue;
    // rss is the 24th field, 19 after pgrp (the 5th).
    std::string skip;
    for (int i = 0; i < 18; ++i) fields >> skip;
    long long rss = 0;
    fields >> rss;
    total += rss * page;
  }
  closedir(proc);
  return total;
}

}  // namespace tolvane
