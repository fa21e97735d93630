#include "config/proxy.h"

#include <QString>

namespace tolvane {

namespace {

// A port as a stored setting has always been read: Qt's number reading, which forgives
// blanks around the digits.
bool ReadStoredPort(std::string_view text, uint16_t* port) {
  bool ok = false;
  const int value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toInt(&ok);
  if (!ok || value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// A typed port: digits after an optional plus and nothing else; a minus leaves no port. At most
// 18 characters, so the sum cannot overflow.
bool ReadTypedPort(std::string_view text, uint16_t* port) {
  if (text.size() > 18) return false;
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

ProxySetting ParseProxy(std::string_view text, ProxySyntax syntax) {
  ProxySetting setting;
  if (text.empty()) return setting;
  setting.kind = ProxySetting::Kind::kMalformed;
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return setting;
  setting.host = std::string(text.substr(0, colon));
  if (colon == 0) return setting;
  if (syntax == ProxySyntax::kTyped && text.find_first_of(" /\t") != std::string_view::npos) {
    return setting;
  }
  const std::string_view port = text.substr(colon + 1);
  const bool port_ok = syntax == ProxySyntax::kTyped ? ReadTypedPort(port, &setting.port)
                                                     : ReadStoredPort(port, &setting.port);
  if (port_ok) setting.kind = ProxySetting::Kind::kProxy;
  return setting;
}

}  // namespace tolvane
