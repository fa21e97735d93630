// robots.txt rules (RFC 9309): groups, longest match, wildcards, percent-encoding, Crawl-delay,
// hostile input; and the cache of answers kept across crawls.
#include "crawl/robots.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "base/web_address.h"
#include "crawl/robots_cache.h"

namespace tolvane {
namespace {

// One row of the match table: a robots.txt text, the path asked about and the expected verdict.
// The token comes last and has a default, so rows about our own crawler leave it out and only
// those testing another crawler's group name one.
struct MatchCase {
  const char* name;
  std::string robots;
  std::string path;
  bool allowed;
  std::string token = "Tolvane";
};

// RFC 9309's own example file (section 5.1).
const std::string kRfcExample =
    "User-Agent: *\n"
    "Disallow: *.gif$\n"
    "Disallow: /example/\n"
    "Allow: /publications/\n"
    "\n"
    "User-Agent: foobot\n"
    "Disallow:/\n"
    "Allow:/example/page.html\n"
    "Allow:/example/allowed.gif\n"
    "\n"
    "User-Agent: barbot\n"
    "User-Agent: bazbot\n"
    "Disallow: /example/page.html\n"
    "\n"
    "User-Agent: quxbot\n"
    "\n"
    "EOF\n";

// GoogleTest finds this by argument-dependent lookup and prints the row's name when it describes a
// parameter. Without it the struct would be shown as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state; it only ties the parameter type to the suite, so rows cannot
// influence one another.
class RobotsMatch : public ::testing::TestWithParam<MatchCase> {};

// Runs once per row and parses the row's text afresh. The token goes to the parser, not to the
// query: the group is chosen while parsing, and the resulting rules answer for that one crawler.
TEST_P(RobotsMatch, DecidesAsTheRfcSays) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(ParseRobots(c.robots, c.token).Allowed(c.path), c.allowed)
      << c.name << ": " << c.path << " for " << c.token;
}

// Tests are named by index because GoogleTest accepts only letters, digits and underscores in the
// generated part, and the row names hold spaces and commas. A row inserted in the middle therefore
// renumbers those after it. Precedence goes by the length of the pattern, not of the text it
// matched: "/ab" and "/a*" are both three characters, so against "/ab" they tie and the allow
// wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, RobotsMatch,
    ::testing::Values(
        // Groups and the product token.
        MatchCase{"rfc star gif", kRfcExample, "/images/a.gif", false, "otherbot"},
        MatchCase{"rfc star folder", kRfcExample, "/example/x.html", false, "otherbot"},
        MatchCase{"rfc star other", kRfcExample, "/publications/x", true, "otherbot"},
        MatchCase{"rfc foobot root", kRfcExample, "/index.html", false, "foobot"},
        MatchCase{"rfc foobot longer allow", kRfcExample, "/example/page.html", true, "foobot"},
        MatchCase{"rfc foobot gif", kRfcExample, "/example/allowed.gif", true, "foobot"},
        MatchCase{"rfc shared group first", kRfcExample, "/example/page.html", false, "barbot"},
        MatchCase{"rfc shared group second", kRfcExample, "/example/page.html", false, "BAZBOT"},
        MatchCase{"rfc shared group elsewhere", kRfcExample, "/example/other.gif", true, "bazbot"},
        MatchCase{"rfc empty group allows all", kRfcExample, "/example/x.gif", true, "quxbot"},
        MatchCase{"our group replaces star",
                  "User-agent: *\nDisallow: /\n\nUser-agent: tolvane/2.0\nDisallow: /private\n",
                  "/public", true},
        MatchCase{"our group applies",
                  "User-agent: *\nDisallow: /\n\nUser-agent: tolvane/2.0\nDisallow: /private\n",
                  "/private/a", false},
        MatchCase{"a longer token is not ours",
                  "User-agent: TolvaneBot\nDisallow: /\n\nUser-agent: *\nDisallow: /x\n", "/y",
                  true},
        MatchCase{"our groups merge",
                  "User-agent: Tolvane\nDisallow: /a\n\nUser-agent: *\nDisallow: /\n\n"
                  "User-agent: TOLVANE\nDisallow: /b\n",
                  "/b", false},
        MatchCase{"merged groups keep the first",
                  "User-agent: Tolvane\nDisallow: /a\n\nUser-agent: *\nDisallow: /\n\n"
                  "User-agent: TOLVANE\nDisallow: /b\n",
                  "/a", false},
        MatchCase{"merged groups only",
                  "User-agent: Tolvane\nDisallow: /a\n\nUser-agent: *\n"
                  "Disallow: /\n\nUser-agent: TOLVANE\nDisallow: /b\n",
                  "/c", true},
        MatchCase{"a rule ends the user-agent run",
                  "User-agent: Tolvane\nDisallow: /a\nUser-agent: other\nDisallow: /b\n", "/b",
                  true},
        MatchCase{"rules before any user-agent are nobody's",
                  "Disallow: /\nUser-agent: *\nAllow: /x\n", "/y", true},
        MatchCase{"no groups", "Sitemap: http://x.test/s.xml\n", "/anything", true},
        MatchCase{"empty file", "", "/anything", true},
        // Longest match, ties.
        MatchCase{"longer disallow wins",
                  "User-agent: *\nAllow: /example/page/\nDisallow: /example/page/disallowed.gif\n",
                  "/example/page/disallowed.gif", false},
        MatchCase{"longer allow wins", "User-agent: *\nDisallow: /example\nAllow: /example/page/\n",
                  "/example/page/a", true},
        MatchCase{"allow wins a tie", "User-agent: *\nDisallow: /page\nAllow: /page\n", "/page",
                  true},
        MatchCase{"allow wins a tie in any order", "User-agent: *\nAllow: /page\nDisallow: /page\n",
                  "/page", true},
        MatchCase{"allow wins a tie of wildcards", "User-agent: *\nDisallow: /ab\nAllow: /a*\n",
                  "/ab", true},
        MatchCase{"empty disallow forbids nothing", "User-agent: *\nDisallow:\n", "/x", true},
        MatchCase{"robots.txt is always allowed", "User-agent: *\nDisallow: /\n", "/robots.txt",
                  true},
        MatchCase{"paths are case-sensitive", "User-agent: *\nDisallow: /fish\n", "/Fish", true},
        MatchCase{"a pattern is a prefix", "User-agent: *\nDisallow: /fish\n", "/fish.html?x=1",
                  false},
        MatchCase{"a pattern without its slash", "User-agent: *\nDisallow: private\n", "/private/x",
                  false},
        // Wildcards and the end anchor.
        MatchCase{"star in the middle", "User-agent: *\nDisallow: /*.php$\n", "/a/index.php",
                  false},
        MatchCase{"anchor refuses more", "User-agent: *\nDisallow: /*.php$\n", "/index.php?x=1",
                  true},
        MatchCase{"anchor alone", "User-agent: *\nAllow: /$\nDisallow: /\n", "/", true},
        MatchCase{"anchor alone elsewhere", "User-agent: *\nAllow: /$\nDisallow: /\n", "/a", false},
        MatchCase{"star in the query", "User-agent: *\nDisallow: /*?sessionid=\n",
                  "/shop/a?sessionid=2&x=1", false},
        MatchCase{"leading star", "User-agent: *\nDisallow: *private\n", "/a/private/b", false},
        MatchCase{"several stars", "User-agent: *\nDisallow: /*a*b*c$\n", "/xaybzc", false},
        MatchCase{"several stars, wrong order", "User-agent: *\nDisallow: /*a*b*c$\n", "/xcybza",
                  true},
        MatchCase{"anchored segments may not overlap", "User-agent: *\nDisallow: /*ab*ba$\n",
                  "/aba", true},
        MatchCase{"a segment found after a false start", "User-agent: *\nDisallow: /*aab$\n",
                  "/aaab", false},
        MatchCase{"a repetitive segment found after a partial match",
                  "User-agent: *\nDisallow: /*abab*c\n", "/abaababc", false},
        MatchCase{"a repetitive segment that is not there", "User-agent: *\nDisallow: /*abab*c\n",
                  "/abaabac", true},
        MatchCase{"dollar inside a pattern is a character", "User-agent: *\nDisallow: /a$b\n",
                  "/a$b", false},
        // Percent-encoding (RFC 9309 section 2.2.2).
        MatchCase{"escaped unreserved in the pattern",
                  "User-agent: *\nDisallow: /foo/bar/%62%61%7A\n", "/foo/bar/baz", false},
        MatchCase{"escaped unreserved in the path", "User-agent: *\nDisallow: /foo/bar/baz\n",
                  "/foo/%62ar/baz", false},
        MatchCase{"raw UTF-8 in the pattern", "User-agent: *\nDisallow: /foo/bar/\xE3\x83\x84\n",
                  "/foo/bar/%E3%83%84", false},
        MatchCase{"lower-case escapes in the path", "User-agent: *\nDisallow: /foo/bar/%E3%83%84\n",
                  "/foo/bar/%e3%83%84", false},
        MatchCase{"escaped slash is not a slash", "User-agent: *\nDisallow: /a%2Fb\n", "/a/b",
                  true},
        MatchCase{"escaped slash matches itself", "User-agent: *\nDisallow: /a%2Fb\n", "/a%2fb",
                  false},
        MatchCase{"escaped star is a literal star",
                  "User-agent: *\nDisallow: /path/file-with-a-%2A.html\n",
                  "/path/file-with-a-*.html", false},
        MatchCase{"escaped star is not a wildcard",
                  "User-agent: *\nDisallow: /path/file-with-a-%2A.html\n",
                  "/path/file-with-a-x.html", true},
        // The file's form.
        MatchCase{"BOM, comments and every line end",
                  "\xEF\xBB\xBFUser-agent: * # everyone\r\nDisallow: /a # private\rDisallow: /b\n",
                  "/a/x", false},
        MatchCase{"a CR alone ends a line", "User-agent: *\rDisallow: /a\rDisallow: /b\r", "/b",
                  false},
        MatchCase{"keys in any case, unknown lines between",
                  "USER-AGENT: *\nSitemap: http://x.test/s.xml\nHost: x.test\nnonsense\n"
                  "DISALLOW: /z\n",
                  "/z", false},
        MatchCase{"blanks and tabs around values", "User-agent:\t*  \n  Disallow :  /t  \n", "/t",
                  false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::to_string(info.index); });

// The delay follows the same group choice as the path rules: where a group names our token, its 2
// seconds hold and the 10 of the star group are ignored. A delay given only to another crawler
// gives us none.
TEST(RobotsRules, CrawlDelayIsTheChosenGroupsCappedAndOnlyANumber) {
  struct Case {
    std::string robots;
    std::optional<double> delay;
  };
  // No usable delay is nullopt, not zero, so callers can tell "nothing asked" from a number. The
  // 32-digit value is beyond any 64-bit integer and must still end at the cap instead of wrapping
  // round or being dropped; a negative number or a word counts as no delay at all.
  const Case cases[] = {
      {"User-agent: *\nCrawl-delay: 5\n", 5.0},
      {"User-agent: *\nCrawl-delay: 0.5\n", 0.5},
      {"User-agent: *\nCrawl-delay: 120\n", kRobotsMaxCrawlDelay},
      {"User-agent: *\nCrawl-delay: 99999999999999999999999999999999\n", kRobotsMaxCrawlDelay},
      {"User-agent: *\nCrawl-delay: soon\n", std::nullopt},
      {"User-agent: *\nCrawl-delay: -3\n", std::nullopt},
      {"User-agent: *\nCrawl-delay: 10\n\nUser-agent: Tolvane\nCrawl-delay: 2\n", 2.0},
      {"User-agent: otherbot\nCrawl-delay: 10\n", std::nullopt},
      {"User-agent: *\nDisallow: /x\n", std::nullopt},
  };
  for (const Case& c : cases) {
    // The plain == on doubles is sound here: 5, 0.5 and 2 are exactly representable, and the
    // capped rows compare with the constant itself.
    EXPECT_EQ(ParseRobots(c.robots).CrawlDelay(), c.delay) << c.robots;
  }
}

TEST(RobotsRules, TheFetchOutcomeDecidesWhenThereIsNoFile) {
  // The same body goes with each status, so the private path shows whether the body was read. It
  // is refused on its own only for 200.
  const std::string body = "User-agent: *\nDisallow: /private\n";
  struct Case {
    int status;
    bool page_allowed;
    bool private_allowed;
    bool cacheable;
  };
  // Three outcomes: 200 obeys the body, 401 and 404 allow everything despite the Disallow in the
  // body, and the rest (429, 5xx, an unfollowed 302, and 0) refuse every page. Just the first two
  // kinds may be cached, so a passing failure does not shut a site out for as long as a cached
  // answer lasts.
  const Case cases[] = {
      {200, true, false, true},   {404, true, true, true},    {401, true, true, true},
      {429, false, false, false}, {500, false, false, false}, {503, false, false, false},
      {0, false, false, false},   {302, false, false, false},
  };
  for (const Case& c : cases) {
    const RobotsRules rules = RulesForAnswer(c.status, body);
    EXPECT_EQ(rules.Allowed("/page"), c.page_allowed) << c.status;
    EXPECT_EQ(rules.Allowed("/private/a"), c.private_allowed) << c.status;
    // Even rules that refuse everything let robots.txt itself through; otherwise a refusal could
    // block the very request that might lift it.
    EXPECT_TRUE(rules.Allowed("/robots.txt")) << c.status;
    EXPECT_EQ(RobotsAnswerCacheable(c.status), c.cacheable) << c.status;
  }
}

// Guards the matcher's running time as well as its verdicts. Nothing is timed: a matcher that
// retries every way of placing the stars would show up as a test that does not finish.
TEST(RobotsRules, ManyStarsDoNotBacktrack) {
  std::string pattern = "/";
  for (int i = 0; i < 200; ++i) pattern += "*a";
  // The pattern asks for 200 a's in order, with anything between them, and then a b at the very
  // end.
  const RobotsRules rules = ParseRobots("User-agent: *\nDisallow: " + pattern + "*b$\n");
  const std::string as = "/" + std::string(100000, 'a');
  // All 200 a's are found at once, but there is no final b. A backtracking matcher would now try
  // the other placements among 100000 letters before giving up.
  EXPECT_TRUE(rules.Allowed(as));
  EXPECT_FALSE(rules.Allowed(as + "b"));
  EXPECT_TRUE(rules.Allowed("/" + std::string(150, 'a') + "b"));  // too few a's

  // One long segment against a long path that almost holds it everywhere.
  const std::string segment = std::string(20000, 'a') + "b";
  // The segment is 20000 a's and a b. Comparing it afresh at each start in a path of 400000 a's
  // would take about 380000 starts times 20000 letters, some 7.6 billion comparisons, so the
  // search has to reuse what it has already matched.
  const RobotsRules long_rule = ParseRobots("User-agent: *\nDisallow: /*" + segment + "\n");
  const std::string path = "/" + std::string(400000, 'a');
  EXPECT_TRUE(long_rule.Allowed(path));
  // With a b appended, the last 20000 a's and that b are the segment, so the rule matches only at
  // the very end of the path.
  EXPECT_FALSE(long_rule.Allowed(path + "b"));
}

TEST(RobotsRules, BinaryBytesAroundTheRulesAreIgnored) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  // Whatever the noise holds, the rules after a line break within the cap still count...
  const std::string within =
      noise.substr(0, 100000) + "\nUser-agent: *\nDisallow: /x\n" + noise.substr(100000);
  // The rules start after 100000 bytes of noise. The line break put in front of them ends whatever
  // line the noise left open, so "User-agent" begins a line of its own.
  const RobotsRules a = ParseRobots(within);
  EXPECT_FALSE(a.Allowed("/x"));
  // The length is passed explicitly because the string holds a NUL; built from the bare literal it
  // would be just "/".
  EXPECT_TRUE(a.Allowed(std::string("/\0\xFF", 3)));
  // ...and those beyond the cap do not.
  const RobotsRules b = ParseRobots(noise + "\nUser-agent: *\nDisallow: /x\n");
  EXPECT_TRUE(b.Allowed("/x"));
}

// A million rules make a text of nearly 20 MB. The rule for p1000 starts about 17 KB in and
// counts; the one for p999999 lies far past the cap.
TEST(RobotsRules, OnlyTheFirst500KiBAreRead) {
  std::string lines = "User-agent: *\n";
  // The closing slash matters because patterns are prefixes: without it "/p9" would also cover
  // "/p999999/", and the last check would fail even though its own rule was not read.
  for (int i = 0; i < 1000000; ++i) lines += "Disallow: /p" + std::to_string(i) + "/\n";
  const RobotsRules rules = ParseRobots(lines);
  EXPECT_FALSE(rules.Allowed("/p0/"));
  EXPECT_FALSE(rules.Allowed("/p1000/"));
  EXPECT_TRUE(rules.Allowed("/p999999/"));
}

TEST(RobotsRules, ALineTheCapCutsIsDropped) {
  // "Disallow: /private-area" cut after "Disallow: /" would forbid the whole site.
  std::string text = "User-agent: *\n";
  const std::string rule = "Disallow: /private-area\n";
  // Pads with a comment line so the cap falls inside the rule. Taken off are the 14 bytes already
  // there, 1 for the "#" and 12 for the line break plus the 11 bytes of "Disallow: /". The rule
  // thus starts 11 bytes before the cap, and the slash is the last byte read.
  text += "#" + std::string(kRobotsMaxBytes - text.size() - 1 - 12, 'c') + "\n";
  text += rule;
  // Checks the padding sum itself. If the header or the rule is edited and the slash moves off the
  // last byte, the checks below would no longer test a cut line.
  ASSERT_EQ(text.substr(kRobotsMaxBytes - 1, 1), "/");
  const RobotsRules rules = ParseRobots(text);
  // Refused if the cut line were used as it stands. The next check shows that the line is not
  // completed from beyond the cap either.
  EXPECT_TRUE(rules.Allowed("/"));
  EXPECT_TRUE(rules.Allowed("/private-area"));
}

// A single line may be long as long as it fits within the cap: a pattern of 400001 characters is
// still kept whole and matched as a prefix.
TEST(RobotsRules, AHugeSingleLine) {
  const std::string long_path = "/" + std::string(400000, 'a');
  const RobotsRules within = ParseRobots("User-agent: *\nDisallow: " + long_path + "\n");
  EXPECT_FALSE(within.Allowed(long_path + "/x"));
  // The path is a prefix of the pattern, not the other way round, so the rule does not apply.
  EXPECT_TRUE(within.Allowed("/aaa"));
  // This line runs to 2 MiB, so the cap cuts it and it is dropped, which leaves the group without
  // rules.
  const RobotsRules beyond =
      ParseRobots("User-agent: *\nDisallow: /" + std::string(2 << 20, 'a') + "\n");
  EXPECT_TRUE(beyond.Allowed("/"));
  // The path has more a's than the cap lets through, so a pattern shortened to the cap would have
  // matched it. That it is allowed shows the line was dropped, not shortened.
  EXPECT_TRUE(beyond.Allowed("/" + std::string(600000, 'a')));
}

// The cache.

class RobotsCacheTest : public ::testing::Test {
 protected:
  // Each call builds a new object on the same folder, so what it finds can only come from disk.
  // The clock reads the fixture's field through the captured pointer, so changing that field also
  // moves time for objects already made.
  RobotsCache Cache() {
    return RobotsCache(dir.path(), [this] { return now; });
  }
  // Gives an empty array when the file cannot be opened, so callers have to check for that before
  // relying on the bytes.
  QByteArray FileBytes(const RobotsCache& cache, const std::string& origin) {
    QFile f(cache.FileFor(origin));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Returns void because ASSERT needs it. A failed assertion leaves only this helper: the calling
  // test is marked as failed but carries on.
  void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }

  // A fresh folder for each test, removed with the fixture, so no test sees another's cached
  // answers.
  QTemporaryDir dir;
  // In seconds, the unit of kRobotsCacheSeconds. Tests move it by hand instead of waiting.
  int64_t now = 1'800'000'000;
  const std::string origin = "https://www.flowers.test:443";
};

TEST_F(RobotsCacheTest, AnAnswerIsKeptAcrossCrawlsFor24Hours) {
  const int64_t fetched = now;
  ASSERT_TRUE(Cache().Store(origin, 200, "User-agent: *\nDisallow: /private\n"));

  // The lifetime excludes its own end: one second short of it the answer is found, and at exactly
  // kRobotsCacheSeconds it is a miss.
  now = fetched + kRobotsCacheSeconds - 1;
  auto rules = Cache().Find(origin);  // a new object: read from the file, as by the next crawl
  ASSERT_TRUE(rules.has_value());
  EXPECT_FALSE(rules->Allowed("/private/a"));
  EXPECT_TRUE(rules->Allowed("/public"));
  // Same scheme and host on another port: the port is part of the key, so this is a miss.
  EXPECT_FALSE(Cache().Find("https://www.flowers.test:8443").has_value());

  now = fetched + kRobotsCacheSeconds;
  EXPECT_FALSE(Cache().Find(origin).has_value());
  now = fetched - 3600;  // the clock went back: an answer dated in the future is not trusted
  EXPECT_FALSE(Cache().Find(origin).has_value());
}

// Covers the copy held in memory. Its age has to be checked on each lookup as well, or an object
// that outlives the limit would go on using an old answer.
TEST_F(RobotsCacheTest, TheSameObjectExpiresWhatItRemembers) {
  RobotsCache cache = Cache();
  ASSERT_TRUE(cache.Store(origin, 200, "User-agent: *\nDisallow: /\n"));
  ASSERT_TRUE(cache.Find(origin).has_value());
  now += kRobotsCacheSeconds;
  EXPECT_FALSE(cache.Find(origin).has_value());
}

TEST_F(RobotsCacheTest, A4xxIsKeptAsAllowAllAndAFailureIsNotKept) {
  RobotsCache cache = Cache();
  // The body is an error page, not rules. Only the status counts for a 404, and the answer read
  // back allows everything.
  ASSERT_TRUE(cache.Store(origin, 404, "<html>not found</html>"));
  auto rules = Cache().Find(origin);
  ASSERT_TRUE(rules.has_value());
  EXPECT_TRUE(rules->Allowed("/anything"));

  const std::string down = "http://down.test:80";
  for (int status : {503, 500, 429, 0}) {
    // True here means that nothing went wrong, not that the answer was kept: the next two checks
    // find it neither through the cache nor on disk.
    EXPECT_TRUE(cache.Store(down, status, ""));
    EXPECT_FALSE(cache.Find(down).has_value()) << status;
    EXPECT_FALSE(QFile::exists(cache.FileFor(down))) << status;
  }
}

// Takes a well-formed file and damages it in one way at a time. A reader that accepted any of
// these could apply half a rule set or another site's, so each has to be a miss, after which
// robots.txt can be asked for again.
TEST_F(RobotsCacheTest, AFileThatDoesNotReadAsAnAnswerIsAMiss) {
  ASSERT_TRUE(Cache().Store(origin, 200, "User-agent: *\nDisallow: /private\n"));
  const QString path = Cache().FileFor(origin);
  const QByteArray good = FileBytes(Cache(), origin);
  ASSERT_FALSE(good.isEmpty());

  // The file names its own origin, and a lookup compares it, so a file sitting under the wrong
  // name is not used. If a replacement below found nothing to replace, the bytes would stay good
  // and the loop would fail, so these edits check themselves.
  QByteArray other_origin = good;
  other_origin.replace("www.flowers.test", "www.weeds.test");
  QByteArray bad_status = good;
  bad_status.replace("status 200", "status 2x0");
  QByteArray failure_status = good;
  failure_status.replace("status 200", "status 503");
  QByteArray no_magic = good;
  // Writing through the index detaches the implicitly shared copy, so the good bytes stay as they
  // were.
  no_magic[0] = 'X';
  std::mt19937 random(3);
  QByteArray garbage(200000, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  const QByteArray huge(static_cast<qsizetype>(kRobotsMaxBytes) * 3, 'x');

  // One byte short and five bytes too many are both refused: the body has to be exactly as long as
  // the header says. The empty, random and oversized files must end as a plain miss too.
  const QByteArray cases[] = {good.left(good.size() - 1),
                              good + "extra",
                              other_origin,
                              bad_status,
                              failure_status,
                              no_magic,
                              QByteArray(),
                              garbage,
                              good.left(good.indexOf("length")),
                              huge};
  for (const QByteArray& bytes : cases) {
    WriteFile(path, bytes);
    EXPECT_FALSE(Cache().Find(origin).has_value()) << bytes.left(80).toStdString();
  }
  // Putting the untouched bytes back gives a hit again, which shows the misses came from the
  // damage and not from the path or the clock.
  WriteFile(path, good);
  EXPECT_TRUE(Cache().Find(origin).has_value());
}

TEST_F(RobotsCacheTest, PruneRemovesExpiredAndUnreadableFilesOnly) {
  RobotsCache cache = Cache();
  ASSERT_TRUE(cache.Store("http://old.test:80", 200, "User-agent: *\nDisallow: /\n"));
  // The first answer ends up kRobotsCacheSeconds + 10 seconds old and the second only 20, so
  // pruning must part them by age.
  now += kRobotsCacheSeconds - 10;
  ASSERT_TRUE(cache.Store(origin, 200, "User-agent: *\nDisallow: /\n"));
  now += 20;
  // Neither this file nor the next holds a cache entry. The one with the cache's suffix is
  // removed, while the text file is left alone, so pruning does not delete strangers' files that
  // share the folder.
  const QString stray = QDir(dir.path()).filePath("stray.robots");
  WriteFile(stray, "not a cache file");
  const QString unrelated = QDir(dir.path()).filePath("notes.txt");
  WriteFile(unrelated, "kept");

  cache.Prune();
  EXPECT_FALSE(QFile::exists(cache.FileFor("http://old.test:80")));
  EXPECT_FALSE(QFile::exists(stray));
  EXPECT_TRUE(QFile::exists(cache.FileFor(origin)));
  EXPECT_TRUE(QFile::exists(unrelated));
}

TEST_F(RobotsCacheTest, AnUnwritableFolderIsSaidAndTheAnswerStillHoldsForThisCrawl) {
  const QString blocker = QDir(dir.path()).filePath("file");
  WriteFile(blocker, "a file where the folder should be");
  // The folder would have to lie beneath an ordinary file, which no user can create. Taking away
  // write permission instead would not stop a test run as root.
  RobotsCache cache(QDir(blocker).filePath("robots"), [this] { return now; });
  std::string error;
  EXPECT_FALSE(cache.Store(origin, 200, "User-agent: *\nDisallow: /x\n", &error));
  EXPECT_FALSE(error.empty());
  // Has to be the same object: the answer is only in its memory, and a new cache would find
  // nothing on disk.
  auto rules = cache.Find(origin);
  ASSERT_TRUE(rules.has_value());
  EXPECT_FALSE(rules->Allowed("/x"));
}

// The origin a page's robots.txt is kept under, from the page's address as the crawl holds it;
// an address the crawl cannot take apart has none.
std::string OriginOf(const char* url) {
  const std::optional<WebAddress> address = ParseWebAddress(url);
  return address ? RobotsOrigin(*address) : std::string();
}

// The port is written out even when it is the scheme's default, so an address with and without 443
// shares one origin, while http and https on one host stay apart. An empty port means the default,
// and 080 is read as the number 80.
TEST(RobotsOrigin, OneOriginPerSchemeHostAndPort) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://WWW.Flowers.test/a?b", "https://www.flowers.test:443"},
      {"https://www.flowers.test:443/b", "https://www.flowers.test:443"},
      {"http://www.flowers.test/", "http://www.flowers.test:80"},
      {"http://www.flowers.test:8080/x", "http://www.flowers.test:8080"},
      {"http://www.flowers.test:/x", "http://www.flowers.test:80"},
      {"http://www.flowers.test:080/x", "http://www.flowers.test:80"},
      {"http://[::1]:81/", "http://[::1]:81"},
      // A host in another script is kept as the resolver is asked for it, whatever its case:
      // one origin, one cache file, one robots.txt read.
      {"http://bücher.test/", "http://xn--bcher-kva.test:80"},
      {"http://BÜCHER.test/a", "http://xn--bcher-kva.test:80"},
      {"http://xn--bcher-kva.test/", "http://xn--bcher-kva.test:80"},
      {"mailto:a@flowers.test", ""},
  };
  for (const auto& [url, expected] : cases) {
    EXPECT_EQ(OriginOf(url), expected) << url;
  }
}

// Unlike the origin, the address to fetch leaves out a default port and keeps any other. The path
// keeps its query, even a bare "?", and its escapes as written, loses the fragment, and becomes
// "/" when the page has none.
TEST(RobotsOrigin, TheRobotsUrlAndThePathMatchedForAPage) {
  struct Case {
    const char* page;
    const char* robots;
    const char* path;
  };
  const Case cases[] = {
      {"https://www.flowers.test/a/b.html?x=1&y=%2F#top", "https://www.flowers.test/robots.txt",
       "/a/b.html?x=1&y=%2F"},
      {"http://www.flowers.test:8080", "http://www.flowers.test:8080/robots.txt", "/"},
      {"http://www.flowers.test/caf%C3%A9?", "http://www.flowers.test/robots.txt", "/caf%C3%A9?"},
      {"https://BÜCHER.test:8443/a", "https://xn--bcher-kva.test:8443/robots.txt", "/a"},
  };
  for (const Case& c : cases) {
    const std::optional<WebAddress> page = ParseWebAddress(c.page);
    // Stops the test before the optional is dereferenced, which would be undefined for an address
    // that did not parse.
    ASSERT_TRUE(page) << c.page;
    EXPECT_EQ(RobotsUrl(*page), c.robots) << c.page;
    EXPECT_EQ(RobotsPathOf(*page), c.path) << c.page;
  }
  // The path is what the rules see: an escaped slash in it stays one.
  EXPECT_TRUE(ParseRobots("User-agent: *\nDisallow: /a/b\n")
                  .Allowed(RobotsPathOf(*ParseWebAddress("http://www.flowers.test/a%2Fb"))));
}

// Only file names are worked out here; nothing is stored, so the folder need not exist.
TEST(RobotsCacheFile, EveryOriginGetsAShortDistinctName) {
  RobotsCache cache("/cache", [] { return int64_t{0}; });
  // The origin comes to 265 characters, more than the 255 that common file systems allow for a
  // name, so it cannot serve as the file name unshortened.
  const std::string long_host = "https://" + std::string(253, 'a') + ":443";
  const QString a = QFileInfo(cache.FileFor(long_host)).fileName();
  EXPECT_LE(a.size(), 150);
  // The two hosts differ in a single digit. Replacing unsuitable characters or shortening the name
  // must not make them share a file, or one site's rules would displace the other's.
  EXPECT_NE(cache.FileFor("http://[::1]:80"), cache.FileFor("http://[::2]:80"));
  // A colon is not allowed in Windows file names, and an origin has one after the scheme and
  // another before the port, besides those in an IPv6 host.
  EXPECT_FALSE(QFileInfo(cache.FileFor("http://[::1]:80")).fileName().contains(':'));
}

}  // namespace
}  // namespace tolvane
