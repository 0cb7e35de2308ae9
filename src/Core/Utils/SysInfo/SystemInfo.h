// What the program tells about the machine it runs on: processor name, clock, vendor, features and
// counts, memory, operating-system version, screen, graphics feature level, the system volume's serial
// number, the machine GUID, and whether it runs in a virtual machine (VmDetector.h).
//
// On this platform the facts come from /proc (cpuinfo, meminfo), /sys (the raw SMBIOS table), the
// processor identification instruction, /etc/machine-id and the platform layer. Every query is read-only
// and falls back to a neutral value ("Unknown", 0, empty) instead of failing. Files are read under a
// root folder that tests may replace (`SysInfo::SetRoot`, empty = "/").
// Threads: any thread; SetRoot only while no query runs.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/StaticString.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

struct AdapterInfo;

enum CpuFeatureBits : u16 {
  kCpuSse3 = 1 << 0,
  kCpuSsse3 = 1 << 1,
  kCpuSse41 = 1 << 2,
  kCpuSse42 = 1 << 3,
  kCpuAvx = 1 << 4,
  kCpuAvx2 = 1 << 5,
  kCpuPopcnt = 1 << 6,
  kCpuAvx512F = 1 << 7,
  kCpuAvx512CD = 1 << 8,
  kCpuAvx512PF = 1 << 9,
  kCpuAvx512ER = 1 << 10,
  kCpuAvx512VL = 1 << 11,
  kCpuAvx512BW = 1 << 12,
  kCpuAvx512DQ = 1 << 13,
  kCpuAvx512IFMA = 1 << 14,
  kCpuAvx512VBMI = 1 << 15,
};

struct HardwareStats {
  u32 cores;
  u32 logicalProcessors;
  char cpuName[63];  // "Unknown" when the processor list has no name, empty when there is no list
  char platform[63];
  u8 cpuFeatures[2];  // CpuFeatureBits, low byte first
  u32 systemMemoryMb;
  u8 osMajor;
  u8 osMinor;
  u32 osBuild;
  char wineVersion[64];  // the four Wine texts stay empty: the program does not run under Wine here
  char wineBuildId[64];
  char wineHostSystem[64];
  char wineHostRelease[64];
  u32 featureLevel;
  u32 screenWidth;
  u32 screenHeight;
  u32 monitorCount;
  u32 videoMemoryMb;
  u32 systemVolumeSerial;
  char machineGuid[512];

  u16 CpuFeatureMask() const { return static_cast<u16>(cpuFeatures[0] | (cpuFeatures[1] << 8)); }
};

enum HardwareStatsFlags : u32 {
  kHardwareStatsVideoMemory = 1,
  kHardwareStatsFeatureLevel = 2,
};

// Fills the record (zeroed first); always true. flags 2 with an adapter adds its feature level, flags 1
// with an adapter its dedicated video memory when the adapter description is valid.
bool HardwareStats_Collect(HardwareStats& stats, AdapterInfo* adapter, u32 flags);

struct CpuidRegs {
  u32 eax, ebx, ecx, edx;
};
// The processor identification instruction (replaceable for tests; null restores the instruction).
using CpuidFn = CpuidRegs (*)(u32 leaf, u32 subleaf);
void SetCpuidSource(CpuidFn fn);
CpuidRegs Cpuid(u32 leaf, u32 subleaf = 0);

namespace CpuFeatures {
// The feature bits of the table (all zero when the highest leaf is 0; leaf 7 bits need leaf 7).
void Detect(u8 out[2]);
u16 FromCpuid(u32 maxLeaf, u32 leaf1Ecx, u32 leaf7Ebx, u32 leaf7Ecx);
}  // namespace CpuFeatures

struct CpuInfo {
  String name;
  String clock;
  String vendor;
  u32 processorCount = 0;

  // Always true; absent facts read "Unknown".
  static bool Read(CpuInfo& info);
  // "AMD" when the name contains it, else "Intel" when it contains that, else "Unknown".
  static const char* VendorFromName(StringView name);
  // "%u MHz" of the clock rounded down to a multiple of 100.
  static void FormatClock(String& out, u32 mhz);
};

// The machine's GUID (8-4-4-4-12 lower-case hexadecimal of /etc/machine-id); empty when unavailable.
String ReadMachineGuid();

namespace SysInfo {
// Prefix of every file this module reads (tests point it at a fake tree); empty means the real root.
void SetRoot(const char* root);
// Reads a whole file below the root into out (at most capacity - 1 bytes, terminated); bytes read or -1.
i64 ReadFile(const char* path, char* out, u64 capacity);
// The same into a heap buffer (for binary tables); false when unreadable.
bool ReadBinaryFile(const char* path, Vector<u8>& out);
}  // namespace SysInfo
