// One check of the service password, as the main window makes it on every keystroke in the
// password edit: Station.ini read and the typed text hashed. Measured without a file (the factory
// password's entry in the program) and with an entry in the file; both should stay well under a
// frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "service/service_password.h"

namespace kq {
namespace {

void BM_Check(benchmark::State& state) {
  QTemporaryDir station;
  if (state.range(0) != 0 &&
      !SetServicePassword(station.path(), QStringLiteral("bench-1"), nullptr)) {
    state.SkipWithError("cannot write Station.ini");
    return;
  }
  const QString typed = QStringLiteral("bench-");  // one keystroke short: the usual case
  for (auto _ : state) {
    benchmark::DoNotOptimize(ServicePasswordMatches(station.path(), typed));
  }
}
BENCHMARK(BM_Check)->ArgName("entry")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kq

BENCHMARK_MAIN();
