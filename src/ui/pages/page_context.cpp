#include "ui/pages/page_context.h"

#include <QLocale>

#include "core/bench.h"

namespace kq {

QString NotANumberMessage(const QString& text) {
  return QStringLiteral("\"%1\"").arg(text) + QString::fromUtf8("不是有效的数值。");
}

std::optional<int32_t> ThousandthsOrTell(const PageContext& context, const QString& text) {
  QString number = text;
  if (QLocale::system().decimalPoint() == QStringLiteral(",")) {
    number.replace(QLatin1Char(','), QLatin1Char('.'));
  }
  const std::optional<int32_t> value = ThousandthsOf(number.toStdString());
  if (!value) context.ShowInfo(NotANumberMessage(text));
  return value;
}

}  // namespace kq
