// The end of the desktop session (logout, shutdown, `kill`), told to the program as a Qt signal
// on the user-interface thread, where the close sequence can run like any other handler.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kq {

class SessionEndWatcher : public QObject {
  Q_OBJECT
 public:
  // Linux and other Unix systems: SIGTERM, SIGINT and SIGHUP (a signal the program was started
  // with ignored, as under nohup, stays ignored). Windows: the session manager's request to save
  // before the session ends. One watcher at a time; needs the application object.
  explicit SessionEndWatcher(QObject* parent = nullptr);
  ~SessionEndWatcher() override;

 signals:
  // Every further signal is told as well; the receiver acts once.
  void SessionEnding();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kq
