// Logging configuration texts (line form and XML) through the readers, the validation and, when they
// pass and name only sinks that touch no file or stream, through a private logging system that then
// routes a few records.
//
// Every definition must point into the configuration's own text, every error must fit its 512
// characters, and routing (Mux, FilterMux, Upstream chains of any shape) must end.
#include <cstddef>
#include <cstdint>

#include "Core/Base/Log.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

void RequireInside(const LoggingConfig& c, StringView v) {
  if (v.len == 0) return;
  const char* begin = c.text.View().ptr;
  Require(begin != nullptr && v.ptr >= begin && v.ptr + v.len <= begin + c.text.Length());
}

bool Harmless(StringView type) {
  for (const char* t : {"Null", "Mux", "FilterMux", "Upstream", "KernelLog", "Profiler"}) {
    if (FindLogSinkType(type) == FindLogSinkType(t)) return true;
  }
  return false;
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (1u << 18)) return 0;
  StringView text(reinterpret_cast<const char*>(input), static_cast<u32>(size));
  LoggingConfig config;
  LogConfigError error = ParseLoggingConfig(text, config);
  Require(error.Length() <= 512);
  for (const LogSinkDefinition& s : config.sinks) {
    RequireInside(config, s.name);
    RequireInside(config, s.type);
    for (StringView p : s.params) RequireInside(config, p);
  }
  for (const LogRuleDefinition& r : config.rules) {
    RequireInside(config, r.pattern);
    RequireInside(config, r.sink);
  }
  if (!error.Empty()) return 0;
  error = ValidateLoggingConfig(config);
  Require(error.Length() <= 512);
  if (!error.Empty()) return 0;
  for (const LogSinkDefinition& s : config.sinks) {
    if (!Harmless(s.type)) return 0;
  }

  LoggingSystem system;
  Require(system.TryInit(text).Empty());
  {
    LoggerHandle a(system.CreateLogger("game"));
    LoggerHandle b(system.CreateLogger(""));
    LoggerHandle child(LoggingSystem::CreateChildLogger(*a.Get(), "sub"));
    for (LogSeverity sev : {LogSeverity::Debug, LogSeverity::Info, LogSeverity::Warning, LogSeverity::Error}) {
      LogTo(*a.Get(), sev, "m", LogLocation{});
      LogTo(*b.Get(), sev, "m", LogLocation{});
      LogTo(*child.Get(), sev, "m", LogLocation{});
    }
    system.Apply(config);  // a second round retires the first sinks
    LogTo(*child.Get(), LogSeverity::Error, "again", LogLocation{});
  }
  system.Shutdown();
  return 0;
}
