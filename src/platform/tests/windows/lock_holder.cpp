// Takes a named lock in a process of its own for the tests, signals the event named on the
// command line once it holds it, and waits to be killed.
//   lock_holder LOCK EVENT
#include <windows.h>

#include "platform/named_lock.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const auto lock = kq::TryAcquireNamedLock(argv[1]);
  if (!lock) return 1;
  const HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (event == nullptr) return 3;
  SetEvent(event);
  Sleep(INFINITE);
}
