#include "store/store_writer.h"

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

StoreWriter::StoreWriter(const std::string& program_folder, bool create)
    : store_(StorePathIn(program_folder)), create_(create) {}

void StoreWriter::RecordPage(const std::string& url, const std::string& title,
                             const std::vector<FoundAddress>& addresses, size_t count) {
  if (given_up_ || count == 0) return;
  if (!store_.IsOpen() && !Ready()) return;
  if (store_.RecordPage(project_, url, title, addresses, count, StoreNow())) return;
  const ResultsStore::Fault fault = store_.LastFault();
  const std::string problem = store_.Problem();
  store_.Close();
  // The page goes to the new store, so what is shown is stored.
  if (SetAside(fault, problem) && Ready() &&
      store_.RecordPage(project_, url, title, addresses, count, StoreNow())) {
    return;
  }
  if (!given_up_) GiveUp(store_.Problem().empty() ? problem : store_.Problem());
}

bool StoreWriter::Ready() {
  if (store_.Open(create_)) return true;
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
