/*
 * Appends HTTP exchanges to a gzip-compressed WARC file. Open readies the descriptor and writes a
 * warcinfo record; after it succeeds, WriteExchange turns an exchange into a request and a
 * response record that name each other. On the way to disk, RecordHead lays out the WARC header
 * with digests from Sha1 and Base32, GzipMember compresses header, block and closing line breaks
 * into one member, and Append writes the bytes or cuts the file back. The state shared between
 * calls is fd_, which is -1 while nothing is open, along with path_ and the random source behind
 * record ids.
 */
#include "warc/warc_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "base/text_util.h"
#include "base/web_address.h"

namespace tolvane::warc {

namespace {

// n must lie between 1 and 31: with 0 the right shift would be by the full 32 bits, which C++
// leaves undefined. Callers here use 1, 5 and 30.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// A header line must stay one line whatever a server sent.
std::string OneLine(std::string_view text) {
  // Breaks are replaced byte for byte, so the length stays the same: "a\r\nb" becomes "a", two
  // spaces, "b".
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string_view ReasonPhrase(int status) {
  static constexpr std::pair<int, std::string_view> kReasons[] = {
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non-Authoritative Information"},
      {204, "No Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return reason;
  }
  return "";  // the reason phrase is optional; the code says it all
}

// Whole seconds in UTC, as the closing Z promises; the epoch gives "1970-01-01T00:00:00Z". Those
// 20 characters and the terminator fit the 32-byte buffer.
std::string WarcDate(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Copies the text at once, since strerror may reuse its buffer on a later call.
std::string SystemError(int error) { return std::strerror(error); }

// One gzip member holding the pieces one after the other.
bool GzipMember(std::initializer_list<std::string_view> pieces, std::string* out) {
  // Output is appended to *out, so several members can be gathered in one string. On failure *out
  // may already hold part of a member and the caller must drop it.
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  // 15 asks zlib for its largest window, 32 KiB; the added 16 asks for a gzip header and trailer
  // instead of the zlib ones.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return false;
  }
  char chunk[64 * 1024];
  size_t left = pieces.size();
  int rc = Z_OK;
  for (std::string_view piece : pieces) {
    --left;
    // Only the last piece finishes the stream. Pieces before it go in without a flush, so all of
    // them share one deflate stream and one trailer.
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    // zlib counts in uInt; a piece beyond that goes in slices.
    do {
      const size_t slice = std::min<size_t>(piece.size(), 1u << 30);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      zs.avail_in = static_cast<uInt>(slice);
      piece.remove_prefix(slice);
      // A sliced last piece must not finish early: 2.5 GiB goes in as 1, 1 and 0.5 GiB, and
      // Z_FINISH comes with the third slice. The do loop also runs once for an empty piece, so an
      // empty last piece would still end the stream.
      const int this_flush = piece.empty() ? flush : Z_NO_FLUSH;
      // A full chunk means zlib may hold more output, so it is called again. When finishing, the
      // loop runs until Z_STREAM_END, because the trailer has to come out too.
      do {
        zs.next_out = reinterpret_cast<Bytef*>(chunk);
        zs.avail_out = sizeof chunk;
        rc = deflate(&zs, this_flush);
        if (rc == Z_STREAM_ERROR) break;
        out->append(chunk, sizeof chunk - zs.avail_out);
      } while (zs.avail_out == 0 || (this_flush == Z_FINISH && rc != Z_STREAM_END));
    } while (!piece.empty() && rc != Z_STREAM_ERROR);
  }
  deflateEnd(&zs);
  return rc == Z_STREAM_END;
}

// The name is a view and must outlive the field; callers pass literals. The value is owned, as
// many are built on the spot.
struct Field {
  std::string_view name;
  std::string value;
};

// `length` counts the block alone, not the two line breaks that close a record after it. Fields
// with an empty value are left out, so an exchange without an IP address simply has no
// WARC-IP-Address line.
std::string RecordHead(const std::vector<Field>& fields, uint64_t length) {
  std::string head = "WARC/1.1\r\n";
  for (const Field& field : fields) {
    if (field.value.empty()) continue;
    head.append(field.name).append(": ").append(OneLine(field.value)).append("\r\n");
  }
  head.append("Content-Length: ").append(std::to_string(length)).append("\r\n\r\n");
  return head;
}

// Finishes the hash, so `sha` is spent afterwards and must not be updated or finished again.
std::string DigestOf(Sha1& sha) {
  const std::array<uint8_t, 20> digest = sha.Finish();
  return "sha1:" + Base32(digest.data(), digest.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// SHA-1 and base32

Sha1::Sha1() : h_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

// Between calls buffer_ holds the buffered_ bytes, fewer than 64, that do not yet fill a block.
// With 10 held and 100 coming in, 54 complete the block and the remaining 46 are kept.
void Sha1::Update(std::string_view bytes) {
  length_ += bytes.size();
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  if (buffered_ > 0) {
    const size_t take = std::min(n, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, take);
    buffered_ += take;
    p += take;
    n -= take;
    // Without this return the code below would set buffered_ to 0 and lose the bytes just stored.
    if (buffered_ < buffer_.size()) return;
    Block(buffer_.data());
    buffered_ = 0;
  }
  for (; n >= 64; p += 64, n -= 64) Block(p);
  std::memcpy(buffer_.data(), p, n);
  buffered_ = n;
}

// Pads with 0x80, zeros and the message length in bits, big-endian in the last 8 bytes. The state
// is not reset, so one object gives one digest.
std::array<uint8_t, 20> Sha1::Finish() {
  const uint64_t bits = length_ * 8;
  buffer_[buffered_++] = 0x80;
  // The length needs bytes 56 to 63. A tail of 55 bytes plus the 0x80 just fits; a tail of 56
  // makes 57, so this block is zero-filled and the length goes into another one.
  if (buffered_ > 56) {
    std::memset(buffer_.data() + buffered_, 0, 64 - buffered_);
    Block(buffer_.data());
    buffered_ = 0;
  }
  std::memset(buffer_.data() + buffered_, 0, 56 - buffered_);
  for (int i = 0; i < 8; ++i) buffer_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Block(buffer_.data());
  std::array<uint8_t, 20> out{};
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
  return out;
}

// Mixes one 64-byte block into h_. Words are put together from bytes, most significant first, so
// the result does not depend on the machine's byte order; sums wrap modulo 2^32 as SHA-1 requires.
void Sha1::Block(const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) {
    w[i] = (uint32_t{block[4 * i]} << 24) | (uint32_t{block[4 * i + 1]} << 16) |
           (uint32_t{block[4 * i + 2]} << 8) | uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

// `held` counts the low bits of `bits` not yet written; older bits may shift out at the top, as
// they are already used. The byte 0xFF gives 31, '7', then its last 3 bits padded to 28, '4', then
// six '='. A 20-byte digest makes exactly 32 characters without padding.
std::string Base32(const uint8_t* bytes, size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (size_t i = 0; i < size; ++i) {
    bits = (bits << 8) | bytes[i];
    held += 8;
    while (held >= 5) {
      out += kAlphabet[(bits >> (held - 5)) & 31];
      held -= 5;
    }
  }
  if (held > 0) out += kAlphabet[(bits << (5 - held)) & 31];
  while (out.size() % 8 != 0) out += '=';
  return out;
}

std::string Sha1Digest(std::string_view bytes) {
  Sha1 sha;
  sha.Update(bytes);
  return DigestOf(sha);
}

// ---------------------------------------------------------------------------------------------
// HTTP blocks

std::string HttpRequestHead(std::string_view uri, const HeaderPairs& headers) {
  std::string_view rest = uri;
  rest = AfterSchemeMark(rest);
  const size_t path_start = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, path_start);
  // The Host line carries no user information. The search covers the host part alone, so an '@' in
  // the path or query stays.
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::string target(path_start == std::string_view::npos ? "" : rest.substr(path_start));
  if (const size_t hash = target.find('#'); hash != std::string::npos) target.resize(hash);
  if (target.empty() || target[0] != '/') target.insert(0, "/");
  std::string head = "GET " + OneLine(target) + " HTTP/1.1\r\nHost: " + OneLine(host) + "\r\n";
  for (const auto& [name, value] : headers) {
    head.append(OneLine(name)).append(": ").append(OneLine(value)).append("\r\n");
  }
  return head + "\r\n";
}

// body_size must be the size of the body stored after this head. The space after the status stays
// even without a reason phrase, so 404 gives "HTTP/1.1 404 " and the line break.
std::string HttpResponseHead(int status, const HeaderPairs& headers, uint64_t body_size) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
  head.append(ReasonPhrase(status)).append("\r\n");
  for (const auto& [name, value] : headers) {
    // The fetcher hands over the body as the page reads, de-chunked and inflated. The record
    // keeps that body, so the encodings it no longer has and the length it no longer has are
    // left out, and the real length is stated once at the end: a reader then takes the block
    // as it is, and the payload digest is the digest of the page the crawl scanned.
    if (EqualsIgnoringCase(name, "Content-Encoding") ||
        EqualsIgnoringCase(name, "Transfer-Encoding") ||
        EqualsIgnoringCase(name, "Content-Length")) {
      continue;
    }
    head.append(OneLine(name)).append(": ").append(OneLine(value)).append("\r\n");
  }
  head.append("Content-Length: ").append(std::to_string(body_size)).append("\r\n\r\n");
  return head;
}

// ---------------------------------------------------------------------------------------------
// Writer

Writer::Writer() = default;

Writer::~Writer() { Close(); }

// Can be called repeatedly; resetting fd_ keeps a descriptor from being closed twice and makes
// WriteExchange refuse further work.
void Writer::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
}

bool Writer::Open(const std::string& path, std::string_view software, std::string* error) {
  Close();
  // Past a file-size limit the system ends the process unless this signal is ignored; then
  // the write fails with EFBIG instead, and is reported like any other failed write.
  struct sigaction current {};
  // The setting holds for the whole process, so it changes only when it is still the default; a
  // handler installed elsewhere is kept.
  if (sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    signal(SIGXFSZ, SIG_IGN);
  }
  // An existing archive is added to, not replaced, and gets a further warcinfo record at each
  // successful Open.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error != nullptr) *error = "cannot open " + path + ": " + SystemError(errno);
    return false;
  }
  struct stat info {};
  // Regular files and character devices such as /dev/null pass; directories, pipes and sockets are
  // turned down.
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode)) {
    ::close(fd);
    if (error != nullptr) *error = "cannot open " + path + ": not a file";
    return false;
  }
  // Set before the first record because Append writes to fd_; a failure from here on therefore has
  // to go through Close.
  fd_ = fd;
  path_ = path;

  const std::string block =
      "software: " + OneLine(software) + "\r\nformat: WARC File Format 1.1\r\n";
  const size_t slash = path.rfind('/');
  const std::string head =
      RecordHead({{"WARC-Type", "warcinfo"},
                  {"WARC-Record-ID", NewRecordId()},
                  {"WARC-Date", WarcDate(std::chrono::system_clock::now())},
                  {"WARC-Filename", slash == std::string::npos ? path : path.substr(slash + 1)},
                  {"Content-Type", "application/warc-fields"}},
                 block.size());
  std::string member, why;
  if (!GzipMember({head, block, "\r\n\r\n"}, &member)) {
    why = "cannot compress a record";
  } else {
    Append(member, &why);
  }
  if (why.empty()) return true;
  if (error != nullptr) *error = "cannot write to " + path + ": " + why;
  Close();
  return false;
}

bool Writer::WriteExchange(const Exchange& exchange, std::string* error) {
  if (fd_ < 0) {
    if (error != nullptr) *error = "no archive is open";
    return false;
  }
  // Both ids are drawn first because each record names the other in WARC-Concurrent-To.
  const std::string request_id = NewRecordId();
  const std::string response_id = NewRecordId();
  const std::string date = WarcDate(exchange.date);

  const std::string request_head =
      RecordHead({{"WARC-Type", "request"},
                  {"WARC-Record-ID", request_id},
                  {"WARC-Date", date},
                  {"WARC-Target-URI", exchange.target_uri},
                  {"WARC-Concurrent-To", response_id},
                  {"WARC-IP-Address", exchange.ip_address},
                  {"Content-Type", "application/http;msgtype=request"},
                  {"WARC-Block-Digest", Sha1Digest(exchange.request_head)}},
                 exchange.request_head.size());

  // The block digest runs over head and body as if joined, without copying them together; the
  // payload digest below covers the body alone.
  Sha1 block;
  block.Update(exchange.response_head);
  block.Update(exchange.body);
  const std::string response_head =
      RecordHead({{"WARC-Type", "response"},
                  {"WARC-Record-ID", response_id},
                  {"WARC-Date", date},
                  {"WARC-Target-URI", exchange.target_uri},
                  {"WARC-Concurrent-To", request_id},
                  {"WARC-IP-Address", exchange.ip_address},
                  {"Content-Type", "application/http;msgtype=response"},
                  {"WARC-Block-Digest", DigestOf(block)},
                  {"WARC-Payload-Digest", Sha1Digest(exchange.body)}},
                 exchange.response_head.size() + exchange.body.size());

  // Both members are compressed before the file is touched and go out in one Append, so a failed
  // write to a regular file takes back the pair, not just the response.
  std::string members;
  if (!GzipMember({request_head, exchange.request_head, "\r\n\r\n"}, &members) ||
      !GzipMember({response_head, exchange.response_head, exchange.body, "\r\n\r\n"}, &members)) {
    if (error != nullptr) *error = "cannot compress a record";
    return false;
  }
  std::string why;
  if (!Append(members, &why)) {
    if (error != nullptr) *error = "cannot write to " + path_ + ": " + why;
    return false;
  }
  return true;
}

// The size taken here is where a failed write cuts back to, so nothing else may append to the file
// during the call. Devices have no such size and are not cut. After a cut, O_APPEND puts the next
// write at the new end.
bool Writer::Append(const std::string& bytes, std::string* error) {
  struct stat before {};
  const bool sized = fstat(fd_, &before) == 0 && S_ISREG(before.st_mode);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so the loop goes on from `done`; a call interrupted
    // by a signal before writing is simply repeated.
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved before ftruncate can change it. A write of 0 bytes sets no errno and is
      // reported as a full disk, which also keeps the loop from spinning.
      const int why = n < 0 ? errno : ENOSPC;
      // Half a member would cost the reader this record and a search for the next one; cut
      // back so the file ends on a whole record. Whether the cut works is not worth a second
      // report: the write already failed.
      if (sized && done > 0) {
        const bool cut = ftruncate(fd_, before.st_size) == 0;
        (void)cut;
      }
      if (error != nullptr) *error = SystemError(why);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Fills 16 bytes from four random words, then fixes 6 bits, leaving 122 random. Byte 6 of 0xAB
// becomes 0x4B, and byte 8 of 0xFF becomes 0xBF.
std::string Writer::NewRecordId() {
  std::array<uint8_t, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const uint32_t word = random_();
    for (size_t j = 0; j < 4; ++j) bytes[i + j] = static_cast<uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4: random
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "<urn:uuid:";
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before these bytes give the usual 8-4-4-4-12 digits. The angle brackets are part of
    // the id, so it goes into the header fields as it is.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 15];
  }
  return id + ">";
}

}  // namespace tolvane::warc
