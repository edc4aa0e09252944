#include "ui/session_end.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <iterator>

#ifdef _WIN32
#include <QSessionManager>
#else
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#endif

namespace kq {

#ifndef _WIN32
namespace {

// A signal handler may do next to nothing: it writes one byte into a socket pair whose other
// end the event loop watches, and the close sequence runs there.
int g_wake_fds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(kSignals)];
bool g_installed[std::size(kSignals)] = {};

void OnSessionSignal(int) {
  const int saved_errno = errno;
  const char byte = 1;
  // Non-blocking: when the socket is full, a wake-up is already on its way.
  if (::write(g_wake_fds[0], &byte, 1) < 0) {
  }
  errno = saved_errno;
}

}  // namespace
#endif

SessionEndWatcher::SessionEndWatcher(QObject* parent) : QObject(parent) {
#ifdef _WIN32
  // Qt asks for the program's data while Windows ends the session (WM_QUERYENDSESSION); the
  // process may be gone soon after, so the close sequence runs right inside this request.
  connect(
      qApp, &QGuiApplication::commitDataRequest, this,
      [this](QSessionManager&) { emit SessionEnding(); }, Qt::DirectConnection);
#else
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_wake_fds) != 0) {
    std::perror("kq742: no watch on the end of the session");
    g_wake_fds[0] = g_wake_fds[1] = -1;
    return;
  }
  notifier_ = new QSocketNotifier(g_wake_fds[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[64];
    while (::read(g_wake_fds[1], buffer, sizeof buffer) > 0) {
    }
    emit SessionEnding();
  });
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current = {};
    if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = OnSessionSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    g_installed[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
  }
#endif
}

SessionEndWatcher::~SessionEndWatcher() {
#ifndef _WIN32
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  delete notifier_;
  for (int& fd : g_wake_fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
#endif
}

}  // namespace kq
