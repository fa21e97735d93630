// robots.txt over any bytes and any path: parsing ends, the answer is the same when asked
// twice, /robots.txt itself is always allowed, and Crawl-delay stays within its cap.
#include <cstdint>
#include <string>

#include "crawl/robots.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvane;
  fuzz::Input in(data, size);
  const uint8_t status_byte = in.Byte();
  const std::string path(in.Piece());
  const std::string token(in.Piece());
  const std::string body(in.Rest());

  const RobotsRules rules = token.empty() ? ParseRobots(body) : ParseRobots(body, token);
  const bool allowed = rules.Allowed(path);
  FUZZ_CHECK(rules.Allowed(path) == allowed);  // no hidden state
  FUZZ_CHECK(rules.Allowed("/robots.txt"));
  if (const auto delay = rules.CrawlDelay()) {
    FUZZ_CHECK(*delay >= 0 && *delay <= kRobotsMaxCrawlDelay);
  }
  if (!rules.HasRules()) FUZZ_CHECK(allowed);

  // Whatever the answer's status, the rules for it hold the same promises.
  const int status = 100 + status_byte * 2;
  const RobotsRules answered = RulesForAnswer(status, body);
  FUZZ_CHECK(answered.Allowed("/robots.txt"));
  if (status >= 200 && status < 300)
    FUZZ_CHECK(answered.Allowed(path) == ParseRobots(body).Allowed(path));
  return 0;
}
