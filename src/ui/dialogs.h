// Every message box and question of the program goes through here, so that widget tests can
// replace the boxes with a recorder and never block on a modal window.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace kq {

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // An information box with one OK button.
  virtual void Information(QWidget* parent, const QString& text);
  // A question; returns the button the operator chose.
  virtual QMessageBox::StandardButton Question(QWidget* parent, const QString& text,
                                               QMessageBox::StandardButtons buttons);
  // Shows a window of the program modally; returns its result code.
  virtual int Exec(QDialog& dialog);
  // Whether a save dialog asks before it lets the operator choose a file that exists.
  enum class Overwrite { kAsk, kDontAsk };

  // File dialogs. `filter` is in the program's own form "Text(*.EXT)|*.EXT|All Files(*.*)|*.*";
  // `default_suffix` (without the dot) is added when the operator types no extension. The save
  // dialog asks before overwriting unless told not to. An empty result means cancelled.
  virtual QString OpenFileName(QWidget* parent, const QString& filter,
                               const QString& default_suffix);
  virtual QString SaveFileName(QWidget* parent, const QString& filter,
                               const QString& default_suffix, const QString& suggested_name = {},
                               Overwrite overwrite = Overwrite::kAsk);

  static Dialogs& Get();
  // Replaces the dialogs for the rest of the run (tests). Returns the previous ones.
  static std::unique_ptr<Dialogs> Set(std::unique_ptr<Dialogs> dialogs);
};

// "Text(*.EXT)|*.EXT|All Files(*.*)|*.*" as a Qt name filter list "Text(*.EXT);;All Files(*.*)".
QString QtFileFilter(const QString& filter);

// Records what would have been shown and answers with a preset button.
class RecordingDialogs : public Dialogs {
 public:
  void Information(QWidget* parent, const QString& text) override;
  QMessageBox::StandardButton Question(QWidget* parent, const QString& text,
                                       QMessageBox::StandardButtons buttons) override;
  // Records the dialog's object name; `on_exec` may work the dialog and close it with done().
  // Returns the dialog's result: `exec_result` unless `on_exec` closed it otherwise.
  int Exec(QDialog& dialog) override;

  QString OpenFileName(QWidget* parent, const QString& filter,
                       const QString& default_suffix) override;
  QString SaveFileName(QWidget* parent, const QString& filter, const QString& default_suffix,
                       const QString& suggested_name, Overwrite overwrite) override;

  QStringList messages;
  QStringList dialogs;
  QStringList file_filters;     // the filter of every file dialog asked
  QStringList save_suffixes;    // the default suffix of every save dialog asked
  QStringList save_presets;     // the name every save dialog was opened with
  QList<Overwrite> save_overwrites;  // whether every save dialog was to ask before overwriting
  QStringList open_file_names;  // answers of the open dialogs, taken from the front
  QStringList save_file_names;  // answers of the save dialogs, taken from the front
  QMessageBox::StandardButton answer = QMessageBox::Yes;
  int exec_result = 0;  // QDialog::Rejected
  std::function<void(QDialog&)> on_exec;
  // Runs while a question is open, before it is answered.
  std::function<void()> on_question;
};

// Appends every message to a text file (one per line) and answers questions with their default
// button. Used by the command-line option that runs the program unattended under tests.
class FileDialogs : public Dialogs {
 public:
  explicit FileDialogs(QString path) : path_(std::move(path)) {}
  void Information(QWidget* parent, const QString& text) override;
  QMessageBox::StandardButton Question(QWidget* parent, const QString& text,
                                       QMessageBox::StandardButtons buttons) override;
  int Exec(QDialog& dialog) override;
  QString OpenFileName(QWidget*, const QString&, const QString&) override { return {}; }
  QString SaveFileName(QWidget*, const QString&, const QString&, const QString&,
                       Overwrite) override {
    return {};
  }
  // Writes a line that is not a message (for example that the main window is up).
  void Note(const QString& text) { Append(text); }

 private:
  void Append(const QString& text);
  QString path_;
};

}  // namespace kq
