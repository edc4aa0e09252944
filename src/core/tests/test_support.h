// Small helpers shared by the core tests.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kq::testing {

// This process's id, to give scratch folders of parallel test runs their own names.
inline int ProcessId() {
#ifdef _WIN32
  return _getpid();
#else
  return getpid();
#endif
}

}  // namespace kq::testing
