// The word tables of today's address finding, kept as data: the words pages write for the "@"
// and the "." (vocabulary.tsv) and the names and domains of sample addresses
// (placeholders.tsv). Both files are compiled into the program; nothing is read at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct VocabularyWord {
  std::string language;
  bool at = false;  // a word for the "@"; else for the "."
  std::string word;
  bool prose = false;          // running text uses it too
  bool brackets_only = false;  // counts only in brackets
};

// Every line of vocabulary.tsv, in file order.
const std::vector<VocabularyWord>& AddressVocabulary();

enum class PlaceholderKind {
  kDomainLabel,  // a label of the domain ("beispiel" in max@beispiel.de, mail.beispiel.de)
  kDomainStart,  // the domain's first label, whatever the ending ("yourdomain.*", "domain.*")
  kDomain,       // a whole domain and its subdomains ("example.co.jp")
  kLocalPart,    // the whole local part ("max.mustermann")
};

struct Placeholder {
  std::string language;
  PlaceholderKind kind = PlaceholderKind::kDomainLabel;
  std::string text;  // lower case
};

// Every line of placeholders.tsv, in file order.
const std::vector<Placeholder>& Placeholders();

// Whether local@domain is a sample or template address by the table or by its form: a
// "{...}", "%s" or "${...}" template. `domain` is in lower case.
bool IsPlaceholderAddress(std::string_view local, std::string_view domain);

}  // namespace tolvane
