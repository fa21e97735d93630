/*
 * Turns the remove and extract words into RE2 matchers, picks the first address out of a stretch
 * of text and decides whether it passes. FilterSet::Compile builds the matchers from the two word
 * lists, and the match and invalid-word methods read only that compiled result, so a change to the
 * lists counts only after another Compile. FilterAddress finds a candidate and hands it to
 * ApplyFilters, where an empty result means dropped. ParseFilterText appends words to the lists
 * without compiling them, and FilterFileText writes the tagged form it reads.
 */
#include "analysis/filters.h"

#include <re2/re2.h>

#include "analysis/patterns.h"
#include "analysis/text_util.h"

namespace tolvane {

namespace {

// A word as one bracketed group.
std::string WordGroup(std::string_view word) {
  // Matching is unanchored, so a star at either end adds nothing and is dropped, while an inner
  // one becomes a run of any characters, line breaks included: "*ab*cd*" gives "(ab[\s\S]*cd)". A
  // lone "*" gives "()", which matches any text. The rest goes in unescaped, as pattern syntax.
  if (!word.empty() && word.front() == '*') word.remove_prefix(1);
  if (!word.empty() && word.back() == '*') word.remove_suffix(1);
  std::string group = "(";
  group += ReplaceAll(word, "*", R"([\s\S]*)");
  group += ')';
  return group;
}

std::string ReasonText(const RE2& re) {
  switch (re.error_code()) {
    case RE2::ErrorMissingParen:
      return "a \"(\" is not closed";
    case RE2::ErrorUnexpectedParen:
      return "a \")\" has no \"(\"";
    case RE2::ErrorMissingBracket:
      return "a \"[\" is not closed";
    case RE2::ErrorTrailingBackslash:
      return "it ends with \"\\\"";
    case RE2::ErrorRepeatArgument:
    case RE2::ErrorRepeatOp:
      return "a repetition sign has nothing to repeat";
    case RE2::ErrorRepeatSize:
      return "a counted repetition is too large";
    case RE2::ErrorBadEscape:
      return "it holds an unknown \"\\\" escape";
    case RE2::ErrorBadCharRange:
      return "it holds a reversed character range";
    case RE2::ErrorPatternTooLarge:
      return "it is too large";
    default:
      return "it is not a valid pattern (" + re.error() + ")";
  }
}

// The matcher of one word list: one alternation of the words that compile.
struct ListMatcher {
  std::unique_ptr<RE2> alternation;
  // Used only if the usable words do not compile together (two groups of one name).
  std::vector<std::unique_ptr<RE2>> words;

  bool Matches(std::string_view text) const {
    if (alternation) return RE2::PartialMatch(text, *alternation);
    for (const auto& word : words) {
      if (RE2::PartialMatch(text, *word)) return true;
    }
    return false;
  }
};

ListMatcher BuildMatcher(const std::vector<std::string>& list, bool remove_list,
                         std::vector<InvalidFilterWord>& invalid) {
  ListMatcher matcher;
  std::vector<std::string> usable;
  // Each word is compiled alone first, so a broken one is reported and left out instead of
  // spoiling the joined pattern for the rest.
  for (const std::string& word : list) {
    auto re = std::make_unique<RE2>(WordGroup(word), PatternOptions());
    if (re->ok()) {
      usable.push_back(word);
      matcher.words.push_back(std::move(re));
    } else {
      invalid.push_back({remove_list, word, ReasonText(*re)});
    }
  }
  if (usable.empty()) return matcher;
  auto alternation = std::make_unique<RE2>(CompilePattern(usable), PatternOptions());
  if (alternation->ok()) {
    matcher.alternation = std::move(alternation);
    matcher.words.clear();
  }
  return matcher;
}

}  // namespace

struct FilterSet::Compiled {
  ListMatcher remove;
  ListMatcher extract;
  std::vector<InvalidFilterWord> invalid;
  bool invalid_remove = false;
  bool invalid_extract = false;
};

std::string CompilePattern(const std::vector<std::string>& words) {
  std::string pattern;
  for (const std::string& word : words) {
    pattern += WordGroup(word);
    pattern += '|';
  }
  // The loop leaves a "|" at the end, and the empty alternative after it would match any text.
  if (!pattern.empty()) pattern.pop_back();
  return pattern;
}

void FilterSet::Compile() {
  RemovePattern = CompilePattern(RemoveWords);
  ExtractPattern = CompilePattern(ExtractWords);
  auto compiled = std::make_shared<Compiled>();
  compiled->remove = BuildMatcher(RemoveWords, true, compiled->invalid);
  // Both lists share one vector, so the count between the two builds tells them apart: 2 here and
  // 3 after the extract list means two bad remove words and one bad extract word.
  const size_t remove_invalid = compiled->invalid.size();
  compiled->extract = BuildMatcher(ExtractWords, false, compiled->invalid);
  compiled->invalid_remove = remove_invalid > 0;
  compiled->invalid_extract = compiled->invalid.size() > remove_invalid;
  compiled_ = std::move(compiled);
}

const std::vector<InvalidFilterWord>& FilterSet::InvalidWords() const {
  static const std::vector<InvalidFilterWord> kNone;
  return compiled_ ? compiled_->invalid : kNone;
}

bool FilterSet::HasInvalidRemoveWords() const { return compiled_ && compiled_->invalid_remove; }
bool FilterSet::HasInvalidExtractWords() const { return compiled_ && compiled_->invalid_extract; }

std::string FilterSet::InvalidWordsMessage() const {
  std::string message;
  for (const InvalidFilterWord& bad : InvalidWords()) {
    if (!message.empty()) message += "; ";
    message += bad.remove_list ? "Remove" : "Extract";
    message += " filter word \"" + bad.word + "\" is ignored: " + bad.reason;
  }
  return message;
}

bool FilterSet::RemoveMatches(std::string_view text) const {
  return compiled_ && compiled_->remove.Matches(text);
}

// Before the first Compile this is false, as RemoveMatches is, but with the opposite effect:
// ApplyFilters then lets every candidate past the remove list and drops every one at an active,
// non-empty extract list.
bool FilterSet::ExtractMatches(std::string_view text) const {
  return compiled_ && compiled_->extract.Matches(text);
}

namespace {
constexpr bool IsLocalPartChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '%' || c == '+' || c == '-';
}
}  // namespace

std::string_view FirstAddressIn(std::string_view text) {
  // No address can begin before the run of name characters in front of the first "@", so the
  // search starts there; the text before it stays the context of the word boundary.
  const size_t at = text.find('@');
  if (at == std::string_view::npos) return {};
  size_t start = at;
  while (start > 0 && IsLocalPartChar(text[start - 1])) --start;
  const auto match = FindFirst(Patterns().address, text, start);
  return match ? *match : std::string_view();
}

std::string FilterAddress(std::string_view text, const FilterSet& filters,
                          const ScanSettings& settings, AnalysisSink* sink) {
  const std::string_view candidate = FirstAddressIn(text);
  if (candidate.empty()) return {};
  return ApplyFilters(candidate, filters, settings, sink);
}

std::string ApplyFilters(std::string_view candidate, const FilterSet& filters,
                         const ScanSettings& settings, AnalysisSink* sink) {
  const auto report_invalid = [&](bool has_invalid) {
    if (has_invalid && sink) sink->SetPanel(1, filters.InvalidWordsMessage());
  };
  // The remove list goes first, so an address that both lists match is dropped. An empty list or a
  // setting other than 1 skips its check.
  if (settings.RemoveFilter == 1 && !filters.RemoveWords.empty()) {
    report_invalid(filters.HasInvalidRemoveWords());
    if (filters.RemoveMatches(candidate)) return {};
  }
  if (settings.ExtractFilter == 1 && !filters.ExtractWords.empty()) {
    report_invalid(filters.HasInvalidExtractWords());
    if (!filters.ExtractMatches(candidate)) return {};
  }
  return std::string(candidate);
}

namespace {

void AppendTaggedWords(std::string_view text, const RE2& pair_pattern, std::string_view open,
                       std::string_view close, std::vector<std::string>& into) {
  for (std::string_view match : FindAll(pair_pattern, text)) {
    // The scan ignores letter case but the cut does not: a pair written in capitals gives an
    // empty word.
    const size_t a = match.find(open);
    // A missing open tag carries npos over to c, so the one test below covers both cases. For
    // "<r>spam</r>" a is 0 and c is 7, which cuts 4 characters from position 3: "spam".
    const size_t c = a == std::string_view::npos ? a : match.find(close, a);
    if (c == std::string_view::npos) {
      into.emplace_back();
    } else {
      into.emplace_back(match.substr(a + open.size(), c - a - open.size()));
    }
  }
}

}  // namespace

void ParseFilterText(std::string_view bytes, FilterSet& into) {
  // The lazy pattern ends a word at the nearest closing tag and lets it span lines; text outside
  // the pairs, such as the banner line, is passed over.
  const RE2 remove_pair(R"(<r>([\s\S]*?)</r>)", PatternOptions());
  const RE2 extract_pair(R"(<e>([\s\S]*?)</e>)", PatternOptions());
  AppendTaggedWords(bytes, remove_pair, "<r>", "</r>", into.RemoveWords);
  AppendTaggedWords(bytes, extract_pair, "<e>", "</e>", into.ExtractWords);
}

std::string FilterFileText(const FilterSet& filters, std::string_view banner_line) {
  std::string text(banner_line);
  text += "\r\n\r\n";
  for (const std::string& word : filters.RemoveWords) text += "<r>" + word + "</r>\r\n";
  for (const std::string& word : filters.ExtractWords) text += "<e>" + word + "</e>\r\n";
  return text;
}

// Returns the first word the file could not give back, or an empty string: "a</r>b" in the remove
// list would be read back as "a". Both lists are tested for all four tags because ParseFilterText
// scans the whole text for each kind of pair.
std::string UnwritableFilterWord(const FilterSet& filters) {
  for (const auto* list : {&filters.RemoveWords, &filters.ExtractWords}) {
    for (const std::string& word : *list) {
      for (std::string_view tag : {"<r>", "</r>", "<e>", "</e>"}) {
        if (ContainsInLowered(word, tag)) return word;
      }
    }
  }
  return {};
}

}  // namespace tolvane
