/*
 * Types Ctrl+V into the focused window through the platform keyboard layer, timing the waits
 * between keys with Clock.
 */
#include "ui/paste.h"

#include <QGuiApplication>

#include "ui/clock.h"

namespace kq {

PasteOutcome PasteIntoFocusedWindow() {
  const auto sleep = [](int ms) { Clock::Get().Sleep(static_cast<uint32_t>(ms)); };
#ifndef _WIN32
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return PasteOutcome::kUnsupported;
#endif
  return InjectPasteKeystroke(sleep);
}

}  // namespace kq
