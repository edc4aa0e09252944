// The splash window shown while the program starts.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

namespace kq {

class TfmStart : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 489;
  static constexpr int kHeight = 458;
  static constexpr uint32_t kMinimumShowMs = 2000;

  explicit TfmStart(QWidget* parent = nullptr);

  // Shows the splash, paints it at once and notes the time.
  void ShowNow();
  // Waits, without handling window messages, until the splash has been up for its minimum time.
  void WaitMinimumShowTime() const;

  uint32_t FShowTick = 0;
  bool has_picture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QImage picture_;
};

}  // namespace kq
