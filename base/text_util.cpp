#include "base/text_util.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

size_t FindInLowered(std::string_view haystack, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
  if (from >= haystack.size() || haystack.size() - from < needle.size()) {
    return std::string_view::npos;
  }
  const char first = needle[0];
  const char upper_first =
      (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  const size_t last_start = haystack.size() - needle.size();
  size_t i = from;
#if defined(__SSE2__)
  // Pages hold a needle's first byte ("<" of "</script") far more often than its first and
  // last together ("</" opens every closing tag; "<" with a "t" seven bytes on is rare): 16
  // places are tried a step on both, in both letter cases, and the rest is compared only where
  // they stand.
  const char last = needle.back();
  if (needle.size() >= 2 && !(last >= 'A' && last <= 'Z')) {
    const char upper_last =
        (last >= 'a' && last <= 'z') ? static_cast<char>(last - 'a' + 'A') : last;
    const __m128i firsts[2] = {_mm_set1_epi8(first), _mm_set1_epi8(upper_first)};
    const __m128i lasts[2] = {_mm_set1_epi8(last), _mm_set1_epi8(upper_last)};
    const size_t last_offset = needle.size() - 1;
    // A step reads its 16 places and the 16 bytes the needle's last byte would stand on.
    for (; i + 15 <= last_start; i += 16) {
      const char* p = haystack.data() + i;
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last_offset));
      const __m128i pair = _mm_and_si128(
          _mm_or_si128(_mm_cmpeq_epi8(here, firsts[0]), _mm_cmpeq_epi8(here, firsts[1])),
          _mm_or_si128(_mm_cmpeq_epi8(ends, lasts[0]), _mm_cmpeq_epi8(ends, lasts[1])));
      for (auto hits = static_cast<uint32_t>(_mm_movemask_epi8(pair)); hits != 0;
           hits &= hits - 1) {
        const size_t at = i + static_cast<size_t>(__builtin_ctz(hits));
        size_t j = 1;
        while (j < last_offset && LowerChar(haystack[at + j]) == needle[j]) ++j;
        if (j == last_offset) return at;
      }
    }
  }
#endif
  for (; i <= last_start; ++i) {
    if (first == upper_first) {
      // No other letter case to look for: let memchr skip ahead.
      const void* hit = std::memchr(haystack.data() + i, first, last_start - i + 1);
      if (!hit) return std::string_view::npos;
      i = static_cast<size_t>(static_cast<const char*>(hit) - haystack.data());
    } else if (haystack[i] != first && haystack[i] != upper_first) {
      continue;
    }
    size_t j = 1;
    while (j < needle.size() && LowerChar(haystack[i + j]) == needle[j]) ++j;
    if (j == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) return std::string(text);
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, pos)) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

namespace {

// What a lead byte allows: the length of its sequence and the range of its second byte (no
// overlong forms, no surrogates, nothing above U+10FFFF). Length 0: the byte leads nothing.
struct Utf8Lead {
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
};

Utf8Lead Utf8LeadOf(unsigned char lead) {
  Utf8Lead l;
  if (lead >= 0xC2 && lead <= 0xDF) {
    l.length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    l.length = 3;
    if (lead == 0xE0) l.low = 0xA0;
    if (lead == 0xED) l.high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    l.length = 4;
    if (lead == 0xF0) l.low = 0x90;
    if (lead == 0xF4) l.high = 0x8F;
  }
  return l;
}

}  // namespace

size_t Utf8SequenceAt(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const Utf8Lead lead = Utf8LeadOf(byte(i));
  if (lead.length == 0 || i + lead.length > text.size()) return 0;
  if (byte(i + 1) < lead.low || byte(i + 1) > lead.high) return 0;
  for (size_t k = 2; k < lead.length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return lead.length;
}

size_t Utf8IllFormedLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const Utf8Lead lead = Utf8LeadOf(byte(i));
  if (lead.length == 0) return 1;
  size_t k = 1;
  if (i + k >= text.size() || byte(i + k) < lead.low || byte(i + k) > lead.high) return k;
  for (++k; k < lead.length && i + k < text.size(); ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) break;
  }
  return k;
}

size_t FindNextByte(std::string_view text, char byte, size_t from) {
  const size_t size = text.size();
  size_t i = from;
#if defined(__SSE2__)
  // The first 64 bytes 16 at a step: most tags and texts end within them.
  const __m128i wanted = _mm_set1_epi8(byte);
  for (const size_t near_end = std::min(size, from + 64); i + 16 <= near_end; i += 16) {
    const __m128i step = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    if (const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(step, wanted)); hits != 0) {
      return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
    }
  }
#endif
  // A short rest a byte at a time; a long one is memchr's.
  for (const size_t near_end = std::min(size, i + 16); i < near_end; ++i) {
    if (text[i] == byte) return i;
  }
  if (i >= size) return std::string_view::npos;
  const void* hit = std::memchr(text.data() + i, byte, size - i);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
             : std::string_view::npos;
}

}  // namespace tolvane
