#include "Core/Utils/SysInfo/SystemInfo.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "Core/Platform/Adapters.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Platform/VideoOutput.h"
#include "Core/Text/Parse.h"

namespace {

StaticString<256> g_root;
CpuidFn g_cpuid = nullptr;

void RootedPath(StaticString<512>& out, const char* path) {
  out.Assign(g_root.View());
  out.Append(StringView(path));
}

CpuidRegs NativeCpuid(u32 leaf, u32 subleaf) {
  CpuidRegs r{0, 0, 0, 0};
#if defined(__x86_64__) || defined(__i386__)
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return r;
}

void CopyText(char* out, u32 capacity, StringView text) {
  const u32 n = text.len < capacity - 1 ? text.len : capacity - 1;
  if (n) std::memcpy(out, text.ptr, n);
  out[n] = 0;
}

StringView TrimView(StringView s) {
  u32 b = 0, e = s.len;
  while (b < e && (s.ptr[b] == ' ' || s.ptr[b] == '\t')) ++b;
  while (e > b && (s.ptr[e - 1] == ' ' || s.ptr[e - 1] == '\t' || s.ptr[e - 1] == '\r')) --e;
  return StringView(s.ptr + b, e - b);
}

// The processor list: one block per logical processor, "key : value" lines.
struct CpuList {
  static constexpr u64 kCapacity = 1 << 20;
  char* text = nullptr;
  i64 size = -1;
  CpuList() {
    text = static_cast<char*>(std::malloc(kCapacity));
    size = text ? SysInfo::ReadFile("/proc/cpuinfo", text, kCapacity) : -1;
  }
  ~CpuList() { std::free(text); }
  CpuList(const CpuList&) = delete;
  CpuList& operator=(const CpuList&) = delete;
  bool Exists() const { return size >= 0; }

  // Calls fn(processor index, key, value) for every line; index counts "processor" lines from 0.
  template <class F>
  void ForEach(F&& fn) const {
    if (size <= 0) return;
    i32 index = -1;
    const char* p = text;
    const char* end = text + size;
    while (p < end) {
      const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!eol) eol = end;
      const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(eol - p)));
      if (colon) {
        const StringView key = TrimView(StringView(p, static_cast<u32>(colon - p)));
        const StringView value = TrimView(StringView(colon + 1, static_cast<u32>(eol - colon - 1)));
        if (key == StringView("processor")) ++index;
        if (index < 0) index = 0;  // lists without "processor" lines describe one processor
        fn(static_cast<u32>(index), key, value);
      }
      p = eol + 1;
    }
  }
  u32 ProcessorCount() const {
    u32 count = 0;
    bool any = false;
    ForEach([&](u32 index, StringView, StringView) {
      any = true;
      if (index + 1 > count) count = index + 1;
    });
    return any ? count : 0;
  }
  bool First(const char* key, StringView& out) const {
    bool found = false;
    ForEach([&](u32 index, StringView k, StringView v) {
      if (!found && index == 0 && k == StringView(key)) {
        out = v;
        found = true;
      }
    });
    return found;
  }
};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool ReadMachineGuidInto(char* out, u32 capacity) {
  char id[128];
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const i64 n = SysInfo::ReadFile(path, id, sizeof(id));
    if (n < 32) continue;
    bool ok = true;
    for (int i = 0; i < 32; ++i) ok = ok && IsHex(id[i]);
    if (!ok) continue;
    char guid[37];
    int o = 0;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) guid[o++] = '-';
      const char c = id[i];
      guid[o++] = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    guid[o] = 0;
    CopyText(out, capacity, StringView(guid, 36));
    return true;
  }
  if (capacity) out[0] = 0;
  return false;
}

}  // namespace

void SysInfo::SetRoot(const char* root) {
  g_root = StringView(root ? root : "");
  // "/" and "" both mean the real root: paths below already start with "/".
  if (g_root.Length() && g_root[g_root.Length() - 1] == '/') g_root.Truncate(g_root.Length() - 1);
}

i64 SysInfo::ReadFile(const char* path, char* out, u64 capacity) {
  if (!out || capacity == 0) return -1;
  StaticString<512> full;
  RootedPath(full, path);
  const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  u64 total = 0;
  while (total + 1 < capacity) {
    const ssize_t n = read(fd, out + total, capacity - 1 - total);
    if (n < 0) {
      close(fd);
      return -1;
    }
    if (n == 0) break;
    total += static_cast<u64>(n);
  }
  close(fd);
  out[total] = 0;
  return static_cast<i64>(total);
}

bool SysInfo::ReadBinaryFile(const char* path, Vector<u8>& out) {
  out.Clear();
  StaticString<512> full;
  RootedPath(full, path);
  const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  u8 chunk[4096];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0) {
      close(fd);
      out.Clear();
      return false;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) out.PushBack(chunk[i]);
    if (out.Size() > (64u << 20)) break;  // no firmware table is that large
  }
  close(fd);
  return true;
}

void SetCpuidSource(CpuidFn fn) { g_cpuid = fn; }

CpuidRegs Cpuid(u32 leaf, u32 subleaf) { return g_cpuid ? g_cpuid(leaf, subleaf) : NativeCpuid(leaf, subleaf); }

u16 CpuFeatures::FromCpuid(u32 maxLeaf, u32 c1, u32 b7, u32 c7) {
  if (maxLeaf == 0) return 0;
  auto bit = [](u32 reg, u32 n) { return (reg >> n) & 1u; };
  u32 f = bit(c1, 0) << 0 | bit(c1, 9) << 1 | bit(c1, 19) << 2 | bit(c1, 20) << 3 | bit(c1, 28) << 4 | bit(c1, 23) << 6;
  if (maxLeaf >= 7) {
    f |= bit(b7, 5) << 5 | bit(b7, 16) << 7 | bit(b7, 28) << 8 | bit(b7, 26) << 9 | bit(b7, 27) << 10 |
         bit(b7, 31) << 11 | bit(b7, 30) << 12 | bit(b7, 17) << 13 | bit(b7, 21) << 14 | bit(c7, 1) << 15;
  }
  return static_cast<u16>(f);
}

void CpuFeatures::Detect(u8 out[2]) {
  const u32 maxLeaf = Cpuid(0).eax;
  const CpuidRegs l1 = maxLeaf >= 1 ? Cpuid(1) : CpuidRegs{0, 0, 0, 0};
  const CpuidRegs l7 = maxLeaf >= 7 ? Cpuid(7, 0) : CpuidRegs{0, 0, 0, 0};
  const u16 f = FromCpuid(maxLeaf, l1.ecx, l7.ebx, l7.ecx);
  out[0] = static_cast<u8>(f & 0xFF);
  out[1] = static_cast<u8>(f >> 8);
}

const char* CpuInfo::VendorFromName(StringView name) {
  const std::string_view s = name.sv();
  if (s.find("AMD") != std::string_view::npos) return "AMD";
  if (s.find("Intel") != std::string_view::npos) return "Intel";
  return "Unknown";
}

void CpuInfo::FormatClock(String& out, u32 mhz) { out.Format("%u MHz", mhz / 100 * 100); }

bool CpuInfo::Read(CpuInfo& info) {
  CpuList list;
  info.processorCount = list.ProcessorCount();
  if (info.processorCount > 128) info.processorCount = 128;
  if (info.processorCount == 0) return true;  // no processor entry: nothing more is known
  StringView value;
  if (list.First("cpu MHz", value)) {
    FormatClock(info.clock, static_cast<u32>(ParseDouble(value)));
  } else {
    info.clock = "Unknown";
  }
  if (list.First("model name", value)) {
    info.name = value.Sub(0, 259);
  } else {
    info.name = "Unknown";
  }
  info.vendor = VendorFromName(info.name.View());
  return true;
}

String ReadMachineGuid() {
  char guid[64];
  String out;
  if (ReadMachineGuidInto(guid, sizeof(guid))) out = guid;
  return out;
}

bool HardwareStats_Collect(HardwareStats& stats, AdapterInfo* adapter, u32 flags) {
  std::memset(&stats, 0, sizeof(stats));
  CpuTopology topology;
  if (CpuTopology::Query(topology)) {
    stats.cores = topology.cores;
    stats.logicalProcessors = topology.logicalProcessors;
  }
  CpuFeatures::Detect(stats.cpuFeatures);

  {
    CpuList list;
    if (list.Exists()) {
      StringView name;
      CopyText(stats.cpuName, sizeof(stats.cpuName), list.First("model name", name) ? name : StringView("Unknown"));
    }
  }
  CopyText(stats.platform, sizeof(stats.platform), "PC");

  char meminfo[8192];
  if (SysInfo::ReadFile("/proc/meminfo", meminfo, sizeof(meminfo)) > 0) {
    const char* total = std::strstr(meminfo, "MemTotal:");
    if (total) stats.systemMemoryMb = static_cast<u32>(ParseUint64(StringView(total + 9)) >> 10);  // kB to MiB
  }

  const OsVersionInfo& os = OsVersionInfo::Get();
  stats.osMajor = static_cast<u8>(os.major);
  stats.osMinor = static_cast<u8>(os.minor);
  stats.osBuild = os.build;

  // The primary display and the number of monitors, as the platform layer knows them.
  const u32 outputs = VideoOutput::Count();
  for (u32 i = 0; i < outputs; ++i) {
    const VideoOutput* out = VideoOutput::At(i);
    if (!out || !out->valid) continue;
    ++stats.monitorCount;
    if (out->primary) {
      stats.screenWidth = static_cast<u32>(out->desktop.width);
      stats.screenHeight = static_cast<u32>(out->desktop.height);
    }
  }

  if (adapter && (flags & kHardwareStatsFeatureLevel)) stats.featureLevel = adapter->GetFeatureLevel();
  if (adapter && (flags & kHardwareStatsVideoMemory) && adapter->descriptionValid)
    stats.videoMemoryMb = static_cast<u32>(adapter->dedicatedVideoMemory >> 20);

  // The serial number of the volume holding the system: the file system id of the root.
  StaticString<512> rootPath;
  RootedPath(rootPath, "/");
  struct statvfs vfs;
  if (statvfs(rootPath.c_str(), &vfs) == 0) stats.systemVolumeSerial = static_cast<u32>(vfs.f_fsid);

  ReadMachineGuidInto(stats.machineGuid, sizeof(stats.machineGuid));
  return true;
}
