/*
 * Judges from a page's HTML, without running it, whether its content depends on scripts, and gives
 * the reason in words. The tests run in a fixed order and the first that matches supplies the
 * answer, so a page with several signs reports just one. The <noscript> test needs only the raw
 * text and comes before the page is parsed; the later ones also use the scripts and visible text
 * from ReadTodayPage.
 */
#include "render/render_decision.h"

#include <re2/re2.h>

#include <cctype>

#include "analysis/today_page.h"

namespace tolvane {

namespace {

// Less visible text than this is a page that shows nothing much without its scripts.
constexpr size_t kShellTextBytes = 400;

// Counts bytes, not characters, so a letter that takes two bytes in UTF-8 adds two. The cast
// matters: isspace is undefined for negative char values.
size_t VisibleLetters(const std::string& visible) {
  size_t count = 0;
  for (char c : visible) {
    if (!std::isspace(static_cast<unsigned char>(c))) ++count;
  }
  return count;
}

const RE2& Noscript() {
  static const RE2 re(R"((?is)<noscript\b[^>]*>(.*?)</noscript)", RE2::Quiet);
  return re;
}

const RE2& AsksForScripts() {
  static const RE2 re(R"((?i)javascript|enable js|turn on js|requires? js|scripts? enabled)",
                      RE2::Quiet);
  return re;
}

bool NoscriptAsksForScripts(re2::StringPiece page) {
  re2::StringPiece inside;
  // Each match moves page past itself, so a <noscript> that holds just an image is passed over and
  // the next one is tried.
  while (RE2::FindAndConsume(&page, Noscript(), &inside)) {
    if (RE2::PartialMatch(inside, AsksForScripts())) return true;
  }
  return false;
}

// The id must match as a whole, through the quote, blank or > required after it: id="app" counts,
// id="apple" does not.
const RE2& MountElement() {
  static const RE2 re(
      R"re((?i)(<(?:div|main|section|body)\b[^>]*\bid\s*=\s*["']?(?:root|app|__next|__nuxt|svelte|application|main-app|react-root)["'\s>])|<app-root\b|\bng-app\b|\bdata-reactroot\b|\bdata-v-app\b)re",
      RE2::Quiet);
  return re;
}

const RE2& ScriptSource() {
  static const RE2 re(R"((?i)<script\b[^>]*\bsrc\s*=)", RE2::Quiet);
  return re;
}

// The quoted string must follow the call within 200 characters and before a semicolon. For
// fetch("/api/team.json") the capture is /api/team.json, which ends up in the reason.
const RE2& DataSourceCall() {
  static const RE2 re(
      R"re((?i)(?:fetch\s*\(|XMLHttpRequest|axios|\$\.(?:get|getJSON|ajax|post)\s*\()[^;]{0,200}?["'`]([^"'`]*(?:contact|team|staff|people|about|impressum|imprint|mail|address)[^"'`]*)["'`])re",
      RE2::Quiet);
  return re;
}

const RE2& DataSourceAttribute() {
  static const RE2 re(
      R"re((?i)\bdata-(?:src|source|endpoint|api|url|contact)\s*=\s*["']([^"']*(?:contact|team|staff|people|mail|api/)[^"']*)["'])re",
      RE2::Quiet);
  return re;
}

const RE2& AddressParts() {
  static const RE2 re(
      R"re((["'`]@["'`])|(\+\s*["'`][^"'`\s]{0,64}@)|(@[^"'`\s]{0,64}["'`]\s*\+)|fromCharCode\s*\(\s*64\b|\batob\s*\(|\.reverse\s*\(\s*\)\s*\.join)re",
      RE2::Quiet);
  return re;
}

}  // namespace

StaticPageSigns ReadStaticPageSigns(std::string_view html) {
  const re2::StringPiece page(html.data(), html.size());
  if (NoscriptAsksForScripts(page)) {
    return {true, "a <noscript> asks for JavaScript"};
  }
  const TodayPage read = ReadTodayPage(html);
  size_t script_bytes = 0;
  for (std::string_view script : read.scripts) script_bytes += script.size();
  const bool has_scripts = script_bytes > 0 || RE2::PartialMatch(page, ScriptSource());
  const size_t letters = VisibleLetters(read.visible);
  // All three signs are needed: with scripts and a mount element, 399 bytes of text make a shell,
  // while 400 go on to the tests below.
  if (has_scripts && letters < kShellTextBytes && RE2::PartialMatch(page, MountElement())) {
    return {true, "an application shell (" + std::to_string(letters) +
                      " characters of text, a mount element, scripts)"};
  }
  std::string source;
  for (std::string_view script : read.scripts) {
    if (RE2::PartialMatch(re2::StringPiece(script.data(), script.size()), DataSourceCall(),
                          &source)) {
      return {true, "a script reads its contact details from " + source};
    }
  }
  if (RE2::PartialMatch(page, DataSourceAttribute(), &source)) {
    return {true, "the page names a data source, " + source};
  }
  for (std::string_view script : read.scripts) {
    if (RE2::PartialMatch(re2::StringPiece(script.data(), script.size()), AddressParts())) {
      return {true, "a script holds parts of an address that do not make one as written"};
    }
  }
  return {false, "the page shows its content without scripts"};
}

}  // namespace tolvane
