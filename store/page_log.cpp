#include "store/page_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

namespace tolvane {

namespace {

constexpr std::string_view kMark = "TP1";
// A record larger than this is no record of ours (a page holds at most a few thousand rows).
constexpr uint32_t kMaxRecord = 64u << 20;
// The log's file grows by this much at a time, mapped whole.
constexpr size_t kMapStep = size_t{1} << 20;

uint32_t Fnv1a(std::string_view bytes) {
  uint32_t h = 2166136261u;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
}
void PutI64(std::string& out, int64_t v) {
  const auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) out += static_cast<char>(u >> (8 * i) & 0xff);
}
void PutText(std::string& out, std::string_view text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out += text;
}

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : rest_(bytes) {}
  bool U32(uint32_t* v) {
    if (rest_.size() < 4) return false;
    *v = 0;
    for (int i = 3; i >= 0; --i) *v = *v << 8 | static_cast<unsigned char>(rest_[i]);
    rest_.remove_prefix(4);
    return true;
  }
  bool I64(int64_t* v) {
    if (rest_.size() < 8) return false;
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | static_cast<unsigned char>(rest_[i]);
    *v = static_cast<int64_t>(u);
    rest_.remove_prefix(8);
    return true;
  }
  bool Text(std::string_view* text) {
    uint32_t n = 0;
    if (!U32(&n) || rest_.size() < n) return false;
    *text = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  bool Byte(char* c) {
    if (rest_.empty()) return false;
    *c = rest_.front();
    rest_.remove_prefix(1);
    return true;
  }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// The page's head, and its addresses checked whole, so that Next cannot fail half-way.
bool ParseBody(std::string_view body, PageRecord* page) {
  Cursor in(body);
  if (!in.Text(&page->project) || !in.Text(&page->url) || !in.Text(&page->title) ||
      !in.I64(&page->now_ms) || !in.U32(&page->count)) {
    return false;
  }
  page->rest = in.Rest();
  PageRecord check = *page;
  PageRecord::Address address;
  for (uint32_t i = 0; i < page->count; ++i) {
    if (!check.Next(&address)) return false;
  }
  return check.rest.empty();
}

}  // namespace

std::string_view KeptFinderName(std::string_view name) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> names;
  std::lock_guard lock(mutex);
  auto it = names.find(name);
  if (it == names.end()) it = names.emplace(name).first;
  return *it;
}

PageLog::~PageLog() { Release(); }

bool PageLog::Take() {
  if (fd_ >= 0) return true;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat status {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &status) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  end_ = 0;
  if (status.st_size > 0) {
    // What an earlier writer left: new records go after its whole ones, not after a record it
    // was killed writing or the room it had made, where a reader would never reach them.
    end_ = WholeRecords(Bytes(), nullptr);
    if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
      Release();
      return false;
    }
  }
  return true;
}

void PageLog::Release() {
  if (fd_ < 0) return;
  if (map_ != nullptr) ::munmap(map_, mapped_);
  map_ = nullptr;
  mapped_ = 0;
  // The room made ahead and never written goes; what was logged stays.
  if (::ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
    // Zeros at the end read as the log's end: harmless.
  }
  ::close(fd_);  // closing lets go of the lock
  fd_ = -1;
  end_ = 0;
}

bool PageLog::Room(size_t size) {
  if (end_ + size <= mapped_) return true;
  // The file's blocks are taken before they are mapped: a full disk is a failed call here,
  // never a fault in a copy into the map.
  const size_t want = (end_ + size + kMapStep - 1) / kMapStep * kMapStep;
  if (::posix_fallocate(fd_, 0, static_cast<off_t>(want)) != 0) return false;
  void* map = ::mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (map == MAP_FAILED) return false;
  if (map_ != nullptr) ::munmap(map_, mapped_);
  map_ = static_cast<char*>(map);
  mapped_ = want;
  return true;
}

bool PageRecord::Next(Address* address) {
  Cursor in(rest);
  char marked = 0;
  if (!in.Text(&address->address) || !in.Text(&address->found_by) || !in.Text(&address->context) ||
      !in.Byte(&marked)) {
    return false;
  }
  address->marked = marked != 0;
  rest = in.Rest();
  return true;
}

void PageLog::Encode(std::string_view project, std::string_view url, std::string_view title,
                     int64_t now_ms, const FoundAddress* addresses, size_t count,
                     std::string* out) {
  const size_t start = out->size();
  out->append(kMark);
  PutU32(*out, 0);  // the body's size, once known
  const size_t body = out->size();
  PutText(*out, project);
  PutText(*out, url);
  PutText(*out, title);
  PutI64(*out, now_ms);
  PutU32(*out, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    PutText(*out, addresses[i].address);
    PutText(*out, addresses[i].found_by);
    PutText(*out, addresses[i].context);
    *out += addresses[i].marked ? '\1' : '\0';
  }
  const auto size = static_cast<uint32_t>(out->size() - body);
  for (int i = 0; i < 4; ++i) {
    (*out)[start + kMark.size() + static_cast<size_t>(i)] =
        static_cast<char>(size >> (8 * i) & 0xff);
  }
  PutU32(*out, Fnv1a(std::string_view(*out).substr(body)));
}

bool PageLog::Append(const LoggedPage& page) {
  std::string record;
  Encode(page.project, page.url, page.title, page.now_ms, page.addresses.data(),
         page.addresses.size(), &record);
  return AppendRecord(record);
}

bool PageLog::AppendRecord(std::string_view record) {
  if (fd_ < 0) return false;
  // A copy into the shared map is in the file as soon as it is made: a kill of this process
  // loses none of it, and a kill during the copy leaves a record that fails its sum and ends
  // the log there. No system call per page.
  if (Room(record.size())) {
    std::memcpy(map_ + end_, record.data(), record.size());
    end_ += record.size();
    return true;
  }
  size_t done = 0;
  while (done < record.size()) {
    const ssize_t n =
        ::pwrite(fd_, record.data() + done, record.size() - done, static_cast<off_t>(end_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  end_ += record.size();
  return true;
}

bool PageLog::ForEachRecord(std::string_view bytes,
                            const std::function<bool(PageRecord& page)>& take) {
  return WholeRecords(bytes, take) != std::string_view::npos;
}

size_t PageLog::WholeRecords(std::string_view bytes,
                             const std::function<bool(PageRecord& page)>& take) {
  std::string_view rest(bytes);
  while (rest.size() >= kMark.size() + 8 && rest.starts_with(kMark)) {
    Cursor head(rest.substr(kMark.size(), 4));
    uint32_t size = 0;
    head.U32(&size);
    if (size > kMaxRecord || rest.size() < kMark.size() + 8 + size) break;
    const std::string_view body = rest.substr(kMark.size() + 4, size);
    Cursor tail(rest.substr(kMark.size() + 4 + size, 4));
    uint32_t sum = 0;
    tail.U32(&sum);
    PageRecord page;
    if (sum != Fnv1a(body) || !ParseBody(body, &page)) break;
    if (take && !take(page)) return std::string_view::npos;
    rest.remove_prefix(kMark.size() + 8 + size);
  }
  return bytes.size() - rest.size();
}

std::string PageLog::Bytes() const {
  std::string bytes;
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

std::vector<LoggedPage> PageLog::Read() const {
  std::vector<LoggedPage> pages;
  ForEachRecord(Bytes(), [&](PageRecord& record) {
    LoggedPage page{std::string(record.project),
                    std::string(record.url),
                    std::string(record.title),
                    {},
                    record.now_ms};
    PageRecord::Address address;
    while (record.Next(&address)) {
      page.addresses.push_back({std::string(address.address), KeptFinderName(address.found_by),
                                std::string(address.context), address.marked});
    }
    pages.push_back(std::move(page));
    return true;
  });
  return pages;
}

bool PageLog::Clear() {
  if (fd_ < 0) return false;
  if (map_ != nullptr && end_ <= mapped_) {
    // From the front: once the first record's mark is gone the log reads as empty, so a kill
    // half-way through leaves nothing to fold twice. The room stays for the next pages.
    std::memset(map_, 0, end_);
    end_ = 0;
    return true;
  }
  if (map_ != nullptr) ::munmap(map_, mapped_);
  map_ = nullptr;
  mapped_ = 0;
  end_ = 0;
  return ::ftruncate(fd_, 0) == 0;
}

}  // namespace tolvane
