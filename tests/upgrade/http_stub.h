// A small web server on 127.0.0.1 for the upgrade tests: fixed answers per path, including
// answers that announce more bytes than they send.
#pragma once

#include <QObject>
#include <QTcpServer>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

class HttpStub : public QObject {
 public:
  struct Response {
    int status = 200;
    std::string body;
    std::optional<size_t> announced;  // Content-Length sent; the body's size when unset
  };

  HttpStub();
  void Serve(const std::string& path, Response response) { routes_[path] = std::move(response); }
  void Serve(const std::string& path, std::string body) { Serve(path, Response{200, body, {}}); }
  // "http://127.0.0.1:<port>"
  std::string Base() const;
  std::string Url(const std::string& path) const { return Base() + path; }
  std::vector<std::string> requests;  // paths, in order

 private:
  void Answer(class QTcpSocket* socket, const std::string& path);
  QTcpServer server_;
  std::map<std::string, Response> routes_;
};

}  // namespace tolvane::testing
