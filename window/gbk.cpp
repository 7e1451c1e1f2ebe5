/*
 * Converts between Qt strings and GBK bytes through one shared codec.
 */
#include "window/gbk.h"

#include <QByteArray>
#include <QTextCodec>
#include <stdexcept>

namespace {

QTextCodec& Gbk() {
  // Looked up once, at the first conversion; if that throws, the static stays uninitialised and
  // the next call tries again.
  static QTextCodec* const codec = [] {
    QTextCodec* c = QTextCodec::codecForName("GBK");
    if (c == nullptr) throw std::runtime_error("The GBK code page is not available");
    return c;
  }();
  return *codec;
}

}  // namespace

std::string ToGbk(const QString& text) {
  const QByteArray bytes = Gbk().fromUnicode(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FromGbk(std::string_view bytes) {
  return Gbk().toUnicode(bytes.data(), static_cast<int>(bytes.size()));
}
