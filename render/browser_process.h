// The headless browser as a child process: started with the DevTools protocol on a pipe (its
// fds 3 and 4, no port opened), in a process group of its own, so one signal ends it and every
// process it started. It dies with this program: the kernel kills it when this process goes
// (even by kill -9), and it ends by itself when the pipe closes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

class BrowserProcess {
 public:
  // Starts `program` with the browser's own flags plus `extra_flags`. Null, with *error
  // saying why, when it cannot be started.
  static std::unique_ptr<BrowserProcess> Start(const std::string& program,
                                               const std::vector<std::string>& extra_flags,
                                               std::string* error);
  ~BrowserProcess();  // kills the group and reaps the browser
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // Ours to read the browser's messages from, and to write our commands to; non-blocking.
  int ReadFd() const { return read_fd_; }
  int WriteFd() const { return write_fd_; }
  // The resident memory of the browser and every process of its group, in bytes.
  int64_t MemoryBytes() const;
  // Ends the whole group at once.
  void Kill();
  // True once the browser has ended (reaped here).
  bool Ended();

 private:
  BrowserProcess() = default;
  pid_t pid_ = -1;
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool reaped_ = false;
  std::string profile_;  // a fresh profile folder, removed at the end
};

}  // namespace tolvane
