/*
 * Checks how three search services turn one common call into their own requests and turn their
 * answers and failures back into common terms. The tests follow a search in order: Request builds
 * the address and places the key, ReadAnswer takes links and a sign of further pages from the
 * body, and FailureReason words what went wrong. The bodies, statuses and headers are literals, so
 * no service is contacted. The last tests cover the names used in settings, the services' own
 * pages and the masking of keys.
 */
#include "search/service_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tolvane {
namespace {

TEST(SearchServices, RequestsAskForThePageInTheServicesOwnTerms) {
  struct Case {
    // A reference, so each row uses the service object its accessor returns rather than a copy.
    const SearchService& service;
    std::string code;
    int64_t page;
    std::string url;
  };
  // Pages count from zero here, and each service converts them. For SearXNG page 2 becomes
  // pageno=3, for Brave page 9 stays offset=9, and for Mojeek page 3 becomes s=31, the first
  // result after three pages of ten. Language codes are converted too: Brave gets jp for ja, and
  // Mojeek gets capitals.
  const std::vector<Case> cases = {
      {SearxngSearch(), "de", 0,
       "http://127.0.0.1:8888/search?q=red%20roses&format=json&pageno=1&language=de"},
      {SearxngSearch(), "en", 2,
       "http://127.0.0.1:8888/search?q=red%20roses&format=json&pageno=3&language=en"},
      {BraveSearch(), "de", 0,
       "https://api.search.brave.com/res/v1/web/search?q=red%20roses&count=20&offset=0"
       "&search_lang=de"},
      {BraveSearch(), "ja", 9,
       "https://api.search.brave.com/res/v1/web/search?q=red%20roses&count=20&offset=9"
       "&search_lang=jp"},
      {MojeekSearch(), "de", 0,
       "https://api.mojeek.com/search?q=red%20roses&fmt=json&s=1&t=10&lb=DE"},
      {MojeekSearch(), "fr", 3,
       "https://api.mojeek.com/search?q=red%20roses&fmt=json&s=31&t=10&lb=FR"},
  };
  for (const Case& c : cases) {
    const ServiceRequest request =
        c.service.Request(c.service.DefaultBase(), "red+roses", c.code, c.page, "SECRETKEY");
    EXPECT_EQ(request.url, c.url);
    // The key is sent, but never as part of the address.
    EXPECT_EQ(request.url.find("SECRETKEY"), std::string::npos);
    // LanguageOf must undo the service's own spelling, so jp in a Brave address reads back as ja
    // and DE in a Mojeek address as de.
    EXPECT_EQ(c.service.LanguageOf(request.url), c.code) << c.url;
  }
  // The base ends in a slash here, and the address must not get a second one. Searching backwards
  // from position 0 makes rfind a test of the prefix.
  const ServiceRequest brave = BraveSearch().Request("https://b.test/", "x", "en", 0, "K1");
  EXPECT_EQ(brave.url.rfind("https://b.test/res/v1/", 0), 0u);
  EXPECT_NE(std::find(brave.headers.begin(), brave.headers.end(),
                      HeaderList::value_type{"X-Subscription-Token", "K1"}),
            brave.headers.end());
  EXPECT_NE(std::find(brave.headers.begin(), brave.headers.end(),
                      HeaderList::value_type{"Accept", "application/json"}),
            brave.headers.end());
  // Mojeek takes its key as a query parameter. It is returned in secret_query, apart from url, so
  // whoever sends the request has to add it.
  EXPECT_EQ(MojeekSearch().Request("https://m.test", "x", "en", 0, "K2").secret_query,
            (HeaderList{{"api_key", "K2"}}));
}

TEST(SearchServices, AKeywordCannotAddOrChangeAParameter) {
  // Words arrive joined by plus signs, so a plus becomes %20 and everything else is escaped as it
  // stands. The %2B in the keyword is not decoded first: its percent sign turns into %25, giving
  // %252B. The final & in the expected text shows that the value ends there and that no part of
  // the keyword started a parameter.
  for (const SearchService* service : {&SearxngSearch(), &BraveSearch(), &MojeekSearch()}) {
    const std::string url =
        service->Request("http://s.test", "a&format=html#x+c%2B?=ü", "en", 0, "").url;
    EXPECT_NE(url.find("q=a%26format%3Dhtml%23x%20c%252B%3F%3D%C3%BC&"), std::string::npos) << url;
  }
}

TEST(SearchServices, AnswersGiveTheirResultLinksAndWhetherMoreFollow) {
  struct Case {
    const SearchService& service;
    std::string body;
    std::vector<std::string> links;
    bool more;
    std::string error;
  };
  // An empty result list is a good answer with nothing in it, but for SearXNG a missing list is an
  // error. Brave may leave out the whole web part when nothing was found, and that is no error.
  // Entries without a url are skipped, while a mailto link is kept, so the scheme is not filtered
  // at this step. Valid JSON whose top level is an array is reported as not JSON.
  const std::vector<Case> cases = {
      {SearxngSearch(),
       R"({"query":"x","results":[{"url":"https://a.test/p","title":"A"},{"title":"no url"},)"
       R"({"url":"mailto:x@y.test"}]})",
       {"https://a.test/p", "mailto:x@y.test"},
       true,
       ""},
      {SearxngSearch(), R"({"query":"x","results":[]})", {}, false, ""},
      {SearxngSearch(), R"({"query":"x"})", {}, false, "the answer holds no result list"},
      {SearxngSearch(), "<!DOCTYPE html><html>", {}, false, "the answer is not JSON"},
      {SearxngSearch(), R"(["a"])", {}, false, "the answer is not JSON"},
      {BraveSearch(),
       R"({"query":{"more_results_available":true},"web":{"results":[{"url":"http://b.test/"}]}})",
       {"http://b.test/"},
       true,
       ""},
      {BraveSearch(),
       R"({"query":{"more_results_available":false},"web":{"results":[{"url":"http://b.test/"}]}})",
       {"http://b.test/"},
       false,
       ""},
      {BraveSearch(),
       R"({"type":"search","query":{"more_results_available":false}})",
       {},
       false,
       ""},
      {BraveSearch(),
       R"({"web":{"results":[{"url":"http://b.test/")",
       {},
       false,
       "the answer is not JSON"},
      {MojeekSearch(),
       R"({"response":{"status":"OK","results":[{"url":"http://m.test/a"},{"url":"http://n.test/"}]}})",
       {"http://m.test/a", "http://n.test/"},
       false,
       ""},
      {MojeekSearch(),
       R"({"response":{"status":"ERROR: Invalid API key"}})",
       {},
       false,
       "ERROR: Invalid API key"},
      {MojeekSearch(), R"({"response":{}})", {}, false, "the answer has no status"},
  };
  for (const Case& c : cases) {
    const ServiceAnswer answer = c.service.ReadAnswer(c.body);
    EXPECT_EQ(answer.links, c.links) << c.body;
    EXPECT_EQ(answer.more, c.more) << c.body;
    EXPECT_EQ(answer.error, c.error) << c.body;
  }
  // A full Mojeek page says there may be more.
  std::string full = R"({"response":{"status":"OK","results":[)";
  // Ten results match the t=10 that the request asks for. Mojeek's answer holds no flag for
  // further pages in these bodies, so a full page stands for one, while the two results in the
  // table above do not.
  for (int i = 0; i < 10; ++i)
    full += std::string(i ? "," : "") + R"({"url":"http://s)" + std::to_string(i) + R"(.test/"})";
  full += "]}}";
  EXPECT_TRUE(MojeekSearch().ReadAnswer(full).more);
  EXPECT_EQ(MojeekSearch().ReadAnswer(full).links.size(), 10u);
}

TEST(SearchServices, FailuresSayWhatToDo) {
  struct Case {
    const SearchService& service;
    int status;
    HeaderList headers;
    // This is the fetch error passed in to FailureReason. The expected text is in reason_part.
    std::string error;
    std::string reason_part;
  };
  // Status 0 comes with an error text instead of an HTTP answer. Brave's limit headers list one
  // value per limit: with "1, 0" remaining, the second limit is used up, so the wait is the second
  // reset, 86000 s. Without the remaining counts, "3, 500" gives 3 s. That row also spells the
  // header in small letters, so names must match in any case.
  const std::vector<Case> cases = {
      {SearxngSearch(), 403, {}, "HTTP status 403", "add json to search.formats"},
      {SearxngSearch(), 429, {}, "", "rate limited"},
      {SearxngSearch(), 0, {}, "connection refused", "cannot be reached (connection refused)"},
      {SearxngSearch(), 502, {}, "", "HTTP status 502"},
      {BraveSearch(), 401, {}, "", "the key was refused (HTTP 401)"},
      {BraveSearch(), 403, {}, "", "the key was refused (HTTP 403)"},
      {BraveSearch(),
       429,
       {{"X-RateLimit-Limit", "1, 2000"},
        {"X-RateLimit-Remaining", "1, 0"},
        {"X-RateLimit-Reset", "1, 86000"}},
       "",
       "wait 86000 s"},
      {BraveSearch(), 429, {{"x-ratelimit-reset", "3, 500"}}, "", "wait 3 s"},
      {MojeekSearch(), 429, {{"Retry-After", "20"}}, "", "wait 20 s"},
      {MojeekSearch(),
       0,
       {},
       "the page is larger than the size limit",
       "the page is larger than the size limit"},
  };
  for (const Case& c : cases) {
    const std::string reason = c.service.FailureReason(c.status, c.headers, c.error);
    EXPECT_NE(reason.find(c.reason_part), std::string::npos) << reason;
  }
}

TEST(SearchServices, ServicesAreNamedAsTheSettingNamesThem) {
  for (const char* name : {"searxng", "brave", "mojeek", "classic"}) {
    const auto id = ParseSearchService(name);
    ASSERT_TRUE(id) << name;
    EXPECT_EQ(SearchServiceName(*id), name);
  }
  // Parsing ignores case, but SearchServiceName gives the small-letter form.
  EXPECT_EQ(ParseSearchService("Brave"), SearchServiceId::kBrave);
  EXPECT_FALSE(ParseSearchService("google"));
  // The classic search is a valid setting without a SearchService object, so callers must expect
  // null for it.
  EXPECT_EQ(SearchServiceOf(SearchServiceId::kClassic), nullptr);
}

TEST(SearchServices, OwnPagesAreTheServicesAndAKeyIsNeverShownWhole) {
  // The domain must end the host and begin at a dot or at its start. That rules out
  // brave.com.example.test and notmojeek.com.
  EXPECT_TRUE(BraveSearch().IsEngineLink("https://search.brave.com/search?q=x"));
  EXPECT_FALSE(BraveSearch().IsEngineLink("https://brave.com.example.test/"));
  EXPECT_TRUE(MojeekSearch().IsEngineLink("https://www.mojeek.com/about"));
  EXPECT_FALSE(MojeekSearch().IsEngineLink("https://notmojeek.com/"));
  EXPECT_FALSE(SearxngSearch().IsEngineLink("http://127.0.0.1:8888/"));

  EXPECT_EQ(MaskedKey(""), "");
  // A short key is hidden completely, since its last four characters would give away nearly all of
  // it.
  EXPECT_EQ(MaskedKey("short"), "*****");
  // The 19 characters become eight stars and the last four, so the masked form does not show how
  // long the key is.
  EXPECT_EQ(MaskedKey("BSAabcdefghijkl9XYZ"), "********9XYZ");
}

}  // namespace
}  // namespace tolvane
