// An archive read on several threads must read exactly as it reads alone: the same rows in the
// same order, the same `new` marks and the same totals, damage included, wherever the cuts fall.
#include "crawl/warc_scan.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crawl/crawl_state.h"
#include "crawl/web_rules.h"
#include "filters/filter_set.h"

namespace tolvane {
namespace {

std::string Gzip(const std::string& bytes, int level = 6) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  deflateInit2(&zs, level, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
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

std::string Response(int n, const std::string& html) {
  const std::string block = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                            std::to_string(html.size()) + "\r\n\r\n" + html;
  return "WARC/1.1\r\nWARC-Type: response\r\nWARC-Target-URI: http://site" + std::to_string(n) +
         ".test/\r\nContent-Type: application/http; msgtype=response\r\nContent-Length: " +
         std::to_string(block.size()) + "\r\n\r\n" + block + "\r\n\r\n";
}

struct Reading {
  std::vector<std::string> rows;
  std::string totals;
  bool operator==(const Reading&) const = default;
};

Reading Read(const std::string& path, int jobs, int64_t part_bytes, const WebRules& web) {
  FilterSet filters;
  ScanSettings settings = ScanSettingsOf(Settings(), web);
  settings.StopNumber = INT64_MAX;
  WarcScan scan(filters, settings, 1 << 20);
  scan.part_bytes = part_bytes;
  Reading reading;
  scan.RowFound = [&](const WarcRow& row) {
    reading.rows.push_back(row.address.address + " " + row.url + " " + row.title + " " +
                           std::string(row.address.found_by) + (row.added ? " new " : " old ") +
                           std::to_string(row.offset));
  };
  scan.ReadFile(path, jobs);
  const WarcTotals& t = scan.Totals();
  reading.totals = std::to_string(t.records) + "/" + std::to_string(t.pages) + "/" +
                   std::to_string(t.not_pages) + "/" + std::to_string(t.skipped) + "/" +
                   std::to_string(scan.Addresses());
  for (const auto& [why, count] : t.why) reading.totals += " " + why + "=" + std::to_string(count);
  return reading;
}

TEST(WarcScan, ThreadsReadAsOneReaderDoes) {
  // Sixty pages whose addresses repeat across pages (so `new` depends on the order), a page
  // holding the gzip magic in its text stored uncompressed (a false place to cut), a member with a
  // bad check sum, garbage between members, and a member cut short at the end.
  std::string file;
  for (int n = 0; n < 60; ++n) {
    std::string html = "<title>Page " + std::to_string(n) + "</title><p>office" +
                       std::to_string(n % 7) + "@shop" + std::to_string(n % 3) + ".test</p><p>" +
                       "desk" + std::to_string(n) + "@own.test</p>" +
                       std::string(n * 37 % 500, 'z');
    if (n == 11) html += "\x1f\x8b\x08 not a member";
    std::string member = Gzip(Response(n, html), n == 11 ? 0 : 6);
    if (n == 23) member[member.size() - 6] ^= 0x55;
    static constexpr char kGarbage[] = "\x00 garbage \x1f\x8b\x01 ";
    if (n == 40) file += std::string(kGarbage, sizeof kGarbage - 1);
    file += member;
  }
  const std::string last = Gzip(Response(99, "<p>late@shop.test</p>"));
  file += last.substr(0, last.size() / 2);
  const std::string path = (std::filesystem::path(testing::TempDir()) / "parts.warc.gz").string();
  std::ofstream(path, std::ios::binary) << file;

  for (const WebRules* web : {&ClassicWebRules(), &TodayWebRules()}) {
    const Reading alone = Read(path, 1, 0, *web);
    ASSERT_EQ(alone.rows.size(), 118u);
    EXPECT_NE(alone.totals.find("bad_gzip=1"), std::string::npos) << alone.totals;
    EXPECT_NE(alone.totals.find("garbage=1"), std::string::npos) << alone.totals;
    // Parts from a few members each to one per member, and more threads than parts.
    for (const int64_t part : {1, 3000, 1 << 20}) {
      for (const int jobs : {2, 8}) {
        SCOPED_TRACE(testing::Message() << "part " << part << ", jobs " << jobs);
        EXPECT_EQ(Read(path, jobs, part, *web), alone);
      }
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace tolvane
