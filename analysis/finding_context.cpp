#include "analysis/finding_context.h"

#include <cstring>

#include "analysis/today_address.h"
#include "analysis/today_page.h"
#include "base/text_util.h"

namespace tolvane {

namespace {

constexpr size_t kNone = std::string_view::npos;

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

// The start of the stretch that holds `count` characters before `from`; a run of blanks counts
// as one character, as it will show.
size_t Back(std::string_view text, size_t from, size_t count) {
  const size_t floor = from > 16 * count ? from - 16 * count : 0;
  size_t i = from;
  while (i > floor && count > 0) {
    --i;
    if (IsBlankByte(text[i])) {
      while (i > floor && IsBlankByte(text[i - 1])) --i;
    } else {
      while (i > floor && IsContinuation(text[i])) --i;
    }
    --count;
  }
  while (i < from && IsContinuation(text[i])) ++i;
  return i;
}

size_t Forward(std::string_view text, size_t from, size_t count) {
  const size_t ceiling = std::min(text.size(), from + 16 * count);
  size_t i = from;
  while (i < ceiling && count > 0) {
    if (IsBlankByte(text[i])) {
      while (i < ceiling && IsBlankByte(text[i])) ++i;
    } else {
      ++i;
      while (i < ceiling && IsContinuation(text[i])) ++i;
    }
    --count;
  }
  while (i < text.size() && IsContinuation(text[i])) ++i;
  return i;
}

// The stretch as one line: blanks and control characters one space, the ends trimmed, and
// bytes that are no UTF-8 shown as U+FFFD.
std::string OneLine(std::string_view stretch) {
  std::string line;
  line.reserve(stretch.size());
  bool blank = false;
  for (size_t i = 0; i < stretch.size();) {
    const auto c = static_cast<unsigned char>(stretch[i]);
    if (c <= 0x20 || c == 0x7F) {
      blank = !line.empty();
      ++i;
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    if (c < 0x80) {
      line += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t length = Utf8SequenceAt(stretch, i);
    if (length == 0) {
      line += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Line and paragraph separators and the C1 controls break no line here either.
    const std::string_view sequence = stretch.substr(i, length);
    if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9" ||
        (length == 2 && c == 0xC2 && static_cast<unsigned char>(stretch[i + 1]) < 0xA0)) {
      blank = !line.empty();
    } else {
      line += sequence;
    }
    i += length;
  }
  return line;
}

// Whether what starts at text[at] stands as a word of its own: no letter or digit right before
// it.
bool IsStanding(std::string_view text, size_t at) {
  const auto before = at > 0 ? static_cast<unsigned char>(text[at - 1]) : ' ';
  const bool alnum =
      (before >= '0' && before <= '9') || ((before | 0x20) >= 'a' && (before | 0x20) <= 'z');
  // A letter of an escape left standing ("\\nann@") is no part of the word.
  return !alnum || (at >= 2 && text[at - 2] == '\\');
}

// The first place of `needle` in `text` at or after `from` standing as a word of its own: no
// letter or digit right before it. One memmem a try, so that looking costs little next to
// reading the page.
size_t FindStanding(std::string_view text, std::string_view needle, size_t from = 0) {
  if (needle.empty()) return kNone;
  while (from < text.size()) {
    const void* hit = memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
    if (!hit) return kNone;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (IsStanding(text, at)) return at;
    from = at + 1;
  }
  return kNone;
}

// Where the evidence for `address` that starts with `needle` at text[at] ends: past the needle
// when it is the whole address; when it is only the name ("bo [at] shop [dot] test", a name
// and its domain apart in a script), past the domain's ending close after it, or npos when
// no ending follows, since a name alone may be any word of the page.
size_t EvidenceEnd(std::string_view text, std::string_view address, std::string_view needle,
                   size_t at) {
  const size_t end = at + needle.size();
  if (needle.size() == address.size()) return end;
  const std::string ending = ToLower(address.substr(address.rfind('.') + 1));
  const std::string_view window = text.substr(0, std::min(text.size(), end + 160));
  const auto is_alnum = [](char c) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  };
  // The ending as a word of its own: "io" of "shop [dot] io", not of "Authentication".
  for (size_t near = FindInLowered(window, ending, end); near != kNone;
       near = FindInLowered(window, ending, near + 1)) {
    const size_t after = near + ending.size();
    if (!is_alnum(text[near - 1]) && (after >= text.size() || !is_alnum(text[after]))) {
      return after;
    }
  }
  return kNone;
}

// A piece of the page with its string escapes read, for evidence from scripts and JSON.
void AppendReadable(std::string_view piece, std::string& out) {
  std::string references;
  AppendDecodedReferences(piece, references);
  if (references.find('\\') == std::string::npos) {
    out += references;
    return;
  }
  std::string once = DecodeScriptEscapes(references);
  if (once.find('\\') != std::string::npos) once = DecodeScriptEscapes(once);
  out += once;
}

// The page's bytes around `at` with tags, scripts' markup and references read as a reader
// would: tags dropped, character references decoded.
std::string ReadableAround(std::string_view html, size_t at, size_t length, size_t* begin,
                           size_t* end) {
  const size_t reach = 16 * FindingContexts::kContextReach;
  const size_t from = at > reach ? at - reach : 0;
  const size_t to = std::min(html.size(), at + length + reach);
  std::string text;
  std::string plain;
  plain.reserve(to - from);
  bool in_tag = false;
  // html[begin, end) outside the address: each tag a blank, the rest as it stands.
  const auto drop_tags = [&](size_t begin, size_t end) {
    while (begin < end) {
      const char* rest = html.data() + begin;
      if (in_tag) {
        const auto* gt = static_cast<const char*>(std::memchr(rest, '>', end - begin));
        if (gt == nullptr) return;
        in_tag = false;
        begin = static_cast<size_t>(gt - html.data()) + 1;
        continue;
      }
      const auto* lt = static_cast<const char*>(std::memchr(rest, '<', end - begin));
      const size_t stop = lt == nullptr ? end : static_cast<size_t>(lt - html.data());
      plain.append(html.substr(begin, stop - begin));
      if (lt == nullptr) return;
      plain += ' ';
      in_tag = true;
      begin = stop + 1;
    }
  };
  drop_tags(from, at);
  // The address itself is kept whole even where it stands inside a tag.
  const size_t mapped_begin = plain.size();
  plain.append(html.substr(at, length));
  const size_t mapped_end = plain.size();
  if (at + length < to && in_tag) plain += ' ';  // the rest of the tag it stood in goes
  drop_tags(at + length, to);
  // References and escapes before, in and after the address, read apart so the address keeps
  // its place.
  AppendReadable(std::string_view(plain).substr(0, mapped_begin), text);
  *begin = text.size();
  AppendReadable(std::string_view(plain).substr(mapped_begin, mapped_end - mapped_begin), text);
  *end = text.size();
  AppendReadable(std::string_view(plain).substr(mapped_end), text);
  return text;
}

}  // namespace

size_t FindingContexts::FindStandingAddress(std::string_view address) {
  const std::string_view html = page_.Bytes();
  const size_t local = address.find('@');
  if (local == kNone) return FindStanding(html, address);
  // Every place the address stands has one of the page's "@" after its name: the page is
  // searched once for them, and each address then costs a look at each, not a page.
  if (!at_signs_made_) {
    at_signs_made_ = true;
    for (const char* hit = static_cast<const char*>(std::memchr(html.data(), '@', html.size()));
         hit != nullptr;) {
      const size_t at = static_cast<size_t>(hit - html.data());
      at_signs_.push_back(at);
      hit = static_cast<const char*>(std::memchr(hit + 1, '@', html.size() - at - 1));
    }
  }
  for (const size_t sign : at_signs_) {
    if (sign < local) continue;
    const size_t at = sign - local;
    if (html.compare(at, address.size(), address) != 0) continue;
    if (IsStanding(html, at)) return at;
  }
  return kNone;
}

std::string ContextAround(std::string_view text, size_t begin, size_t end) {
  const size_t from = Back(text, begin, FindingContexts::kContextReach);
  const size_t to = Forward(text, end, FindingContexts::kContextReach);
  return OneLine(text.substr(from, to - from));
}

std::string FindingContexts::For(std::string_view address, std::string_view found_by) {
  const std::string_view visible = page_.Today().visible;
  // Most addresses stand in the visible text as they were found, or in another letter case
  // (a mail link's "Ann@Shop.test" shown as "ann@shop.test").
  if (!in_view_made_) {
    in_view_made_ = true;
    for (const AddressSpan& span : page_.VisibleAddresses())
      in_view_.emplace(span.Of(visible), span);
  }
  if (const auto it = in_view_.find(address); it != in_view_.end()) {
    return ContextAround(visible, it->second.begin, it->second.end);
  }
  if (!lowered_made_) {
    lowered_made_ = true;
    for (const auto& [text, span] : in_view_) lowered_.emplace(ToLower(text), span);
  }
  if (const auto it = lowered_.find(ToLower(address)); it != lowered_.end()) {
    return ContextAround(visible, it->second.begin, it->second.end);
  }
  if (searches_left_ <= 0) return {};
  --searches_left_;
  const std::string_view local = address.substr(0, address.rfind('@'));
  if (found_by == "at-dot") {
    // Written out in view: from its name to its domain's ending.
    for (size_t at = FindStanding(visible, local); at != kNone;
         at = FindStanding(visible, local, at + 1)) {
      const size_t end = EvidenceEnd(visible, address, local, at);
      if (end != kNone) return ContextAround(visible, at, end);
    }
    return {};
  }
  // In a tag, a script or in parts: the page around it, read. The address as it stands, else
  // its name (an escaped "@", a join).
  const std::string_view html = page_.Bytes();
  // Text shown reversed stands in the page backwards.
  std::string backwards;
  if (found_by == "reversed") {
    backwards.assign(address.rbegin(), address.rend());
    address = backwards;
  }
  size_t at = FindStandingAddress(address);
  size_t end = at == kNone ? kNone : at + address.size();
  if (at == kNone && local.size() >= 2) {
    at = FindStanding(html, local);
    if (at != kNone) {
      end = EvidenceEnd(html, address, local, at);
      if (end == kNone) end = at + local.size();
    }
  }
  if (at == kNone) return {};
  size_t begin_read = 0, end_read = 0;
  const std::string text = ReadableAround(html, at, end - at, &begin_read, &end_read);
  return ContextAround(text, begin_read, end_read);
}

}  // namespace tolvane
