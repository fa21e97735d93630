// Texts cross into widgets here: the engine holds bytes, one byte one character; widgets hold
// Unicode. Bytes are read as UTF-8 when they are valid UTF-8, else as Latin-1, so every byte
// shows as some character and nothing is lost on the screen.
#pragma once

#include <QString>
#include <QStringDecoder>
#include <string>
#include <string_view>

namespace tolvane {

inline QString ToWidgetText(std::string_view bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// What the user typed, as the engine's bytes.
inline std::string FromWidgetText(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace tolvane
