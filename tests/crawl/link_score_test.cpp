// The contact-word table and the scores it gives links: words in many languages and scripts,
// where they stand (text, title, aria-label, path) and where the link stands on its page.
#include "crawl/link_score.h"

#include <gtest/gtest.h>

#include <set>

namespace tolvane {
namespace {

TEST(ContactWordsTest, TheTableCompiledInReadsWholeAndSpeaksManyLanguages) {
  std::vector<int> bad;
  const std::vector<ContactWord> words = ParseContactWords(ContactWordsText(), &bad);
  EXPECT_TRUE(bad.empty()) << "unreadable line " << bad.front();
  std::set<std::string> languages;
  std::set<ContactKind> kinds;
  for (const ContactWord& word : words) {
    languages.insert(word.language);
    kinds.insert(word.kind);
  }
  EXPECT_GE(languages.size(), 30U);
  EXPECT_EQ(kinds.size(), 8U);  // every kind has its words
}

TEST(ContactWordsTest, LinesThatDoNotReadAreNamedAndLeftOut) {
  std::vector<int> bad;
  const auto words = ParseContactWords(
      "# a comment\n\nde contact kontakt\r\nxx nokind word\nfr about\n  it about chi siamo  \n",
      &bad);
  ASSERT_EQ(words.size(), 2U);
  EXPECT_EQ(words[0].words, "kontakt");
  EXPECT_EQ(words[1].language, "it");
  EXPECT_EQ(words[1].words, "chi siamo");
  EXPECT_EQ(bad, (std::vector<int>{4, 5}));
}

struct Case {
  const char* url;
  const char* text;
  const char* title;
  const char* aria;
  LinkRegion region;
  bool promising;
};

TEST(LinkScoreTest, ContactWordsOfManyLanguagesMakeALinkPromising) {
  const LinkScorer& scorer = LinkScorer::Default();
  const LinkRegion body = LinkRegion::kBody, footer = LinkRegion::kFooter, nav = LinkRegion::kNav,
                   header = LinkRegion::kHeader;
  const Case cases[] = {
      // Words of the text, as sites write them (case, accents, scripts).
      {"https://s.test/contact-us/", "Contact us", "", "", footer, true},
      {"https://s.test/impressum/", "Impressum", "", "", footer, true},
      {"https://s.test/ml/", "Mentions légales", "", "", footer, true},
      {"https://s.test/c/", "CONTÁCTENOS", "", "", nav, true},
      {"https://s.test/x/", "Chi siamo", "", "", nav, true},
      {"https://s.test/x/", "O nas", "", "", body, true},
      {"https://s.test/x/", "Over ons", "", "", body, true},
      {"https://s.test/x/", "Fale conosco", "", "", body, true},
      {"https://s.test/x/", "Om oss", "", "", body, true},
      {"https://s.test/x/", "КОНТАКТЫ", "", "", header, true},
      {"https://s.test/x/", "Kontakty", "", "", body, true},
      {"https://s.test/x/", "İletişim", "", "", body, true},
      {"https://s.test/x/", "お問い合わせ", "", "", footer, true},
      {"https://s.test/x/", "联系我们", "", "", footer, true},
      {"https://s.test/x/", "اتصل بنا", "", "", footer, true},
      {"https://s.test/x/", "Datenschutzerklärung", "", "", footer, true},
      // The word in a title or an aria-label alone, the text an icon.
      {"https://s.test/p/17/", "", "", "Kontakt", header, true},
      {"https://s.test/p/18/", "&#9993;", "Contatti", "", body, true},
      // The word in the path alone, in the page's name or its folder.
      {"https://s.test/ueber-uns/", "", "", "", body, true},
      {"https://s.test/o-nas/", "", "", "", body, true},
      {"https://s.test/about-us/team/anna-berg/", "Anna Berg", "", "", body, true},
      {"https://s.test/kontakt.html", "Hier", "", "", body, true},
      // Ordinary links, and a contact word lost in an article's title.
      {"https://s.test/news/garden-coffee/", "Read more", "", "", body, false},
      {"https://s.test/news/garden-coffee/", "Read more", "", "", footer, false},
      {"https://s.test/news/how-to-contact-your-member-about-the-bridge/",
       "How to contact your member of parliament about the river bridge", "", "", body, false},
      {"https://s.test/contractors/", "Contractors", "", "", body, false},
      {"https://s.test/dashboard/", "Dashboard", "", "", nav, false},
  };
  for (const Case& c : cases) {
    const LinkContext context{c.text, c.title, c.aria, c.region};
    const LinkScore score = scorer.Score(c.url, &context);
    EXPECT_EQ(score.score >= kHighScore, c.promising)
        << c.url << " \"" << c.text << "\": " << score.score << " (" << score.reason << ")";
    EXPECT_FALSE(score.reason.empty());
  }
}

TEST(LinkScoreTest, PlaceAndKindOrderLinksAndListingsSink) {
  const LinkScorer& scorer = LinkScorer::Default();
  const auto score = [&](const char* url, const char* text, LinkRegion region) {
    const LinkContext context{text, "", "", region};
    return scorer.Score(url, &context).score;
  };
  const LinkRegion body = LinkRegion::kBody;
  // A contact page outranks an about page, which outranks the privacy policy.
  EXPECT_GT(score("https://s.test/kontakt/", "Kontakt", body),
            score("https://s.test/ueber-uns/", "Über uns", body));
  EXPECT_GT(score("https://s.test/ueber-uns/", "Über uns", body),
            score("https://s.test/datenschutz/", "Datenschutz", body));
  // The same link counts for more in the footer or navigation than in an article.
  EXPECT_GT(score("https://s.test/kontakt/", "Kontakt", LinkRegion::kFooter),
            score("https://s.test/kontakt/", "Kontakt", body));
  EXPECT_GT(score("https://s.test/shop/", "Shop", LinkRegion::kNav),
            score("https://s.test/shop/", "Shop", body));
  // Listings, pages of listings, tags, sort orders and searches sink below ordinary pages.
  const int ordinary = score("https://s.test/news/garden-coffee/", "Garden coffee", body);
  for (const char* listing : {"https://s.test/news/page/2/", "https://s.test/tag/garden/",
                              "https://s.test/shop/?sort=price&view=grid",
                              "https://s.test/search/?q=x", "https://s.test/category/news/",
                              "https://s.test/events/2026/05/", "https://s.test/list?page=3"}) {
    EXPECT_LT(score(listing, "more", body), ordinary) << listing;
    EXPECT_TRUE(LooksLikeListing(listing)) << listing;
  }
  EXPECT_FALSE(LooksLikeListing("https://s.test/news/garden-coffee/"));
  EXPECT_FALSE(LooksLikeListing("https://s.test/?page_id=42"));
}

}  // namespace
}  // namespace tolvane
