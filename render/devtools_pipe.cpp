/*
 * Carries JSON messages both ways over two descriptors, driven by Qt socket notifiers. Send queues
 * bytes in out_ and WriteSome drains them; ReadSome gathers bytes in in_, cuts them at each NUL
 * and passes the pieces to Dispatch, which finds the waiting reply by id or raises Event. Both
 * descriptors must be non-blocking, as the loops run until EAGAIN. A broken pipe in either
 * direction leads to Close.
 */
#include "render/devtools_pipe.h"

#include <unistd.h>

#include <QJsonDocument>
#include <QSocketNotifier>
#include <cerrno>

namespace tolvane {

namespace {
// A browser that sends a message larger than this is not one we talk to.
constexpr qsizetype kMaxMessageBytes = 256 * 1024 * 1024;
}  // namespace

DevToolsPipe::DevToolsPipe(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {
  reading_ = std::make_unique<QSocketNotifier>(read_fd_, QSocketNotifier::Read);
  QObject::connect(reading_.get(), &QSocketNotifier::activated, [this] { ReadSome(); });
  writing_ = std::make_unique<QSocketNotifier>(write_fd_, QSocketNotifier::Write);
  // A pipe with room is writable nearly all the time, so this notifier stays off until WriteSome
  // has bytes left over; otherwise it would keep waking the event loop for nothing.
  writing_->setEnabled(false);
  QObject::connect(writing_.get(), &QSocketNotifier::activated, [this] { WriteSome(); });
}

DevToolsPipe::~DevToolsPipe() { *alive_ = false; }

void DevToolsPipe::Send(const QString& method, const QJsonObject& params, const QString& session,
                        Reply reply) {
  if (closed_) return;
  const qint64 id = next_id_++;
  QJsonObject message{{"id", id}, {"method", method}, {"params", params}};
  if (!session.isEmpty()) message.insert("sessionId", session);
  out_ += QJsonDocument(message).toJson(QJsonDocument::Compact);
  out_ += '\0';
  // Stored before the write, so that a write that fails clears this entry too, through Close.
  if (reply) awaited_[id] = Awaited{session, std::move(reply)};
  WriteSome();
}

void DevToolsPipe::ForgetSession(const QString& session) {
  for (auto it = awaited_.begin(); it != awaited_.end();) {
    it = it->second.session == session ? awaited_.erase(it) : std::next(it);
  }
}

void DevToolsPipe::WriteSome() {
  while (!out_.isEmpty() && !closed_) {
    const ssize_t n = write(write_fd_, out_.constData(), static_cast<size_t>(out_.size()));
    if (n > 0) {
      // The pipe may take only part of the data: of 100 bytes with 60 accepted, 40 stay queued for
      // the next turn.
      out_.remove(0, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    Close();
    return;
  }
  writing_->setEnabled(!out_.isEmpty() && !closed_);
}

void DevToolsPipe::ReadSome() {
  char buffer[65536];
  bool ended = false;
  for (;;) {
    const ssize_t n = read(read_fd_, buffer, sizeof buffer);
    if (n > 0) {
      in_.append(buffer, n);
      if (in_.size() > kMaxMessageBytes) {
        Close();
        return;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes, or an error other than "nothing yet": the other end is gone.
    ended = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    break;
  }
  // A handler may end this object (a tab's end that restarts the browser): stop then. The
  // messages that came before the end still count.
  const std::shared_ptr<bool> alive = alive_;
  qsizetype start = 0;
  // With "ab", NUL, "cd", NUL, "e" in in_, two messages are dispatched, start reaches 6 and "e"
  // stays for the next read.
  for (qsizetype end = in_.indexOf('\0'); end >= 0; end = in_.indexOf('\0', start)) {
    const QByteArray message = in_.mid(start, end - start);
    start = end + 1;
    Dispatch(message);
    if (!*alive || closed_) return;
  }
  in_.remove(0, start);
  if (ended) Close();
}

void DevToolsPipe::Dispatch(const QByteArray& message) {
  QJsonParseError parse_error;
  const QJsonDocument document = QJsonDocument::fromJson(message, &parse_error);
  if (!document.isObject()) return;  // not a message of the protocol: nothing answers it
  const QJsonObject object = document.object();
  const QString session = object.value("sessionId").toString();
  if (object.contains("id")) {
    const auto found = awaited_.find(object.value("id").toInteger());
    if (found == awaited_.end()) return;
    // The reply is moved out and its entry erased before the call, because the reply may change
    // awaited_ or destroy this object.
    Reply reply = std::move(found->second.reply);
    awaited_.erase(found);
    const QString error = object.value("error").toObject().value("message").toString();
    reply(object.value("result").toObject(),
          object.contains("error") && error.isEmpty() ? QString("failed") : error);
    return;
  }
  if (Event) Event(object.value("method").toString(), object.value("params").toObject(), session);
}

// Awaited replies are dropped without being called. Closed comes last because its handler may
// destroy this object.
void DevToolsPipe::Close() {
  if (closed_) return;
  closed_ = true;
  reading_->setEnabled(false);
  writing_->setEnabled(false);
  awaited_.clear();
  if (Closed) Closed();
}

}  // namespace tolvane
