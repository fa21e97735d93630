#include "tests/fixtureweb/body_stream.h"

#include <array>
#include <utility>

namespace tolvane::fixture {

namespace {

constexpr QByteArrayView kNumberMark = "{n}";
// Plain fills are handed out in blocks of whole repeats about this big, so a 100 MB body is
// a few thousand appends, not a hundred million.
constexpr qint64 kFillBlock = 64 * 1024;

qint64 DigitSum(qint64 count) {  // total decimal digits of 0 .. count-1
  qint64 sum = 0;
  qint64 low = 0, high = 10;
  for (int digits = 1; low < count; ++digits, low = high, high *= 10) {
    sum += (qMin(count, high) - low) * digits;
  }
  return sum;
}

constexpr std::array<quint32, 256> MakeCrcTable() {
  std::array<quint32, 256> table{};
  for (quint32 i = 0; i < 256; ++i) {
    quint32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<quint32, 256> kCrcTable = MakeCrcTable();

// The register step for one byte is affine over GF(2): r -> M r ^ k. Powers of it are
// composed by squaring, which makes the CRC of a gigabyte run a few thousand operations.
struct Affine {
  std::array<quint32, 32> column{};  // column[i] = M applied to bit i
  quint32 constant = 0;

  quint32 Apply(quint32 r) const {
    quint32 out = constant;
    for (int i = 0; r != 0; ++i, r >>= 1) {
      if (r & 1) out ^= column[i];
    }
    return out;
  }
  quint32 ApplyLinear(quint32 r) const { return Apply(r) ^ constant; }
  // this after other
  Affine After(const Affine& other) const {
    Affine out;
    for (int i = 0; i < 32; ++i) out.column[i] = ApplyLinear(other.column[i]);
    out.constant = Apply(other.constant);
    return out;
  }
};

class BitWriter {
 public:
  // Header fields and extra bits go least significant bit first.
  void Bits(quint32 value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // Huffman codes go most significant bit first.
  void Code(quint32 code, int length) {
    for (int i = length - 1; i >= 0; --i) Bit((code >> i) & 1);
  }
  void Bit(quint32 bit) {
    if (fill_ == 0) bytes_.append('\0');
    if (bit) bytes_.data()[bytes_.size() - 1] |= static_cast<char>(1 << fill_);
    fill_ = (fill_ + 1) % 8;
  }
  int BitsToByte() const { return (8 - fill_) % 8; }
  QByteArray Take() {
    fill_ = 0;
    return std::exchange(bytes_, {});
  }

 private:
  QByteArray bytes_;
  int fill_ = 0;  // bits used in the last byte
};

struct Huffman {
  QList<quint32> code;
  QList<int> length;
};

// Canonical codes from code lengths (RFC 1951, 3.2.2).
Huffman Canonical(const QList<int>& lengths) {
  int max_length = 0;
  for (int l : lengths) max_length = qMax(max_length, l);
  QList<int> count(max_length + 1, 0);
  for (int l : lengths) {
    if (l > 0) ++count[l];
  }
  QList<quint32> next(max_length + 2, 0);
  quint32 code = 0;
  for (int bits = 1; bits <= max_length; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  Huffman h;
  h.length = lengths;
  h.code.resize(lengths.size());
  for (int s = 0; s < lengths.size(); ++s) {
    if (lengths[s] > 0) h.code[s] = next[lengths[s]]++;
  }
  return h;
}

void FixedSymbol(BitWriter& w, int symbol) {
  if (symbol < 144) {
    w.Code(0x30 + symbol, 8);
  } else if (symbol < 256) {
    w.Code(0x190 + symbol - 144, 9);
  } else if (symbol < 280) {
    w.Code(symbol - 256, 7);
  } else {
    w.Code(0xC0 + symbol - 280, 8);
  }
}

// Literal bytes in one fixed-Huffman block; no compression, none needed for a page's frame.
void FixedBlock(BitWriter& w, const QByteArray& bytes, bool final) {
  w.Bits(final ? 1 : 0, 1);
  w.Bits(1, 2);
  for (char c : bytes) FixedSymbol(w, static_cast<unsigned char>(c));
  FixedSymbol(w, 256);
}

QByteArray GzipHeader() {
  // No name, no time stamp, OS "unknown".
  return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
}

QByteArray LittleEndian32(quint32 v) {
  QByteArray out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xff);
  return out;
}

}  // namespace

BodyPlan BodyPlan::Whole(QByteArray bytes) {
  BodyPlan plan;
  plan.head = std::move(bytes);
  return plan;
}

qint64 BodyPlan::Size() const {
  if (Endless()) return -1;
  qint64 fill_size = 0;
  if (!fill.isEmpty()) {
    if (fill_bytes >= 0) {
      fill_size = fill_bytes;
    } else {
      const qint64 marks = fill.count(kNumberMark);
      fill_size = (fill.size() - marks * kNumberMark.size()) * fill_repeats +
                  marks * DigitSum(fill_repeats);
    }
  }
  return head.size() + fill_size + tail.size();
}

BodyStream::BodyStream(BodyPlan plan) : plan_(std::move(plan)) {
  if (plan_.fill.isEmpty()) return;
  qsizetype from = 0;
  for (qsizetype at; (at = plan_.fill.indexOf(kNumberMark, from)) >= 0;
       from = at + kNumberMark.size()) {
    fill_parts_.append(plan_.fill.mid(from, at - from));
  }
  fill_parts_.append(plan_.fill.mid(from));
  if (fill_parts_.size() == 1) {
    const qint64 repeats = qMax<qint64>(1, kFillBlock / plan_.fill.size());
    fill_block_ = plan_.fill.repeated(repeats);
  }
}

bool BodyStream::NextPiece() {
  piece_pos_ = 0;
  piece_.clear();
  switch (stage_) {
    case 0:
      piece_ = plan_.head;
      stage_ = 1;
      return true;
    case 1: {
      const bool by_bytes = plan_.fill_bytes >= 0;
      const bool by_repeats = !by_bytes && plan_.fill_repeats >= 0;
      if (plan_.fill.isEmpty() || (by_bytes && fill_done_bytes_ >= plan_.fill_bytes) ||
          (by_repeats && fill_done_repeats_ >= plan_.fill_repeats)) {
        stage_ = 2;
        return true;
      }
      if (fill_parts_.size() > 1) {
        const QByteArray number = QByteArray::number(fill_done_repeats_);
        for (qsizetype i = 0; i < fill_parts_.size(); ++i) {
          if (i > 0) piece_ += number;
          piece_ += fill_parts_[i];
        }
        ++fill_done_repeats_;
      } else {
        piece_ = fill_block_;
        const qint64 repeats = fill_block_.size() / plan_.fill.size();
        if (by_repeats && fill_done_repeats_ + repeats > plan_.fill_repeats) {
          piece_.truncate((plan_.fill_repeats - fill_done_repeats_) * plan_.fill.size());
        }
        fill_done_repeats_ += piece_.size() / plan_.fill.size();
      }
      if (by_bytes && fill_done_bytes_ + piece_.size() > plan_.fill_bytes) {
        piece_.truncate(plan_.fill_bytes - fill_done_bytes_);
      }
      fill_done_bytes_ += piece_.size();
      return true;
    }
    case 2:
      piece_ = plan_.tail;
      stage_ = 3;
      return true;
    default:
      return false;
  }
}

QByteArray BodyStream::Read(qint64 max) {
  QByteArray out;
  while (out.size() < max) {
    if (piece_pos_ >= piece_.size()) {
      if (!NextPiece()) break;
      continue;
    }
    const qint64 n = qMin<qint64>(max - out.size(), piece_.size() - piece_pos_);
    if (out.isEmpty() && piece_pos_ == 0 && n == piece_.size()) {
      out = piece_;  // shares the piece, no copy
    } else {
      out.append(piece_.constData() + piece_pos_, n);
    }
    piece_pos_ += n;
  }
  return out;
}

bool BodyStream::AtEnd() {
  while (piece_pos_ >= piece_.size()) {
    if (!NextPiece()) return true;
  }
  return false;
}

quint32 Crc32(quint32 crc, const char* data, qint64 size) {
  quint32 r = ~crc;
  for (qint64 i = 0; i < size; ++i) {
    r = kCrcTable[(r ^ static_cast<unsigned char>(data[i])) & 0xff] ^ (r >> 8);
  }
  return ~r;
}

quint32 Crc32Repeat(quint32 crc, char value, qint64 count) {
  Affine step;
  for (int i = 0; i < 32; ++i) {
    const quint32 r = 1u << i;
    step.column[i] = kCrcTable[r & 0xff] ^ (r >> 8);
  }
  step.constant = kCrcTable[static_cast<unsigned char>(value)];
  Affine total;  // identity
  for (int i = 0; i < 32; ++i) total.column[i] = 1u << i;
  for (qint64 n = count; n > 0; n >>= 1) {
    if (n & 1) total = step.After(total);
    step = step.After(step);
  }
  return ~total.Apply(~crc);
}

QByteArray GzipWhole(const QByteArray& body) {
  // qCompress gives a 4-byte length, a 2-byte zlib header, the deflate stream and an Adler-32;
  // gzip wants the bare deflate stream between its own header and trailer.
  const QByteArray zlib = qCompress(body, 9);
  QByteArray out = GzipHeader();
  out += zlib.mid(6, zlib.size() - 10);
  out += LittleEndian32(Crc32(0, body.constData(), body.size()));
  out += LittleEndian32(static_cast<quint32>(body.size()));
  return out;
}

BodyPlan GzipRun(const QByteArray& head, char value, qint64 count, const QByteArray& tail) {
  BitWriter w;
  const bool has_run = count > 0;
  if (!head.isEmpty() || (!has_run && tail.isEmpty())) {
    FixedBlock(w, head, !has_run && tail.isEmpty());
  }
  qint64 zero_bytes = 0;
  qint64 remainder = 0;
  int leftover_zero_bits = 0;
  Huffman lit;
  if (has_run) {
    // Literal/length code: the run's byte and end-of-block in two bits, length 258 in one.
    QList<int> lengths(286, 0);
    lengths[static_cast<unsigned char>(value)] = 2;
    lengths[256] = 2;
    lengths[285] = 1;
    lit = Canonical(lengths);
    // Distance 1 is the only distance: a one-bit code of zero.
    QList<int> all = lengths;
    all.append(1);

    // Code-length code: 0, 1 and 2 in two bits, the zero-run codes 17 and 18 in three.
    QList<int> cl_lengths(19, 0);
    cl_lengths[0] = cl_lengths[1] = cl_lengths[2] = 2;
    cl_lengths[17] = cl_lengths[18] = 3;
    const Huffman cl = Canonical(cl_lengths);
    static constexpr int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

    w.Bits(tail.isEmpty() ? 1 : 0, 1);
    w.Bits(2, 2);
    w.Bits(286 - 257, 5);  // HLIT
    w.Bits(0, 5);          // HDIST: one distance code
    w.Bits(18 - 4, 4);     // HCLEN: up to symbol 1 in kOrder
    for (int i = 0; i < 18; ++i) w.Bits(cl_lengths[kOrder[i]], 3);
    for (qsizetype i = 0; i < all.size();) {
      if (all[i] != 0) {
        w.Code(cl.code[all[i]], cl.length[all[i]]);
        ++i;
        continue;
      }
      qsizetype run = 1;
      while (i + run < all.size() && all[i + run] == 0 && run < 138) ++run;
      if (run >= 11) {
        w.Code(cl.code[18], cl.length[18]);
        w.Bits(run - 11, 7);
      } else if (run >= 3) {
        w.Code(cl.code[17], cl.length[17]);
        w.Bits(run - 3, 3);
      } else {
        run = 1;
        w.Code(cl.code[0], cl.length[0]);
      }
      i += run;
    }

    const int v = static_cast<unsigned char>(value);
    w.Code(lit.code[v], lit.length[v]);
    // Each copy is code 285 ("0") and distance code 0 ("0"): two zero bits.
    qint64 zero_bits = 2 * ((count - 1) / 258);
    remainder = (count - 1) % 258;
    const int align = static_cast<int>(qMin<qint64>(zero_bits, w.BitsToByte()));
    w.Bits(0, align);
    zero_bits -= align;
    zero_bytes = zero_bits / 8;
    leftover_zero_bits = static_cast<int>(zero_bits % 8);
  }

  BodyPlan plan;
  // The middle can only be streamed from a byte boundary; a run too short to reach one is
  // simply written out whole.
  QByteArray prefix;
  if (has_run && w.BitsToByte() == 0) prefix = w.Take();
  plan.head = GzipHeader() + prefix;
  if (has_run) {
    plan.fill = QByteArray(1, '\0');
    plan.fill_bytes = zero_bytes;
    w.Bits(0, leftover_zero_bits);
    const int v = static_cast<unsigned char>(value);
    for (qint64 i = 0; i < remainder; ++i) w.Code(lit.code[v], lit.length[v]);
    w.Code(lit.code[256], lit.length[256]);
  }
  if (!tail.isEmpty()) FixedBlock(w, tail, true);
  quint32 crc = Crc32(0, head.constData(), head.size());
  crc = Crc32Repeat(crc, value, qMax<qint64>(count, 0));
  crc = Crc32(crc, tail.constData(), tail.size());
  const quint64 size = static_cast<quint64>(head.size()) + qMax<qint64>(count, 0) + tail.size();
  plan.tail = w.Take() + LittleEndian32(crc) + LittleEndian32(static_cast<quint32>(size));
  return plan;
}

}  // namespace tolvane::fixture
