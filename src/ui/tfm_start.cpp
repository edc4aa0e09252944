/*
 * Splash window showing a built-in picture: ShowNow displays it and records the tick, and
 * WaitMinimumShowTime later blocks until kMinimumShowMs have passed since then.
 */
#include "ui/tfm_start.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "ui/clock.h"
#include "ui/picture.h"

namespace kq {

TfmStart::TfmStart(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(LoadBuiltInPicture()) {
  setObjectName(QStringLiteral("TfmStart"));
  setFixedSize(kWidth, kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // Centres the fixed-size window on the primary screen; with no screen it keeps its default
    // position.
    move(screen->geometry().center() - rect().center());
  }
}

void TfmStart::ShowNow() {
  show();
  // Paints synchronously, so the picture is on screen before the tick is taken.
  repaint();
  FShowTick = Clock::Get().TickCount();
}

void TfmStart::WaitMinimumShowTime() const {
  Clock& clock = Clock::Get();
  const uint32_t elapsed = clock.TickCount() - FShowTick;
  // Sleeps only the remainder: with a 1000 ms minimum and 300 ms elapsed, it sleeps 700 ms.
  if (elapsed < kMinimumShowMs) clock.Sleep(kMinimumShowMs - elapsed);
}

void TfmStart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (picture_.isNull()) return;  // an empty splash; start-up goes on
  painter.drawImage(0, 0, picture_);
  painter.setPen(Qt::black);
  // Minus one keeps the frame's right and bottom edges inside the picture.
  painter.drawRect(0, 0, picture_.width() - 1, picture_.height() - 1);
}

}  // namespace kq
