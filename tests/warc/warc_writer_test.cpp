// The WARC writer and the recording fetcher: what they write reads back with our reader, one
// gzip member per record, with correct digests and links; a file that cannot be written is
// said, never fatal, and never left with half a record.
#include "warc/warc_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/application.h"
#include "config/registry_store.h"
#include "crawl/warc_recording_fetcher.h"
#include "support/fake_clock.h"
#include "support/fake_connectivity.h"
#include "support/fake_fetcher.h"
#include "support/recording_view.h"
#include "warc/warc_reader.h"

namespace tolvane::warc {
namespace {

// A file that cannot be opened reads as an empty string, so a missing archive shows up as zero
// members in the test that inflates the file itself.
std::string ReadFile(const std::string& path) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// One inflated gzip member; offset is where its compressed bytes start in the file, so it can be
// compared with the offset our reader reports for the record.
struct Member {
  int64_t offset;
  std::string text;
};

// The file as its gzip members, each inflated on its own.
std::vector<Member> Members(const std::string& file) {
  std::vector<Member> members;
  size_t at = 0;
  while (at < file.size()) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    // 15 window bits plus 16 makes zlib accept a gzip wrapper only, so a raw or zlib-wrapped
    // stream fails here instead of passing as an archive.
    EXPECT_EQ(inflateInit2(&zs, 16 + 15), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + at));
    zs.avail_in = static_cast<uInt>(file.size() - at);
    Member member{static_cast<int64_t>(at), {}};
    char chunk[4096];
    int rc = Z_OK;
    // Each pass drains up to 4096 bytes of output. inflate stops with Z_STREAM_END at the end of
    // one member even when more input follows, and a truncated member ends the loop with an error
    // code instead of spinning.
    while (rc == Z_OK) {
      zs.next_out = reinterpret_cast<Bytef*>(chunk);
      zs.avail_out = sizeof chunk;
      rc = inflate(&zs, Z_NO_FLUSH);
      member.text.append(chunk, sizeof chunk - zs.avail_out);
    }
    EXPECT_EQ(rc, Z_STREAM_END) << "member at " << at;
    // total_in counts the compressed bytes this member used, trailer included, so the sum is the
    // start of the next member.
    at += zs.total_in;
    inflateEnd(&zs);
    // After a broken member the next start is unknown, so the walk ends and the damaged member is
    // left out of the result.
    if (rc != Z_STREAM_END) break;
    members.push_back(std::move(member));
  }
  return members;
}

// The WARC header fields of a record, by name.
std::map<std::string, std::string> Fields(const std::string& record) {
  std::map<std::string, std::string> fields;
  const std::string head = record.substr(0, record.find("\r\n\r\n"));
  // Skips the version line, which has no colon. The fields start right after its line break.
  size_t line = head.find("\r\n") + 2;
  // The last field has no line break left in head, so end becomes head.size() and line becomes
  // head.size() + 2, which is the value that ends the loop.
  while (line < head.size() + 2) {
    size_t end = head.find("\r\n", line);
    if (end == std::string::npos) end = head.size();
    const std::string text = head.substr(line, end - line);
    const size_t colon = text.find(": ");
    // Splits at the first colon and blank, so later colons stay in the value. A field that occurs
    // twice keeps its last value.
    fields[text.substr(0, colon)] = text.substr(colon + 2);
    line = end + 2;
  }
  return fields;
}

std::string Block(const std::string& record) {
  const size_t start = record.find("\r\n\r\n") + 4;
  // A WARC record closes with two line breaks after its block; those four bytes are not content
  // and are cut off. The record must be whole, or the subtraction would remove real data.
  return record.substr(start, record.size() - start - 4);
}

struct ReadBack {
  std::vector<Record> records;
  std::vector<std::string> faults;
};

// Reads the archive through the production reader, independently of Members. Skipped records are
// collected as fault names instead of failing here, so each test decides what it expects; an
// uncompressed file does fail here.
ReadBack ReadWarc(const std::string& path) {
  FileInput input;
  EXPECT_TRUE(input.Open(path));
  Reader reader(input, Limits{});
  ReadBack out;
  Record record;
  Fault fault{};
  int64_t offset = 0;
  for (;;) {
    const Reader::Step step = reader.Next(&record, &fault, &offset);
    if (step == Reader::Step::kEnd) break;
    if (step == Reader::Step::kRecord) out.records.push_back(record);
    if (step == Reader::Step::kSkipped) out.faults.emplace_back(FaultName(fault));
  }
  EXPECT_TRUE(reader.Compressed());
  return out;
}

// The date is fixed so a test can compare the written text exactly. The response head is given the
// real body size, whatever Content-Length the headers claim.
Exchange MakeExchange(const std::string& uri, const std::string& ip, int status,
                      const HeaderPairs& headers, const std::string& body) {
  Exchange e;
  e.target_uri = uri;
  e.ip_address = ip;
  e.date = std::chrono::system_clock::from_time_t(1700000000);  // 2023-11-14T22:13:20Z
  e.request_head = HttpRequestHead(uri, {{"User-Agent", "test"}});
  e.response_head = HttpResponseHead(status, headers, body.size());
  e.body = body;
  return e;
}

// Writes beyond `bytes` more than the file holds now fail until the guard goes. The writer
// itself keeps the system from ending the process for it (SIGXFSZ).
class FileSizeLimit {
 public:
  FileSizeLimit(const std::string& path, rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    // RLIMIT_FSIZE is an absolute file size, not an allowance, so the current size is added: a
    // file of 900 bytes with 100 more allowed gets a limit of 1000. It holds for the whole
    // process, so keep the guard's scope tight.
    limit.rlim_cur = static_cast<rlim_t>(QFile(QString::fromStdString(path)).size()) + bytes;
    // Only the soft limit is lowered. The hard limit stays as it was, which lets the destructor
    // raise the soft one again without privileges.
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// A body that does not compress, so a record costs about its size on disk.
std::string Noise(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte because the low bits of such a generator repeat after short cycles and
    // could compress. The fixed seed gives the same bytes on each run, and the unsigned arithmetic
    // wraps by definition.
    c = static_cast<char>(x >> 24);
  }
  return out;
}

TEST(WarcDigest, KnownSha1VectorsInBase32) {
  struct Case {
    std::string input;
    std::string digest;
  };
  // A SHA-1 digest is 20 bytes, or 160 bits, which makes exactly 32 base32 characters and so no
  // padding. The 64-byte case fills a block and leaves the padding to one of its own; the million
  // bytes are 15625 full blocks.
  const std::vector<Case> cases = {
      {"", "sha1:3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ"},
      {"abc", "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"},
      // 55 and 56 bytes: the length still fits behind the padding, or needs a block more.
      {std::string(55, 'x'), "sha1:Z33TJOUBUASEPHQJ5NNHLNW5VZRONK7R"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "sha1:QSMD4RA4HPJG5OVOJKQ7SUJJ4XSUM4HR"},
      {std::string(64, 'x'), "sha1:XMX2H3T27OPVJRW7WXICD4KLD77EBQLD"},
      {std::string(1000000, 'a'), "sha1:GSVJOPGUYTNKJ5Q65MV5XLJHGFSTIALP"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha1Digest(c.input), c.digest) << c.input.size() << " bytes";
    // Fed in pieces that straddle the 64-byte blocks, the digest is the same.
    Sha1 pieces;
    // Seven does not divide 64, so the tenth piece covers bytes 63 to 69 and crosses the first
    // block border. For the empty input the loop does not run, and Finish is tested without a
    // single Update.
    for (size_t at = 0; at < c.input.size(); at += 7) {
      pieces.Update(std::string_view(c.input).substr(at, 7));
    }
    const auto digest = pieces.Finish();
    EXPECT_EQ("sha1:" + Base32(digest.data(), digest.size()), c.digest) << c.input.size();
  }
  // Lengths that are no multiple of five bytes are padded as RFC 4648 says.
  const uint8_t foobar[] = {'f', 'o', 'o', 'b', 'a', 'r'};
  // One byte is 8 bits, which takes two characters and six padding signs. Six bytes are 48 bits,
  // which takes ten characters and again six signs to reach a multiple of eight.
  EXPECT_EQ(Base32(foobar, 1), "MY======");
  EXPECT_EQ(Base32(foobar, 6), "MZXW6YTBOI======");
}

TEST(WarcWriter, RequestLineAndHostComeFromTheAddress) {
  // The cases cover an address without a path, which asks for a slash; user name and fragment,
  // which must not be sent, while a port other than the default stays in Host; and a query
  // directly after the host, which needs the slash put in front.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://www.a.test", "GET / HTTP/1.1\r\nHost: www.a.test\r\n\r\n"},
      {"http://user@h.test:8080/p/q.html?x=1#part",
       "GET /p/q.html?x=1 HTTP/1.1\r\nHost: h.test:8080\r\n\r\n"},
      {"https://h.test?x", "GET /?x HTTP/1.1\r\nHost: h.test\r\n\r\n"},
  };
  for (const auto& [uri, head] : cases) EXPECT_EQ(HttpRequestHead(uri, {}), head) << uri;
}

TEST(WarcWriter, ExchangesReadBackOneGzipMemberPerRecordWithDigestsAndLinks) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("crawl.warc.gz").toStdString();
  Writer writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, "Orvast Tolvane 3.0", &error)) << error;
  // The fetcher hands over the body decoded: the headers of how it travelled must go, or a
  // reader would try to inflate or de-chunk a plain body.
  const HeaderPairs travelled = {{"Content-Type", "text/html; charset=utf-8"},
                                 {"content-encoding", "gzip"},
                                 {"Transfer-Encoding", "chunked"},
                                 {"Content-Length", "17"},
                                 {"X-Kept", "yes\r\nInjected: no"}};
  ASSERT_TRUE(writer.WriteExchange(
      MakeExchange("http://www.a.test/", "192.0.2.7", 200, travelled, "abc"), &error))
      << error;
  // The 70018 bytes inflate through many 4096-byte chunks in Members, so a body larger than one
  // buffer is checked as well as the tiny one.
  const std::string page = "<p>mail@b.test</p>" + std::string(70000, ' ');
  ASSERT_TRUE(writer.WriteExchange(
      MakeExchange("http://b.test/x?y=1", "", 203, {{"Content-Type", "text/html"}}, page), &error))
      << error;
  // Closed before the file is read, so the checks below see the finished archive.
  writer.Close();

  const std::string file = ReadFile(path);
  const std::vector<Member> members = Members(file);
  const ReadBack back = ReadWarc(path);
  EXPECT_TRUE(back.faults.empty());
  // One warcinfo record from opening, then a request and a response for each of the two exchanges:
  // 1 + 2 * 2 = 5.
  ASSERT_EQ(back.records.size(), 5u);
  ASSERT_EQ(members.size(), back.records.size());
  const std::vector<std::string> types = {"warcinfo", "request", "response", "request", "response"};
  // Accepts random UUIDs only: the third group starts with the version digit 4, and the fourth
  // with 8, 9, a or b for the variant.
  const std::regex uuid4(
      "<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
      "[0-9a-f]{12}>");
  std::set<std::string> ids;
  std::vector<std::map<std::string, std::string>> fields;
  for (size_t i = 0; i < members.size(); ++i) {
    const Record& record = back.records[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(record.version, "WARC/1.1");
    EXPECT_EQ(record.type, types[i]);
    EXPECT_EQ(record.offset, members[i].offset);  // each record starts a member of its own
    // The block cut out by this test's own parsing must equal the one from our reader, so a
    // mistake shared by writer and reader does not hide.
    EXPECT_EQ(Block(members[i].text), record.block);
    fields.push_back(Fields(members[i].text));
    const std::string& id = fields.back()["WARC-Record-ID"];
    EXPECT_TRUE(std::regex_match(id, uuid4)) << id;
    ids.insert(id);
    EXPECT_TRUE(std::regex_match(fields.back()["WARC-Date"],
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  }
  // A set drops duplicates, so equal sizes mean that no two records share an ID.
  EXPECT_EQ(ids.size(), members.size());
  EXPECT_EQ(fields[0]["Content-Type"], "application/warc-fields");
  EXPECT_NE(back.records[0].block.find("software: Orvast Tolvane 3.0\r\n"), std::string::npos);

  EXPECT_EQ(fields[1]["WARC-Date"], "2023-11-14T22:13:20Z");
  // Requests sit at 1 and 3, each with its response right behind it. The two must name each
  // other's ID, and each block digest must cover the block as it was read back.
  for (size_t i : {1u, 3u}) {
    EXPECT_EQ(fields[i]["Content-Type"], "application/http;msgtype=request");
    EXPECT_EQ(fields[i + 1]["Content-Type"], "application/http;msgtype=response");
    EXPECT_EQ(fields[i]["WARC-Concurrent-To"], fields[i + 1]["WARC-Record-ID"]);
    EXPECT_EQ(fields[i + 1]["WARC-Concurrent-To"], fields[i]["WARC-Record-ID"]);
    EXPECT_EQ(fields[i]["WARC-Block-Digest"], Sha1Digest(back.records[i].block));
    EXPECT_EQ(fields[i + 1]["WARC-Block-Digest"], Sha1Digest(back.records[i + 1].block));
    EXPECT_EQ(back.records[i].target_uri, back.records[i + 1].target_uri);
  }
  EXPECT_EQ(back.records[2].target_uri, "http://www.a.test/");
  EXPECT_EQ(fields[1]["WARC-IP-Address"], "192.0.2.7");
  EXPECT_EQ(fields[3].count("WARC-IP-Address"), 0u);  // unknown: left out, not empty
  EXPECT_EQ(back.records[3].block,
            "GET /x?y=1 HTTP/1.1\r\nHost: b.test\r\nUser-Agent: test\r\n\r\n");
  // The payload digest of "abc" is the known vector.
  EXPECT_EQ(fields[2]["WARC-Payload-Digest"], "sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5");

  HttpResponse first, second;
  ASSERT_EQ(ParseHttpResponse(back.records[2].block, 1 << 20, &first), HttpFault::kNone);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, "abc");
  EXPECT_EQ(first.charset, "utf-8");
  // The two encoding headers are gone and the claimed length 17 has become 3, the size of the
  // decoded body. The line break inside X-Kept turned into two blanks, so the text after it stays
  // part of the value and does not become a header.
  EXPECT_EQ(back.records[2].block,
            "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "X-Kept: yes  Injected: no\r\nContent-Length: 3\r\n\r\nabc");
  ASSERT_EQ(ParseHttpResponse(back.records[4].block, 1 << 20, &second), HttpFault::kNone);
  EXPECT_EQ(second.status, 203);
  EXPECT_EQ(second.body, page);
}

TEST(WarcWriter, ReopeningAppendsAfterWhatIsThere) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("a.warc.gz").toStdString();
  std::string error;
  // Each pass has its own Writer, destroyed at the end of the pass without a call to Close, so the
  // second one opens a file that already holds three records.
  for (const std::string uri : {"http://one.test/", "http://two.test/"}) {
    Writer writer;
    ASSERT_TRUE(writer.Open(path, "t", &error)) << error;
    ASSERT_TRUE(writer.WriteExchange(MakeExchange(uri, "", 200, {}, "x"), &error)) << error;
  }
  std::vector<std::string> seen;
  for (const Record& r : ReadWarc(path).records) seen.push_back(r.type + " " + r.target_uri);
  // Each opening adds its own warcinfo record, which has no target address, so its entry ends in a
  // blank. A truncating open would leave only the last three entries.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "warcinfo ", "request http://one.test/", "response http://one.test/",
                      "warcinfo ", "request http://two.test/", "response http://two.test/"}));
}

TEST(WarcWriter, FilesThatCannotBeWrittenAreNamedWithTheReason) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  // A directory and a missing folder fail at the open itself. /dev/full can be opened but refuses
  // written data, so that case shows that Open already writes the warcinfo record and reports its
  // failure.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {folder, "cannot open " + folder + ": Is a directory"},
      {folder + "/no/such.warc.gz", "cannot open " + folder + "/no/such.warc.gz: No such file"},
      {"/dev/full", "cannot write to /dev/full: No space left on device"},
  };
  for (const auto& [path, message] : cases) {
    Writer writer;
    std::string error;
    EXPECT_FALSE(writer.Open(path, "t", &error)) << path;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the system's text may go on after the expected part, as in \"No such file or directory\".
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
    EXPECT_FALSE(writer.IsOpen());
    // A writer whose Open failed must refuse exchanges by returning false, so a caller may go on
    // without checking IsOpen first.
    EXPECT_FALSE(writer.WriteExchange(MakeExchange("http://a.test/", "", 200, {}, "x"), &error));
  }
}

TEST(WarcWriter, AFailedWriteLeavesOnlyWholeRecordsAndTheNextWriteGoesOn) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("full.warc.gz").toStdString();
  Writer writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, "t", &error)) << error;
  ASSERT_TRUE(writer.WriteExchange(MakeExchange("http://a.test/", "", 200, {}, "x"), &error));
  // The size after the last whole exchange, which the file must return to once the next write
  // fails.
  const int64_t before = QFile(QString::fromStdString(path)).size();
  {
    // Room for part of the next exchange only: the write starts, then fails.
    FileSizeLimit limit(path, 10000);
    EXPECT_FALSE(
        writer.WriteExchange(MakeExchange("http://big.test/", "", 200, {}, Noise(100000)), &error));
    EXPECT_EQ(error, "cannot write to " + path + ": File too large");
  }
  // The part that did reach the disk must have been cut off again. Left in place, it would be a
  // broken member in front of whatever is appended next.
  EXPECT_EQ(QFile(QString::fromStdString(path)).size(), before);
  // The same writer is used without reopening, so the failure must not have left it closed or at a
  // wrong position.
  ASSERT_TRUE(writer.WriteExchange(MakeExchange("http://c.test/", "", 200, {}, "y"), &error));
  const ReadBack back = ReadWarc(path);
  EXPECT_TRUE(back.faults.empty());
  std::vector<std::string> uris;
  for (const Record& r : back.records) uris.push_back(r.target_uri);
  // Neither half of the big.test exchange is there: the request is dropped along with the response
  // that did not fit.
  EXPECT_EQ(uris, (std::vector<std::string>{"", "http://a.test/", "http://a.test/",
                                            "http://c.test/", "http://c.test/"}));
}

}  // namespace
}  // namespace tolvane::warc

namespace tolvane {
namespace {

using warc::ReadWarc;

// One callback from the recorder as the test saw it. Progress notices carry no body, so theirs
// stays empty.
struct Notice {
  std::string key;
  FetchStatus status;
  std::string body;
};

// Puts the recorder around a fake fetcher and notes what it passes on. Tests start requests on the
// recorder and deliver or fail them on inner, so results take the same way back as in a crawl.
class RecordingFetcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder.SetHandlers(
        Fetcher::Handlers{[this](const PageRequest& r, FetchStatus s) {
                            progress.push_back({r.Key(), s, ""});
                          },
                          [this](const PageRequest& r, FetchResult result) {
                            completions.push_back({r.Key(), result.status, result.body});
                          }});
    recorder.ArchiveFailed = [this](const std::string& problem) { problems.push_back(problem); };
  }
  // Returns the request's key, which the tests then use to pick the page to deliver or fail on the
  // inner fetcher.
  std::string Start(const PageRequest& request) {
    EXPECT_TRUE(recorder.Start(request));
    return request.Key();
  }

  // The order of members matters: path is built from dir, and recorder refers to inner, so both
  // must be constructed first and outlive their users.
  QTemporaryDir dir;
  std::string path = dir.filePath("pages.warc.gz").toStdString();
  FakeFetcher inner;
  WarcRecordingFetcher recorder{inner};
  std::vector<Notice> progress, completions;
  std::vector<std::string> problems;
};

TEST_F(RecordingFetcherTest, ArchivesWholeSiteAndResultPagesAndPassesEveryNoticeOn) {
  std::string problem;
  ASSERT_TRUE(recorder.ArchiveTo(path, &problem)) << problem;
  recorder.SetUserAgent("Agent/1");
  // Five kinds of outcome: a site page and a result page that are archived, an upgrade check that
  // is passed on but not archived, a page that fails and one that is cancelled.
  const std::string site = Start(PageRequest::ExpandPage(2, 1, "http://www.a.test/page.html"));
  const std::string result = Start(PageRequest::ResultPage("http://search.test/search?q=a"));
  const std::string upgrade = Start(PageRequest::Upgrade("http://tolvane.test/version.html"));
  const std::string failed = Start(PageRequest::MainPage('1', "http://down.test"));
  const std::string cancelled = Start(PageRequest::MainPage('2', "http://slow.test"));
  EXPECT_EQ(recorder.InFlight(), 5);
  // The request is built anew, so cancelling has to find the running one by its key and not by
  // object identity.
  recorder.Cancel(PageRequest::MainPage('2', "http://slow.test"));
  EXPECT_EQ(inner.cancelled, std::vector<std::string>{cancelled});
  EXPECT_EQ(recorder.InFlight(), 4);

  inner.Deliver(site, "<p>a@a.test</p>");
  inner.Deliver(result, "results");
  inner.Deliver(upgrade, "3.1");
  inner.Fail(failed);
  recorder.CancelAll();
  EXPECT_EQ(recorder.InFlight(), 0);

  // Delivered, failed and unarchived pages all complete, in the order they were finished; the
  // cancelled one sends no completion.
  ASSERT_EQ(completions.size(), 4u);
  EXPECT_EQ(completions[0].key, site);
  EXPECT_EQ(completions[0].body, "<p>a@a.test</p>");
  EXPECT_EQ(completions[2].body, "3.1");
  EXPECT_EQ(completions[3].status, FetchStatus::kFailed);
  EXPECT_EQ(progress.size(), 3u);  // the first bytes of each delivered page

  std::vector<std::string> archived;
  for (const warc::Record& r : ReadWarc(path).records) {
    archived.push_back(r.type + " " + r.target_uri);
  }
  // The upgrade check, the failed page and the cancelled page leave no trace, not even a request
  // record.
  EXPECT_EQ(archived, (std::vector<std::string>{"warcinfo ", "request http://www.a.test/page.html",
                                                "response http://www.a.test/page.html",
                                                "request http://search.test/search?q=a",
                                                "response http://search.test/search?q=a"}));
  const warc::ReadBack back = ReadWarc(path);
  EXPECT_NE(back.records[1].block.find("\r\nUser-Agent: Agent/1\r\n"), std::string::npos);
  EXPECT_TRUE(problems.empty());
}

TEST_F(RecordingFetcherTest, FailedWritesAreToldOnceAndCountedWhileTheCrawlGoesOn) {
  std::string problem;
  ASSERT_TRUE(recorder.ArchiveTo(path, &problem)) << problem;
  std::vector<std::string> keys;
  for (const char* url : {"http://a.test/", "http://b.test/", "http://c.test/"}) {
    keys.push_back(Start(PageRequest::MainPage('1', url)));
  }
  {
    // 100 bytes are far too few for a 5000-byte body that does not compress, so both deliveries
    // inside this scope fail to be archived.
    warc::FileSizeLimit limit(path, 100);
    inner.Deliver(keys[0], warc::Noise(5000));
    inner.Deliver(keys[1], warc::Noise(5000));
  }
  inner.Deliver(keys[2], "fine");
  EXPECT_EQ(completions.size(), 3u);
  // Two writes failed but only the first is announced; the counter below still has both. All three
  // pages were completed to the crawl regardless.
  EXPECT_EQ(problems, std::vector<std::string>{"Page not archived: cannot write to " + path +
                                               ": File too large"});
  EXPECT_EQ(recorder.PagesNotArchived(), 2);
  const warc::ReadBack back = ReadWarc(path);
  EXPECT_TRUE(back.faults.empty());
  // The warcinfo record from ArchiveTo and the pair for c.test, whose response is the last.
  ASSERT_EQ(back.records.size(), 3u);
  EXPECT_EQ(back.records[2].target_uri, "http://c.test/");
}

// A wrapper that hid these would make a crawl waiting on a host's pause look stuck.
TEST(RecordingFetcher, PassesOnHoldingBackAndANewCrawl) {
  // Overrides just the two calls under test, with a switch and a counter that show whether the
  // recorder forwards them.
  struct PoliteFake : FakeFetcher {
    bool HoldingBack() const override { return holding; }
    void NewCrawl(const WebRules&) override { ++new_crawls; }
    bool holding = false;
    int new_crawls = 0;
  } inner;
  WarcRecordingFetcher recorder(inner);
  EXPECT_FALSE(recorder.HoldingBack());
  inner.holding = true;
  EXPECT_TRUE(recorder.HoldingBack());
  recorder.NewCrawl(TodayWebRules());
  EXPECT_EQ(inner.new_crawls, 1);
}

// The desktop program: a WarcFile it cannot open is said in status panel 1 once the window is
// up, and the crawl reads pages without archiving them.
TEST(ApplicationArchive, AnUnopenableWarcFileIsShownInPanelOneAndNothingIsArchived) {
  QTemporaryDir dir;
  // The setting must be in the file before the Application is built and started, since it is read
  // from there.
  RegistryStore(dir.filePath("Tolvane.ini"))
      .SetRegValue(std::string(kAdvancedKey), "WarcFile", "no-such-folder/crawl.warc.gz");
  RecordingView view;
  FakeClock clock;
  FakeConnectivity connectivity;
  auto fetcher = std::make_unique<FakeFetcher>();
  // Taken before the pointer is moved into the Application, which owns the fetcher from then on;
  // the reference is good only while app lives.
  FakeFetcher& inner = *fetcher;
  Application app(dir.path(), view, clock, connectivity, std::move(fetcher));
  std::string error;
  // An archive that cannot be opened does not stop the program: start-up still reports ready and
  // the problem is kept for later.
  ASSERT_EQ(app.StartUp(&error), Application::StartUpResult::kReady) << error;
  const std::string expected =
      "Cannot archive the crawl: cannot open " +
      QDir(dir.path()).filePath("no-such-folder/crawl.warc.gz").toStdString() +
      ": No such file or directory";
  EXPECT_EQ(app.ArchiveProblem(), expected);
  view.SetPanel(1, "Waiting ...");  // as the window does when it first shows
  // Runs the queued events. The notice has to come after the window's own first text, or that text
  // would overwrite it.
  QCoreApplication::processEvents();
  EXPECT_EQ(view.Panel(1), expected + "; the crawl goes on without an archive");
  EXPECT_FALSE(app.recorder().Archiving());
  // Pages still reach the crawl through the recorder.
  EXPECT_TRUE(app.recorder().Start(PageRequest::MainPage('1', "http://a.test/")));
  EXPECT_EQ(inner.InFlight(), 1);
}

TEST(ApplicationArchive, AWarcFileNamedInTheSettingsIsOpenedBesideThem) {
  QTemporaryDir dir;
  // The name is relative, and the last check expects the file in the settings folder and not in
  // the working directory.
  RegistryStore(dir.filePath("Tolvane.ini"))
      .SetRegValue(std::string(kAdvancedKey), "WarcFile", "crawl.warc.gz");
  RecordingView view;
  FakeClock clock;
  FakeConnectivity connectivity;
  Application app(dir.path(), view, clock, connectivity, std::make_unique<FakeFetcher>());
  std::string error;
  ASSERT_EQ(app.StartUp(&error), Application::StartUpResult::kReady) << error;
  EXPECT_TRUE(app.ArchiveProblem().empty());
  EXPECT_TRUE(app.recorder().Archiving());
  EXPECT_TRUE(QFile::exists(dir.filePath("crawl.warc.gz")));
}

}  // namespace
}  // namespace tolvane
