/*
 * Shared page helpers: a colour style sheet, a hex dump, text from a GBK payload, and parsing of
 * edit texts into thousandths that reports texts that are not numbers through the context's
 * information box.
 */
#include "ui/pages/page_context.h"

#include <QLocale>

#include <algorithm>
#include <climits>

#include "core/bench.h"
#include "core/decimal.h"
#include "ui/gbk.h"

namespace kq {

QString InkStyle(const QColor& colour) {
  return QStringLiteral("color: rgb(%1,%2,%3);")
      .arg(colour.red())
      .arg(colour.green())
      .arg(colour.blue());
}

// For example, {0x0A, 0xFF} gives "0A FF ", ending with a blank.
QString HexBytes(std::span<const uint8_t> bytes) {
  QString text;
  text.reserve(qsizetype(bytes.size()) * 3);
  static const char kDigits[] = "0123456789ABCDEF";
  for (uint8_t b : bytes) {
    text += QLatin1Char(kDigits[b >> 4]);
    text += QLatin1Char(kDigits[b & 15]);
    text += QLatin1Char(' ');
  }
  return text;
}

QString PayloadText(std::span<const uint8_t> bytes) {
  size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  return FromGbk(std::string(reinterpret_cast<const char*>(bytes.data()), n));
}

QString NotANumberMessage(const QString& text) {
  return QStringLiteral("\"%1\"").arg(text) + QString::fromUtf8("不是有效的数值。");
}

namespace {

std::string WithDecimalPoint(const QString& text) {
  QString number = text;
  // Only under a locale whose decimal point is a comma, "5,5" is read as "5.5". Under other
  // locales, commas are left alone.
  if (QLocale::system().decimalPoint() == QStringLiteral(",")) {
    number.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  return number.toStdString();
}

}  // namespace

std::optional<int32_t> ThousandthsOrTell(const PageContext& context, const QString& text) {
  const std::optional<int32_t> value = ThousandthsOf(WithDecimalPoint(text));
  if (!value) context.ShowInfo(NotANumberMessage(text));
  return value;
}

std::optional<int32_t> ThousandthsClampedOrTell(const PageContext& context, const QString& text) {
  const DecimalResult r = ParseScaled(WithDecimalPoint(text), 3);
  if (r.error == DecimalError::kNotANumber) {
    context.ShowInfo(NotANumberMessage(text));
    return std::nullopt;
  }
  // The sign comes from a leading minus after trimming, so "-9999999999" gives INT32_MIN.
  if (r.error == DecimalError::kTooLarge) {
    return text.trimmed().startsWith(QLatin1Char('-')) ? INT32_MIN : INT32_MAX;
  }
  // In-range results pass unchanged; the clamp only bounds the 64-bit value.
  return static_cast<int32_t>(std::clamp<int64_t>(r.value, INT32_MIN, INT32_MAX));
}

}  // namespace kq
