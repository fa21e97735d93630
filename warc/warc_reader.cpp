#include "warc/warc_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/text_util.h"

namespace tolvane::warc {

namespace {

// Bytes read or inflated per step: large for real archives, small when the limits are small
// (as under the fuzzer), where a large step only costs allocation.
constexpr size_t kChunk = 256 * 1024;
constexpr size_t kSmallestChunk = 16 * 1024;
// Blank lines a writer may leave between records; a run longer than this is not one.
constexpr size_t kMaxBlankRun = 4096;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool ParseLength(std::string_view text, int64_t* out) {
  text = Trim(text);
  if (text.empty() || text.size() > 18) return false;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *out = value;
  return true;
}

bool IsGzipMagic(const char* p) {
  return static_cast<unsigned char>(p[0]) == 0x1f && static_cast<unsigned char>(p[1]) == 0x8b &&
         p[2] == 8;
}

// The offset of the next gzip header at or after `from`, or -1.
// `chunk` is scratch space, kept by the caller so a search costs no allocation.
int64_t FindGzipMagic(Input& in, int64_t from, std::vector<char>& chunk, size_t step = kChunk) {
  chunk.resize(step + 2);
  for (int64_t at = from;;) {
    const int64_t got = in.ReadAt(at, chunk.data(), chunk.size());
    if (got < 3) return -1;
    for (int64_t i = 0; i + 3 <= got; ++i) {
      const char* hit = static_cast<const char*>(
          std::memchr(chunk.data() + i, 0x1f, static_cast<size_t>(got - 2 - i)));
      if (!hit) break;
      if (IsGzipMagic(hit)) return at + (hit - chunk.data());
      i = hit - chunk.data();
    }
    if (got < static_cast<int64_t>(chunk.size())) return -1;
    at += got - 2;
  }
}

// Whether the gzip member at `at` inflates to bytes that begin a WARC record.
bool BeginsRecord(Input& in, int64_t at) {
  static constexpr std::string_view kVersion = "WARC/1.";
  std::vector<char> raw(64 * 1024);
  const int64_t got = in.ReadAt(at, raw.data(), raw.size());
  if (got < 10) return false;
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return false;
  char out[kVersion.size()];
  zs.next_in = reinterpret_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(got);
  zs.next_out = reinterpret_cast<Bytef*>(out);
  zs.avail_out = sizeof out;
  int rc = Z_OK;
  while (zs.avail_out > 0 && rc == Z_OK && zs.avail_in > 0) rc = inflate(&zs, Z_NO_FLUSH);
  const bool begins = zs.avail_out == 0 && std::string_view(out, sizeof out) == kVersion;
  inflateEnd(&zs);
  return begins;
}

// The most compressed bytes held for inflating members whole: enough for the records of a
// typical archive many times over, so the file is read in large steps.
constexpr size_t kWindow = 4 * 1024 * 1024;
// Room beyond the block and the header block for the record's own lines.
constexpr size_t kRecordSlack = 64 * 1024;

}  // namespace

std::string_view FaultName(Fault fault) {
  switch (fault) {
    case Fault::kTruncated:
      return "truncated";
    case Fault::kBadGzip:
      return "bad_gzip";
    case Fault::kBadLength:
      return "bad_length";
    case Fault::kHeaderTooLarge:
      return "header_too_large";
    case Fault::kTooLarge:
      return "too_large";
    case Fault::kBadHeader:
      return "bad_header";
    case Fault::kGarbage:
      return "garbage";
    case Fault::kReadError:
      return "read_error";
  }
  return "unknown";
}

FileInput::~FileInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileInput::Open(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

int64_t FileInput::ReadAt(int64_t offset, char* buffer, size_t size) {
  for (;;) {
    const ssize_t got = ::pread(fd_, buffer, size, offset);
    if (got >= 0) return got;
    if (errno != EINTR) return -1;
  }
}

int64_t MemoryInput::ReadAt(int64_t offset, char* buffer, size_t size) {
  if (offset < 0) return -1;
  if (static_cast<uint64_t>(offset) >= bytes_.size()) return 0;
  const size_t n = std::min(size, bytes_.size() - static_cast<size_t>(offset));
  std::memcpy(buffer, bytes_.data() + offset, n);
  return static_cast<int64_t>(n);
}

// The decoded bytes of the file sit in buf_ from pos_ on; Pull() adds more. In a gzip file the
// decoded stream stops at each member's end, and the record reader decides what comes next, so
// a fault never spreads past the member it is in.
class Reader::Impl {
 public:
  Impl(Input& input, Limits limits, Range range)
      : in_(input),
        limits_(limits),
        chunk_(std::clamp(
            static_cast<size_t>(std::max<int64_t>(limits.max_block, 0)) + limits.max_header,
            kSmallestChunk, kChunk)),
        end_(range.end) {
    std::memset(&zs_, 0, sizeof zs_);
    char head[7] = {};
    const int64_t got = in_.ReadAt(range.begin, head, sizeof head);
    if (got >= 3 && IsGzipMagic(head)) {
      gz_ = true;
    } else if (got < 7 || std::string_view(head, 7) != "WARC/1.") {
      // A file that starts with neither: whichever comes first after the damage decides.
      const int64_t member = FindMember(range.begin);
      const int64_t line = FindRecordLine(range.begin);
      gz_ = member >= 0 && (line < 0 || member < line);
    }
    resume_at_ = range.begin;
    next_in_ = base_ = gz_ ? 0 : range.begin;
  }
  ~Impl() {
    if (zs_ready_) inflateEnd(&zs_);
    libdeflate_free_decompressor(whole_);
  }

  bool gz_ = false;

  Step Next(Record* record, Fault* fault, int64_t* offset) {
    for (;;) {
      if (gz_ && !member_open_ && Available() == 0) {
        const Step step = BeginMember(fault, offset);
        if (step != Step::kRecord) return step;
      }
      record_start_ = gz_ ? member_start_ : base_ + static_cast<int64_t>(pos_);
      *offset = record_start_;
      // Blank lines between records.
      size_t blanks = 0;
      bool blank_run_ends = false;
      for (;;) {
        if (Available() == 0 && Pull() != Got::kData) break;
        const char c = buf_[pos_];
        if (c != '\r' && c != '\n') {
          blank_run_ends = true;
          break;
        }
        ++pos_;
        if (++blanks > kMaxBlankRun) break;
      }
      if (!blank_run_ends) {
        if (blanks > kMaxBlankRun) return Fail(Fault::kGarbage, fault, offset);
        if (last_ == Got::kFault) return Fail(pull_fault_, fault, offset);
        if (gz_ && last_ == Got::kMemberEnd) continue;  // a member of blank lines only
        return Step::kEnd;
      }
      if (!gz_) *offset = record_start_ = base_ + static_cast<int64_t>(pos_);
      return ReadRecord(record, fault, offset);
    }
  }

 private:
  enum class Got { kData, kMemberEnd, kEnd, kFault };

  size_t Available() const { return buf_.size() - pos_; }

  void Compact() {
    if (pos_ > 0 && pos_ >= buf_.size() / 2) {
      buf_.erase(0, pos_);
      base_ += static_cast<int64_t>(pos_);
      pos_ = 0;
    }
  }

  Got Pull() {
    Compact();
    last_ = gz_ ? PullGzip() : PullPlain();
    return last_;
  }

  Got PullPlain() {
    const size_t old = buf_.size();
    buf_.resize(old + chunk_);
    const int64_t got = in_.ReadAt(next_in_, buf_.data() + old, chunk_);
    buf_.resize(old + static_cast<size_t>(std::max<int64_t>(got, 0)));
    if (got < 0) {
      pull_fault_ = Fault::kReadError;
      return Got::kFault;
    }
    if (got == 0) return Got::kEnd;
    next_in_ += got;
    return Got::kData;
  }

  Got PullGzip() {
    if (!member_open_) return Got::kMemberEnd;
    std::vector<char>& out = inflated_;
    for (;;) {
      if (zs_.avail_in == 0) {
        const int64_t got = in_.ReadAt(next_in_, raw_.data(), raw_.size());
        if (got <= 0) {
          member_open_ = false;
          pull_fault_ = got < 0 ? Fault::kReadError : Fault::kTruncated;
          return Got::kFault;
        }
        zs_.next_in = reinterpret_cast<Bytef*>(raw_.data());
        zs_.avail_in = static_cast<uInt>(got);
      }
      zs_.next_out = reinterpret_cast<Bytef*>(out.data());
      zs_.avail_out = static_cast<uInt>(out.size());
      const uInt in_before = zs_.avail_in;
      const int rc = inflate(&zs_, Z_NO_FLUSH);
      next_in_ += in_before - zs_.avail_in;
      const size_t produced = out.size() - zs_.avail_out;
      buf_.append(out.data(), produced);
      if (rc == Z_STREAM_END) {
        member_open_ = false;
        member_clean_ = true;
        resume_at_ = next_in_;
        return produced > 0 ? Got::kData : Got::kMemberEnd;
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        member_open_ = false;
        pull_fault_ = Fault::kBadGzip;
        return Got::kFault;
      }
      if (produced > 0) return Got::kData;
    }
  }

  // Opens the member at resume_at_ (after a fault: the first one found after the bad one).
  Step BeginMember(Fault* fault, int64_t* offset) {
    if (done_) return Step::kEnd;
    int64_t at = resume_at_;
    if (!scan_for_member_ && at >= end_) {
      done_ = true;
      return Step::kEnd;
    }
    if (scan_for_member_) {
      at = FindMember(resume_at_);
      scan_for_member_ = false;
    } else {
      char head[3] = {};
      const int64_t got = in_.ReadAt(at, head, 3);
      if (got == 0) return Step::kEnd;
      if (got != 3 || !IsGzipMagic(head)) {
        // What lies here starts no member: name it once, go on at the next member.
        resume_at_ = got < 0 ? -1 : FindMember(at + 1);
        *offset = at;
        *fault = got < 0 ? Fault::kReadError : Fault::kGarbage;
        if (resume_at_ < 0) done_ = true;
        return Step::kSkipped;
      }
    }
    if (at < 0) {
      done_ = true;
      return Step::kEnd;
    }
    member_start_ = at;
    if (limits_.whole_members && InflateWhole(at)) return Step::kRecord;
    if (!zs_ready_) {
      if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) return Step::kEnd;
      zs_ready_ = true;
      raw_.resize(chunk_);
      inflated_.resize(chunk_);
    } else {
      inflateReset(&zs_);
    }
    zs_.avail_in = 0;
    next_in_ = at;
    member_open_ = true;
    member_clean_ = false;
    buf_.clear();
    pos_ = 0;
    base_ = 0;
    return Step::kRecord;
  }

  // The offset of the next gzip header at or after `from` inside the range, or -1.
  int64_t FindMember(int64_t from) {
    const int64_t at = FindGzipMagic(in_, from, scratch_, chunk_);
    return at >= end_ ? -1 : at;
  }

  // The member at `at` inflated in one call into buf_, when it fits the limits and the read
  // window; false leaves everything to the streaming path, which also names any fault.
  bool InflateWhole(int64_t at) {
    const size_t capacity = static_cast<size_t>(std::max<int64_t>(limits_.max_block, 0)) +
                            limits_.max_header + kRecordSlack;
    if (!whole_) {
      whole_ = libdeflate_alloc_decompressor();
      if (!whole_) return false;
    }
    if (whole_out_size_ < capacity) {
      whole_out_.reset(new char[capacity]);  // written before it is read: no need to clear it
      whole_out_size_ = capacity;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
      // Refilled from the member on once less than half the window is left, so a member
      // smaller than that never straddles its end.
      const int64_t window_end = window_at_ + static_cast<int64_t>(window_len_);
      if (at < window_at_ || at >= window_end ||
          (!window_ends_file_ && window_end - at < static_cast<int64_t>(window_len_ / 2))) {
        if (!FillWindow(at)) return false;
      }
      const size_t skip = static_cast<size_t>(at - window_at_);
      // A header that carries its own CRC (FHCRC): libdeflate steps over it unread, zlib checks
      // it, so a damaged one would make the two paths disagree. Such members are rare: the
      // streaming path reads them.
      constexpr unsigned char kHeaderCrc = 0x02;
      if (window_len_ - skip > 3 &&
          (static_cast<unsigned char>(window_[skip + 3]) & kHeaderCrc) != 0) {
        return false;
      }
      size_t used = 0, produced = 0;
      const libdeflate_result rc =
          libdeflate_gzip_decompress_ex(whole_, window_.get() + skip, window_len_ - skip,
                                        whole_out_.get(), capacity, &used, &produced);
      if (rc == LIBDEFLATE_SUCCESS) {
        buf_.assign(whole_out_.get(), produced);
        pos_ = 0;
        base_ = 0;
        next_in_ = resume_at_ = at + static_cast<int64_t>(used);
        member_open_ = false;
        member_clean_ = true;
        return true;
      }
      // Too large, or damaged: the streaming path decides.
      if (rc == LIBDEFLATE_INSUFFICIENT_SPACE || window_ends_file_) return false;
      // Perhaps only cut short by the window: again with the window starting at the member,
      // then with a larger one, up to its cap.
      if (skip == 0) {
        if (window_len_ >= kWindow) return false;
        window_want_ = std::max(window_want_, std::min(window_len_ * 4, kWindow));
      }
      window_at_ = -1;
    }
    return false;
  }

  // Compressed bytes from `at` on into the window, as many as it wants or the file holds.
  bool FillWindow(int64_t at) {
    if (window_size_ < window_want_) {
      window_.reset(new char[window_want_]);  // filled before it is read
      window_size_ = window_want_;
    }
    window_at_ = -1;
    size_t have = 0;
    while (have < window_want_) {
      const int64_t got =
          in_.ReadAt(at + static_cast<int64_t>(have), window_.get() + have, window_want_ - have);
      if (got < 0) return false;
      if (got == 0) break;
      have += static_cast<size_t>(got);
    }
    window_len_ = have;
    window_at_ = at;
    window_ends_file_ = have < window_want_;
    // A long file is read in ever larger steps, up to the cap.
    if (!window_ends_file_) window_want_ = std::min(window_want_ * 2, kWindow);
    return have > 0;
  }

  // Plain files: the next line that starts "WARC/1." after `from`; -1 when there is none.
  int64_t FindRecordLine(int64_t from) {
    static constexpr std::string_view kMark = "\nWARC/1.";
    std::vector<char>& chunk = scratch_;
    chunk.resize(chunk_ + kMark.size());
    for (int64_t at = from;;) {
      const int64_t got = in_.ReadAt(at, chunk.data(), chunk.size());
      if (got < static_cast<int64_t>(kMark.size())) return -1;
      const std::string_view view(chunk.data(), static_cast<size_t>(got));
      const size_t hit = view.find(kMark);
      if (hit != std::string_view::npos) return at + static_cast<int64_t>(hit) + 1;
      if (got < static_cast<int64_t>(chunk.size())) return -1;
      at += got - static_cast<int64_t>(kMark.size());
    }
  }

  // Skips the record that starts at record_start_ and positions the reader after it.
  Step Fail(Fault why, Fault* fault, int64_t* offset, int64_t plain_resume_from = -1) {
    *fault = why;
    *offset = record_start_;
    buf_.clear();
    pos_ = 0;
    if (gz_) {
      if (member_open_ || !member_clean_) {
        // The member's end is not known: find the next member instead of inflating the rest.
        member_open_ = false;
        resume_at_ = member_start_ + 1;
        scan_for_member_ = true;
      } else {
        resume_at_ = next_in_;
      }
    } else {
      const int64_t next =
          FindRecordLine(plain_resume_from >= 0 ? plain_resume_from : record_start_);
      next_in_ = next < 0 ? INT64_MAX / 2 : next;
      base_ = next_in_;
    }
    return Step::kSkipped;
  }

  // At least n decoded bytes available, or false with the reason in last_.
  bool Ensure(size_t n) {
    while (Available() < n) {
      if (Pull() != Got::kData) return false;
    }
    return true;
  }

  Fault ShortFault() const {
    if (last_ == Got::kFault) return pull_fault_;
    // A gzip member that ended cleanly too early: the length is wrong, not the file.
    return last_ == Got::kMemberEnd ? Fault::kBadLength : Fault::kTruncated;
  }

  Step ReadRecord(Record* record, Fault* fault, int64_t* offset) {
    static constexpr std::string_view kVersion = "WARC/1.";
    // The header block.
    size_t end = std::string::npos;
    size_t searched = 0;
    for (;;) {
      const std::string_view view(buf_.data() + pos_, Available());
      const size_t check = std::min(view.size(), kVersion.size());
      if (view.substr(0, check) != kVersion.substr(0, check)) {
        return Fail(gz_ ? Fault::kBadHeader : Fault::kGarbage, fault, offset);
      }
      end = view.find("\r\n\r\n", searched > 3 ? searched - 3 : 0);
      if (end != std::string_view::npos) break;
      searched = view.size();
      if (view.size() > limits_.max_header) return Fail(Fault::kHeaderTooLarge, fault, offset);
      if (Pull() != Got::kData) {
        return Fail(last_ == Got::kFault ? pull_fault_ : Fault::kTruncated, fault, offset);
      }
    }
    if (end + 4 > limits_.max_header) return Fail(Fault::kHeaderTooLarge, fault, offset);
    const std::string_view headers(buf_.data() + pos_, end + 2);
    const size_t first_line_end = headers.find("\r\n");
    record->version = std::string(headers.substr(0, first_line_end));
    int64_t length = -1;
    if (!ParseLength(HeaderValue(headers, "Content-Length"), &length) ||
        record->version.size() < 8 || record->version.size() > 16) {
      return Fail(gz_ ? Fault::kBadHeader : Fault::kGarbage, fault, offset);
    }
    record->type = HeaderValue(headers, "WARC-Type");
    record->target_uri = HeaderValue(headers, "WARC-Target-URI");
    if (record->target_uri.size() >= 2 && record->target_uri.front() == '<' &&
        record->target_uri.back() == '>') {
      record->target_uri = record->target_uri.substr(1, record->target_uri.size() - 2);
    }
    record->content_type = HeaderValue(headers, "Content-Type");
    record->offset = record_start_;
    pos_ += end + 4;
    const int64_t block_start = base_ + static_cast<int64_t>(pos_);

    if (length > limits_.max_block) {
      if (gz_) return Fail(Fault::kTooLarge, fault, offset);
      // A plain file steps over the block without reading it.
      buf_.clear();
      pos_ = 0;
      next_in_ = base_ = block_start + length;
      *fault = Fault::kTooLarge;
      *offset = record_start_;
      return Step::kSkipped;
    }
    if (!Ensure(static_cast<size_t>(length))) {
      return Fail(ShortFault(), fault, offset, block_start);
    }
    record->block.assign(buf_.data() + pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);

    // The record ends with two line ends; a writer that leaves them out at a member's end is
    // forgiven, a length that lands anywhere else is not.
    static constexpr std::string_view kEnd = "\r\n\r\n";
    const bool whole_end = Ensure(kEnd.size());
    const size_t have = std::min(Available(), kEnd.size());
    if (std::string_view(buf_.data() + pos_, have) != kEnd.substr(0, have) ||
        (!whole_end && last_ == Got::kFault)) {
      if (!whole_end && last_ == Got::kFault) return Fail(pull_fault_, fault, offset);
      return Fail(Fault::kBadLength, fault, offset, block_start);
    }
    pos_ += have;
    // A record that ends its member is given out only once the member's check sum holds.
    if (gz_ && Available() == 0 && member_open_) {
      while (member_open_ && Available() == 0) {
        if (Pull() == Got::kFault) return Fail(pull_fault_, fault, offset);
      }
    }
    return Step::kRecord;
  }

  Input& in_;
  Limits limits_;
  const size_t chunk_;
  std::vector<char> raw_;
  std::vector<char> scratch_;   // for looking ahead for the next member or record line
  std::vector<char> inflated_;  // raw_ and inflated_ sized when a member is first streamed
  z_stream zs_;
  bool zs_ready_ = false;

  std::string buf_;
  size_t pos_ = 0;
  int64_t base_ = 0;     // plain files: the offset of buf_[0]
  int64_t next_in_ = 0;  // the next byte of the file to read

  const int64_t end_;  // members that start here or later belong to another reader
  libdeflate_decompressor* whole_ = nullptr;
  std::unique_ptr<char[]> whole_out_;
  size_t whole_out_size_ = 0;
  std::unique_ptr<char[]> window_;  // window_len_ compressed bytes from window_at_ on
  size_t window_size_ = 0;
  size_t window_len_ = 0;
  // Small at first, so a short file costs little; larger once a member outgrows it.
  size_t window_want_ = 64 * 1024;
  int64_t window_at_ = -1;
  bool window_ends_file_ = false;

  bool member_open_ = false;
  bool member_clean_ = false;
  int64_t member_start_ = 0;
  int64_t resume_at_ = 0;
  bool scan_for_member_ = false;
  bool done_ = false;
  int64_t record_start_ = 0;

  Got last_ = Got::kData;
  Fault pull_fault_ = Fault::kTruncated;
};

Reader::Reader(Input& input, Limits limits) : Reader(input, limits, Range{}) {}
Reader::Reader(Input& input, Limits limits, Range range)
    : impl_(std::make_unique<Impl>(input, limits, range)) {}
Reader::~Reader() = default;

Reader::Step Reader::Next(Record* record, Fault* fault, int64_t* offset) {
  return impl_->Next(record, fault, offset);
}

bool Reader::Compressed() const { return impl_->gz_; }

int64_t FindMemberStart(Input& input, int64_t from, int64_t end) {
  std::vector<char> chunk;
  for (int64_t at = from; at >= 0 && at < end;) {
    at = FindGzipMagic(input, at, chunk);
    if (at < 0 || at >= end) return -1;
    if (BeginsRecord(input, at)) return at;
    ++at;
  }
  return -1;
}

std::string HeaderValue(std::string_view headers, std::string_view name) {
  while (!headers.empty()) {
    const size_t eol = headers.find('\n');
    const std::string_view line = headers.substr(0, eol);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringCase(Trim(line.substr(0, colon)), name)) {
      return std::string(Trim(line.substr(colon + 1)));
    }
    if (eol == std::string_view::npos) break;
    headers.remove_prefix(eol + 1);
  }
  return {};
}

std::string_view HttpFaultName(HttpFault fault) {
  switch (fault) {
    case HttpFault::kNone:
      return "none";
    case HttpFault::kBadStatusLine:
      return "bad_http";
    case HttpFault::kBadChunks:
      return "bad_chunks";
    case HttpFault::kBadEncoding:
      return "bad_encoding";
    case HttpFault::kTooLarge:
      return "too_large";
  }
  return "unknown";
}

void SplitContentType(std::string_view value, std::string* media_type, std::string* charset) {
  const size_t semi = value.find(';');
  media_type->clear();
  for (char c : Trim(value.substr(0, semi))) media_type->push_back(LowerChar(c));
  charset->clear();
  std::string_view rest = semi == std::string_view::npos ? "" : value.substr(semi + 1);
  while (!rest.empty()) {
    const size_t next = rest.find(';');
    const std::string_view param = Trim(rest.substr(0, next));
    const size_t eq = param.find('=');
    if (eq != std::string_view::npos && EqualsIgnoringCase(Trim(param.substr(0, eq)), "charset")) {
      std::string_view v = Trim(param.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      for (char c : v) charset->push_back(LowerChar(c));
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
}

namespace {

HttpFault Dechunk(std::string_view body, int64_t max_body, std::string* out) {
  out->clear();
  for (;;) {
    const size_t eol = body.find("\r\n");
    if (eol == std::string_view::npos) return HttpFault::kBadChunks;
    std::string_view size_text = body.substr(0, eol);
    size_text = Trim(size_text.substr(0, size_text.find(';')));
    if (size_text.empty() || size_text.size() > 15) return HttpFault::kBadChunks;
    int64_t size = 0;
    for (char c : size_text) {
      const char l = LowerChar(c);
      int digit = -1;
      if (l >= '0' && l <= '9') digit = l - '0';
      if (l >= 'a' && l <= 'f') digit = l - 'a' + 10;
      if (digit < 0) return HttpFault::kBadChunks;
      size = size * 16 + digit;
    }
    body.remove_prefix(eol + 2);
    if (size == 0) return HttpFault::kNone;  // trailers are of no interest
    if (static_cast<uint64_t>(size) > body.size()) return HttpFault::kBadChunks;
    if (static_cast<int64_t>(out->size()) + size > max_body) return HttpFault::kTooLarge;
    out->append(body.substr(0, static_cast<size_t>(size)));
    body.remove_prefix(static_cast<size_t>(size));
    if (body.substr(0, 2) != "\r\n") return HttpFault::kBadChunks;
    body.remove_prefix(2);
  }
}

// gzip, zlib or raw deflate, decoded up to max_body bytes: a bomb is stopped at the cap.
HttpFault Inflate(std::string_view in, int64_t max_body, std::string* out) {
  for (int bits : {15 + 32, -15}) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, bits) != Z_OK) return HttpFault::kBadEncoding;
    out->clear();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    char chunk[64 * 1024];
    int rc = Z_OK;
    bool too_large = false;
    while (rc == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(chunk);
      zs.avail_out = sizeof chunk;
      rc = inflate(&zs, Z_NO_FLUSH);
      const size_t produced = sizeof chunk - zs.avail_out;
      if (static_cast<int64_t>(out->size() + produced) > max_body) {
        too_large = true;
        break;
      }
      out->append(chunk, produced);
      if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // a body cut short: keep what came
    }
    inflateEnd(&zs);
    if (too_large) return HttpFault::kTooLarge;
    if (rc == Z_STREAM_END || (rc == Z_BUF_ERROR && !out->empty())) return HttpFault::kNone;
  }
  return HttpFault::kBadEncoding;
}

}  // namespace

HttpFault ParseHttpResponse(std::string_view block, int64_t max_body, HttpResponse* out) {
  size_t head_end = block.find("\r\n\r\n");
  size_t body_start = head_end + 4;
  if (head_end == std::string_view::npos) {
    head_end = block.find("\n\n");
    body_start = head_end + 2;
  }
  if (head_end == std::string_view::npos) {
    // Headers only, no body.
    head_end = block.size();
    body_start = block.size();
  }
  const std::string_view head = block.substr(0, head_end);
  const std::string_view status_line = head.substr(0, head.find('\n'));
  if (status_line.substr(0, 5) != "HTTP/") return HttpFault::kBadStatusLine;
  const size_t space = status_line.find(' ');
  if (space == std::string_view::npos || status_line.size() < space + 4) {
    return HttpFault::kBadStatusLine;
  }
  out->status = 0;
  for (size_t i = space + 1; i < space + 4; ++i) {
    if (status_line[i] < '0' || status_line[i] > '9') return HttpFault::kBadStatusLine;
    out->status = out->status * 10 + (status_line[i] - '0');
  }
  const std::string_view rest = head.substr(std::min(head.size(), status_line.size() + 1));
  SplitContentType(HeaderValue(rest, "Content-Type"), &out->content_type, &out->charset);

  std::string_view body = block.substr(std::min(block.size(), body_start));
  std::string dechunked;
  std::string transfer = HeaderValue(rest, "Transfer-Encoding");
  for (char& c : transfer) c = LowerChar(c);
  if (transfer.find("chunked") != std::string::npos) {
    const HttpFault fault = Dechunk(body, max_body, &dechunked);
    if (fault != HttpFault::kNone) return fault;
    body = dechunked;
  }
  std::string encoding = HeaderValue(rest, "Content-Encoding");
  for (char& c : encoding) c = LowerChar(c);
  if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
    return Inflate(body, max_body, &out->body);
  }
  if (!encoding.empty() && encoding != "identity") return HttpFault::kBadEncoding;
  if (static_cast<int64_t>(body.size()) > max_body) return HttpFault::kTooLarge;
  out->body.assign(body);
  return HttpFault::kNone;
}

}  // namespace tolvane::warc
