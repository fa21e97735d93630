// Writing WARC/1.1 files: a warcinfo record when a file is opened, then request and response
// records, each record one gzip member, appended so an archive grows across crawls.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::warc {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

class Sha1 {
 public:
  Sha1();
  void Update(std::string_view bytes);
  std::array<uint8_t, 20> Finish();

 private:
  void Block(const uint8_t* block);
  std::array<uint32_t, 5> h_;
  std::array<uint8_t, 64> buffer_{};
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

// RFC 4648 base32, upper case, padded with '=' to a multiple of eight characters.
std::string Base32(const uint8_t* bytes, size_t size);
// "sha1:" and the base32 of the SHA-1 of `bytes`, as WARC digests are written.
std::string Sha1Digest(std::string_view bytes);

// "GET /path?query HTTP/1.1", Host from `uri`, then `headers`, then the blank line.
std::string HttpRequestHead(std::string_view uri, const HeaderPairs& headers);
// "HTTP/1.1 <status> <reason>", the answer's headers and a Content-Length of body_size, then
// the blank line. The body handed to a record is the decoded one, so the headers that describe
// how it travelled are left out (see the .cpp).
std::string HttpResponseHead(int status, const HeaderPairs& headers, uint64_t body_size);

// One request and the response that answered it.
struct Exchange {
  std::string target_uri;
  std::string ip_address;  // empty when unknown
  std::chrono::system_clock::time_point date;
  std::string request_head;   // HttpRequestHead
  std::string response_head;  // HttpResponseHead
  std::string_view body;      // the response's payload
};

class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Opens `path` for appending (made when missing) and appends a warcinfo record naming
  // `software`. False with a sentence naming the file and the reason in *error.
  bool Open(const std::string& path, std::string_view software, std::string* error);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  // Appends the request record and the response record, linked both ways by
  // WARC-Concurrent-To, in one write. When the write fails the file is cut back to where it
  // was, so a reader never meets half an exchange; false with the reason in *error.
  bool WriteExchange(const Exchange& exchange, std::string* error);

 private:
  std::string NewRecordId();
  bool Append(const std::string& bytes, std::string* error);

  int fd_ = -1;
  std::string path_;
  std::random_device random_;
};

}  // namespace tolvane::warc
