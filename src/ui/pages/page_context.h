// What a page of the main window uses of the window: the instrument and the information box.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "link/instrument_link.h"

namespace kq {

struct PageContext {
  InstrumentLink* link = nullptr;
  // The main window's information box (ShowInfoMessage).
  std::function<void(const QString&)> show_info;

  bool connected() const { return link != nullptr && link->connected(); }
  // Sends one frame; without an instrument nothing is sent and nothing is shown.
  bool Send(uint8_t command, std::span<const uint8_t> payload) const {
    return link != nullptr && link->SendFrame(command, payload);
  }
  void ShowInfo(const QString& text) const {
    if (show_info) show_info(text);
  }
};

// The style sheet of a text in `colour`.
QString InkStyle(const QColor& colour);

// A frame's bytes as hexadecimal pairs, each followed by a blank.
QString HexBytes(std::span<const uint8_t> bytes);
// A text payload (GBK): up to its first 0 byte, or all of it when it has none.
QString PayloadText(std::span<const uint8_t> bytes);

// The editor's message for a text that is not a number.
QString NotANumberMessage(const QString& text);

// An edit's text × 1000 (volts to mV, amperes to mA), truncated toward zero; the system's
// decimal comma is taken as well as the point. None, with the editor's message shown, when the
// text is not a number.
std::optional<int32_t> ThousandthsOrTell(const PageContext& context, const QString& text);

// The same, a number beyond 32 bits taken as the nearest 32-bit value (for values that are
// range-checked before they are sent).
std::optional<int32_t> ThousandthsClampedOrTell(const PageContext& context, const QString& text);

}  // namespace kq
