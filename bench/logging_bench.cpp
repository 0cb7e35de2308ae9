// One Logfmt line through a file sink against fprintf of the same text, both to /dev/null.
//
// The sink makes the record, adds three fields, formats with the quoting rules and writes the line
// with one unbuffered write. fprintf is shown buffered (the C library's usual case) and flushed per
// line (the same one write per line as the sink).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "Core/Logging/LogSink.h"
#include "Core/Logging/Logger.h"
#include "Core/Logging/LoggingSystem.h"

namespace {

constexpr const char* kConfig = "sink f File /dev/null Logfmt\nloggers * info f";

struct SinkSetup {
  LoggingSystem system;
  LoggerHandle logger;
  SinkSetup() {
    (void)system.TryInit(kConfig);
    logger.Reset(system.CreateLogger("net.conn"));
  }
  ~SinkSetup() {
    logger.Reset(nullptr);
    system.Shutdown();
  }
};

void AddFields(LogRecord& r, i32 i) {
  r.fields.Add("peer", "10.0.0.1:7000");
  r.fields.AddInt("seq", i);
  r.fields.Add("reason", "time out");
}

void BM_LogfmtLineToFileSink(benchmark::State& state) {
  SinkSetup s;
  Logger& logger = *s.logger.Get();
  i32 i = 0;
  for (auto _ : state) {
    LogRecord r = logger.MakeRecord(LogSeverity::Warning, "peer gone", LOG_LOCATION);
    if (!r.Dropped()) {
      AddFields(r, ++i);
      WriteLogRecord(r);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogfmtLineToFileSink);

// Formatting alone, into a reused buffer.
void BM_LogfmtFormatOnly(benchmark::State& state) {
  SinkSetup s;
  Logger& logger = *s.logger.Get();
  LogLineBuffer line;
  i32 i = 0;
  for (auto _ : state) {
    LogRecord r = logger.MakeRecord(LogSeverity::Warning, "peer gone", LOG_LOCATION);
    AddFields(r, ++i);
    line.Clear();
    FormatLogLine(LogFormat::Logfmt, line, r, logger);
    benchmark::DoNotOptimize(line.Data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogfmtFormatOnly);

void Fprintf(FILE* f, long long ts, int i) {
  std::fprintf(f,
               "ts=%lld severity=warning logger=net.conn msg=\"peer gone\" peer=10.0.0.1:7000 seq=%d "
               "reason=\"time out\" location=logging_bench.cpp:%d\n",
               ts, i, __LINE__);
}

void BM_FprintfBuffered(benchmark::State& state) {
  FILE* f = std::fopen("/dev/null", "w");
  long long ts = 1700000000000000;
  int i = 0;
  for (auto _ : state) Fprintf(f, ++ts, ++i);
  std::fclose(f);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfBuffered);

void BM_FprintfFlushedPerLine(benchmark::State& state) {
  FILE* f = std::fopen("/dev/null", "w");
  long long ts = 1700000000000000;
  int i = 0;
  for (auto _ : state) {
    Fprintf(f, ++ts, ++i);
    std::fflush(f);
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfFlushedPerLine);

}  // namespace

BENCHMARK_MAIN();
