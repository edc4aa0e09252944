#pragma once

#include <QDialog>
#include <array>

#include "core/test_file_form.h"

class QRadioButton;

namespace kq {

// Window "设置默认值": which kind of product the default values are for. Created once and reused,
// so it keeps its last choice.
class TfmDefaultSetup : public QDialog {
  Q_OBJECT
 public:
  explicit TfmDefaultSetup(QWidget* parent = nullptr);

  // The first selected kind in the order of the buttons; the first kind when none is selected.
  DefaultKind Kind() const;

  QRadioButton* RadioButton1 = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QRadioButton* RadioButton3 = nullptr;
  QRadioButton* RadioButton4 = nullptr;
  QRadioButton* RadioButton5 = nullptr;
};

}  // namespace kq
