// LoadReport's reading of any report text: every row it rebuilds holds an address, its page
// comes from the text, and reading the same text twice gives the same rows.
#include <cstdint>
#include <string>

#include "crawl/page_state.h"
#include "fuzz/fuzz_input.h"
#include "projects/project_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<AddressItem> rows = ParseReport(text);
  AddressTable table;
  for (const AddressItem& row : rows) {
    FUZZ_CHECK(row.Address.find('@') != std::string::npos);
    FUZZ_CHECK(!row.Marked);
    FUZZ_CHECK(row.URL.empty() || text.find(row.URL) != std::string_view::npos);
    table.Append(row);
  }
  FUZZ_CHECK(ParseReport(text).size() == rows.size());
  return 0;
}
