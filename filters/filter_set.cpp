#include "filters/filter_set.h"

#include <re2/re2.h>
#include <re2/set.h>

#include "analysis/patterns.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

// A word as one bracketed group.
std::string WordGroup(std::string_view word) {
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

// The matcher of one word list. "Some word occurs in the address" is what the alternation of
// the words answers; a set of the words answers it too, and stays small and fast for lists
// of any length, where one alternation of a hundred thousand groups would not even compile.
// A list is split into sets of bounded size, each within the memory one word may use alone,
// so a word is too large in a set exactly when it is too large by itself.
constexpr size_t kWordsPerSet = 20000;
constexpr size_t kPatternBytesPerSet = size_t{128} << 10;

struct ListMatcher {
  struct Part {
    std::unique_ptr<RE2::Set> set;
    std::vector<std::string> groups;  // its words as groups, for the rare fallback
  };
  std::vector<Part> parts;

  bool Matches(std::string_view text) const {
    for (const Part& part : parts) {
      RE2::Set::ErrorInfo info{};
      if (part.set->Match(text, nullptr, &info)) return true;
      if (info.kind == RE2::Set::kOutOfMemory) {
        // The set's automaton outgrew its memory on this text: ask each word alone.
        for (const std::string& group : part.groups) {
          if (RE2::PartialMatch(text, RE2(group, PatternOptions()))) return true;
        }
      }
    }
    return false;
  }
};

// Builds sets over groups[from, to); a set that will not compile is halved until each half
// does, and a single word that will not compile alone is unusable.
void AddParts(const std::vector<std::string>& groups, const std::vector<size_t>& word_of_group,
              size_t from, size_t to, const std::vector<std::string>& list, bool remove_list,
              ListMatcher& matcher, std::vector<InvalidFilterWord>& invalid) {
  if (from >= to) return;
  auto set = std::make_unique<RE2::Set>(PatternOptions(), RE2::UNANCHORED);
  for (size_t i = from; i < to; ++i) set->Add(groups[i], nullptr);
  if (set->Compile()) {
    matcher.parts.push_back(
        {std::move(set),
         std::vector<std::string>(groups.begin() + static_cast<std::ptrdiff_t>(from),
                                  groups.begin() + static_cast<std::ptrdiff_t>(to))});
    return;
  }
  if (to - from == 1) {
    const RE2 alone(groups[from], PatternOptions());
    invalid.push_back({remove_list, list[word_of_group[from]],
                       alone.ok() ? "it is too large" : ReasonText(alone)});
    return;
  }
  const size_t middle = from + (to - from) / 2;
  AddParts(groups, word_of_group, from, middle, list, remove_list, matcher, invalid);
  AddParts(groups, word_of_group, middle, to, list, remove_list, matcher, invalid);
}

ListMatcher BuildMatcher(const std::vector<std::string>& list, bool remove_list,
                         std::vector<InvalidFilterWord>& invalid) {
  ListMatcher matcher;
  std::vector<std::string> groups;
  std::vector<size_t> word_of_group;
  std::unique_ptr<RE2::Set> set;
  size_t bytes = 0;
  const auto finish = [&] {
    if (!groups.empty()) {
      if (set->Compile()) {
        matcher.parts.push_back({std::move(set), std::move(groups)});
      } else {
        // Some word is too large to compile: find it alone, then build the rest.
        std::vector<std::string> fit;
        std::vector<size_t> word_of_fit;
        for (size_t i = 0; i < groups.size(); ++i) {
          const RE2 alone(groups[i], PatternOptions());
          if (!alone.ok()) {
            invalid.push_back({remove_list, list[word_of_group[i]], ReasonText(alone)});
            continue;
          }
          fit.push_back(std::move(groups[i]));
          word_of_fit.push_back(word_of_group[i]);
        }
        AddParts(fit, word_of_fit, 0, fit.size(), list, remove_list, matcher, invalid);
      }
    }
    groups.clear();
    word_of_group.clear();
    set = std::make_unique<RE2::Set>(PatternOptions(), RE2::UNANCHORED);
    bytes = 0;
  };
  finish();
  for (size_t w = 0; w < list.size(); ++w) {
    std::string group = WordGroup(list[w]);
    // Parsing tells whether a word can be used; only a word that fails is compiled alone, to
    // name the reason.
    if (set->Add(group, nullptr) < 0) {
      invalid.push_back({remove_list, list[w], ReasonText(RE2(group, PatternOptions()))});
      continue;
    }
    bytes += group.size();
    groups.push_back(std::move(group));
    word_of_group.push_back(w);
    if (groups.size() >= kWordsPerSet || bytes >= kPatternBytesPerSet) finish();
  }
  finish();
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
  if (!pattern.empty()) pattern.pop_back();
  return pattern;
}

void FilterSet::Compile() {
  RemovePattern = CompilePattern(RemoveWords);
  ExtractPattern = CompilePattern(ExtractWords);
  auto compiled = std::make_shared<Compiled>();
  compiled->remove = BuildMatcher(RemoveWords, true, compiled->invalid);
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

bool FilterSet::ExtractMatches(std::string_view text) const {
  return compiled_ && compiled_->extract.Matches(text);
}

AddressFilter::Verdict FilterSet::Judge(std::string_view address, FilterSwitches on) const {
  Verdict verdict;
  if (on.remove && !RemoveWords.empty()) {
    verdict.met_invalid_word = HasInvalidRemoveWords();
    if (RemoveMatches(address)) {
      verdict.passes = false;
      return verdict;
    }
  }
  if (on.extract && !ExtractWords.empty()) {
    verdict.met_invalid_word = verdict.met_invalid_word || HasInvalidExtractWords();
    verdict.passes = ExtractMatches(address);
  }
  return verdict;
}

bool FilterSet::HoldsInvalidWord(FilterSwitches on) const {
  return (on.remove && HasInvalidRemoveWords()) || (on.extract && HasInvalidExtractWords());
}

namespace {

void AppendTaggedWords(std::string_view text, const RE2& pair_pattern, std::string_view open,
                       std::string_view close, std::vector<std::string>& into) {
  for (std::string_view match : FindAll(pair_pattern, text)) {
    // The scan ignores letter case but the cut does not: a pair written in capitals gives an
    // empty word.
    const size_t a = match.find(open);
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
