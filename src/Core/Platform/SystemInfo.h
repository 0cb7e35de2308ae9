// Process identity and system facts: program kind, application name, the developer-run flag, OS version,
// processor topology, debugger presence, replaceable platform query hooks and the fatal-signal flag.
//
// The identity values are written once during start-up on the main thread and read anywhere afterwards.
// `OsVersionInfo::Get` and `CpuTopology::Query` compute once and cache (thread-safe first use).
#pragma once
#include <atomic>

#include "Core/Crash/CrashSignals.h"
#include "Core/Text/StaticString.h"

// Role of the process: 0 until `GameMain` writes it; client 1, server kinds 2, 3 and 8.
extern u32 ProgramKind;
// The application's (product) name, set at start-up; may be empty.
extern StaticString64_t ApplicationName;
// Set by the platform layer for development runs. No switch sets it yet, so it stays false.
extern bool DeveloperRun;

struct OsVersionInfo {
  u32 major = 0;
  u32 minor = 0;
  u32 build = 0;

  // Read once from uname(2) ("6.1.0-18-amd64" → 6, 1, 0).
  static const OsVersionInfo& Get();
  // Reads "major.minor.build" from a kernel release text; missing parts are 0; false when no number leads.
  static bool ParseRelease(const char* release, OsVersionInfo& out);
};
using WindowsVersion = OsVersionInfo;

// A set of processor numbers (0..1023), such as the ones the process may run on.
struct CpuSet {
  static constexpr u32 kMax = 1024;
  u64 words[kMax / 64] = {};
  void Add(u32 cpu) {
    if (cpu < kMax) words[cpu / 64] |= 1ull << (cpu % 64);
  }
  bool Has(u32 cpu) const { return cpu < kMax && ((words[cpu / 64] >> (cpu % 64)) & 1u); }
  // The processors this process may run on (sched_getaffinity); false when that cannot be asked.
  static bool Usable(CpuSet& out);
};

struct CpuTopology {
  u32 logicalProcessors = 0;
  u32 cores = 0;  // distinct (package, core) pairs
  u32 packages = 0;
  u32 processorGroups = 0;  // groups of up to 64 logical processors

  // Computed once from /sys/devices/system/cpu and cached; false when the query failed.
  static bool Query(CpuTopology& out);
  // Only the processors the process may run on (an affinity mask or a container's CPU limit leaves out
  // the others), computed once and cached; the whole machine when the mask cannot be read. Thread
  // pools are sized from this one.
  static bool QueryUsable(CpuTopology& out);
  // The same reading from another sysfs root (a folder holding devices/system/cpu), not cached; with
  // `allowed`, online processors outside it are not counted.
  static bool QueryFrom(const char* sysfsRoot, CpuTopology& out, const CpuSet* allowed = nullptr);
};

// Logical processors and physical cores of the cached topology.
bool GetProcessorCounts(u32& logicalProcessors, u32& physicalCores);

// True when a tracer is attached ("TracerPid" of /proc/self/status is not 0).
bool IsDebuggerAttached();
// The TracerPid of a /proc/<pid>/status text; 0 when the line is missing.
u32 ParseTracerPid(const char* statusText);
// The number after a field name (e.g. "VmRSS:") of a /proc/<pid>/status text; 0 when the line is missing.
u64 ParseStatusNumber(const char* statusText, const char* field);
// The process's resident memory now and at its peak, in KiB (VmRSS and VmHWM); false when unreadable.
bool GetProcessMemory(u64& residentKiB, u64& peakKiB);

// Replaceable answers of the platform integration: empty hooks answer false.
struct PlatformQueryHook {
  bool (*fn)(void* user) = nullptr;
  void* user = nullptr;
  bool operator()() const { return fn ? fn(user) : false; }
};
// Is the machine a handheld store-platform device.
void SetHandheldQuery(bool (*fn)(void* user), void* user);
bool IsHandheldDevice();
// Is this a console build (false on the PC).
void SetConsolePlatformQuery(bool (*fn)(void* user), void* user);
bool IsConsolePlatform();
// Read by UI layout.
extern u8 IsPlayStationPlatform;

// The fatal-signal flag (`FatalSignalCaught`) lives with the crash handler.
