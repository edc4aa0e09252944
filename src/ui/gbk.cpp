/*
 * Converts text between QString and GBK bytes with Qt's string codecs. Each call builds its own
 * stateless codec, so no state carries from one call to the next. When the platform has no GBK
 * codec, decoding and encoding fall back to the local 8-bit encoding.
 */
#include "ui/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kq {

QString FromGbk(const std::string& bytes) {
  QStringDecoder decoder("GBK", QStringDecoder::Flag::Stateless);
  // Without a GBK codec the bytes are read as the local 8-bit encoding.
  if (!decoder.isValid()) return QString::fromLocal8Bit(bytes.data(), qsizetype(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

// Goes through QString: GBK is decoded first, and toStdString then encodes the result as UTF-8.
std::string GbkToUtf8(std::string_view bytes) { return FromGbk(std::string(bytes)).toStdString(); }

std::string ToGbk(const QString& text) {
  QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
  if (!encoder.isValid()) return text.toLocal8Bit().toStdString();
  const QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), size_t(bytes.size()));
}

bool FitsGbk(const QString& text) {
  QStringEncoder encoder("GBK", QStringEncoder::Flag::Stateless);
  // Without a codec there is nothing to check against, so every text counts as fitting.
  if (!encoder.isValid()) return true;
  // The encoding runs when its result is taken.
  const QByteArray bytes = encoder.encode(text);
  return !encoder.hasError();
}

}  // namespace kq
