#include "tools/service/service_password_command.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "service/service_password.h"

namespace kq::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: kq742-tool service-password --station DIR [--reset]\n"
    "  Reads the new service password (the one that shows the load-calibration panel) as one\n"
    "  line of the standard input and stores its salted hash in DIR/Station.ini, section\n"
    "  [Service]; every other line of the file stays. On a terminal it asks without echo.\n"
    "  --reset removes the entry instead: the factory password holds again. The password is\n"
    "  never taken from the command line, where every user of the computer could read it.\n";

constexpr std::string_view kPrefix = "kq742-tool service-password: ";

// A longer line is refused rather than cut: what is stored must be what was typed.
constexpr size_t kMaxPasswordBytes = 1024;

int Usage(std::ostream& err, std::string_view problem) {
  if (!problem.empty()) err << kPrefix << problem << "\n\n";
  err << kUsage;
  return kExitUsage;
}

int Failure(std::ostream& err, std::string_view message) {
  err << kPrefix << message << '\n';
  return kExitFailure;
}

// What the terminal echoes is switched off while this lives.
class EchoOff {
 public:
#ifdef _WIN32
  EchoOff() : input_(GetStdHandle(STD_INPUT_HANDLE)) {
    on_ = GetConsoleMode(input_, &mode_) &&
          SetConsoleMode(input_, mode_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  }
  ~EchoOff() {
    if (on_) SetConsoleMode(input_, mode_);
  }

 private:
  HANDLE input_;
  DWORD mode_ = 0;
#else
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Ctrl+C (or a hang-up, or a kill) at the prompt must not leave the terminal without echo:
    // the terminal is restored before the signal ends the program as it would have.
    restore_ = saved_;
    struct sigaction action {};
    action.sa_handler = &RestoreAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &previous_[i]);
    on_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (on_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  static inline termios restore_{};
  static void RestoreAndRaise(int signal) {
    tcsetattr(STDIN_FILENO, TCSANOW, &restore_);  // async-signal-safe
    raise(signal);  // the handler was reset: the default action now
  }
  termios saved_{};
  struct sigaction previous_[std::size(kSignals)] {};
#endif
  bool on_ = false;

 public:
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
};

bool StandardInputIsTerminal() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
#else
  return isatty(STDIN_FILENO) != 0;
#endif
}

void Wipe(QString& text) {
  if (text.isEmpty()) return;
  volatile char16_t* p = reinterpret_cast<char16_t*>(text.data());
  for (qsizetype i = 0; i < text.size(); ++i) p[i] = 0;
}

// One line of `in` without its line end (LF or CR LF; the last line may have none) as text, or
// nothing with a message in `problem`. The bytes are read into a buffer of fixed size, so no
// copy of them is left behind by a growing string, and wiped once decoded.
std::optional<QString> ReadPassword(std::istream& in, std::string* problem) {
  std::array<char, kMaxPasswordBytes + 2> line{};  // room for a CR and the terminating zero
  in.getline(line.data(), std::streamsize(line.size()));
  // getline fails when it stores nothing before the end of the input, or fills the buffer
  // before the line ends; the count includes a line end taken.
  const bool line_end = !in.fail() && !in.eof();
  size_t size = size_t(in.gcount()) - (line_end ? 1 : 0);
  if (size > 0 && line[size - 1] == '\r') --size;
  const std::string_view bytes(line.data(), size);
  std::optional<QString> password;
  if (in.fail() && in.gcount() == 0) {
    *problem = "no password on the standard input";
  } else if (in.fail() || size > kMaxPasswordBytes) {
    *problem = "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";
  } else if (size == 0) {
    *problem = "the password is empty";
  } else if (std::any_of(bytes.begin(), bytes.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
             })) {
    // The edit on the main window takes no control characters.
    *problem = "the password holds a control character";
  } else {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) {
      *problem = "the password is not UTF-8 text";
      Wipe(text);
    } else {
      password = std::move(text);
    }
  }
  volatile char* wipe = line.data();
  for (size_t i = 0; i < line.size(); ++i) wipe[i] = 0;
  return password;
}

}  // namespace

int RunServicePasswordFrom(Args args, std::istream& in, bool terminal, std::ostream& out,
                           std::ostream& err) {
  std::optional<std::string> station;
  bool reset = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--reset") {
      reset = true;
    } else if (a == "--station") {
      if (i + 1 >= args.size()) return Usage(err, "'--station' needs a folder");
      station = args[++i];
    } else if (a.starts_with("-")) {
      return Usage(err, "unknown option '" + a + "'");
    } else {
      // Most likely the password itself: not repeated here.
      return Usage(err, "the password is read from the standard input, not from the command line");
    }
  }
  if (!station || station->empty()) return Usage(err, "--station DIR is needed");

  const QString folder = QFile::decodeName(QByteArray::fromStdString(*station));
  // A mistyped folder would otherwise be "reset" without a word, or fail on the write only.
  if (!QFileInfo(folder).isDir()) return Failure(err, "'" + *station + "' is not a folder");
  const std::string file =
      (folder + QLatin1Char('/') + QLatin1String(kStationFileName)).toStdString();
  QString error;
  if (reset) {
    if (!ResetServicePassword(folder, &error)) return Failure(err, error.toStdString());
    out << "The factory password holds again (" << file << ").\n";
    return kExitOk;
  }

  std::string problem;
  std::optional<QString> password;
  if (terminal) {
    err << "New service password: " << std::flush;
    {
      const EchoOff quiet;
      password = ReadPassword(in, &problem);
    }
    err << '\n';
  } else {
    password = ReadPassword(in, &problem);
  }
  if (!password) return Failure(err, problem);
  const bool set = SetServicePassword(folder, *password, &error);
  Wipe(*password);
  if (!set) return Failure(err, error.toStdString());
  out << "The service password is set (" << file << ").\n";
  return kExitOk;
}

int RunServicePassword(Args args, std::ostream& out, std::ostream& err) {
  return RunServicePasswordFrom(args, std::cin, StandardInputIsTerminal(), out, err);
}

}  // namespace kq::tools
