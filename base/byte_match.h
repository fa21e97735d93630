// Sixteen bytes at a look: which of them are one of a few given bytes, as a bit mask (bit k for
// p[k]). The page scan's search loops step over a page this way and stop only at the bytes
// where something they look for may start; a byte at a time, a loop spends more on branches it
// guesses wrong than on the bytes. SSE2 is part of every x86-64; elsewhere the same masks are
// made a byte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

// Reads p[0..15]: the caller keeps 16 bytes readable there.
template <unsigned char... Bytes>
inline uint32_t MatchBytes16(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i any = _mm_setzero_si128();
  ((any = _mm_or_si128(any, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Bytes))))), ...);
  return static_cast<uint32_t>(_mm_movemask_epi8(any));
#else
  uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    mask |= static_cast<uint32_t>(((c == Bytes) || ...)) << k;
  }
  return mask;
#endif
}

// The place of the lowest bit set; `mask` is not 0.
inline int LowestBit(uint32_t mask) { return __builtin_ctz(mask); }

// The first place at or after `from` holding one of the bytes, or npos: 16 bytes a step, the
// rest a byte at a time.
template <unsigned char... Bytes>
inline size_t FindFirstOf(std::string_view text, size_t from) {
  size_t i = from;
  for (; i + 16 <= text.size(); i += 16) {
    if (const uint32_t hits = MatchBytes16<Bytes...>(text.data() + i); hits != 0) {
      return i + static_cast<size_t>(LowestBit(hits));
    }
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (((c == Bytes) || ...)) return i;
  }
  return std::string_view::npos;
}

// The places of a few given bytes in a text, handed out in order: the bit masks of one 64-byte
// block are made at once and kept, so a walk that asks again and again for "the next one after
// here" (a page's tags, a few bytes apart) pays a bit scan per stop rather than a search.
template <unsigned char... Bytes>
class ByteStops {
 public:
  explicit ByteStops(std::string_view text) : text_(text) {}

  // The first place at or after `from` holding one of the bytes, or npos. `from` may go back.
  size_t Next(size_t from) {
    if (from >= text_.size()) return std::string_view::npos;
    size_t block = from & ~size_t{63};
    if (block != block_) Load(block);
    uint64_t hits = mask_ & (~uint64_t{0} << (from - block));
    while (hits == 0) {
      block += 64;
      if (block >= text_.size()) return std::string_view::npos;
      Load(block);
      hits = mask_;
    }
    return block + static_cast<size_t>(__builtin_ctzll(hits));
  }

 private:
  void Load(size_t block) {
    block_ = block;
    const char* p = text_.data() + block;
    if (block + 64 <= text_.size()) {
      mask_ = static_cast<uint64_t>(MatchBytes16<Bytes...>(p)) |
              static_cast<uint64_t>(MatchBytes16<Bytes...>(p + 16)) << 16 |
              static_cast<uint64_t>(MatchBytes16<Bytes...>(p + 32)) << 32 |
              static_cast<uint64_t>(MatchBytes16<Bytes...>(p + 48)) << 48;
      return;
    }
    mask_ = 0;
    for (size_t k = 0; block + k < text_.size(); ++k) {
      const auto c = static_cast<unsigned char>(p[k]);
      mask_ |= static_cast<uint64_t>(((c == Bytes) || ...)) << k;
    }
  }

  std::string_view text_;
  size_t block_ = std::string_view::npos;
  uint64_t mask_ = 0;
};

}  // namespace tolvane
