// The user's two word filters. Each word list compiles to one alternation, one bracketed group
// per word; a "*" inside a word stands for any run of characters. Apart from "*", a word is a
// regular-expression fragment used as typed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/address_filter.h"

namespace tolvane {

// The alternation for a word list: info, *sales* and web*master give
// (info)|(sales)|(web[\s\S]*master); an empty list gives an empty text.
std::string CompilePattern(const std::vector<std::string>& words);

struct InvalidFilterWord {
  bool remove_list = true;  // false: an extract word
  std::string word;
  std::string reason;
};

struct FilterSet : AddressFilter {
  std::vector<std::string> RemoveWords;
  std::vector<std::string> ExtractWords;
  std::string RemovePattern;   // CompilePattern(RemoveWords), as the lists stand at Compile()
  std::string ExtractPattern;  // CompilePattern(ExtractWords)

  // Builds both patterns and their matchers; call it whenever the word lists change. A word
  // that cannot be compiled is kept in its list but matches nothing; the other words still
  // filter.
  void Compile();

  // AddressFilter: what the page scan asks.
  Verdict Judge(std::string_view address, FilterSwitches on) const override;
  bool HoldsInvalidWord(FilterSwitches on) const override;
  std::string InvalidWordsMessage() const override;

  const std::vector<InvalidFilterWord>& InvalidWords() const;
  bool HasInvalidRemoveWords() const;
  bool HasInvalidExtractWords() const;

  // Whether a usable word of the list occurs anywhere in text (letter case ignored).
  bool RemoveMatches(std::string_view text) const;
  bool ExtractMatches(std::string_view text) const;

 private:
  struct Compiled;
  std::shared_ptr<const Compiled> compiled_;  // shared: compiled matchers never change
};

// The loader's scan of the filter file's text: appends the words of every <r>..</r> pair to
// RemoveWords and of every <e>..</e> pair to ExtractWords, in file order. Does not compile.
void ParseFilterText(std::string_view bytes, FilterSet& into);

// The filter file's bytes: the banner line, an empty line, one "<r>word</r>" line per remove
// word, one "<e>word</e>" line per extract word, every line ending with CR LF.
std::string FilterFileText(const FilterSet& filters, std::string_view banner_line);

// A word the filter file cannot hold because it would not read back as written (it contains
// one of the tag texts); empty when every word can be written.
std::string UnwritableFilterWord(const FilterSet& filters);

}  // namespace tolvane
