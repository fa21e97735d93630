// The machine's network interface table, in the shape the traffic monitor reads: CIpHelper
// rebuilds CInterfaces from a fresh table on every read of Interfaces(), one CInterface per row.
// Here the table is /proc/net/dev; a property that table does not carry stays 0 or empty.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One row of the platform's interface table. Properties that a source cannot fill keep
// their zero values.
class CInterface {
 public:
  std::string InterfaceDescription;
  std::string AdapterAddress;  // the physical address, see FormatAdapterAddress
  uint64_t AdminStatus = 0;
  uint64_t InterfaceIndex = 0;
  uint64_t DiscardedIncomingPackets = 0;
  uint64_t IncomingErrors = 0;
  uint64_t NonunicastPacketsReceived = 0;
  uint64_t OctetsReceived = 0;
  uint64_t UnicastPacketsReceived = 0;
  uint64_t UnknownProtocolPackets = 0;
  int64_t LastChange = 0;  // seconds since the epoch; 0 when unknown
  uint64_t MaximumTransmissionUnit = 0;
  uint64_t OperationalStatus = 0;
  uint64_t DiscardedOutgoingPackets = 0;
  uint64_t OutgoingErrors = 0;
  uint64_t NonunicastPacketsSent = 0;
  uint64_t OctetsSent = 0;
  uint64_t OutputQueueLength = 0;
  uint64_t UnicastPacketsSent = 0;
  uint64_t Speed = 0;
  uint64_t InterfaceType = 0;
  std::string InterfaceName;
};

// The rows of one table, in table order. Item is 1-based.
class CInterfaces {
 public:
  // Appends the row, taking it from the caller (who starts the next row afresh).
  CInterface& Add(CInterface&& objInterface);
  const CInterface& Item(size_t index) const { return rows_.at(index - 1); }
  size_t Count() const { return rows_.size(); }
  void Clear() { rows_.clear(); }

 private:
  std::vector<CInterface> rows_;
};

// A physical address as the pieces of its bytes joined by "-": a zero byte gives "00", any
// other byte its hexadecimal digits in capitals without a leading zero (0, 5, 171 give
// "00-5-AB"). No bytes give an empty text.
std::string FormatAdapterAddress(const std::vector<uint8_t>& bytes);

// Fills `into` from the text of /proc/net/dev: one row per "name: counters" line, in order.
// Counters that are missing or unreadable stay 0; the header lines are skipped.
void ParseProcNetDev(std::string_view text, CInterfaces& into);

class CIpHelper {
 public:
  // Returns the table's text, or nullopt when it cannot be read.
  using TableReader = std::function<std::optional<std::string>()>;

  // Reads /proc/net/dev.
  CIpHelper();
  explicit CIpHelper(TableReader reader);

  // Rebuilds the collection and the totals from a fresh table and returns the collection.
  // A table that cannot be read leaves both empty and reports Unsupported (once per object).
  const CInterfaces& Interfaces();
  void SetInterfaces(CInterfaces interfaces) { interfaces_ = std::move(interfaces); }

  // Sums of the received and sent octet counters at the last rebuild. Unsigned arithmetic
  // wraps instead of overflowing; the rate takes differences of these.
  uint64_t BytesReceived() const { return bytes_received_; }
  uint64_t BytesSent() const { return bytes_sent_; }

  // Told the text "IP Helper is not supported by this system !" the first time the table
  // cannot be read. The tray form shows it in a message box with the stop icon.
  std::function<void(const std::string& message)> Unsupported;

 private:
  TableReader reader_;
  CInterfaces interfaces_;
  uint64_t bytes_received_ = 0;
  uint64_t bytes_sent_ = 0;
  bool told_unsupported_ = false;
};

// A reader of a whole small file (the kernel's tables report no size, so it reads to the end).
CIpHelper::TableReader FileTableReader(std::string path);

inline constexpr std::string_view kIpHelperUnsupported =
    "IP Helper is not supported by this system !";

}  // namespace tolvane
