#include "analysis/today_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane {
namespace {

std::vector<std::string> Found(std::string_view text) {
  std::vector<AddressSpan> spans;
  FindTodayAddresses(text, spans);
  std::vector<std::string> found;
  for (const AddressSpan& span : spans) found.emplace_back(span.Of(text));
  return found;
}

struct Case {
  const char* what;
  std::string text;
  std::vector<std::string> found;
};

TEST(TodayAddress, TakesAddressesAsTheyAreWrittenToday) {
  const std::vector<Case> cases = {
      {"a top-level domain of many letters", "x@shop.aura.coffee", {"x@shop.aura.coffee"}},
      {"the reserved test domain", "info@flowers.test", {"info@flowers.test"}},
      {"an apostrophe inside the name", "o'brien@pub.ie", {"o'brien@pub.ie"}},
      {"quotes around are the page's", "'ann@shop.test'", {"ann@shop.test"}},
      {"letters of other scripts, name and domain",
       "jürgen@bäckerei.test and заказ@колосок.рф",
       {"jürgen@bäckerei.test", "заказ@колосок.рф"}},
      {"a domain in capitals, a top-level domain in capitals", "Info@Shop.COM", {"Info@Shop.COM"}},
      {"scripts without blanks run into the address",
       "邮箱info@x.cn欢迎来信 用户@例子.test",
       {"info@x.cn", "用户@例子.test"}},
      {"every address of a sentence",
       "a@x.test, b@y.test; (c@z.test)",
       {"a@x.test", "b@y.test", "c@z.test"}},
      {"RFC 5322 characters inside the name",
       "a!b$c*d+e^f`g{h|i}j~k@x.test",
       {"a!b$c*d+e^f`g{h|i}j~k@x.test"}},
      {"URL joints end the name",
       "?email=ann@shop.test&x=1 /path/bob@shop.test",
       {"ann@shop.test", "bob@shop.test"}},
      {"a sentence's dot after the domain is not the domain's",
       "Write to ann@shop.test.",
       {"ann@shop.test"}},
      {"a word run on after a dot is dropped", "ann@shop.test.Thanks", {"ann@shop.test"}},
      {"a no-break space and typographic quotes around",
       "\xC2\xA0“ann@shop.test”",
       {"ann@shop.test"}},
      {"an IDNA domain as written", "a@xn--bcker-gra.test", {"a@xn--bcker-gra.test"}},
      {"no top-level domain", "a@host.local b@host.invalid c@host d@1.2.3.4", {}},
      {"dots that do not belong", "a..b@x.test .c@x.test d.@x.test", {"c@x.test"}},
      {"a name longer than 64 characters", std::string(65, 'a') + "@x.test", {}},
      {"a run longer than the walk back looks", std::string(300, 'a') + "@x.test", {}},
      {"a long sentence of an unspaced script before the name",
       "我们的电子邮件地址是我们公司所有部门共用的联系方式请发送到这个地址谢谢大家的支持和理解"
       "info@x.cn",
       {"info@x.cn"}},
      {"a name in another charset would lose its head", "j\xFCrgen@x.test", {}},
      {"labels that start or end with a dash", "a@-x.test b@x-.test", {}},
      {"a domain longer than the DNS allows", "a@" + std::string(300, 'b') + ".test", {}},
      {"no name, the @ first in the text", "@shop.test", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.text), c.found) << c.what;
}

TEST(TodayAddress, GuardTurnsDownWhatOnlyLooksLikeAnAddress) {
  struct GuardCase {
    std::string text;
    NotAnAddress why;
    std::string look_alike_that_passes;  // the nearest text that is an address
  };
  const std::vector<GuardCase> cases = {
      {"/img/logo@2x.png", NotAnAddress::kImageScale, "logo@x2.studio"},
      {"hero@3x.studio", NotAnAddress::kImageScale, "hero@x3.studio"},
      {"icon@1.5x.studio", NotAnAddress::kImageScale, "icon@1.studio"},
      {"bundle@4.2.1.min.map", NotAnAddress::kFileName, "bundle@maps.studio"},
      {"archive@site.zip", NotAnAddress::kFileName, "archive@site.studio"},
      {"https://key@host.test/", NotAnAddress::kUserInfo, "see key@host.test/"},
      {"ftp://user:s3cr3t@host.test/pub", NotAnAddress::kUserInfo, "user: s3cr3t@host.test"},
      {"9f3a1b2c3d4e5f60718293a4b5c6d7e8@o123.ingest.sentry.io", NotAnAddress::kKey,
       "9f3a1b2c3d@sentry.io"},
      {"git@github.com:owner/repo.git", NotAnAddress::kRemote, "git@github.com: owner"},
      {"@ann@social.test", NotAnAddress::kHandle, "ann@social.test"},
      {"you@example.com", NotAnAddress::kExampleDomain, "you@example.test"},
      {"a@mail.example.org", NotAnAddress::kExampleDomain, "a@myexample.org"},
      {"a@EXAMPLE.NET", NotAnAddress::kExampleDomain, "a@example.network"},
  };
  for (const auto& c : cases) {
    const size_t at = c.text.rfind('@');
    size_t begin = at;
    while (begin > 0 && c.text[begin - 1] != '/' && c.text[begin - 1] != ':' &&
           c.text[begin - 1] != '@') {
      --begin;
    }
    size_t end = at + 1;
    while (end < c.text.size() && c.text[end] != '/' && c.text[end] != ':') ++end;
    EXPECT_EQ(GuardVerdict(c.text, begin, at, end), c.why) << c.text;
    EXPECT_TRUE(Found(c.text).empty()) << c.text;
    EXPECT_EQ(Found(c.look_alike_that_passes).size(), 1u) << c.look_alike_that_passes;
  }
}

TEST(TodayAddress, TopLevelDomainsComeFromThePublicSuffixList) {
  for (const char* tld : {"com", "coffee", "photography", "berlin", "рф", "xn--p1ai", "test"}) {
    EXPECT_TRUE(IsTopLevelDomain(tld)) << tld;
  }
  // "png" and "local" are no top-level domains; "x2" would need the implicit "*" rule.
  for (const char* not_tld : {"png", "local", "x2", "example", "2x", "", "c"}) {
    EXPECT_FALSE(IsTopLevelDomain(not_tld)) << not_tld;
  }
}

TEST(TodayAddress, KeysCompareLetterCaseAndIdnaFormsAlike) {
  EXPECT_EQ(Punycode("bäcker"), "bcker-gra");
  EXPECT_EQ(Punycode("münchen"), "mnchen-3ya");
  EXPECT_EQ(Punycode("колосок"), "j1aaclbau");
  EXPECT_EQ(AddressKey("a@bäcker.test"), AddressKey("a@xn--bcker-gra.test"));
  EXPECT_EQ(AddressKey("A@BÄCKER.Test"), "a@xn--bcker-gra.test");
  EXPECT_EQ(AddressKey("Jürgen@x.test"), "jürgen@x.test");
  EXPECT_NE(AddressKey("a@bäcker.test"), AddressKey("a@backer.test"));
}

TEST(TodayAddress, CostStaysLinearOnHostileText) {
  // Every "@" may look back and ahead a bounded distance only.
  std::string text;
  for (int i = 0; i < 50000; ++i) text += "a.a@a.a.";
  std::string run(200000, 'a');
  run += "@";
  run += std::string(200000, 'b');
  EXPECT_TRUE(Found(run).empty());
  EXPECT_TRUE(Found(text).empty());
}

}  // namespace
}  // namespace tolvane
