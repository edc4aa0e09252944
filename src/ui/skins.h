// The looks the operator can choose from ("选译皮肤"): Qt styles with palettes of our own.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidget;

namespace kq {

// Names of the looks, in the order of their index.
QStringList SkinNames();
// Applies look `index` to the whole application; an index outside the list gives look 0.
// Returns the index applied.
int ApplySkin(int index);

// The chooser, titled "选择皮肤".
class TfmSkinChooser : public QDialog {
  Q_OBJECT
 public:
  explicit TfmSkinChooser(QWidget* parent = nullptr);
  void SetSelectedIndex(int index);
  int SelectedIndex() const;

 private:
  QListWidget* list_;
};

}  // namespace kq
