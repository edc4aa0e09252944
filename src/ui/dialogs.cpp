/*
 * Routes message boxes, modal dialogs and file choosers through one replaceable Dialogs object.
 * Dialogs shows real Qt windows, and RecordingDialogs records each request and returns answers a
 * test has queued. FileDialogs appends each message to a file and answers without showing
 * anything. Get returns the current object, and Set swaps it and returns the previous one so it
 * can be restored.
 */
#include "ui/dialogs.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace kq {
namespace {
std::unique_ptr<Dialogs>& Instance() {
  static std::unique_ptr<Dialogs> instance = std::make_unique<Dialogs>();
  return instance;
}
}  // namespace

void Dialogs::Information(QWidget* parent, const QString& text) {
  // Every box is titled KQ-742 and runs modally until it is closed.
  QMessageBox box(QMessageBox::Information, QStringLiteral("KQ-742"), text, QMessageBox::Ok,
                  parent);
  box.exec();
}

QMessageBox::StandardButton Dialogs::Question(QWidget* parent, const QString& text,
                                              QMessageBox::StandardButtons buttons) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("KQ-742"), text, buttons, parent);
  // exec returns the button the user pressed.
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

int Dialogs::Exec(QDialog& dialog) { return dialog.exec(); }

// Turns a "name|pattern|name|pattern" filter into Qt's form by keeping each name and joining the
// names with ";;". For example, "Text (*.txt)|*.txt|All (*.*)|*.*" becomes "Text (*.txt);;All
// (*.*)". A last name without its pattern is dropped.
QString QtFileFilter(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList names;
  for (int i = 0; i + 1 < parts.size(); i += 2) names << parts[i];
  return names.join(QStringLiteral(";;"));
}

QString Dialogs::OpenFileName(QWidget* parent, const QString& filter,
                              const QString& default_suffix) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QtFileFilter(filter));
  dialog.setDefaultSuffix(default_suffix);
  // Cancelling, or accepting with no file selected, gives an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

QString Dialogs::SaveFileName(QWidget* parent, const QString& filter, const QString& default_suffix,
                              const QString& suggested_name, Overwrite overwrite) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QtFileFilter(filter));
  dialog.setDefaultSuffix(default_suffix);
  // With kDontAsk, Qt does not ask before an existing file is replaced.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, overwrite == Overwrite::kDontAsk);
  if (!suggested_name.isEmpty()) dialog.selectFile(suggested_name);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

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
  if (on_question) on_question();
  return answer;
}

int RecordingDialogs::Exec(QDialog& dialog) {
  dialogs << dialog.objectName();
  // The result is set before on_exec runs, so the callback can override it.
  dialog.setResult(exec_result);
  if (on_exec) on_exec(dialog);  // may close the dialog with done(), which sets its result
  return dialog.result();
}

QString RecordingDialogs::OpenFileName(QWidget*, const QString& filter, const QString&) {
  file_filters << filter;
  // Queued names are handed out in order. Once they run out, the answer is an empty string, as
  // from a cancelled chooser.
  return open_file_names.isEmpty() ? QString() : open_file_names.takeFirst();
}

QString RecordingDialogs::SaveFileName(QWidget*, const QString& filter,
                                       const QString& default_suffix,
                                       const QString& suggested_name, Overwrite overwrite) {
  file_filters << filter;
  save_suffixes << default_suffix;
  save_presets << suggested_name;
  save_overwrites << overwrite;
  return save_file_names.isEmpty() ? QString() : save_file_names.takeFirst();
}

void FileDialogs::Append(const QString& text) {
  QFile file(path_);
  if (file.open(QIODevice::Append | QIODevice::Text)) {
    QString line = text;
    // Line breaks inside a message become a literal \n, so each message takes one line of the
    // file. If the file cannot be opened, the message is dropped.
    line.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    file.write(line.toUtf8() + '\n');
  }
}

void FileDialogs::Information(QWidget*, const QString& text) { Append(text); }

QMessageBox::StandardButton FileDialogs::Question(QWidget*, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
  Append(text);
  // Answers with the first button offered out of Yes, Ok, No and Cancel: Yes|No gives Yes, and
  // Ok|Cancel gives Ok.
  for (auto b : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel}) {
    if (buttons.testFlag(b)) return b;
  }
  return QMessageBox::NoButton;
}

int FileDialogs::Exec(QDialog& dialog) {
  // Logs the window title and reports the dialog as rejected without showing it.
  Append(QStringLiteral("[window] ") + dialog.windowTitle());
  return QDialog::Rejected;
}

}  // namespace kq
