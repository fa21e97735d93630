/*
 * Plays a whole web of hosts from one listener, as an HTTP/1.x server, a forward proxy and the far
 * end of CONNECT tunnels. Listener wraps an accepted descriptor in a TLS-capable socket and gives
 * it to a Connection, which reads one request at a time, asks Shared::Answer for a Route and
 * streams it out. Shared holds the routes, the log and the counters for all connections, and its
 * methods here lock its mutex. Answer raises a host's in-flight count, which Land lowers again
 * when the answer ends, the socket drops or the Connection is destroyed. state_ decides which
 * socket and timer events have an effect.
 */
#include "tests/fixtureweb/server.h"

#include <QMutexLocker>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>
#include <utility>

#include "tests/fixtureweb/search_services.h"

namespace tolvane::fixture {

namespace {

// Limit for a head that has not ended yet. ProcessInput allows 16 times this, 1 MiB, for all
// unread input together, which leaves room for pipelined requests and request bodies.
constexpr qsizetype kMaxRequestHead = 64 * 1024;
// Most body bytes handed to the socket in one write of an unpaced answer. Pump checks the
// high-water mark before a write, so the buffer can pass that mark by about one chunk.
constexpr qint64 kWriteChunk = 64 * 1024;
// Stop producing while this much waits in the socket: a slow reader must not make us hold a
// hundred megabytes.
constexpr qint64 kHighWater = 256 * 1024;
constexpr int kIdleKeepAliveMs = 120 * 1000;
// A reset right after the last byte could overtake it in the client's reading; give the
// client a moment to take what was sent.
constexpr int kResetGraceMs = 20;
// Body bytes per timer tick for a paced chunked answer; other paced answers send a single byte per
// tick.
constexpr qint64 kPacedChunk = 1024;

const QByteArray kFiller = "<p>Filler text of a generated page, line after line.</p>\n";

QByteArray Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

QByteArray ErrorPage(int status) {
  const QByteArray line = QByteArray::number(status) + ' ' + Reason(status);
  return "<html><head><title>" + line + "</title></head><body><h1>" + line +
         "</h1></body></html>\n";
}

Route ErrorRoute(int status) {
  Route r;
  r.status = status;
  r.body = ErrorPage(status);
  return r;
}

QString HostOf(QByteArray authority) {
  const qsizetype at = authority.lastIndexOf('@');
  if (at >= 0) authority = authority.mid(at + 1);
  if (authority.startsWith('[')) {
    const qsizetype end = authority.indexOf(']');
    return QString::fromLatin1(authority.mid(0, end < 0 ? authority.size() : end + 1)).toLower();
  }
  const qsizetype colon = authority.indexOf(':');
  if (colon >= 0) authority.truncate(colon);
  return QString::fromLatin1(authority).toLower();
}

// The first line with the name wins. An absent header and one with an empty value both come back
// empty, so callers cannot tell them apart.
QByteArray HeaderValue(const QList<QByteArray>& lines, QByteArrayView name) {
  for (const QByteArray& line : lines) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 &&
        QByteArrayView(line).first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
      return line.mid(colon + 1).trimmed();
    }
  }
  return {};
}

// Answers the HTML search page. The parameters are decoded here in the same order as in the JSON
// services: plus signs first, then percent escapes.
Route SearchAnswer(const QHash<QString, QList<QStringList>>& searches, const QByteArray& query) {
  QString words;
  qint64 start = 0;
  bool start_ok = true;
  for (const QByteArray& pair : query.split('&')) {
    const qsizetype eq = pair.indexOf('=');
    const QByteArray name = pair.left(eq < 0 ? pair.size() : eq);
    QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    value.replace('+', ' ');
    value = QByteArray::fromPercentEncoding(value);
    if (name == "q") words = QString::fromUtf8(value);
    if (name == "start") start = value.toLongLong(&start_ok);
  }
  const QList<QStringList> pages = searches.value(NormalizeWords(words));
  QStringList links;
  bool has_next = false;
  // Pages lie 100 apart whatever number of links they hold: start=100 is the second page. A start
  // that is no number, is negative, is no multiple of 100 or lies past the end leaves links empty,
  // and the page then says that nothing matched.
  if (start_ok && start >= 0 && start % 100 == 0 && start / 100 < pages.size()) {
    links = pages[start / 100];
    has_next = start / 100 + 1 < pages.size();
  }
  Route r;
  // start comes from the client as 64 bits, so it is clamped to 0..2^30 before the cast; adding
  // 100 for the next link then still fits an int.
  r.body = SearchResultPage(words, static_cast<int>(qBound(qint64{0}, start, qint64{1} << 30)),
                            links, has_next);
  return r;
}

}  // namespace

// Makes the key for looking up a search: "Red+ Tulips " becomes "red tulips". Both the HTML search
// page and the JSON services look words up through it, so they find the same pages.
QString NormalizeWords(QString words) { return words.replace('+', ' ').simplified().toLower(); }

QByteArray SearchResultPage(const QString& words, int start, const QStringList& links,
                            bool has_next) {
  const QByteArray shown = words.toHtmlEscaped().toUtf8();
  // Spaces are exempt from the encoding and turned into plus signs afterwards. A plus in the words
  // has become %2B by then, so the two stay distinct in the link.
  QByteArray q = QUrl::toPercentEncoding(words, " ");
  q.replace(' ', '+');
  QByteArray page =
      "<!DOCTYPE html>\n<html><head>"
      "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">"
      "<title>" +
      shown +
      " - Search.test</title></head>\n<body>\n"
      "<form action=\"/search\" method=\"get\"><input type=\"text\" name=\"q\" value=\"" +
      shown +
      "\" size=\"40\"><input type=\"hidden\" name=\"num\" value=\"100\">"
      "<input type=\"submit\" name=\"btnG\" value=\"Google Search\"></form>\n";
  if (links.isEmpty()) {
    page += "<p>Your search - <b>" + shown + "</b> - did not match any documents.</p>\n";
  } else {
    // The range counts from 1 and uses the real number of links: start 100 with four links shows
    // 101 - 104.
    page += "<p class=\"stats\">Results <b>" + QByteArray::number(start + 1) + "</b> - <b>" +
            QByteArray::number(start + links.size()) + "</b> for <b>" + shown + "</b>.</p>\n";
    page += "<ol>\n";
    for (const QString& link : links) {
      // The parser takes the href text as it stands, so it is written as given; only a quote
      // would end it early.
      QByteArray href = link.toUtf8();
      href.replace('"', "%22");
      const QByteArray text = link.toHtmlEscaped().toUtf8();
      page += "<li class=\"g\"><h3 class=\"r\"><a href=\"" + href + "\" class=\"l\">" + text +
              "</a></h3><div class=\"s\">A page about <b>" + shown + "</b>.<br><cite>" + text +
              "</cite></div></li>\n";
    }
    page += "</ol>\n";
  }
  if (has_next) {
    // The step of 100 must match the spacing SearchAnswer expects, or following the link would
    // land on an empty page.
    page += "<div id=\"nav\"><a href=\"/search?hl=en&amp;q=" + q +
            "&amp;btnG=Google+Search&amp;num=100&amp;start=" + QByteArray::number(start + 100) +
            "\">Next</a></div>\n";
  }
  page += "</body></html>\n";
  return page;
}

// Chooses the answer to one request and counts it. The request is logged and the host's in-flight
// count raised before any route is looked at, so redirects, refusals and 404s count too. The
// caller must balance each call with one Landed for the same host.
Route FixtureWeb::Shared::Answer(const QByteArray& method, const QString& host,
                                 const QByteArray& path_and_query, bool tls, int* latency_ms) {
  QMutexLocker lock(&mutex);
  const QString scheme_part = tls ? " https://" : " http://";
  log.append(QString::fromLatin1(method) + scheme_part + host +
             QString::fromLatin1(path_and_query));
  log_ms.append(clock.elapsed());
  // A newline separates host and path in the key. Neither can contain one, since the request head
  // was split into lines at newlines.
  ++counts[host + '\n' + QString::fromLatin1(path_and_query)];
  int& now = in_flight[host];
  ++now;
  int& most = max_in_flight[host];
  most = qMax(most, now);
  *latency_ms = base_latency_ms;

  // A host without a scheme entry serves both http and https. The scheme is settled before the
  // routes, so a plain request to an https-only host gets its 502 even for a path that has a
  // route.
  const Schemes schemes_of_host = schemes.value(host, Schemes::kHttpAndHttps);
  if (!tls && schemes_of_host == Schemes::kHttpsOnly) return ErrorRoute(502);
  if (!tls && schemes_of_host == Schemes::kHttpsRedirect) {
    Route moved;
    moved.status = 301;
    moved.redirect_to = "https://" + host.toLatin1() + path_and_query;
    return moved;
  }

  const qsizetype question = path_and_query.indexOf('?');
  const QByteArray path = path_and_query.left(question < 0 ? path_and_query.size() : question);
  const QByteArray query = question < 0 ? QByteArray() : path_and_query.mid(question + 1);
  const auto serve = [&](const QByteArray& key, const Route& route) {
    *latency_ms += route.latency_ms;
    // The first busy_answers requests get the busy status, and later ones the route itself: with
    // 2, the third request succeeds. The count belongs to the matched key, so requests that differ
    // only in their query share it when the route was set on the bare path. The route's latency
    // applies to busy answers as well.
    if (route.busy_answers > 0) {
      int& served = busy_served[host + '\n' + QString::fromLatin1(key)];
      if (served < route.busy_answers) {
        ++served;
        Route busy = ErrorRoute(route.busy_status);
        if (!route.busy_retry_after.isEmpty()) {
          busy.headers.append({"Retry-After", route.busy_retry_after});
        }
        return busy;
      }
    }
    return route;
  };
  const auto site = routes.constFind(host);
  if (site != routes.cend()) {
    // The full target is tried before the bare path: "/a?x=1" can have a route of its own, and
    // otherwise gets the one for "/a".
    for (const QByteArray& key : {path_and_query, path}) {
      const auto it = site->constFind(key);
      if (it != site->cend()) return serve(key, *it);
    }
    if (path.endsWith('/')) {
      const auto it = site->constFind(path + "index.html");
      if (it != site->cend()) return serve(path + "index.html", *it);
    } else if (site->contains(path + "/index.html")) {
      // A directory asked for without its slash is redirected so that relative links resolve
      // inside it; the query is kept: "/docs?x=1" goes to "/docs/?x=1".
      Route moved;
      moved.status = 301;
      moved.redirect_to = path + '/' + (question < 0 ? QByteArray() : '?' + query);
      return moved;
    }
  }
  if (std::optional<Route> answer = SearchServiceAnswer(searches, path, query)) return *answer;
  if (host == QLatin1String(kSearchHost) && path == "/search") return SearchAnswer(searches, query);
  return ErrorRoute(404);
}

// Lowers the count that Answer raised. A host that has no entry, or stands at zero, is left alone,
// so the count cannot go negative.
void FixtureWeb::Shared::Landed(const QString& host) {
  QMutexLocker lock(&mutex);
  const auto it = in_flight.find(host);
  if (it != in_flight.end() && *it > 0) --*it;
}

// Returns the status to refuse a CONNECT with, or 0 to open the tunnel; *fault is set only when it
// returns 0. A host counts as known if it has a scheme entry or routes or is the search host. A
// known host gets 503 only when it is http-only, and an unknown one gets 404.
int FixtureWeb::Shared::TunnelRefusal(const QString& host, FixtureWeb::TlsFault* fault) {
  QMutexLocker lock(&mutex);
  const auto scheme = schemes.constFind(host);
  if (scheme != schemes.cend() && *scheme == Schemes::kHttpOnly) return 503;
  if (scheme == schemes.cend() && !routes.contains(host) && host != QLatin1String(kSearchHost)) {
    return 404;
  }
  *fault = tls_faults.value(host, FixtureWeb::TlsFault::kNone);
  return 0;
}

// Takes over the socket as its child, so both are destroyed together. From here on all work is
// driven by the socket's signals and the two timers.
Connection::Connection(QSslSocket* socket, std::shared_ptr<FixtureWeb::Shared> shared,
                       QObject* parent)
    : QObject(parent), socket_(socket), shared_(std::move(shared)) {
  socket_->setParent(this);
  // As real servers do: an answer written in one piece leaves at once, not after an ack.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // The same slots serve plain and TLS traffic, because the socket stays the same object when a
  // tunnel starts encrypting.
  connect(socket_, &QSslSocket::readyRead, this, &Connection::ProcessInput);
  connect(socket_, &QSslSocket::bytesWritten, this, &Connection::Pump);
  // Over TLS, bytesWritten means taken in for encryption; the wire drains later.
  connect(socket_, &QSslSocket::encryptedBytesWritten, this, &Connection::Pump);
  connect(socket_, &QSslSocket::disconnected, this, &Connection::Drop);
  connect(socket_, &QSslSocket::errorOccurred, this, &Connection::Drop);
  connect(&pace_, &QTimer::timeout, this, &Connection::Pace);
  idle_.setSingleShot(true);
  // Only a connection waiting for a request is closed for idleness; one that is stalled or still
  // sending is left open.
  connect(&idle_, &QTimer::timeout, this, [this] {
    if (state_ == State::kReading) Drop();
  });
  idle_.start(kIdleKeepAliveMs);
}

// A server stopping with answers under way must not leave them counted in flight.
Connection::~Connection() { Land(); }

// A null in_flight_host_ means that nothing is counted. The exchange clears it before the count is
// lowered, so Finish, Drop and the destructor can all call this and the request is still counted
// down once.
void Connection::Land() {
  if (in_flight_host_.isNull()) return;
  shared_->Landed(std::exchange(in_flight_host_, QString()));
}

// Over TLS, written bytes wait first as plain text and then as cipher text. Both are added, or a
// slow reader would look as if it had taken everything.
qint64 Connection::Buffered() const {
  return socket_->bytesToWrite() + socket_->encryptedBytesToWrite();
}

// Ends the connection at once and discards unsent output. dropped_ is set first because abort()
// can emit disconnected, which leads back here. Deletion is deferred since this often runs inside
// one of the socket's own signals.
void Connection::Drop() {
  if (dropped_) return;
  dropped_ = true;
  Land();
  pace_.stop();
  idle_.stop();
  state_ = State::kClosing;
  socket_->abort();
  deleteLater();
}

// Collects input and starts at most one request. While an answer is under way, new bytes just stay
// in in_, and Finish calls this again once the connection can read. That keeps pipelined answers
// in request order.
void Connection::ProcessInput() {
  if (dropped_) return;
  in_ += socket_->readAll();
  if (in_.size() > 16 * kMaxRequestHead) {
    Drop();  // a client that only sends is not one we serve
    return;
  }
  // The rest of a request body is dropped as it arrives. The next head is not looked for until all
  // of it is gone, or body text could be read as a request.
  if (discard_ > 0) {
    const qint64 n = qMin<qint64>(discard_, in_.size());
    in_.remove(0, n);
    discard_ -= n;
  }
  if (state_ != State::kReading || discard_ > 0) return;
  const qsizetype crlf = in_.indexOf("\r\n\r\n");
  const qsizetype lf = in_.indexOf("\n\n");
  qsizetype end = -1, mark = 0;
  // Bare newlines are accepted as well as CRLF, and whichever blank line comes first ends the
  // head. mark is the length of that separator, so that in_ then starts at the body or the next
  // request.
  if (crlf >= 0 && (lf < 0 || crlf < lf)) {
    end = crlf;
    mark = 4;
  } else if (lf >= 0) {
    end = lf;
    mark = 2;
  }
  if (end < 0) {
    if (in_.size() > kMaxRequestHead) SendError(431, "request head too large");
    return;
  }
  const QByteArray head = in_.left(end);
  in_.remove(0, end + mark);
  idle_.stop();
  HandleRequest(head);
}

// Parses one head and either refuses it, opens a tunnel or asks Shared for a Route. Errors are
// sent before Answer is reached, so a malformed request is neither logged nor counted in flight.
void Connection::HandleRequest(const QByteArray& head) {
  QList<QByteArray> lines = head.split('\n');
  for (QByteArray& line : lines) {
    if (line.endsWith('\r')) line.chop(1);
  }
  const QList<QByteArray> request_line = lines.value(0).simplified().split(' ');
  if (request_line.size() != 3 || !request_line[2].startsWith("HTTP/1.")) {
    SendError(400, "malformed request line");
    return;
  }
  const QByteArray method = request_line[0].toUpper();
  const QByteArray target = request_line[1];
  const QByteArray version = request_line[2];
  lines.removeFirst();

  bool ok = true;
  const QByteArray length = HeaderValue(lines, "Content-Length");
  if (!length.isEmpty()) {
    // The body is never used, only skipped. What has already arrived is removed here and
    // ProcessInput removes the rest, so the answer does not wait for the body.
    discard_ = qMax<qint64>(0, length.toLongLong(&ok));
    if (!ok) {
      SendError(400, "bad Content-Length");
      return;
    }
    const qint64 n = qMin<qint64>(discard_, in_.size());
    in_.remove(0, n);
    discard_ -= n;
  }
  if (method == "CONNECT") {
    if (tls_) {
      SendError(400, "CONNECT inside a tunnel");
    } else {
      OpenTunnel(HostOf(target));
    }
    return;
  }

  QString host;
  QByteArray path_and_query;
  // Eight characters are enough to recognise both schemes in any case; the address itself is then
  // cut from target, which keeps the path's case.
  const QByteArray lower = target.left(8).toLower();
  if (lower.startsWith("http://") || lower.startsWith("https://")) {
    // Proxy form: the address says where the client wants to go.
    const QByteArray rest = target.mid(lower.startsWith("http://") ? 7 : 8);
    qsizetype end = rest.size();
    for (char c : {'/', '?', '#'}) {
      const qsizetype at = rest.indexOf(c);
      if (at >= 0) end = qMin(end, at);
    }
    host = HostOf(rest.left(end));
    path_and_query = rest.mid(end);
  } else if (target.startsWith('/')) {
    host = HostOf(HeaderValue(lines, "Host"));
    // Inside a tunnel, the host named in CONNECT stands in for a missing Host header.
    if (host.isEmpty()) host = tunnel_host_;
    path_and_query = target;
  } else {
    SendError(400, "unsupported request target");
    return;
  }
  const qsizetype hash = path_and_query.indexOf('#');
  if (hash >= 0) path_and_query.truncate(hash);
  if (!path_and_query.startsWith('/')) path_and_query.prepend('/');

  const QByteArray connection =
      (HeaderValue(lines, "Connection") + ',' + HeaderValue(lines, "Proxy-Connection")).toLower();
  // HTTP/1.1 keeps the connection unless told to close it; HTTP/1.0 closes it unless asked to keep
  // it. Respond can still turn this off when the body's length is not known beforehand.
  keep_alive_ =
      version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");

  int latency = 0;
  // Answer runs when the request arrives and not when the delay ends, so the log and the in-flight
  // count cover the waiting time. The timer holds its own copy of the route and does not fire once
  // this object is gone.
  const Route route = shared_->Answer(method, host, path_and_query, tls_, &latency);
  in_flight_host_ = host;
  const bool head_only = method == "HEAD";
  state_ = State::kWaiting;
  if (latency > 0) {
    QTimer::singleShot(latency, this, [this, route, head_only] { Respond(route, head_only); });
  } else {
    Respond(route, head_only);
  }
}

// Turns a Route into a head and a plan for the body, then starts sending. It may run after a
// delay, during which the client can have left, hence the check of dropped_.
void Connection::Respond(const Route& route, bool head_only) {
  if (dropped_) return;
  // Nothing is sent and no timer is set. The request stays counted in flight until the socket
  // drops or the server stops.
  if (route.stall) {
    state_ = State::kStalled;
    return;
  }
  if (route.reset) {
    ResetNow();
    return;
  }

  int status = route.status;
  // A redirect target with a status outside 300..399, such as 200, is sent as 302.
  if (!route.redirect_to.isEmpty() && (status < 300 || status > 399)) status = 302;

  BodyPlan plan;
  const bool generated = route.generated_bytes >= 0 || route.fill_repeats >= 0;
  // A drip without a body or a generated size never ends. With a body it does: three bytes at an
  // interval of 100 ms go out one per tick.
  const bool endless =
      route.chunked_forever || (route.drip_interval_ms > 0 && route.body.isEmpty() && !generated);
  const QByteArray fill = route.fill.isEmpty() ? kFiller : route.fill;
  bool gzip = route.gzip && !endless;
  if (endless) {
    plan.head = route.body;
    plan.fill = fill;
    plan.fill_bytes = -1;
  } else if (generated && gzip) {
    const qint64 frame = route.body.size() + route.tail.size();
    // A byte total includes the body and tail: 1000 with a 60-byte body and a 40-byte tail leaves
    // a run of 900. The run repeats one character, the first of the fill or a space, and
    // fill_repeats is used as its length if no total is given.
    const qint64 run = route.generated_bytes >= 0 ? qMax<qint64>(0, route.generated_bytes - frame)
                                                  : route.fill_repeats;
    plan = GzipRun(route.body, route.fill.isEmpty() ? ' ' : route.fill.at(0), run, route.tail);
    gzip = true;
  } else if (generated) {
    plan.head = route.body;
    plan.fill = fill;
    plan.fill_bytes =
        route.generated_bytes >= 0
            ? qMax<qint64>(0, route.generated_bytes - route.body.size() - route.tail.size())
            : -1;
    plan.fill_repeats = route.fill_repeats;
    plan.tail = route.tail;
  } else if (!route.body.isEmpty()) {
    plan = BodyPlan::Whole(gzip ? GzipWhole(route.body) : route.body);
  } else if (!route.redirect_to.isEmpty()) {
    plan = BodyPlan::Whole("<html><body><a href=\"" + route.redirect_to +
                           "\">Moved</a></body></html>\n");
    // The bodies made here are plain text, so gzip is switched off; otherwise the head would
    // announce an encoding that the body does not have.
    gzip = false;
  } else if (status >= 400) {
    plan = BodyPlan::Whole(ErrorPage(status));
    gzip = false;
  } else {
    gzip = false;
  }

  chunked_ = route.chunked_forever;
  const qint64 size = plan.Size();
  // Without a Content-Length or chunks, only closing the connection can mark the end of the body,
  // so keep-alive has to go.
  if (size < 0 && !chunked_) keep_alive_ = false;
  if (chunked_) keep_alive_ = false;

  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) + "\r\n";
  out += "Server: tolvane-fixtureweb\r\n";
  if (!route.content_type.isEmpty()) out += "Content-Type: " + route.content_type + "\r\n";
  if (gzip) out += "Content-Encoding: gzip\r\n";
  if (!route.redirect_to.isEmpty()) out += "Location: " + route.redirect_to + "\r\n";
  for (const auto& [name, value] : route.headers) out += name + ": " + value + "\r\n";
  if (chunked_) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (size >= 0) {
    out += "Content-Length: " + QByteArray::number(size) + "\r\n";
  }
  out += keep_alive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";

  // A HEAD answer carries the same headers as the full one, Content-Length included, but no body
  // is started, so drips and resets partway through do not apply.
  if (head_only) {
    socket_->write(out);
    Finish();
    return;
  }
  body_ = BodyStream(std::move(plan));
  sent_ = 0;
  reset_after_ = route.reset_after_bytes;
  state_ = State::kSending;
  paced_ = route.drip_interval_ms > 0;
  // A paced answer sends its head right away and leaves the body to the timer. Pump ignores paced
  // answers, or each bytesWritten would push more out ahead of the interval.
  if (paced_) {
    socket_->write(out);
    chunk_size_ = chunked_ ? kPacedChunk : 1;
    pace_.start(route.drip_interval_ms);
  } else {
    // Head and the start of the body leave together, as from most servers.
    pending_head_ = out;
    chunk_size_ = kWriteChunk;
    Pump();
  }
}

// Refills the socket each time it reports written bytes, up to the high-water mark. While a reset
// is pending, the same signal is what tells that the buffer has emptied.
void Connection::Pump() {
  if (dropped_) return;
  if (state_ == State::kResetting) {
    ResetWhenFlushed();
    return;
  }
  if (state_ != State::kSending || paced_) return;
  while (state_ == State::kSending && Buffered() < kHighWater) {
    if (!WriteSome(chunk_size_)) return;
  }
}

void Connection::Pace() {
  if (dropped_ || state_ != State::kSending) {
    pace_.stop();
    return;
  }
  // A reader that does not read must not pile up bytes on our side.
  if (Buffered() >= kHighWater) return;
  if (!WriteSome(chunk_size_)) pace_.stop();
}

// Writes the next piece of the body, with the head in front if that is still waiting. Returns
// false when there is nothing more to write, because the body ended, a reset is due or the
// connection dropped.
bool Connection::WriteSome(qint64 want) {
  if (reset_after_ >= 0) {
    // The limit counts body bytes, without head or chunk framing. With a limit of 100 and 60 sent,
    // this piece is cut to 40 and the next call starts the reset. A limit of 0 sends the head
    // alone, and a negative one means no reset.
    want = qMin(want, reset_after_ - sent_);
    if (want <= 0) {
      if (!pending_head_.isEmpty()) socket_->write(std::exchange(pending_head_, {}));
      state_ = State::kResetting;
      ResetWhenFlushed();
      return false;
    }
  }
  const QByteArray data = body_.Read(want);
  QByteArray out = std::exchange(pending_head_, {});
  // An empty read marks the end of the body. The head can still be waiting here if the body was
  // empty from the start.
  if (data.isEmpty()) {
    if (!out.isEmpty()) socket_->write(out);
    Finish();
    return false;
  }
  if (chunked_) {
    out += QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
  } else {
    out += data;
  }
  socket_->write(out);
  sent_ += data.size();
  // The write can fail and lead to Drop, so the caller is told to stop.
  return !dropped_;
}

// Ends an answer once its last byte is handed to the socket, which may still be sending it. The
// connection then either returns to reading or closes.
void Connection::Finish() {
  Land();
  pace_.stop();
  body_ = BodyStream();
  if (keep_alive_) {
    state_ = State::kReading;
    idle_.start(kIdleKeepAliveMs);
    // Queued, so a client that pipelines many requests does not deepen the stack.
    QMetaObject::invokeMethod(this, &Connection::ProcessInput, Qt::QueuedConnection);
  } else {
    // Qt flushes what is still buffered before it closes.
    state_ = State::kClosing;
    socket_->disconnectFromHost();
  }
}

// Starts the reset only when all written bytes have left, so that the client sees exactly the
// announced part. reset_armed_ keeps repeated signals from starting a second timer.
void Connection::ResetWhenFlushed() {
  if (reset_armed_ || Buffered() > 0) return;  // bytesWritten brings us back
  reset_armed_ = true;
  QTimer::singleShot(kResetGraceMs, this, &Connection::ResetNow);
}

void Connection::ResetNow() {
  if (dropped_) return;
  pace_.stop();
  // This has to come before Drop, whose abort() closes the descriptor. A socket that is closed
  // already has none, and is only dropped.
  if (socket_->socketDescriptor() >= 0) ArmAbortiveClose(socket_->socketDescriptor());
  Drop();
}

// Answers outside the routes and always closes, since after a bad head or a refused tunnel the
// next bytes may not start a request.
void Connection::SendError(int status, const QByteArray& text) {
  const QByteArray body = ErrorPage(status) + "<!-- " + text + " -->\n";
  socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + Reason(status) +
                 "\r\nServer: tolvane-fixtureweb\r\nContent-Type: text/html\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  keep_alive_ = false;
  state_ = State::kClosing;
  idle_.stop();
  socket_->disconnectFromHost();
}

// Answers a CONNECT, then turns the same socket into a TLS server for that host. Everything that
// can fail is checked before the 200 is written, because afterwards an error could no longer be
// sent in plain text.
void Connection::OpenTunnel(const QString& host) {
  FixtureWeb::TlsFault fault = FixtureWeb::TlsFault::kNone;
  const int refusal = shared_->TunnelRefusal(host, &fault);
  if (refusal != 0) {
    SendError(refusal, "no https for this host");
    return;
  }
  // The client is told that the tunnel is open and is then cut off without any TLS byte, so it
  // fails in its handshake and not at the proxy.
  if (fault == FixtureWeb::TlsFault::kCutHandshake) {
    socket_->write("HTTP/1.1 200 Connection established\r\n\r\n");
    state_ = State::kResetting;
    ResetWhenFlushed();
    return;
  }
  using Kind = TestAuthority::Kind;
  const Kind kind = fault == FixtureWeb::TlsFault::kUntrusted    ? Kind::kUntrusted
                    : fault == FixtureWeb::TlsFault::kSelfSigned ? Kind::kSelfSigned
                    : fault == FixtureWeb::TlsFault::kWrongHost  ? Kind::kWrongHost
                    : fault == FixtureWeb::TlsFault::kExpired    ? Kind::kExpired
                                                                 : Kind::kTrusted;
  QSslCertificate certificate;
  QSslKey key;
  if (!shared_->authority.Leaf(host, kind, &certificate, &key)) {
    SendError(500, shared_->authority.Error().toUtf8());
    return;
  }
  if (!in_.isEmpty()) {
    // Bytes sent before our 200 were read as plain text; TLS cannot start mid-stream.
    SendError(400, "data sent before the tunnel opened");
    return;
  }
  // Written in plain text ahead of the handshake: both leave through the same buffer.
  socket_->write("HTTP/1.1 200 Connection established\r\n\r\n");
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(certificate);
  tls.setPrivateKey(key);
  // The client is not asked for a certificate.
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  socket_->setSslConfiguration(tls);
  // From here on decrypted requests arrive through ProcessInput as before. tls_ makes Answer treat
  // them as https and makes a second CONNECT an error.
  tls_ = true;
  tunnel_host_ = host;
  state_ = State::kReading;
  idle_.start(kIdleKeepAliveMs);
  socket_->startServerEncryption();
}

Listener::Listener(std::shared_ptr<FixtureWeb::Shared> shared) : shared_(std::move(shared)) {
  // Many clients may connect at once (a crawl opens a dozen channels, a test a few hundred).
  setListenBacklogSize(1024);
  connect(this, &QTcpServer::newConnection, this, &Listener::Accept);
}

// Queues QSslSocket objects in place of the plain sockets QTcpServer would create. Accept depends
// on this for its cast, and without it OpenTunnel could not start encryption.
void Listener::incomingConnection(qintptr descriptor) {
  auto* socket = new QSslSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  addPendingConnection(socket);
}

void Listener::Accept() {
  // Takes everything that is queued, since one signal may stand for several clients. Each
  // Connection is a child of the listener and deletes itself in Drop; any that are left go with
  // the listener and lower their counts in the destructor.
  while (QTcpSocket* socket = nextPendingConnection()) {
    new Connection(static_cast<QSslSocket*>(socket), shared_, this);
  }
}

}  // namespace tolvane::fixture
