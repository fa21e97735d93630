// What the page scan asks of the user's word filters. The filters themselves live a layer up;
// the scan sees them only through this interface.
#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// Which of the two word filters are switched on.
struct FilterSwitches {
  bool remove = false;   // an address holding a remove word is dropped
  bool extract = false;  // an address holding no extract word is dropped
};

class AddressFilter {
 public:
  struct Verdict {
    bool passes = true;
    // A filter holding a word that cannot be compiled took part in the verdict.
    bool met_invalid_word = false;
  };

  virtual ~AddressFilter() = default;

  // Whether `address` passes the filters switched on. A filter with no words lets everything
  // pass; the remove filter is asked first, and a removed address is not asked about again.
  virtual Verdict Judge(std::string_view address, FilterSwitches on) const = 0;
  // Whether a filter switched on holds a word that cannot be compiled.
  virtual bool HoldsInvalidWord(FilterSwitches on) const = 0;
  // A message naming every word that cannot be compiled and why; empty when there is none.
  virtual std::string InvalidWordsMessage() const = 0;
};

// Lets every address pass: a scan without word filters.
class NoAddressFilter final : public AddressFilter {
 public:
  Verdict Judge(std::string_view, FilterSwitches) const override { return {}; }
  bool HoldsInvalidWord(FilterSwitches) const override { return false; }
  std::string InvalidWordsMessage() const override { return {}; }
};

}  // namespace tolvane
