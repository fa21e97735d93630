/*
 * Serves canned HTTP answers from the thread that owns the stub, through Qt's signals, so a
 * request is answered only while an event loop runs there. Bytes of a connection are gathered
 * until the blank line that ends the request head; the path between the first two spaces then goes
 * to Answer, which records it, sends the stored response or a 404, and closes.
 */
#include "http_stub.h"

#include <QTcpSocket>
#include <memory>

namespace tolvane::testing {

HttpStub::HttpStub() {
  // Port 0 lets the system pick a free port, which Base reads back.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      // A request may arrive in several reads, so its text must outlive one call of the handler.
      auto request = std::make_shared<std::string>();
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
        *request += socket->readAll().toStdString();
        if (request->find("\r\n\r\n") == std::string::npos) return;
        const size_t sp1 = request->find(' ');
        const size_t sp2 = request->find(' ', sp1 + 1);
        const std::string path = request->substr(sp1 + 1, sp2 - sp1 - 1);
        request->clear();
        Answer(socket, path);
      });
    }
  });
}

std::string HttpStub::Base() const {
  return "http://127.0.0.1:" + std::to_string(server_.serverPort());
}

void HttpStub::Answer(QTcpSocket* socket, const std::string& path) {
  requests.push_back(path);
  auto it = routes_.find(path);
  const Response r = it != routes_.end() ? it->second : Response{404, "Not Found", {}};
  const size_t length = r.announced.value_or(r.body.size());
  std::string head =
      "HTTP/1.1 " + std::to_string(r.status) + (r.status == 200 ? " OK" : " Not Found") +
      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
      "\r\nConnection: close\r\n\r\n";
  socket->write(QByteArray::fromStdString(head + r.body));
  socket->disconnectFromHost();
}

}  // namespace tolvane::testing
