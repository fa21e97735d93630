/*
 * Turns an address, and what a page shows of the link to it, into points and a written reason. The
 * scorer's constructor indexes the contact words in the Normalized form that Find later gives to
 * link texts and paths, so both sides must go through that one function. Score takes the strongest
 * word of the link's texts and of the path, scales each, keeps the larger and then adjusts for
 * region, listing and query. A weight of 0 stands for no word found throughout, so the kinds in
 * kKinds need positive weights.
 */
#include "crawl/link_score.h"

#include <QChar>
#include <QHash>
#include <QString>
#include <algorithm>
#include <array>
#include <optional>

#include "base/text_util.h"
#include "base/web_address.h"

namespace tolvane {

namespace {

constexpr std::string_view kTable =
#include "contact_words.inc"
    ;

struct KindName {
  std::string_view name;
  ContactKind kind;
  int weight;
};
// The lowest weight still counts: 50 found only in a path gives 50 * 80 / 100 = 40, and with
// kBaseScore exactly 50, which is kHighScore. Lowering it, kPathPercent or kBaseScore drops such
// pages out of the high scores.
constexpr std::array<KindName, 8> kKinds = {{
    {"contact", ContactKind::kContact, 100},
    {"write", ContactKind::kWrite, 100},
    {"imprint", ContactKind::kImprint, 90},
    {"team", ContactKind::kTeam, 75},
    {"about", ContactKind::kAbout, 65},
    {"press", ContactKind::kPress, 55},
    {"departments", ContactKind::kDepartments, 55},
    {"privacy", ContactKind::kPrivacy, 50},
}};

// Points every same-site link starts with; a listing sinks below it.
constexpr int kBaseScore = 10;
// A word in the address counts for less than a word the link shows: slugs are written for
// machines and carry words of articles too.
constexpr int kPathPercent = 80;
constexpr int kBothSay = 10;         // text and address agree
constexpr int kRegionWithWord = 10;  // a contact word in the header, navigation or footer
constexpr int kRegionAlone = 3;      // site-wide links lead to a site's key pages
constexpr int kListingPenalty = 45;
constexpr int kQueryPenalty = 10;
constexpr int kListedBonus = 10;  // the site's own map names it
// A link text or a slug of more words than this is a sentence, an article's title: a
// contact word in it says less.
constexpr int kMaxNameWords = 6;
constexpr int kMaxSlugWords = 4;
// A contact word of weight 100 in a sentence is worth 30, so in the page body it ends at 10 + 30 =
// 40, under kHighScore; a header or footer adds 10 and lifts it to 50.
constexpr int kSentencePercent = 30;

// Words of a path or a query key that mark listings and pages that only lead to more of
// themselves.
constexpr std::array<std::string_view, 38> kListingWords = {
    "page",      "pages",      "paged",    "tag",      "tags",   "category", "categories",
    "cat",       "archive",    "archives", "search",   "sort",   "order",    "orderby",
    "filter",    "feed",       "rss",      "cart",     "basket", "checkout", "login",
    "signin",    "register",   "account",  "calendar", "print",  "share",    "comment",
    "comments",  "replytocom", "author",   "date",     "month",  "year",     "sid",
    "sessionid", "phpsessid",  "wishlist"};

ContactKind KindByName(std::string_view name, bool* ok) {
  for (const KindName& k : kKinds) {
    if (k.name == name) {
      *ok = true;
      return k.kind;
    }
  }
  *ok = false;
  return ContactKind::kContact;
}

// Text as it is compared: decomposed, accents dropped, case folded, every run of characters
// that are no letter or digit one blank, with a blank at both ends.
QString Normalized(std::string_view bytes) {
  // Decomposing first splits an accented letter into its base and a mark, which lets the loop drop
  // the mark: "É" ends as "e". Without this step the composed letter would stay different from the
  // plain one.
  const QString decomposed = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
                                 .normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size() + 2);
  out += QLatin1Char(' ');
  for (const QChar c : decomposed) {
    if (c.category() == QChar::Mark_NonSpacing) continue;
    if (c.isLetterOrNumber()) {
      out += c.toCaseFolded();
    } else if (!out.endsWith(QLatin1Char(' '))) {
      out += QLatin1Char(' ');
    }
  }
  if (!out.endsWith(QLatin1Char(' '))) out += QLatin1Char(' ');
  return out;
}

// Scripts written without blanks between words: their words are found anywhere.
bool WrittenWithoutBlanks(const QString& text) {
  for (const QChar c : text) {
    const char32_t u = c.unicode();
    // The decomposition in Normalized has already split Hangul syllables into jamo, so for
    // normalized Korean text the range from 0x1100 is the one that matches.
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) ||
        (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF) ||
        (u >= 0x0E00 && u <= 0x0E7F)) {
      return true;
    }
  }
  return false;
}

// Relies on the blank at both ends: " our team " has three blanks and two words, and empty input,
// normalized to a single blank, gives 0.
int WordCount(const QString& normalized) {
  return static_cast<int>(normalized.count(QLatin1Char(' '))) - 1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a cut-off "%4" at the end is copied as it is.
    // Decoding yields bytes: "%C3%BC" becomes the two UTF-8 bytes of one letter, which Normalized
    // reads later.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

std::string Quoted(std::string_view text) {
  std::string shown(text.substr(0, 40));
  return "\"" + shown + (text.size() > 40 ? "...\"" : "\"");
}

std::string_view RegionName(LinkRegion region) {
  switch (region) {
    case LinkRegion::kHeader:
      return "header";
    case LinkRegion::kNav:
      return "navigation";
    case LinkRegion::kFooter:
      return "footer";
    case LinkRegion::kBody:
      break;
  }
  return "";
}

bool IsAllDigits(std::string_view word) {
  return !word.empty() &&
         std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits at every byte that is no ASCII letter or digit, lower-cased.
std::vector<std::string> AsciiWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      word += LowerChar(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool IsListingWord(std::string_view word) {
  return std::find(kListingWords.begin(), kListingWords.end(), word) != kListingWords.end();
}

}  // namespace

std::string_view ContactWordsText() { return kTable; }

int ContactKindWeight(ContactKind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return k.weight;
  }
  return 0;
}

std::string_view ContactKindName(ContactKind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) return k.name;
  }
  return "";
}

std::vector<ContactWord> ParseContactWords(std::string_view text, std::vector<int>* bad) {
  std::vector<ContactWord> words;
  int number = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(at, end - at));
    while (!line.empty() && (line.back() == '\r' || IsAsciiSpace(line.back()))) {
      line.remove_suffix(1);
    }
    ++number;
    at = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const auto field = [&line]() {
      while (!line.empty() && IsAsciiSpace(line.front())) line.remove_prefix(1);
      size_t stop = 0;
      while (stop < line.size() && !IsAsciiSpace(line[stop])) ++stop;
      const std::string_view taken = line.substr(0, stop);
      line.remove_prefix(stop);
      return taken;
    };
    // Each call cuts one field off the front of the line, so the language must be read before the
    // kind. What remains may hold several words: "en about about us" leaves "about us".
    const std::string_view language = field();
    const std::string_view kind_name = field();
    const std::string_view rest = TrimBlanks(line);
    bool known = false;
    const ContactKind kind = KindByName(kind_name, &known);
    if (language.empty() || !known || rest.empty()) {
      if (bad != nullptr) bad->push_back(number);
      continue;
    }
    words.push_back({std::string(language), kind, std::string(rest)});
  }
  return words;
}

// Entries point into the words vector, so it must not grow or change once they are built. The
// pointers Find returns live as long as the scorer.
struct LinkScorer::Matcher {
  struct Entry {
    QString text;  // normalized, without the blanks around it
    const ContactWord* word;
  };
  std::vector<ContactWord> words;
  // Words that begin a word of the text, by their first character.
  QHash<QChar, std::vector<Entry>> by_first;
  // Words of scripts without blanks, found anywhere.
  std::vector<Entry> anywhere;
};

LinkScorer::LinkScorer(std::vector<ContactWord> words) : matcher_(std::make_unique<Matcher>()) {
  matcher_->words = std::move(words);
  for (const ContactWord& word : matcher_->words) {
    const QString normalized = Normalized(word.words).trimmed();
    if (normalized.isEmpty()) continue;
    if (WrittenWithoutBlanks(normalized)) {
      matcher_->anywhere.push_back({normalized, &word});
    } else {
      matcher_->by_first[normalized.front()].push_back({normalized, &word});
    }
  }
}

// Defined here, where Matcher is complete; unique_ptr cannot delete a type that the header only
// declares.
LinkScorer::~LinkScorer() = default;

const LinkScorer& LinkScorer::Default() {
  static const LinkScorer scorer(ParseContactWords(ContactWordsText()));
  return scorer;
}

const ContactWord* LinkScorer::Find(std::string_view text) const {
  if (text.empty()) return nullptr;
  const QString normalized = Normalized(text);
  const ContactWord* best = nullptr;
  // Only a heavier kind replaces the best word, so among equal weights the first one considered
  // stays.
  const auto consider = [&best](const ContactWord* word) {
    if (best == nullptr || ContactKindWeight(word->kind) > ContactKindWeight(best->kind)) {
      best = word;
    }
  };
  // Each blank but the last marks the start of a word: in " our team " words begin after positions
  // 0 and 4. Nothing checks what follows the entry, so "team" also matches "teams", and an entry
  // of several words runs on across the blanks between them.
  for (qsizetype i = 0; i + 1 < normalized.size(); ++i) {
    if (normalized[i] != QLatin1Char(' ')) continue;
    const auto bucket = matcher_->by_first.constFind(normalized[i + 1]);
    if (bucket == matcher_->by_first.constEnd()) continue;
    for (const Matcher::Entry& entry : *bucket) {
      if (QStringView(normalized).mid(i + 1).startsWith(entry.text)) consider(entry.word);
    }
  }
  // Each entry in anywhere holds a character of these scripts, so a text without one cannot
  // contain it and the search is spared.
  if (!matcher_->anywhere.empty() && WrittenWithoutBlanks(normalized)) {
    for (const Matcher::Entry& entry : matcher_->anywhere) {
      if (normalized.contains(entry.text)) consider(entry.word);
    }
  }
  return best;
}

bool LooksLikeListing(std::string_view url) {
  const std::optional<WebAddress> address = ParseWebAddress(url);
  if (!address) return false;
  for (const std::string& word : AsciiWords(address->path)) {
    if (IsListingWord(word)) return true;
  }
  // Query keys: "?page=2", "?sort=price", "?q=..."; values say nothing.
  std::string_view query = address->query;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const std::string key = ToLower(item.substr(0, item.find('=')));
    // Keys are compared whole, unlike paths: "/tag-cloud" holds the word tag, while the key
    // "tag-cloud" is no listing word. The single letters count only as keys.
    if (IsListingWord(key) || key == "p" || key == "q" || key == "s") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  // Dated and numbered paths (/2024/05/, /news/17) are archives and article series.
  const std::vector<std::string> words = AsciiWords(address->path);
  // Two all-digit words are needed, and they may share a segment: "/2024/05/" and
  // "/2024-05-launch" both count two, "/top-10" only one.
  return std::count_if(words.begin(), words.end(), IsAllDigits) >= 2;
}

namespace {

struct PathWords {
  const ContactWord* word = nullptr;
  bool in_last = false;  // in the last segment (else in a folder above it)
  int last_words = 0;
};

// Looks in the last segment and in the folders separately, because Score applies the slug length
// only to a word from the last segment. Trailing slashes go first, so "/contact/" ends in
// "contact" and not in an empty name. The word returned belongs to the scorer.
PathWords FindInPath(const LinkScorer& scorer, const WebAddress& address) {
  PathWords found;
  std::string_view path = address.path;
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::string_view folders =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  // A file ending is no word of the page's name.
  std::string last_name = PercentDecoded(last);
  if (const size_t dot = last_name.rfind('.'); dot != std::string::npos && dot > 0) {
    last_name.resize(dot);
  }
  found.last_words = WordCount(Normalized(last_name));
  if (const ContactWord* word = scorer.Find(last_name)) {
    found.word = word;
    found.in_last = true;
  }
  // A folder wins only when its word is heavier. If "/contact/our-new-office-in-town" has its word
  // in the folder alone, the weight is not cut, though the slug has five words.
  if (const ContactWord* word = scorer.Find(PercentDecoded(folders))) {
    if (found.word == nullptr ||
        ContactKindWeight(word->kind) > ContactKindWeight(found.word->kind)) {
      found.word = word;
      found.in_last = false;
    }
  }
  return found;
}

std::string Describe(const ContactWord& word) {
  return word.language + " " + std::string(ContactKindName(word.kind));
}

}  // namespace

LinkScore LinkScorer::Score(std::string_view url, const LinkContext* context) const {
  LinkScore result;
  const std::optional<WebAddress> address = ParseWebAddress(url);
  if (!address) return result;
  int text_weight = 0;
  bool sentence = false;  // the word stood in a sentence (an article's title or slug)
  std::string reasons;
  const auto add_reason = [&reasons](const std::string& why) {
    if (!reasons.empty()) reasons += ", ";
    reasons += why;
  };
  if (context != nullptr) {
    struct Source {
      std::string_view label;
      const std::string* text;
    };
    const std::array<Source, 3> sources = {{{"text", &context->text},
                                            {"title", &context->title},
                                            {"aria-label", &context->aria_label}}};
    for (const Source& source : sources) {
      const ContactWord* word = Find(*source.text);
      if (word == nullptr) continue;
      int weight = ContactKindWeight(word->kind);
      if (WordCount(Normalized(*source.text)) > kMaxNameWords) {
        weight = weight * kSentencePercent / 100;
        // Stays set for the whole link, even if another source supplies the winning weight, and
        // the bonus for agreement is then withheld.
        sentence = true;
      }
      // The strict comparison keeps the earlier source on a tie: text before title before
      // aria-label. The reason is only held in the result here and is overwritten at the end.
      if (weight > text_weight) {
        text_weight = weight;
        result.reason =
            std::string(source.label) + " " + Quoted(*source.text) + " (" + Describe(*word) + ")";
      }
    }
    if (text_weight > 0) add_reason(result.reason);
  }
  const PathWords path = FindInPath(*this, *address);
  int path_weight = 0;
  if (path.word != nullptr) {
    path_weight = ContactKindWeight(path.word->kind) * kPathPercent / 100;
    if (path.in_last && path.last_words > kMaxSlugWords) {
      path_weight = path_weight * kSentencePercent / 100;
      sentence = true;
    }
    add_reason("path word \"" + path.word->words + "\" (" + Describe(*path.word) + ")");
  }
  // The larger weight counts, not the sum. With weight 100 in a short text and in a short slug the
  // body link gets 10 + max(100, 80) + 10 = 120, and in a footer 130.
  int score = kBaseScore + std::max(text_weight, path_weight);
  if (text_weight > 0 && path_weight > 0 && !sentence) score += kBothSay;
  if (context != nullptr && context->region != LinkRegion::kBody) {
    const bool worded = text_weight > 0 || path_weight > 0;
    score += worded ? kRegionWithWord : kRegionAlone;
    add_reason("in the " + std::string(RegionName(context->region)));
  }
  // A contact word overrules the listing check, so a contact page under "/pages/" is not sunk by
  // its folder. The else keeps the penalties apart: "?page=2" costs 45 and not 55.
  if (text_weight == 0 && path_weight == 0 && LooksLikeListing(url)) {
    score -= kListingPenalty;
    add_reason("listing");
  } else if (address->has_query) {
    score -= kQueryPenalty;
    add_reason("query");
  }
  result.score = score;
  result.reason = reasons.empty() ? "no contact word" : reasons;
  return result;
}

// Without a context only path words count: a weight of 100 in a short slug gives 10 + 80 + 10 =
// 100.
LinkScore LinkScorer::ScoreListed(std::string_view url) const {
  LinkScore result = Score(url, nullptr);
  result.score += kListedBonus;
  result.reason = "in the site map, " + result.reason;
  return result;
}

}  // namespace tolvane
