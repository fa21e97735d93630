// Reading WARC files (1.0 and 1.1), plain or gzip member by member, one record at a time in
// bounded memory. A damaged record is skipped with its reason and reading goes on at the next
// record (gzip: the next member), so nothing after a fault is lost.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane::warc {

// Where the bytes come from: random access, so a fault can be stepped over by looking for the
// next member instead of inflating what is left of a bad one.
class Input {
 public:
  virtual ~Input() = default;
  // Up to `size` bytes at `offset`; 0 at the end; -1 when the read failed.
  virtual int64_t ReadAt(int64_t offset, char* buffer, size_t size) = 0;
};

// A file by its path; Open() false with errno set when it cannot be read.
class FileInput : public Input {
 public:
  FileInput() = default;
  ~FileInput() override;
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;
  bool Open(const std::string& path);
  int64_t ReadAt(int64_t offset, char* buffer, size_t size) override;

 private:
  int fd_ = -1;
};

class MemoryInput : public Input {
 public:
  explicit MemoryInput(std::string_view bytes) : bytes_(bytes) {}
  int64_t ReadAt(int64_t offset, char* buffer, size_t size) override;

 private:
  std::string_view bytes_;
};

enum class Fault {
  kTruncated,       // the file or the gzip member ends inside the record
  kBadGzip,         // a gzip member that does not inflate, or whose CRC or length is wrong
  kBadLength,       // Content-Length disagrees with where the record ends
  kHeaderTooLarge,  // a header block beyond Limits::max_header
  kTooLarge,        // a block beyond Limits::max_block
  kBadHeader,       // no "WARC/1.x" line, or no Content-Length
  kGarbage,         // bytes between records that start no record
  kReadError,       // the file could not be read
};
inline constexpr int kFaultCount = 8;
std::string_view FaultName(Fault fault);  // "truncated", "bad_gzip", ...

struct Limits {
  int64_t max_block = 16 * 1024 * 1024;  // MaxPageBytes
  size_t max_header = 256 * 1024;
  // Inflate a gzip member in one call when it fits the limits above (libdeflate); members
  // beyond them, damaged ones and those that outgrow the read window stream through zlib,
  // which also names the fault. Off only to compare the two paths.
  bool whole_members = true;
};

// A part of a gzip file to read: the members that start in [begin, end). `begin` must be the
// start of a member (see FindMemberStart); a member that starts before `end` is read whole.
struct Range {
  int64_t begin = 0;
  int64_t end = INT64_MAX;
};

struct Record {
  std::string version;       // "WARC/1.0", "WARC/1.1"
  std::string type;          // WARC-Type, as written
  std::string target_uri;    // WARC-Target-URI without angle brackets
  std::string content_type;  // the record's Content-Type
  std::string block;         // Content-Length bytes
  int64_t offset = 0;        // of the gzip member holding the record, or of the record
};

class Reader {
 public:
  Reader(Input& input, Limits limits);
  // Only the members of a gzip file that start inside `range`.
  Reader(Input& input, Limits limits, Range range);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  enum class Step { kRecord, kSkipped, kEnd };
  // The next record, or a skipped one (its fault and offset in *fault / *offset), or the end.
  Step Next(Record* record, Fault* fault, int64_t* offset);

  bool Compressed() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The first offset at or after `from` (and before `end`) where a gzip member starts that
// inflates to a WARC record, -1 if none: a place to split a file of gzip records for readers
// working side by side. The magic bytes alone also occur inside compressed data, so the start
// of the record is checked too.
int64_t FindMemberStart(Input& input, int64_t from, int64_t end);

// The value of a header `name` (case-blind) in a block of "Name: value" lines; empty if absent.
std::string HeaderValue(std::string_view headers, std::string_view name);

// An HTTP response held in a response record.
struct HttpResponse {
  int status = 0;
  std::string content_type;  // media type, lower case, without parameters
  std::string charset;       // lower case, empty when not given
  std::string body;          // de-chunked and inflated, at most max_body bytes
};

enum class HttpFault { kNone, kBadStatusLine, kBadChunks, kBadEncoding, kTooLarge };
std::string_view HttpFaultName(HttpFault fault);

// Reads the status line, the headers and the body of `block`, undoing chunked transfer and a
// gzip or deflate content encoding; a decoded body beyond max_body is a fault, not a cut page.
HttpFault ParseHttpResponse(std::string_view block, int64_t max_body, HttpResponse* out);

// "text/html; charset=UTF-8" -> media type "text/html", charset "utf-8".
void SplitContentType(std::string_view value, std::string* media_type, std::string* charset);

}  // namespace tolvane::warc
