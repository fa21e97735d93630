#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace tolvane::fixture {

// What a response body is made of: `head`, then `fill` over and over, then `tail`. A body of
// a hundred megabytes, or one that never ends, is a few hundred bytes of plan; the bytes are
// made as the socket asks for them.
struct BodyPlan {
  QByteArray head;
  QByteArray fill;
  // The fill ends after `fill_bytes` bytes (the last repeat cut to fit) or after
  // `fill_repeats` whole repeats; with both negative it never ends. "{n}" in `fill` becomes
  // the number of the repeat, counted from 0, so 100,000 anchors can each point elsewhere.
  qint64 fill_bytes = 0;
  qint64 fill_repeats = -1;
  QByteArray tail;

  bool Endless() const { return fill_bytes < 0 && fill_repeats < 0 && !fill.isEmpty(); }
  // Total length, or -1 for an endless body.
  qint64 Size() const;

  static BodyPlan Whole(QByteArray bytes);
};

// Reads a plan from the front, piece by piece. Sequential only: nothing is kept but the
// piece in hand.
class BodyStream {
 public:
  BodyStream() = default;
  explicit BodyStream(BodyPlan plan);

  // Up to `max` further bytes; empty once the body is over.
  QByteArray Read(qint64 max);
  bool AtEnd();

 private:
  bool NextPiece();

  BodyPlan plan_;
  QList<QByteArray> fill_parts_;  // `fill` split at every "{n}"
  QByteArray fill_block_;         // a plain fill repeated to a good write size
  int stage_ = 0;                 // 0 head, 1 fill, 2 tail, 3 done
  qint64 fill_done_bytes_ = 0;
  qint64 fill_done_repeats_ = 0;
  QByteArray piece_;
  qint64 piece_pos_ = 0;
};

// CRC-32 as gzip uses it; `crc` is the value so far (0 to begin).
quint32 Crc32(quint32 crc, const char* data, qint64 size);
// The CRC-32 of what `crc` covered followed by `count` copies of the byte `value`, in time
// logarithmic in `count`.
quint32 Crc32Repeat(quint32 crc, char value, qint64 count);

// `body` as a gzip member (RFC 1952), compressed for real.
QByteArray GzipWhole(const QByteArray& body);

// A gzip member that inflates to `head`, then `count` copies of the byte `value`, then
// `tail`, while the compressed stream is about a thousandth of that: the run is a literal
// followed by length-258 copies at distance 1, each a two-bit code, so the middle of the
// stream is nothing but zero bytes and is itself a plan to stream, never a buffer.
BodyPlan GzipRun(const QByteArray& head, char value, qint64 count, const QByteArray& tail);

}  // namespace tolvane::fixture
