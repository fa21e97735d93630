/*
 * Parses two tab-separated tables compiled into the program and uses one of them to tell sample
 * addresses from real ones. Each table is parsed on first use into a function-local static, which
 * later calls return by reference. The placeholder entries are then regrouped by kind into sorted
 * lists, also once. IsPlaceholderAddress tests the form of the local part first, then looks in
 * those lists.
 */
#include "analysis/word_tables.h"

#include <algorithm>
#include <cstring>

#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr std::string_view kVocabularyText =
#include "vocabulary_tsv.inc"
    ;
constexpr std::string_view kPlaceholderText =
#include "placeholders_tsv.inc"
    ;

// The fields of each line that is neither empty nor a comment.
template <typename Each>
void ForEachRow(std::string_view text, Each each) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline: find then gives npos, and npos + 1 would wrap to 0, remove
    // nothing and loop forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // A carriage return left on would stick to the last field, so "prose\r" would no longer equal
    // "prose".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string_view> fields;
    while (true) {
      const size_t tab = line.find('\t');
      // Empty fields are kept so that columns hold their positions: "de\t\tx" gives "de", "" and
      // "x".
      fields.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    each(fields);
  }
}

}  // namespace

const std::vector<VocabularyWord>& AddressVocabulary() {
  static const std::vector<VocabularyWord> words = [] {
    std::vector<VocabularyWord> out;
    ForEachRow(kVocabularyText, [&](const std::vector<std::string_view>& f) {
      // The fourth column is optional, but a row with fewer than three fields or an empty third
      // one is skipped.
      if (f.size() < 3 || f[2].empty()) return;
      VocabularyWord word;
      word.language = f[0];
      word.at = f[1] == "at";
      word.word = f[2];
      word.prose = f.size() > 3 && f[3] == "prose";
      word.brackets_only = f.size() > 3 && f[3] == "brackets";
      out.push_back(std::move(word));
    });
    return out;
  }();
  return words;
}

const std::vector<Placeholder>& Placeholders() {
  static const std::vector<Placeholder> entries = [] {
    std::vector<Placeholder> out;
    ForEachRow(kPlaceholderText, [&](const std::vector<std::string_view>& f) {
      if (f.size() < 3 || f[2].empty()) return;
      Placeholder entry;
      entry.language = f[0];
      // An unknown kind, a misspelled one included, counts as a domain label.
      entry.kind = f[1] == "local"    ? PlaceholderKind::kLocalPart
                   : f[1] == "start"  ? PlaceholderKind::kDomainStart
                   : f[1] == "domain" ? PlaceholderKind::kDomain
                                      : PlaceholderKind::kDomainLabel;
      entry.text = f[2];
      out.push_back(std::move(entry));
    });
    return out;
  }();
  return entries;
}

namespace {

struct PlaceholderSets {
  std::vector<std::string> labels, starts, domains, locals;  // each sorted
};

const PlaceholderSets& Sets() {
  static const PlaceholderSets sets = [] {
    PlaceholderSets out;
    for (const Placeholder& entry : Placeholders()) {
      switch (entry.kind) {
        case PlaceholderKind::kDomainLabel:
          out.labels.push_back(entry.text);
          break;
        case PlaceholderKind::kDomainStart:
          out.starts.push_back(entry.text);
          break;
        case PlaceholderKind::kDomain:
          out.domains.push_back(entry.text);
          break;
        case PlaceholderKind::kLocalPart:
          out.locals.push_back(entry.text);
          break;
      }
    }
    // The binary search in In needs this order, and both compare strings by their bytes.
    for (auto* list : {&out.labels, &out.starts, &out.domains, &out.locals})
      std::sort(list->begin(), list->end());
    return out;
  }();
  return sets;
}

bool In(const std::vector<std::string>& sorted, std::string_view text) {
  return std::binary_search(sorted.begin(), sorted.end(), text,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

}  // namespace

bool IsPlaceholderAddress(std::string_view local, std::string_view domain) {
  // Templates: "{account_id}@...", "%s@...", "${user}@...", "{{ email }}"; a "%" inside a
  // name is the old way of routing mail ("maria%sales@"), no template.
  if (local.starts_with('{') || local.ends_with('}') ||
      local.find("{{") != std::string_view::npos || local.find("${") != std::string_view::npos ||
      local.starts_with('%')) {
    return true;
  }
  const PlaceholderSets& sets = Sets();
  if (In(sets.locals, ToLower(local))) return true;
  const size_t last_dot = domain.rfind('.');
  // Both loops below rely on a dot being there: each pass starts before the last dot, so its find
  // succeeds.
  if (last_dot == std::string_view::npos) return false;
  if (In(sets.starts, domain.substr(0, domain.find('.')))) return true;
  // The whole domain or one it ends in: mail.example.co.jp as well as example.co.jp.
  for (size_t start = 0; start < last_dot;) {
    // For mail.example.co.jp this tries the whole name, then example.co.jp, then co.jp; jp alone
    // starts past the last dot and is not tried.
    if (In(sets.domains, domain.substr(start))) return true;
    start = domain.find('.', start) + 1;
  }
  // Every label but the ending.
  for (size_t start = 0; start < last_dot;) {
    const size_t dot = domain.find('.', start);
    // The same name has mail, example and co tested here, each as an exact match, so "example"
    // does not catch "myexample".
    if (In(sets.labels, domain.substr(start, dot - start))) return true;
    start = dot + 1;
  }
  return false;
}

}  // namespace tolvane
