#pragma once

#include <QDialog>
#include <optional>

#include "ui/links.h"

class QLabel;

namespace kq {

// The about box "关于": the program's picture, with the maker's contacts printed on it. A press
// on a contact opens its link with the desktop's handler; the hand cursor shows where.
class TfmAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TfmAbout(QWidget* parent = nullptr);

  // The contact whose area of the picture holds `p` (picture pixels), the areas tested in the
  // order of Contact, the first match winning; none outside them.
  static std::optional<Contact> ContactAt(QPoint p);
  // Whether the hand cursor shows at `p`: over the contact areas, except that over the two web
  // sites it starts one row below their clickable area.
  static bool HandAt(QPoint p);

  // Handlers named after their controls and events.
  void Image1MouseMove(QPoint p);
  void Image1MouseDown(Qt::MouseButton button, QPoint p);
  void FormResize();

  QLabel* Image1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kq
