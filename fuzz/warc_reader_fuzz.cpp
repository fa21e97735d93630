// The WARC reader and the HTTP block reader over any bytes: every step ends, nothing read is
// larger than the limits, and the reader always reaches the end of the input. Members inflated
// whole and members streamed must give the same records and the same faults.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "warc/warc_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane::warc;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  MemoryInput input(bytes);
  const Limits limits{4096, 1024};
  Reader reader(input, limits);
  Limits streamed = limits;
  streamed.whole_members = false;
  MemoryInput again(bytes);
  Reader streaming(again, streamed);
  Record record, other;
  Fault fault{}, other_fault{};
  int64_t offset = 0, other_offset = 0;
  // Each step either gives a record or skips past one, so steps are bounded by the input.
  for (size_t steps = 0;; ++steps) {
    FUZZ_CHECK(steps <= size + 1);
    const Reader::Step step = reader.Next(&record, &fault, &offset);
    const Reader::Step other_step = streaming.Next(&other, &other_fault, &other_offset);
    FUZZ_CHECK(step == other_step && offset == other_offset);
    if (step == Reader::Step::kSkipped) FUZZ_CHECK(fault == other_fault);
    if (step == Reader::Step::kRecord) {
      FUZZ_CHECK(record.block == other.block && record.type == other.type &&
                 record.target_uri == other.target_uri);
    }
    if (step == Reader::Step::kEnd) break;
    FUZZ_CHECK(offset >= 0 && static_cast<size_t>(offset) <= size);
    if (step == Reader::Step::kRecord) {
      FUZZ_CHECK(static_cast<int64_t>(record.block.size()) <= limits.max_block);
      HttpResponse response;
      if (ParseHttpResponse(record.block, 8192, &response) == HttpFault::kNone) {
        FUZZ_CHECK(response.body.size() <= 8192);
      }
    }
  }
  return 0;
}
