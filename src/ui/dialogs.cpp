#include "ui/dialogs.h"

#include <QDialog>
#include <QFile>

namespace kq {
namespace {
std::unique_ptr<Dialogs>& Instance() {
  static std::unique_ptr<Dialogs> instance = std::make_unique<Dialogs>();
  return instance;
}
}  // namespace

void Dialogs::Information(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Information, QStringLiteral("KQ-742"), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

QMessageBox::StandardButton Dialogs::Question(QWidget* parent, const QString& text,
                                              QMessageBox::StandardButtons buttons) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("KQ-742"), text, buttons, parent);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

int Dialogs::Exec(QDialog& dialog) { return dialog.exec(); }

Dialogs& Dialogs::Get() { return *Instance(); }

std::unique_ptr<Dialogs> Dialogs::Set(std::unique_ptr<Dialogs> dialogs) {
  std::unique_ptr<Dialogs> previous = std::move(Instance());
  Instance() = std::move(dialogs);
  return previous;
}

void RecordingDialogs::Information(QWidget*, const QString& text) { messages << text; }

QMessageBox::StandardButton RecordingDialogs::Question(QWidget*, const QString& text,
                                                       QMessageBox::StandardButtons) {
  messages << text;
  return answer;
}

int RecordingDialogs::Exec(QDialog& dialog) {
  dialogs << dialog.objectName();
  if (on_exec) on_exec(dialog);
  return exec_result;
}

void FileDialogs::Append(const QString& text) {
  QFile file(path_);
  if (file.open(QIODevice::Append | QIODevice::Text)) {
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    file.write(line.toUtf8() + '\n');
  }
}

void FileDialogs::Information(QWidget*, const QString& text) { Append(text); }

QMessageBox::StandardButton FileDialogs::Question(QWidget*, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
  Append(text);
  for (auto b : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel}) {
    if (buttons.testFlag(b)) return b;
  }
  return QMessageBox::NoButton;
}

}  // namespace kq

namespace kq {
int FileDialogs::Exec(QDialog& dialog) {
  Append(QStringLiteral("[window] ") + dialog.windowTitle());
  return QDialog::Rejected;
}
}  // namespace kq
