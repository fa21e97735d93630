// How promising a link is for a crawl that goes to a site's contact pages first: its words
// (anchor text, title, aria-label, the words of its path) against a table of contact words in
// many languages, where it stands on its page, and whether it looks like a listing.
//
//   const LinkScorer& scorer = LinkScorer::Default();   // the table compiled in
//   LinkScore s = scorer.Score(url, &context);          // s.score, s.reason
//   s.score >= kHighScore                               // a page worth reading first
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/today_links.h"

namespace tolvane {

// What a contact word names; the kinds weigh differently.
enum class ContactKind {
  kContact,
  kWrite,
  kImprint,
  kTeam,
  kAbout,
  kPress,
  kDepartments,
  kPrivacy
};

struct ContactWord {
  std::string language;  // ISO 639-1
  ContactKind kind = ContactKind::kContact;
  std::string words;  // as written in the table
};

// The table's text parsed: "LANGUAGE KIND WORDS" per line, # comments and blank lines
// skipped. Lines that do not read (an unknown kind, words missing) are left out and their
// numbers (from 1) added to *bad.
std::vector<ContactWord> ParseContactWords(std::string_view text, std::vector<int>* bad = nullptr);
// The text of the table compiled into the program.
std::string_view ContactWordsText();

// Weight of a kind: a contact page outranks an imprint, which outranks a team page, ...
int ContactKindWeight(ContactKind kind);
std::string_view ContactKindName(ContactKind kind);

// A score at or above this marks a page the crawl reads before any other, may follow past
// the depth limit, and must have read before a site can end without its budget spent.
inline constexpr int kHighScore = 50;

struct LinkScore {
  int score = 0;
  std::string reason;  // in words, for --verbose: what raised or sank it
};

class LinkScorer {
 public:
  explicit LinkScorer(std::vector<ContactWord> words);
  ~LinkScorer();
  LinkScorer(const LinkScorer&) = delete;
  LinkScorer& operator=(const LinkScorer&) = delete;

  // The scorer over the table compiled in, made once.
  static const LinkScorer& Default();

  // The best contact word in a text (letter case, accents and punctuation aside; a word also
  // matches longer words it begins); null when none is there.
  const ContactWord* Find(std::string_view text) const;

  // A link found on a page, with what the page says of it (null when nothing is known).
  LinkScore Score(std::string_view url, const LinkContext* context) const;
  // An address a site map lists: its path words alone, raised a little for being listed.
  LinkScore ScoreListed(std::string_view url) const;

 private:
  struct Matcher;
  std::unique_ptr<Matcher> matcher_;
};

// Whether an address looks like a listing, a page of a listing, a tag, a sort order or a
// search: such pages lead to more of themselves rather than to people.
bool LooksLikeListing(std::string_view url);

}  // namespace tolvane
