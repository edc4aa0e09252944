/*
 * Shows readings on a QLCDNumber made to look like a panel meter. A new value, and each actual
 * change of power state, goes through Refresh, which rebuilds the palette and the digits together.
 */
#include "ui/seven_segment.h"

#include <QPalette>

namespace kq {

SevenSegmentDisplay::SevenSegmentDisplay(QWidget* parent) : QLCDNumber(parent) {
  setDigitCount(6);
  setSegmentStyle(QLCDNumber::Flat);
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  Refresh();
}

void SevenSegmentDisplay::SetValue(double value) {
  value_ = value;
  Refresh();
}

void SevenSegmentDisplay::SetPowerOff(bool off) {
  // Same state as before: the palette and digits are left as they are.
  if (power_off_ == off) return;
  power_off_ = off;
  Refresh();
}

void SevenSegmentDisplay::Refresh() {
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(16, 16, 16));
  // When off, the segments use a grey just above the background, so the panel looks dark.
  p.setColor(QPalette::WindowText, power_off_ ? QColor(40, 40, 40) : QColor(0, 255, 0));
  p.setColor(QPalette::Light, power_off_ ? QColor(40, 40, 40) : QColor(0, 255, 0));
  p.setColor(QPalette::Dark, QColor(16, 16, 16));
  setPalette(p);
  if (power_off_) {
    // Six spaces, one for each digit position, so no segment is lit.
    display(QStringLiteral("      "));
  } else {
    // Always three decimals, e.g. 9.0 shows as 9.000.
    display(QString::number(value_, 'f', 3));
  }
}

}  // namespace kq
