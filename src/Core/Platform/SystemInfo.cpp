/*
 * Reads processor, memory, kernel and debugger facts from uname, the affinity mask, sysfs and
 * /proc, and holds the process identity values and query hooks. Small files are read into stack
 * buffers and parsed as text. `QueryFrom` does the topology counting; the cached queries run it on
 * first use and afterwards hand out copies of the stored result.
 */
#include "Core/Platform/SystemInfo.h"

#include <dirent.h>
#include <sched.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

u32 ProgramKind = 0;
StaticString64_t ApplicationName;
bool DeveloperRun = false;
u8 IsPlayStationPlatform = 0;

namespace {
PlatformQueryHook g_handheldQuery;
PlatformQueryHook g_consoleQuery;

// Reads a small text file into buf; false when it cannot be opened.
bool ReadSmallFile(const char* path, char* buf, u32 capacity) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  // One byte is kept for the terminator, so a longer file is cut at capacity - 1 bytes.
  size_t n = std::fread(buf, 1, capacity - 1, f);
  std::fclose(f);
  buf[n] = 0;
  return true;
}

bool ReadUnsignedFile(const char* path, u32& out) {
  char buf[64];
  if (!ReadSmallFile(path, buf, sizeof(buf))) return false;
  char* end = nullptr;
  long v = std::strtol(buf, &end, 10);
  // On failure `out` is untouched, which lets callers preset a default.
  if (end == buf || v < 0) return false;
  out = static_cast<u32>(v);
  return true;
}

// Calls fn for every cpu number of a list such as "0-3,8,10-11"; false on malformed text.
template <class F>
bool ForEachCpuInList(const char* text, F fn) {
  const char* p = text;
  // Stays false for empty or blank text, so a list without processors counts as a failure.
  bool any = false;
  while (*p) {
    while (*p == ' ' || *p == ',' || *p == '\n') ++p;
    if (!*p) break;
    char* end = nullptr;
    long first = std::strtol(p, &end, 10);
    if (end == p || first < 0) return false;
    long last = first;
    p = end;
    if (*p == '-') {
      ++p;
      last = std::strtol(p, &end, 10);
      // A falling range such as "5-2" fails here, but `fn` has already run for the items before
      // it; the caller must discard what it gathered.
      if (end == p || last < first) return false;
      p = end;
    }
    for (long c = first; c <= last; ++c) fn(static_cast<u32>(c));
    any = true;
  }
  return any;
}
}  // namespace

bool OsVersionInfo::ParseRelease(const char* release, OsVersionInfo& out) {
  out = {};
  if (!release || *release < '0' || *release > '9') return false;
  u32* parts[3] = {&out.major, &out.minor, &out.build};
  const char* p = release;
  for (u32 i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') break;
    u32 v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<u32>(*p - '0');
      ++p;
    }
    *parts[i] = v;
    // Anything but a dot ends the parse, so "5.15-rc1" gives 5, 15, 0.
    if (*p != '.') break;
    ++p;
  }
  return true;
}

const OsVersionInfo& OsVersionInfo::Get() {
  static const OsVersionInfo info = [] {
    OsVersionInfo v;
    utsname u;
    if (uname(&u) == 0) ParseRelease(u.release, v);
    return v;
  }();
  return info;
}

// The scan stops at the smaller of the system mask's size and `kMax`. An empty result also returns
// false.
bool CpuSet::Usable(CpuSet& out) {
  out = CpuSet();
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) != 0) return false;
  bool any = false;
  for (u32 cpu = 0; cpu < CPU_SETSIZE && cpu < kMax; ++cpu)
    if (CPU_ISSET(cpu, &mask)) {
      out.Add(cpu);
      any = true;
    }
  return any;
}

bool CpuTopology::QueryFrom(const char* sysfsRoot, CpuTopology& out, const CpuSet* allowed) {
  out = {};
  StaticString512_t path;
  char list[4096];
  path.Format("%s/devices/system/cpu/online", sysfsRoot);
  if (!ReadSmallFile(path.c_str(), list, sizeof(list))) return false;

  constexpr u32 kMaxTracked = 1024;
  u64 coreKeys[kMaxTracked];
  u32 packageIds[kMaxTracked];
  u32 coreCount = 0, packageCount = 0, logical = 0;
  bool ok = ForEachCpuInList(list, [&](u32 cpu) {
    if (allowed && !allowed->Has(cpu)) return;
    ++logical;
    // Defaults for when the topology files can't be read: the processor counts as a core of its
    // own in package 0.
    u32 core = cpu, package = 0;
    StaticString512_t p;
    p.Format("%s/devices/system/cpu/cpu%u/topology/core_id", sysfsRoot, cpu);
    ReadUnsignedFile(p.c_str(), core);
    p.Format("%s/devices/system/cpu/cpu%u/topology/physical_package_id", sysfsRoot, cpu);
    ReadUnsignedFile(p.c_str(), package);
    // Core ids can repeat between packages, so the package goes in the upper half: package 1, core
    // 3 gives 0x100000003. Two hardware threads of one core give the same key and count once.
    u64 key = (static_cast<u64>(package) << 32) | core;
    bool seen = false;
    for (u32 i = 0; i < coreCount && !seen; ++i) seen = coreKeys[i] == key;
    if (!seen && coreCount < kMaxTracked) coreKeys[coreCount++] = key;
    seen = false;
    for (u32 i = 0; i < packageCount && !seen; ++i) seen = packageIds[i] == package;
    if (!seen && packageCount < kMaxTracked) packageIds[packageCount++] = package;
  });
  if (!ok || logical == 0) {
    // Clears the result so that callers see zeros with the false answer.
    out = {};
    return false;
  }
  out.logicalProcessors = logical;
  out.cores = coreCount;
  out.packages = packageCount;
  // Rounds up: 64 processors make one group, 65 make two.
  out.processorGroups = (logical + 63) / 64;
  return true;
}

namespace {
// A topology read once, with whether the reading worked.
struct CachedTopology {
  CpuTopology topology;
  bool ok = false;
};

// The copy is made on failure too, so `out` never keeps the caller's old values.
bool Answer(const CachedTopology& cached, CpuTopology& out) {
  out = cached.topology;
  return cached.ok;
}

CachedTopology ReadMachine() {
  CachedTopology c;
  c.ok = CpuTopology::QueryFrom("/sys", c.topology);
  return c;
}

CachedTopology ReadUsable() {
  CachedTopology c;
  CpuSet usable;
  c.ok = CpuSet::Usable(usable) && CpuTopology::QueryFrom("/sys", c.topology, &usable);
  // The whole machine is also used when the mask was read but no online processor matched it.
  return c.ok ? c : ReadMachine();
}
}  // namespace

bool CpuTopology::Query(CpuTopology& out) {
  // A failed reading is cached as well; later calls don't try again.
  static const CachedTopology cached = ReadMachine();
  return Answer(cached, out);
}

bool CpuTopology::QueryUsable(CpuTopology& out) {
  static const CachedTopology cached = ReadUsable();
  return Answer(cached, out);
}

// Both counts are written even when the answer is false, and are then 0.
bool GetProcessorCounts(u32& logicalProcessors, u32& physicalCores) {
  CpuTopology t;
  bool ok = CpuTopology::Query(t);
  logicalProcessors = t.logicalProcessors;
  physicalCores = t.cores;
  return ok;
}

u64 ParseStatusNumber(const char* statusText, const char* field) {
  if (!statusText || !field) return 0;
  const size_t n = std::strlen(field);
  const char* p = statusText;
  while (p) {
    // The field is compared only at the start of a line. The conversion skips blanks and stops at
    // the unit, so "VmRSS:   5120 kB" gives 5120.
    if (std::strncmp(p, field, n) == 0) return static_cast<u64>(std::strtoull(p + n, nullptr, 10));
    p = std::strchr(p, '\n');
    if (p) ++p;
  }
  return 0;
}

u32 ParseTracerPid(const char* statusText) { return static_cast<u32>(ParseStatusNumber(statusText, "TracerPid:")); }

bool GetProcessMemory(u64& residentKiB, u64& peakKiB) {
  char buf[4096];
  if (!ReadSmallFile("/proc/self/status", buf, sizeof(buf))) return false;
  residentKiB = ParseStatusNumber(buf, "VmRSS:");
  peakKiB = ParseStatusNumber(buf, "VmHWM:");
  // A missing VmRSS line reads as 0 and so counts as failure; a missing peak alone does not.
  return residentKiB != 0;
}

bool IsDebuggerAttached() {
  char buf[4096];
  // An unreadable status file is answered as no debugger.
  if (!ReadSmallFile("/proc/self/status", buf, sizeof(buf))) return false;
  return ParseTracerPid(buf) != 0;
}

void SetHandheldQuery(bool (*fn)(void*), void* user) { g_handheldQuery = {fn, user}; }
bool IsHandheldDevice() { return g_handheldQuery(); }
void SetConsolePlatformQuery(bool (*fn)(void*), void* user) { g_consoleQuery = {fn, user}; }
bool IsConsolePlatform() { return g_consoleQuery(); }
