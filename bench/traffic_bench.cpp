// What reading the interface table costs: one rebuild from /proc/net/dev beside its peer, the
// bare read of the same file; and one second of the traffic timers in an event loop, read on
// every 10 ms tick beside read by the 500 ms sample only, with an idle 10 ms timer as the
// baseline. The "CPU" column of the timer runs is CPU time per second of wall time.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "traffic/ip_helper.h"
#include "traffic/traffic_monitor.h"

namespace {

void BM_ReadProcNetDevOnly(benchmark::State& state) {
  auto reader = tolvane::FileTableReader("/proc/net/dev");
  for (auto _ : state) benchmark::DoNotOptimize(reader());
}
BENCHMARK(BM_ReadProcNetDevOnly);

void BM_RebuildTable(benchmark::State& state) {
  tolvane::CIpHelper helper;
  tolvane::TrafficMonitor monitor(helper);
  for (auto _ : state) benchmark::DoNotOptimize(helper.Interfaces().Count());
}
BENCHMARK(BM_RebuildTable);

// One second of wall time with the traffic timers. Arg 0: both run, neither reads the table
// (the baseline); 1: the table is read on every 10 ms tick; 2: read by the 500 ms sample
// only; 3: as the desktop program runs it, the 500 ms sample alone, no 10 ms timer.
void BM_OneSecondOfTimers(benchmark::State& state) {
  tolvane::CIpHelper helper;
  tolvane::TrafficMonitor monitor(helper);
  const int64_t mode = state.range(0);
  int64_t ticks = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QTimer fast;
    QTimer sample;
    fast.setInterval(tolvane::kFormatFluxIntervalMs);
    sample.setInterval(tolvane::kFluxIntervalMs);
    QObject::connect(&fast, &QTimer::timeout, [&] {
      ++ticks;
      if (mode == 1) helper.Interfaces();
      monitor.FormatFluxTick();
    });
    QObject::connect(&sample, &QTimer::timeout, [&] {
      if (mode != 0) benchmark::DoNotOptimize(monitor.FluxTick());
    });
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    if (mode != 3) fast.start();
    sample.start();
    loop.exec();
  }
  state.counters["ticks_per_s"] =
      benchmark::Counter(static_cast<double>(ticks) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_OneSecondOfTimers)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
