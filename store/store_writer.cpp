#include "store/store_writer.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace tolvane {

std::string StorePathIn(const std::string& program_folder) {
  return program_folder + "/" + ResultsStore::FileName();
}

int64_t StoreNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// A batch is folded when it holds this many pages or its oldest page is this old: a commit per
// batch instead of per page, and the store at most a second behind the window. A commit writes
// every page of the addresses' index the batch touched, and new addresses touch it all over:
// larger batches write each such page fewer times, up to what SQLite's page cache holds.
constexpr size_t kBatchPages = 2000;
constexpr int64_t kBatchMs = 1000;

}  // namespace

StoreWriter::StoreWriter(const std::string& program_folder, bool create)
    : store_(StorePathIn(program_folder)),
      create_(create),
      log_(StorePathIn(program_folder) + ResultsStore::PageLogSuffix()) {}

StoreWriter::~StoreWriter() { Flush(); }

void StoreWriter::RecordPage(const std::string& url, const std::string& title,
                             const std::vector<FoundAddress>& addresses, size_t count) {
  if (given_up_ || count == 0) return;
  if (!store_.IsOpen() && !Ready()) return;
  const int64_t now = StoreNow();
  const size_t start = pending_.size();
  PageLog::Encode(project_, url, title, now, addresses.data(), std::min(count, addresses.size()),
                  &pending_);
  const std::string_view record = std::string_view(pending_).substr(start);
  if (!log_.Taken() || !log_.AppendRecord(record)) {
    // No log of our own (another process writes the same store, or the log cannot be
    // written): the page goes to the store before its rows are shown.
    const std::string alone(record);
    pending_.resize(start);
    Store(alone);
    return;
  }
  if (pending_pages_++ == 0) oldest_pending_ms_ = now;
  if (pending_pages_ >= kBatchPages || now - oldest_pending_ms_ >= kBatchMs) Flush();
}

void StoreWriter::Flush() {
  if (pending_pages_ == 0) return;
  std::string records;
  records.swap(pending_);
  pending_pages_ = 0;
  // Once stored, the log may forget them; if they could not be, the log keeps them for
  // whoever opens the store next.
  if (Store(records)) log_.Clear();
  // The buffer's room serves the next batch.
  records.clear();
  if (pending_.empty()) pending_.swap(records);
}

bool StoreWriter::Store(std::string_view records) {
  if (given_up_) return false;
  if (!store_.IsOpen() && !Ready()) return false;
  if (store_.RecordLogged(records)) return true;
  const ResultsStore::Fault fault = store_.LastFault();
  const std::string problem = store_.Problem();
  store_.Close();
  // The pages go to the new store, so what is shown is stored.
  if (SetAside(fault, problem) && Ready() && store_.RecordLogged(records)) return true;
  if (!given_up_) GiveUp(store_.Problem().empty() ? problem : store_.Problem());
  return false;
}

bool StoreWriter::Ready() {
  if (store_.Open(create_)) {
    // Opening folded what an earlier run left in the log; from here on it is this run's.
    log_.Take();
    return true;
  }
  if (!create_ && store_.LastFault() == ResultsStore::Fault::kOther) {
    given_up_ = true;  // no store to add to: nothing to say
    return false;
  }
  const ResultsStore::Fault fault = store_.LastFault();
  const std::string problem = store_.Problem();
  if (SetAside(fault, problem) && store_.Open(true)) return true;
  if (!given_up_) GiveUp(store_.Problem().empty() ? problem : store_.Problem());
  return false;
}

bool StoreWriter::SetAside(ResultsStore::Fault fault, const std::string& problem) {
  if (fault != ResultsStore::Fault::kDamaged && fault != ResultsStore::Fault::kLocked) {
    return false;
  }
  if (!aside_.empty()) return false;  // once a run: a second fault is no damaged file
  // A scan adds to the store of whoever made it, and may share it with other scans: it gives
  // up rather than move it.
  if (!create_) return false;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string path = store_.Path();
  const std::string aside =
      path + (fault == ResultsStore::Fault::kDamaged ? ".damaged-" : ".locked-") + stamp;
  std::error_code why;
  std::filesystem::rename(path, aside, why);
  if (why) {
    GiveUp(problem + "; it cannot be set aside (" + why.message() + ")");
    return false;
  }
  for (const char* log : {"-wal", "-shm"}) {
    std::error_code ignored;
    if (std::filesystem::exists(path + log, ignored)) {
      std::filesystem::rename(path + log, aside + log, ignored);
    }
  }
  aside_ = aside;
  if (Told) Told(problem + "; it is set aside as " + aside + " and a new store begun");
  return true;
}

void StoreWriter::GiveUp(const std::string& problem) {
  given_up_ = true;
  store_.Close();
  if (Told) Told(problem + "; the results go on to the project files only");
}

}  // namespace tolvane
