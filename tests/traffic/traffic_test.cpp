/*
 * Feeds made-up interface tables through a reader callback and checks what comes out at each
 * stage: the counters of a row, their sums over the rows, and the rate text shown to the user. The
 * callback returns a whole table or nothing, so a test sets the traffic by changing what the next
 * read returns. A monitor sits on a helper and compares the sums of successive ticks, which makes
 * the order and number of ticks part of each expectation. Rows are numbered from 1.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "traffic/ip_helper.h"
#include "traffic/traffic_monitor.h"

namespace tolvane {
namespace {

// /proc/net/dev as the kernel writes it, with received bytes of lo and eth0 set by the test.
std::string NetDev(uint64_t lo_rx, uint64_t eth_rx) {
  // The error and drop counts of eth0 are 3, 4, 5 and 6, all different, so a reader that takes the
  // wrong column fails. Sent bytes are fixed at 3267 for lo and 72006 for eth0.
  return "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets "
         "errs drop fifo colls carrier compressed\n"
         "    lo: " +
         std::to_string(lo_rx) +
         "      29    0    0    0     0          0         0     3267      29    0    0    0     "
         "0       0          0\n"
         "  eth0: " +
         std::to_string(eth_rx) +
         "    1744    3    4    0     0          0         0    72006     920    5    6    0     "
         "0       0          0\n";
}

TEST(IpHelper, ReadsEveryRowAndSumsTheCounters) {
  CIpHelper helper([] { return std::optional<std::string>(NetDev(3267, 58331568)); });
  const CInterfaces& table = helper.Interfaces();
  ASSERT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.Item(1).InterfaceName, "lo");
  EXPECT_EQ(table.Item(2).InterfaceName, "eth0");
  EXPECT_EQ(table.Item(2).OctetsReceived, 58331568u);
  EXPECT_EQ(table.Item(2).IncomingErrors, 3u);
  EXPECT_EQ(table.Item(2).DiscardedIncomingPackets, 4u);
  EXPECT_EQ(table.Item(2).OctetsSent, 72006u);
  EXPECT_EQ(table.Item(2).OutgoingErrors, 5u);
  EXPECT_EQ(table.Item(2).DiscardedOutgoingPackets, 6u);
  // Nothing the table does not carry is made up.
  EXPECT_EQ(table.Item(2).AdapterAddress, "");
  EXPECT_EQ(table.Item(2).InterfaceIndex, 0u);
  // The row does carry 1744 received packets, but not how many were unicast, so this field stays
  // zero.
  EXPECT_EQ(table.Item(2).UnicastPacketsReceived, 0u);
  // The loopback row counts towards the sum like the others.
  EXPECT_EQ(helper.BytesReceived(), 3267u + 58331568u);
  EXPECT_EQ(helper.BytesSent(), 3267u + 72006u);
  // Each read is a fresh table, not an addition to the last one.
  EXPECT_EQ(helper.Interfaces().Count(), 2u);
  EXPECT_EQ(helper.BytesReceived(), 3267u + 58331568u);
}

TEST(IpHelper, AMalformedCounterStaysZeroAndTheRestIsRead) {
  // "12x" is rejected as a whole, not read as 12, while the error count two fields later still
  // arrives. The line without a colon gives no row, and eth1 ends after its first counter, so its
  // later ones stay zero.
  CIpHelper helper([] {
    return std::optional<std::string>(
        "  wlan0: 12x 7 1\n"
        "junk without the separator\n"
        "  eth1: 500\n");
  });
  const CInterfaces& table = helper.Interfaces();
  ASSERT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.Item(1).InterfaceName, "wlan0");
  EXPECT_EQ(table.Item(1).OctetsReceived, 0u);
  EXPECT_EQ(table.Item(1).IncomingErrors, 1u);
  EXPECT_EQ(table.Item(2).OctetsReceived, 500u);
  EXPECT_EQ(table.Item(2).OctetsSent, 0u);
  EXPECT_EQ(helper.BytesReceived(), 500u);
}

TEST(IpHelper, AnUnreadableTableIsReportedOnceAndShowsZero) {
  CIpHelper helper([] { return std::optional<std::string>(); });
  std::vector<std::string> told;
  helper.Unsupported = [&](const std::string& m) { told.push_back(m); };
  TrafficMonitor monitor(helper);
  // Every tick fails to get a table, yet the callback is told only once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(monitor.FluxTick(), "0 Kbps");
  EXPECT_EQ(helper.Interfaces().Count(), 0u);
  EXPECT_EQ(helper.BytesReceived(), 0u);
  EXPECT_EQ(told, std::vector<std::string>{"IP Helper is not supported by this system !"});
}

TEST(IpHelper, FileReaderReadsTheWholeFileAndFailsOnAMissingOne) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("dev").toStdString();
  // The first call builds the reader and the second runs it; the folder is still empty here.
  EXPECT_EQ(FileTableReader(path)(), std::nullopt);
  // Grown to at least 20000 bytes so that a reader stopping after one small buffer would return a
  // shortened table.
  std::string big = NetDev(1, 2);
  while (big.size() < 20000) big += "  veth" + std::to_string(big.size()) + ": 1 0 0 0\n";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(big.data(), 1, big.size(), f);
  std::fclose(f);
  EXPECT_EQ(FileTableReader(path)(), big);
}

TEST(AdapterAddress, PiecesInCapitalsWithoutLeadingZeros) {
  // Zero is written as two digits but 5 as one; 171 is AB.
  EXPECT_EQ(FormatAdapterAddress({0, 5, 171}), "00-5-AB");
  EXPECT_EQ(FormatAdapterAddress({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0xF0}), "00-1A-2B-3C-4D-F0");
  EXPECT_EQ(FormatAdapterAddress({}), "");
}

// The display over a sequence of totals, one table per sample.
TEST(TrafficMonitor, RateIsWholeKibibytesSinceTheLastSample) {
  struct Case {
    const char* what;
    std::vector<uint64_t> totals;  // eth0's received bytes at each sample
    std::vector<std::string> shown;
  };
  const uint64_t big = 0xFFFFFC00ull;  // near the 32-bit limit: sums must not wrap there
  // Rates round down, so 1023 bytes show 0. A falling total also shows 0 and becomes the new base:
  // after 50000 and 100, the total 2148 is 2048 bytes more, which is 2 Kbps.
  const std::vector<Case> cases = {
      {"first sample", {58331568}, {"0 Kbps"}},
      {"10,240 bytes", {1000, 1000 + 10240}, {"0 Kbps", "10 Kbps"}},
      {"1,023 bytes", {1000, 1000 + 1023}, {"0 Kbps", "0 Kbps"}},
      {"no traffic", {7, 7, 7}, {"0 Kbps", "0 Kbps", "0 Kbps"}},
      {"past 2^32", {big, big + 5 * 1024}, {"0 Kbps", "5 Kbps"}},
      {"total falls", {50000, 100, 100 + 2048}, {"0 Kbps", "0 Kbps", "2 Kbps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint64_t eth_rx = 0;
    // The row of lo stays at 2^32 - 1024 throughout, so it adds nothing to a rate but lifts the
    // sum to the 32-bit limit. The counter is captured by reference, so each assignment below
    // changes the next table.
    CIpHelper helper([&] { return std::optional<std::string>(NetDev(big, eth_rx)); });
    TrafficMonitor monitor(helper);
    for (size_t i = 0; i < c.totals.size(); ++i) {
      eth_rx = c.totals[i];
      EXPECT_EQ(monitor.FluxTick(), c.shown[i]) << "sample " << i;
    }
  }
}

TEST(TrafficMonitor, KeepsTheFirstRowOfTheLastTable) {
  int reads = 0;
  CIpHelper helper([&] {
    ++reads;
    return std::optional<std::string>(NetDev(10, 20));
  });
  TrafficMonitor monitor(helper);
  monitor.FormatFluxTick();
  EXPECT_EQ(reads, 0);  // the fast tick reads nothing
  // Empty until a slow tick has read a table.
  EXPECT_FALSE(monitor.FirstInterface().has_value());
  monitor.FluxTick();
  EXPECT_EQ(reads, 1);
  ASSERT_TRUE(monitor.FirstInterface().has_value());
  EXPECT_EQ(monitor.FirstInterface()->InterfaceName, "lo");
}

}  // namespace
}  // namespace tolvane
