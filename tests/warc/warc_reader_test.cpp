// The WARC reader over hand-built files: good records come out whole, and every kind of damage
// costs exactly the damaged record.
#include "warc/warc_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tolvane::warc {
namespace {

// length_delta falsifies the declared length without touching the block, so a record can claim
// more or fewer bytes than it has. The two line ends that close a record are not counted in its
// Content-Length.
std::string MakeRecord(const std::string& uri, const std::string& block, int64_t length_delta = 0,
                       const std::string& extra_header = "") {
  return "WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: " + uri +
         "\r\nContent-Type: application/http; msgtype=response\r\n" + extra_header +
         "Content-Length: " + std::to_string(static_cast<int64_t>(block.size()) + length_delta) +
         "\r\n\r\n" + block + "\r\n\r\n";
}

std::string Gzip(const std::string& bytes) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  // Adding 16 to the window size of 15 bits makes zlib write a gzip header and trailer in place of
  // its own format.
  deflateInit2(&zs, 1, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest size the output can reach, so a single deflate call with
  // Z_FINISH must reach the end of the stream; the string is cut to the real size afterwards.
  std::string out(deflateBound(&zs, bytes.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// This block is 59 bytes long, the number the falsified lengths start from: +40 declares 99 and -7
// declares 52.
const std::string kBody = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>x@y.test</p>";

// Records and faults go into separate lists, so a test sees the order within each list but not how
// the two were mixed.
struct Outcome {
  std::vector<std::string> uris;
  std::vector<std::string> faults;
  std::vector<int64_t> offsets;  // of the records read
};

// whole: members inflated in one call where they fit (the default), or all streamed.
Outcome ReadAll(const std::string& file, bool whole = true, Range range = {}) {
  MemoryInput input(file);
  // Both limits lie far below the 10 MB header and the 2 GB record of the damage cases, so those
  // are refused without needing that much memory.
  Limits limits{1 << 20, 64 * 1024};
  limits.whole_members = whole;
  Reader reader(input, limits, range);
  Outcome outcome;
  Record record;
  Fault fault{};
  int64_t offset = 0;
  // A reader that stopped moving forward would loop for ever; 100 steps are far more than files of
  // at most three records need.
  for (int guard = 0; guard < 100; ++guard) {
    const Reader::Step step = reader.Next(&record, &fault, &offset);
    if (step == Reader::Step::kEnd) return outcome;
    if (step == Reader::Step::kRecord) {
      outcome.uris.push_back(record.target_uri);
      outcome.offsets.push_back(record.offset);
      // Checked here for each record read, which is why the callers compare only addresses and
      // offsets. It also means this helper suits only records whose block is kBody.
      EXPECT_EQ(record.block, kBody);
    } else {
      outcome.faults.emplace_back(FaultName(fault));
    }
  }
  ADD_FAILURE() << "the reader never ended";
  return outcome;
}

TEST(WarcReader, GzipMembersAndPlainRecordsComeOutWholeWithTheirOffsets) {
  // The angle brackets round this address must be gone from what the reader reports, as the
  // expected list shows.
  const std::string a = Gzip(MakeRecord("<http://a.test/>", kBody));
  const std::string b = Gzip(MakeRecord("http://b.test/", kBody));
  const Outcome gz = ReadAll(a + b);
  EXPECT_EQ(gz.uris, (std::vector<std::string>{"http://a.test/", "http://b.test/"}));
  // For a gzip file the offset is where the member starts in the compressed file, so the second
  // record sits at the size of the first member, not at a position in the inflated text.
  EXPECT_EQ(gz.offsets, (std::vector<int64_t>{0, static_cast<int64_t>(a.size())}));
  EXPECT_TRUE(gz.faults.empty());

  // One gzip member for the whole file, as `gzip file.warc` makes it.
  const std::string plain =
      MakeRecord("http://a.test/", kBody) + MakeRecord("http://b.test/", kBody);
  // Only the addresses are compared here, as the two records share one member and no member start
  // tells them apart.
  EXPECT_EQ(ReadAll(Gzip(plain)).uris, gz.uris);
  const Outcome flat = ReadAll(plain);
  EXPECT_EQ(flat.uris, gz.uris);
  EXPECT_EQ(
      flat.offsets,
      (std::vector<int64_t>{0, static_cast<int64_t>(MakeRecord("http://a.test/", kBody).size())}));
}

// Each damage sits in the middle record of three; the records on either side must survive.
TEST(WarcReader, DamageCostsOnlyTheDamagedRecord) {
  const std::string first = Gzip(MakeRecord("http://first.test/", kBody));
  const std::string last = Gzip(MakeRecord("http://last.test/", kBody));
  const std::string middle = Gzip(MakeRecord("http://middle.test/", kBody));
  std::string bad_crc = middle;
  // A gzip member ends with four CRC bytes and four size bytes, so the sixth byte from the end is
  // the third of the CRC; the compressed data itself stays intact.
  bad_crc[bad_crc.size() - 6] ^= 0x55;
  std::string bad_deflate = middle;
  bad_deflate[bad_deflate.size() / 2] ^= 0xff;
  bad_deflate[bad_deflate.size() / 2 + 1] ^= 0xff;
  struct Case {
    const char* name;
    std::string middle;
    const char* fault;
  };
  // With +40 the header declares 99 bytes, but only 63 are left in the member: the block's 59 and
  // the closing 4. With -7 it declares 52, so block bytes stand where the closing line ends should
  // be. The garbage string needs its explicit length because it starts with a zero byte; it also
  // holds 1f 8b 01, which begins like gzip but does not name deflate, method 8, and so must not
  // pass for a member.
  const std::vector<Case> cases = {
      {"truncated member", middle.substr(0, middle.size() / 2), "bad_gzip"},
      {"bad CRC", bad_crc, "bad_gzip"},
      {"corrupt deflate data", bad_deflate, "bad_gzip"},
      {"Content-Length too long", Gzip(MakeRecord("http://m.test/", kBody, +40)), "bad_length"},
      {"Content-Length too short", Gzip(MakeRecord("http://m.test/", kBody, -7)), "bad_length"},
      {"header of 10 MB",
       Gzip(
           MakeRecord("http://m.test/", kBody, 0, "X-Pad: " + std::string(10 << 20, 'a') + "\r\n")),
       "header_too_large"},
      // Inflating the whole member would take 64 MB; the record is over after 2000 bytes.
      {"gzip bomb", Gzip("WARC/1.1\r\nContent-Length: 2000\r\n\r\n" + std::string(64 << 20, '\0')),
       "bad_length"},
      {"record of 2 GB",
       Gzip(MakeRecord("http://m.test/", std::string(1 << 20, 'z'), 2147483648LL)), "too_large"},
      {"binary garbage between records", std::string("\x00\xff garbage \x1f\x8b\x01 ", 15),
       "garbage"},
      {"no WARC line", Gzip("HTTP/1.1 200 OK\r\n\r\nhello"), "bad_header"},
      {"no Content-Length", Gzip("WARC/1.0\r\nWARC-Type: response\r\n\r\nbody\r\n\r\n"),
       "bad_header"},
  };
  for (const Case& c : cases) {
    // Inflating a member in one call and streaming it must give the same records and the same
    // single fault for the same damage.
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (whole ? ", inflated whole" : ", streamed"));
      const Outcome outcome = ReadAll(first + c.middle + last, whole);
      EXPECT_EQ(outcome.uris,
                (std::vector<std::string>{"http://first.test/", "http://last.test/"}));
      // Exactly one fault: the bytes left over from a damaged record must not be reported again as
      // further garbage.
      EXPECT_EQ(outcome.faults, (std::vector<std::string>{c.fault}));
      ASSERT_EQ(outcome.offsets.size(), 2u);
      // The offset counts the damaged bytes too, which shows that reading resumed at the true
      // start of the last member.
      EXPECT_EQ(outcome.offsets[1], static_cast<int64_t>(first.size() + c.middle.size()));
    }
  }
}

// Readers side by side over parts of one file: each part starts where a member starts, and
// the parts together read what the whole file reads.
TEST(WarcReader, PartsCutAtMemberStartsReadAsTheWholeFile) {
  const std::string a = Gzip(MakeRecord("http://a.test/", kBody));
  // A member whose bytes hold the gzip magic in the clear: stored, not compressed.
  const std::string inner = Gzip("not a record");
  // The block here is kBody followed by the inner member, so ReadAll, which expects kBody alone,
  // cannot be used and the test drives the readers itself.
  const std::string b_record =
      "WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: "
      "http://b.test/\r\nContent-Length: " +
      std::to_string(kBody.size() + inner.size()) + "\r\n\r\n" + kBody + inner + "\r\n\r\n";
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  // Level 0 stores the bytes unchanged. The Gzip helper compresses, which could hide the inner
  // magic and leave the test with nothing to show.
  deflateInit2(&zs, 0, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
  std::string b(deflateBound(&zs, b_record.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(b_record.data()));
  zs.avail_in = static_cast<uInt>(b_record.size());
  zs.next_out = reinterpret_cast<Bytef*>(b.data());
  zs.avail_out = static_cast<uInt>(b.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  b.resize(zs.total_out);
  deflateEnd(&zs);
  // Makes sure the trap is really set: the search starts at 3 to pass over b's own first three
  // bytes and must still find the same three further on.
  ASSERT_NE(b.find(inner.substr(0, 3), 3), std::string::npos);
  const std::string c = Gzip(MakeRecord("http://c.test/", kBody));
  const std::string file = a + b + c;
  MemoryInput input(file);

  const int64_t at_b = static_cast<int64_t>(a.size());
  const int64_t at_c = at_b + static_cast<int64_t>(b.size());
  const int64_t end = static_cast<int64_t>(file.size());
  EXPECT_EQ(FindMemberStart(input, 0, end), 0);
  // The search takes the first member that starts at or after the given position, so starting one
  // byte into a member yields the next one. The end is exclusive: with at_b as the end, the member
  // at at_b is not found and the answer is -1.
  EXPECT_EQ(FindMemberStart(input, 1, end), at_b);
  EXPECT_EQ(FindMemberStart(input, at_b + 1, end), at_c);  // the stored magic is passed over
  EXPECT_EQ(FindMemberStart(input, at_c + 1, end), -1);
  EXPECT_EQ(FindMemberStart(input, 1, at_b), -1);

  MemoryInput again(file);
  // The first part ends exactly where c begins, so its reader must stop after b without touching
  // c.
  Reader first(again, Limits{1 << 20, 64 * 1024}, Range{0, at_c});
  Record record;
  Fault fault{};
  int64_t offset = 0;
  std::vector<std::string> uris;
  // A fault would end this loop as well as the end of the part does; the comparison of all three
  // addresses at the end would then fail.
  while (first.Next(&record, &fault, &offset) == Reader::Step::kRecord) {
    uris.push_back(record.target_uri);
  }
  Reader second(again, Limits{1 << 20, 64 * 1024}, Range{at_c, end});
  ASSERT_EQ(second.Next(&record, &fault, &offset), Reader::Step::kRecord);
  // Offsets count from the start of the file, not from the start of the part.
  EXPECT_EQ(record.offset, at_c);
  uris.push_back(record.target_uri);
  EXPECT_EQ(second.Next(&record, &fault, &offset), Reader::Step::kEnd);
  EXPECT_EQ(uris, (std::vector<std::string>{"http://a.test/", "http://b.test/", "http://c.test/"}));
}

TEST(WarcReader, PlainFileDamageCostsOnlyTheDamagedRecord) {
  const std::string first = MakeRecord("http://first.test/", kBody);
  const std::string last = MakeRecord("http://last.test/", kBody);
  struct Case {
    const char* name;
    std::string middle;
    std::vector<std::string> faults;
    bool last_survives;
  };
  // Without gzip members there are no boundaries to fall back on. With +100 the header declares
  // 159 bytes where 63 stand before the next record, so the count runs 96 bytes into it, yet that
  // record must still be read. The 2 GB length reaches past the end of the file, and there the
  // last record is lost with the damaged one.
  const std::vector<Case> cases = {
      {"garbage", "\x01\x02 not a record\r\n", {"garbage"}, true},
      {"Content-Length running into the next record",
       MakeRecord("http://m.test/", kBody, +100),
       {"bad_length"},
       true},
      {"Content-Length too short", MakeRecord("http://m.test/", kBody, -3), {"bad_length"}, true},
      {"record of 2 GB", MakeRecord("http://m.test/", kBody, 2147483648LL), {"too_large"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = ReadAll(first + c.middle + last);
    std::vector<std::string> uris = {"http://first.test/"};
    if (c.last_survives) uris.push_back("http://last.test/");
    EXPECT_EQ(outcome.uris, uris);
    EXPECT_EQ(outcome.faults, c.faults);
  }
  // A file cut inside its last record.
  const Outcome cut = ReadAll(first + last.substr(0, last.size() - 20));
  // The cut takes the 4 closing bytes and the last 16 of the block. Since the file ends there, the
  // fault is "truncated", not "bad_length".
  EXPECT_EQ(cut.uris, (std::vector<std::string>{"http://first.test/"}));
  EXPECT_EQ(cut.faults, (std::vector<std::string>{"truncated"}));
}

// Whether a file is gzip is decided past leading damage, not by its first bytes alone.
TEST(WarcReader, GarbageBeforeTheFirstRecordIsSkipped) {
  const std::string record = MakeRecord("http://a.test/", kBody);
  // The same junk stands before a gzip file and a plain one. The length 7 is given because the
  // text starts with a zero byte, which would otherwise end it at once.
  for (const std::string& file :
       {std::string("\x00junk\r\n", 7) + Gzip(record), std::string("\x00junk\r\n", 7) + record}) {
    const Outcome outcome = ReadAll(file);
    EXPECT_EQ(outcome.uris, (std::vector<std::string>{"http://a.test/"}));
    EXPECT_EQ(outcome.faults, (std::vector<std::string>{"garbage"}));
  }
}

TEST(HttpResponse, ChunkedAndGzipBodiesAreUndoneAndABombStopsAtTheCap) {
  HttpResponse out;
  // Chunk sizes are hexadecimal, and what follows a semicolon is passed over: 5 bytes and 6 bytes
  // join into the 11 of "hello world". The media type and charset come out in lower case, the
  // charset without its quotes.
  ASSERT_EQ(ParseHttpResponse("HTTP/1.1 200 OK\r\nContent-Type: Text/HTML; charset=\"UTF-8\"\r\n"
                              "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=1\r\n world\r\n"
                              "0\r\n\r\n",
                              1000, &out),
            HttpFault::kNone);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.content_type, "text/html");
  EXPECT_EQ(out.charset, "utf-8");
  EXPECT_EQ(out.body, "hello world");

  const std::string zipped = Gzip("<p>a@b.test</p>");
  // The same result object is used again, so values left from the chunked response would show
  // here. A 404 is a well-formed answer and no fault.
  ASSERT_EQ(ParseHttpResponse("HTTP/1.0 404 Not Found\r\nContent-Encoding: gzip\r\n\r\n" + zipped,
                              1000, &out),
            HttpFault::kNone);
  EXPECT_EQ(out.status, 404);
  EXPECT_EQ(out.body, "<p>a@b.test</p>");

  // 8 MiB of one letter shrink to a small fraction of that, well under the 1 MiB cap, so the cap
  // has to be applied to the inflated bytes.
  const std::string bomb = Gzip(std::string(8 << 20, 'a'));
  EXPECT_EQ(
      ParseHttpResponse("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + bomb, 1 << 20, &out),
      HttpFault::kTooLarge);
  // "zz" is not a hexadecimal number, so the chunk has no usable size.
  EXPECT_EQ(
      ParseHttpResponse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 100, &out),
      HttpFault::kBadChunks);
  EXPECT_EQ(ParseHttpResponse("garbage", 100, &out), HttpFault::kBadStatusLine);
}

}  // namespace
}  // namespace tolvane::warc
