#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Platform/Adapters.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Utils/SysInfo/SystemInfo.h"
#include "Core/Utils/SysInfo/VmDetector.h"

namespace Core_Utils_SysInfo_SysInfo_test {
namespace {

// One SMBIOS structure: type, formatted bytes after the 4-byte header, strings.
std::vector<u8> Structure(u8 type, std::vector<u8> formatted, std::vector<std::string> strings) {
  std::vector<u8> s = {type, static_cast<u8>(4 + formatted.size()), 0, 0};
  s.insert(s.end(), formatted.begin(), formatted.end());
  for (auto& str : strings) {
    s.insert(s.end(), str.begin(), str.end());
    s.push_back(0);
  }
  if (strings.empty()) s.push_back(0);
  s.push_back(0);
  return s;
}

// Type 0 (BIOS: vendor string 1 at offset 4, characteristics extension byte 2 at 0x13), type 1
// (manufacturer 4, product 5, version 6), type 2 (board manufacturer 4), end marker.
std::vector<u8> Dmi(const std::string& biosVendor, bool vmBit, const std::string& manufacturer,
                    const std::string& product, const std::string& board) {
  std::vector<u8> bios(0x14 - 4, 0);
  bios[0] = 1;  // offset 4: vendor string
  bios[0x13 - 4] = vmBit ? 0x10 : 0x08;
  std::vector<u8> data = Structure(0, bios, {biosVendor});
  auto sys = Structure(1, {1, 2, 3}, {manufacturer, product, "1.0"});
  auto brd = Structure(2, {1}, {board});
  auto end = Structure(127, {}, {});
  data.insert(data.end(), sys.begin(), sys.end());
  data.insert(data.end(), brd.begin(), brd.end());
  data.insert(data.end(), end.begin(), end.end());
  return data;
}

std::vector<u8> WithHeader(const std::vector<u8>& data) {
  std::vector<u8> t = {0, 3, 4, 0, static_cast<u8>(data.size()), static_cast<u8>(data.size() >> 8), 0, 0};
  t.insert(t.end(), data.begin(), data.end());
  return t;
}

// A fake processor: highest leaf, hypervisor bit and vendor text.
struct FakeCpu {
  static inline u32 maxLeaf = 7;
  static inline bool hypervisor = false;
  static inline char vendor[13] = "KVMKVMKVM\0\0\0";
  static inline u32 leaf1Ecx = 0, leaf7Ebx = 0, leaf7Ecx = 0;
  static CpuidRegs Fn(u32 leaf, u32) {
    CpuidRegs r{0, 0, 0, 0};
    if (leaf == 0) r.eax = maxLeaf;
    if (leaf == 1) r.ecx = leaf1Ecx | (hypervisor ? 0x80000000u : 0);
    if (leaf == 7) {
      r.ebx = leaf7Ebx;
      r.ecx = leaf7Ecx;
    }
    if (leaf == 0x40000000) {
      std::memcpy(&r.ebx, vendor, 4);
      std::memcpy(&r.ecx, vendor + 4, 4);
      std::memcpy(&r.edx, vendor + 8, 4);
    }
    return r;
  }
};

class FakeMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    root = std::filesystem::temp_directory_path() / ("sysinfo_" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    SysInfo::SetRoot(root.c_str());
    FakeCpu::maxLeaf = 7;
    FakeCpu::hypervisor = false;
    FakeCpu::leaf1Ecx = FakeCpu::leaf7Ebx = FakeCpu::leaf7Ecx = 0;
    SetCpuidSource(&FakeCpu::Fn);
    savedLog = VmDetectorLogVar.value.i;
    VmDetectorLogVar.value.i = 1;
  }
  void TearDown() override {
    SysInfo::SetRoot("");
    SetCpuidSource(nullptr);
    VmDetectorLogVar.value.i = savedLog;
    std::filesystem::remove_all(root);
  }
  void Write(const std::string& rel, const void* data, size_t n) {
    auto path = root / rel;
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(data, 1, n, f);
    std::fclose(f);
  }
  void Write(const std::string& rel, const std::string& text) { Write(rel, text.data(), text.size()); }
  void WriteDmi(const std::vector<u8>& data) { Write("sys/firmware/dmi/tables/DMI", data.data(), data.size()); }
  void Vendor(const char* v) {
    std::memset(FakeCpu::vendor, 0, sizeof(FakeCpu::vendor));
    std::memcpy(FakeCpu::vendor, v, std::strlen(v));
  }

  std::filesystem::path root;
  i32 savedLog = 0;
};

const char* kCpuInfo =
    "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz\n"
    "cpu MHz\t\t: 3599.998\nflags\t\t: fpu sse\n\n"
    "processor\t: 1\nmodel name\t: Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz\ncpu MHz\t\t: 800.000\n\n"
    "processor\t: 2\nmodel name\t: other\n\n";

TEST_F(FakeMachine, CpuInfoFromTheProcessorList) {
  Write("proc/cpuinfo", kCpuInfo);
  CpuInfo info;
  EXPECT_TRUE(CpuInfo::Read(info));
  EXPECT_EQ(info.processorCount, 3u);
  EXPECT_STREQ(info.name.c_str(), "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz");
  EXPECT_STREQ(info.clock.c_str(), "3500 MHz");
  EXPECT_STREQ(info.vendor.c_str(), "Intel");

  Write("proc/cpuinfo", "processor : 0\nflags : x\n");
  CpuInfo bare;
  CpuInfo::Read(bare);
  EXPECT_EQ(bare.processorCount, 1u);
  EXPECT_STREQ(bare.name.c_str(), "Unknown");
  EXPECT_STREQ(bare.clock.c_str(), "Unknown");
  EXPECT_STREQ(bare.vendor.c_str(), "Unknown");

  std::filesystem::remove(root / "proc/cpuinfo");
  CpuInfo none;
  CpuInfo::Read(none);
  EXPECT_EQ(none.processorCount, 0u);
  EXPECT_TRUE(none.name.Empty());
}

TEST(CpuInfoText, VendorAndClock) {
  EXPECT_STREQ(CpuInfo::VendorFromName("AMD Ryzen (Intel compatible)"), "AMD");
  EXPECT_STREQ(CpuInfo::VendorFromName("Intel(R) Xeon"), "Intel");
  EXPECT_STREQ(CpuInfo::VendorFromName("Apple M2"), "Unknown");
  String clock;
  CpuInfo::FormatClock(clock, 3599);
  EXPECT_STREQ(clock.c_str(), "3500 MHz");
  CpuInfo::FormatClock(clock, 99);
  EXPECT_STREQ(clock.c_str(), "0 MHz");
}

TEST_F(FakeMachine, HardwareReportFields) {
  Write("proc/cpuinfo", kCpuInfo);
  Write("proc/meminfo", "MemTotal:       16318324 kB\nMemFree:         1000 kB\n");
  Write("etc/machine-id", "0123456789ABCDEF0123456789abcdef\n");
  FakeCpu::leaf1Ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20) | (1u << 23) | (1u << 28);
  FakeCpu::leaf7Ebx = (1u << 5) | (1u << 16);
  FakeCpu::leaf7Ecx = 1u << 1;

  AdapterInfo adapter;
  adapter.dedicatedVideoMemory = 8ull << 30;
  adapter.descriptionValid = true;
  adapter.featureLevelIndex = 3;
  HardwareStats stats;
  std::memset(&stats, 0x5A, sizeof(stats));
  EXPECT_TRUE(HardwareStats_Collect(stats, &adapter, kHardwareStatsVideoMemory | kHardwareStatsFeatureLevel));
  EXPECT_STREQ(stats.cpuName, "Intel(R) Core(TM) i7-9700K CPU @ 3.60GHz");
  EXPECT_STREQ(stats.platform, "PC");
  EXPECT_EQ(stats.systemMemoryMb, 16318324u >> 10);
  EXPECT_EQ(stats.CpuFeatureMask(), kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42 | kCpuPopcnt | kCpuAvx | kCpuAvx2 |
                                        kCpuAvx512F | kCpuAvx512VBMI);
  EXPECT_STREQ(stats.machineGuid, "01234567-89ab-cdef-0123-456789abcdef");
  EXPECT_EQ(stats.videoMemoryMb, 8192u);
  EXPECT_EQ(stats.featureLevel, 3u);
  EXPECT_STREQ(stats.wineVersion, "");
  EXPECT_STREQ(stats.wineBuildId, "");
  EXPECT_STREQ(stats.wineHostSystem, "");
  EXPECT_STREQ(stats.wineHostRelease, "");
  u32 logical = 0, cores = 0;
  GetProcessorCounts(logical, cores);
  EXPECT_EQ(stats.logicalProcessors, logical);
  EXPECT_EQ(stats.cores, cores);
  EXPECT_EQ(stats.osMajor, static_cast<u8>(OsVersionInfo::Get().major));
  EXPECT_GE(stats.monitorCount, 1u);  // the headless platform has one output
  EXPECT_GT(stats.screenWidth, 0u);

  // Without flags the adapter is not asked; a list without a name gives "Unknown"; no list, empty.
  Write("proc/cpuinfo", "processor : 0\n");
  HardwareStats_Collect(stats, &adapter, 0);
  EXPECT_EQ(stats.videoMemoryMb, 0u);
  EXPECT_EQ(stats.featureLevel, 0u);
  EXPECT_STREQ(stats.cpuName, "Unknown");
  std::filesystem::remove(root / "proc/cpuinfo");
  std::filesystem::remove(root / "etc/machine-id");
  HardwareStats_Collect(stats, nullptr, 3);
  EXPECT_STREQ(stats.cpuName, "");
  EXPECT_STREQ(stats.machineGuid, "");
  EXPECT_EQ(stats.systemMemoryMb, 16318324u >> 10);
  EXPECT_TRUE(ReadMachineGuid().Empty());
}

TEST(CpuFeatures, NeedTheLeaves) {
  EXPECT_EQ(CpuFeatures::FromCpuid(0, ~0u, ~0u, ~0u), 0);
  EXPECT_EQ(CpuFeatures::FromCpuid(1, ~0u, ~0u, ~0u),
            kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42 | kCpuAvx | kCpuPopcnt);
  EXPECT_EQ(CpuFeatures::FromCpuid(7, 0, ~0u, ~0u),
            0xFFFF & ~(kCpuSse3 | kCpuSsse3 | kCpuSse41 | kCpuSse42 | kCpuAvx | kCpuPopcnt));
  EXPECT_EQ(CpuFeatures::FromCpuid(7, 0, 1u << 31, 0), kCpuAvx512VL);
  EXPECT_EQ(CpuFeatures::FromCpuid(7, 0, 1u << 30, 0), kCpuAvx512BW);
  EXPECT_EQ(CpuFeatures::FromCpuid(7, 0, 1u << 26, 0), kCpuAvx512PF);
}

TEST(Smbios, WalkersStayInsideTheTable) {
  const auto table = WithHeader(Dmi("American Megatrends", false, "Dell Inc.", "XPS", "Board Co"));
  const u8* end = table.data() + table.size();
  const u8* sys = SmbiosFindStructure(table.data(), static_cast<u32>(table.size()), 1);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(SmbiosGetString(sys, end, 1), StringView("Dell Inc."));
  EXPECT_EQ(SmbiosGetString(sys, end, 2), StringView("XPS"));
  EXPECT_EQ(SmbiosGetString(sys, end, 3), StringView("1.0"));
  EXPECT_TRUE(SmbiosGetString(sys, end, 0).empty());
  EXPECT_TRUE(SmbiosGetString(sys, end, 4).empty());
  EXPECT_EQ(SmbiosFindStructure(table.data(), static_cast<u32>(table.size()), 17), nullptr);
  // A header length beyond the data, a cut table and garbage never read outside.
  for (size_t cut = 0; cut < table.size(); ++cut) {
    std::vector<u8> part(table.begin(), table.begin() + static_cast<long>(cut));
    const u8* s = SmbiosFindStructure(part.data(), static_cast<u32>(part.size()), 2);
    if (s) SmbiosGetString(s, part.data() + part.size(), 1);
  }
  std::vector<u8> junk = {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 1, 2, 0, 0, 0};
  EXPECT_EQ(SmbiosFindStructure(junk.data(), static_cast<u32>(junk.size()), 1), nullptr);
}

TEST_F(FakeMachine, VmDetection) {
  struct Case {
    std::vector<u8> dmi;  // empty: no table
    bool hypervisor;
    const char* vendor;
    i32 expect;
    bool hyperV, unknown;
  } cases[] = {
      // The hypervisor signature's code wins over the DMI code 3.
      {Dmi("SeaBIOS", false, "QEMU", "Standard PC", ""), true, "KVMKVMKVM", 1, false, false},
      // Amazon EC2 without the virtual-machine bit and no hypervisor bit: not a VM.
      {Dmi("Amazon EC2", false, "Amazon EC2", "m5.large", ""), false, "", 0, false, false},
      {Dmi("Amazon EC2", true, "Amazon EC2", "m5.large", ""), true, "KVMKVMKVM", 2, false, false},
      // No DMI match, no VM bit, Hyper-V signature: the host of Hyper-V.
      {Dmi("AMI", false, "ASUS", "Board", ""), true, "Microsoft Hv", 9, true, false},
      {Dmi("AMI", false, "ASUS", "Board", ""), true, "NoSuchVMM!!!", 17, false, true},
      {Dmi("AMI", true, "ASUS", "Board", ""), false, "", 17, false, true},
      {Dmi("Xen", false, "Xen", "HVM domU", ""), true, "KVMKVMKVM", 5, false, false},  // Xen returns early
      {Dmi("innotek GmbH", false, "innotek GmbH", "VirtualBox", ""), false, "", 7, false, false},
      {Dmi("Phoenix", false, "VMware, Inc.", "VMware7,1", ""), true, "Microsoft Hv", 6, true, false},
      {Dmi("Google", false, "Google", "Google Compute Engine", ""), false, "", 16, false, false},
      {Dmi("AMI", false, "Micro", "Desktop", "Parallels Inc"), false, "", 10, false, false},
      {Dmi("AMI", false, "Apple Inc.", "Mac", ""), true, "Apple VZ", 14, false, false},
      {Dmi("AMI", false, "Dell", "XPS", ""), false, "", 0, false, false},
      {{}, false, "", -1, false, false},  // no readable table
      {{}, true, "TCGTCGTCGTCG", 3, false, false},
  };
  for (const Case& c : cases) {
    if (c.dmi.empty()) {
      std::filesystem::remove(root / "sys/firmware/dmi/tables/DMI");
    } else {
      WriteDmi(c.dmi);
    }
    FakeCpu::hypervisor = c.hypervisor;
    Vendor(c.vendor);
    bool hyperV = false, unknown = false;
    EXPECT_EQ(VmDetector::Detect(&hyperV, &unknown), c.expect) << c.vendor << " " << c.expect;
    EXPECT_EQ(hyperV, c.hyperV) << c.expect;
    EXPECT_EQ(unknown, c.unknown) << c.expect;
  }
}

TEST_F(FakeMachine, VmDetectorLogsOnlyWithItsSwitch) {
  WriteDmi(Dmi("SeaBIOS", false, "QEMU", "Standard PC", ""));
  FakeCpu::hypervisor = true;
  Vendor("KVMKVMKVM");
  {
    TestLog log;
    VmDetector::Detect(nullptr, nullptr);
    EXPECT_TRUE(log.Has(LOG_INFO, "VmDetector. DetectVmDmiVendor: 'QEMU' (QEMU)"));
    EXPECT_TRUE(log.Has(LOG_INFO, "VmDetector. DetectVmSmbios: 0"));
    EXPECT_TRUE(log.Has(LOG_INFO, "VmDetector. Cpuid hypervisor bit: 1"));
    EXPECT_TRUE(log.Has(LOG_INFO, "VmDetector. Found VM signature in __cpuid: KVMKVMKVM"));
  }
  VmDetectorLogVar.value.i = 0;
  TestLog quiet;
  VmDetector::Detect(nullptr, nullptr);
  EXPECT_EQ(quiet.Count(), 0u);
}

TEST(VmDetectorNames, CodesAndSignatures) {
  EXPECT_STREQ(VmDetector::CodeName(0), "none");
  EXPECT_STREQ(VmDetector::CodeName(9), "microsoft (host)");
  EXPECT_STREQ(VmDetector::CodeName(17), "unknown");
  EXPECT_EQ(VmDetector::CodeName(18), nullptr);
  EXPECT_EQ(VmDetector::CodeName(-1), nullptr);
  EXPECT_EQ(VmDetector::HypervisorCode("Linux KVM Hv"), 1);
  EXPECT_EQ(VmDetector::HypervisorCode("QNXQVMBSQG\0\0"), 12);
  EXPECT_EQ(VmDetector::HypervisorCode("bhyve bhyve "), 11);
  EXPECT_EQ(VmDetector::HypervisorCode("VBoxVBoxVBox"), -1);
  EXPECT_STREQ(VmDetectorLogVar.Name(), "Debug.VmDetectorLog");
  EXPECT_EQ(VmDetectorLogVar.Maximum().i, 1);
}

}  // namespace
}  // namespace Core_Utils_SysInfo_SysInfo_test
