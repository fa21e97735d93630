/*
 * Reads the kernel's network counters and turns them into one row per interface plus totals for
 * received and sent bytes. Interfaces() drives it: it clears the old rows, asks a reader function
 * for the table text, has ParseProcNetDev fill the rows and then adds them up. The reader can be
 * replaced through the constructor; the default one reads /proc/net/dev. Rows and totals belong to
 * the helper and change with each call.
 */
#include "traffic/ip_helper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tolvane {

CInterface& CInterfaces::Add(CInterface&& objInterface) {
  rows_.push_back(std::move(objInterface));
  // A move leaves plain numbers standing in the source, so it is reset to an empty row for the
  // caller.
  objInterface = CInterface();
  return rows_.back();
}

std::string FormatAdapterAddress(const std::vector<uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += '-';
    const uint8_t b = bytes[i];
    if (b == 0) {
      text += "00";
    } else {
      // A byte from 1 to 15 gets a single digit while zero gets two, so 00 1A 05 becomes 00-1A-5.
      if (b >= 16) text += kHex[b >> 4];
      text += kHex[b & 15];
    }
  }
  return text;
}

namespace {

std::string_view Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The next blank-separated counter; a missing or unreadable one reads as 0 and the scan goes
// on with the next field.
uint64_t NextCounter(std::string_view& rest) {
  size_t b = rest.find_first_not_of(" \t");
  if (b == std::string_view::npos) {
    rest = {};
    return 0;
  }
  rest.remove_prefix(b);
  size_t e = rest.find_first_of(" \t");
  std::string_view field = rest.substr(0, e);
  // The field is consumed before it is parsed, so a bad value does not shift the columns after it.
  rest.remove_prefix(e == std::string_view::npos ? rest.size() : e);
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // The whole field must be a number that fits 64 bits; 12x counts as 0, not 12.
  if (ec != std::errc() || end != field.data() + field.size()) return 0;
  return value;
}

}  // namespace

void ParseProcNetDev(std::string_view text, CInterfaces& into) {
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    // Only data lines hold a colon; interface names never do.
    const size_t colon = line.find(':');
    // This skips the table's heading lines.
    if (colon == std::string_view::npos) continue;
    CInterface row;
    row.InterfaceName = std::string(Trim(line.substr(0, colon)));
    std::string_view rest = line.substr(colon + 1);
    // Receive: bytes packets errs drop fifo frame compressed multicast.
    row.OctetsReceived = NextCounter(rest);
    NextCounter(rest);  // all packets: the table does not split unicast from the others
    row.IncomingErrors = NextCounter(rest);
    row.DiscardedIncomingPackets = NextCounter(rest);
    // Passes over fifo, frame, compressed and multicast to reach the transmit half.
    for (int i = 0; i < 4; ++i) NextCounter(rest);
    // Transmit: bytes packets errs drop fifo colls carrier compressed.
    row.OctetsSent = NextCounter(rest);
    NextCounter(rest);
    row.OutgoingErrors = NextCounter(rest);
    row.DiscardedOutgoingPackets = NextCounter(rest);
    into.Add(std::move(row));
  }
}

CIpHelper::TableReader FileTableReader(std::string path) {
  return [path = std::move(path)]() -> std::optional<std::string> {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    // Files under /proc report no useful size, so reading goes on until read returns 0. An
    // interrupted read is retried; another error discards the partial text.
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;
      } else if (errno != EINTR) {
        ::close(fd);
        return std::nullopt;
      }
    }
    ::close(fd);
    return text;
  };
}

CIpHelper::CIpHelper() : CIpHelper(FileTableReader("/proc/net/dev")) {}

CIpHelper::CIpHelper(TableReader reader) : reader_(std::move(reader)) {}

const CInterfaces& CIpHelper::Interfaces() {
  // Cleared before reading, so a failed read yields no rows and zero totals instead of stale ones.
  interfaces_.Clear();
  bytes_received_ = 0;
  bytes_sent_ = 0;
  std::optional<std::string> table = reader_ ? reader_() : std::nullopt;
  if (!table) {
    // Said once: the table is read a hundred times a second.
    if (!told_unsupported_) {
      // Set before the call, so a handler that asks for the interfaces again is not told twice.
      told_unsupported_ = true;
      if (Unsupported) Unsupported(std::string(kIpHelperUnsupported));
    }
    return interfaces_;
  }
  ParseProcNetDev(*table, interfaces_);
  // Item counts from 1, so the last index is Count() itself.
  for (size_t i = 1; i <= interfaces_.Count(); ++i) {
    bytes_received_ += interfaces_.Item(i).OctetsReceived;
    bytes_sent_ += interfaces_.Item(i).OctetsSent;
  }
  return interfaces_;
}

}  // namespace tolvane
