// A second station for the serial log tests on Windows, where there is no fork(): opens the
// day's file, signals the named event, then logs COUNT serials PREFIX0, PREFIX1, ... Exits 0 when
// every one of them was logged without an error.
//   serial_log_station FILE PREFIX COUNT EVENT
#include <windows.h>

#include <string>

#include "core/serial_log.h"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  kq::SerialLog log;
  if (!log.Open(argv[1]).ok) return 1;
  const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
  if (ready == nullptr) return 3;
  SetEvent(ready);
  CloseHandle(ready);
  const int count = std::stoi(argv[3]);
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    if (!log.Add(argv[2] + std::to_string(i)).ok) ++failed;
  }
  if (!log.Close().ok) ++failed;
  return failed == 0 ? 0 : 1;
}
