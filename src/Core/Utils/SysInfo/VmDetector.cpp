#include "Core/Utils/SysInfo/VmDetector.h"

#include <cstring>
#include <mutex>

#include "Core/Base/LittleEndian.h"
#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Utils/SysInfo/SystemInfo.h"

CVar VmDetectorLogVar("Debug.VmDetectorLog", "1", 0, 1);

namespace {

bool LogOn() { return VmDetectorLogVar.value.i != 0; }

struct Prefix {
  const char* text;
  i32 code;
};

const Prefix kDmiVendors[] = {
    {"KVM", 1},
    {"OpenStack", 1},
    {"KubeVirt", 1},
    {"Amazon EC2", 2},
    {"QEMU", 3},
    {"VMware", 6},
    {"VMW", 6},
    {"innotek GmbH", 7},
    {"VirtualBox", 7},
    {"Oracle Corporation", 7},
    {"Xen", 5},
    {"Bochs", 4},
    {"Parallels", 10},
    {"BHYVE", 11},
    {"Hyper-V", 8},
    {"Apple Virtualization", 14},
    {"Google Compute Engine", 16},
};

const Prefix kHypervisors[] = {
    {"XenVMMXenVMM", 5},  {"KVMKVMKVM", 1},     {"Linux KVM Hv", 1},  {"TCGTCGTCGTCG", 3},
    {"VMwareVMware", 6},  {"Microsoft Hv", 8},  {"bhyve bhyve ", 11}, {"QNXQVMBSQG", 12},
    {"ACRNACRNACRN", 13}, {"SRESRESRESRE", 15}, {"Apple VZ", 14},
};

// Table end: the header's data length, bounded by the bytes actually held.
const u8* TableEnd(const u8* table, u32 size) {
  if (!table || size < 8) return table;
  u32 length = LittleEndian::Load32(table + 4);
  if (length > size - 8) length = size - 8;
  return table + 8 + length;
}

// A string of a structure whose formatted part holds the string number at offset.
StringView StructureString(const u8* table, u32 size, u8 type, u32 offset) {
  const u8* s = SmbiosFindStructure(table, size, type);
  if (!s || s[1] <= offset) return StringView();
  return SmbiosGetString(s, TableEnd(table, size), s[offset]);
}

}  // namespace

const u8* SmbiosFindStructure(const u8* table, u32 tableSize, u8 type) {
  if (!table || tableSize < 8) return nullptr;
  const u8* p = table + 8;
  const u8* end = TableEnd(table, tableSize);
  while (end - p >= 5) {
    const u8 length = p[1];
    if (length < 4 || p + length > end) return nullptr;  // a damaged table ends the walk
    if (p[0] == type) return p;
    // The string set follows the formatted part and ends with two zero bytes.
    const u8* s = p + length;
    while (s + 1 < end && !(s[0] == 0 && s[1] == 0)) ++s;
    if (s + 1 >= end) return nullptr;
    p = s + 2;
  }
  return nullptr;
}

StringView SmbiosGetString(const u8* structure, const u8* end, u8 number) {
  if (!structure || number == 0) return StringView();
  const u8* s = structure + structure[1];
  for (u8 n = 1; s < end && *s != 0; ++n) {
    const u8* z = s;
    while (z < end && *z != 0) ++z;
    if (z >= end) return StringView();  // unterminated
    if (n == number) return StringView(reinterpret_cast<const char*>(s), static_cast<u32>(z - s));
    s = z + 1;
  }
  return StringView();
}

bool VmDetector::ReadSmbiosTable(Vector<u8>& out) {
  Vector<u8> data;
  if (!SysInfo::ReadBinaryFile("/sys/firmware/dmi/tables/DMI", data) || data.Empty()) return false;
  out.Clear();
  // The header of the firmware-table interface: calling method, major, minor, revision, data length.
  const u8 header[8] = {0,
                        0,
                        0,
                        0,
                        static_cast<u8>(data.Size()),
                        static_cast<u8>(data.Size() >> 8),
                        static_cast<u8>(data.Size() >> 16),
                        static_cast<u8>(data.Size() >> 24)};
  out.Reserve(data.Size() + 8);
  for (u8 b : header) out.PushBack(b);
  for (u8 b : data) out.PushBack(b);
  return true;
}

i32 VmDetector::DetectVmSmbiosIn(const u8* table, u32 size) {
  const u8* bios = SmbiosFindStructure(table, size, 0);
  // BIOS characteristics extension byte 2, bit 4: the system is a virtual machine.
  const i32 vm = (bios && bios[1] > 0x13 && (bios[0x13] & 0x10)) ? 1 : 0;
  if (LogOn()) CORE_LOG(LOG_INFO, "VmDetector. DetectVmSmbios: %d", vm);
  return vm;
}

i32 VmDetector::DetectVmSmbios() {
  Vector<u8> table;
  if (!ReadSmbiosTable(table)) return 0;
  return DetectVmSmbiosIn(table.Data(), table.Size());
}

i32 VmDetector::DetectVmDmiVendorIn(const u8* table, u32 size) {
  if (!table || size <= 8) return -1;
  const StringView strings[5] = {
      StructureString(table, size, 1, 5),  // product name
      StructureString(table, size, 1, 6),  // version
      StructureString(table, size, 1, 4),  // manufacturer
      StructureString(table, size, 2, 4),  // board manufacturer
      StructureString(table, size, 0, 4),  // BIOS vendor
  };
  for (const Prefix& entry : kDmiVendors) {
    const u32 n = static_cast<u32>(std::strlen(entry.text));
    for (const StringView& s : strings) {
      if (s.len >= n && std::memcmp(s.ptr, entry.text, n) == 0) {
        if (LogOn())
          CORE_LOG(LOG_INFO, "VmDetector. DetectVmDmiVendor: '%.*s' (%s)", static_cast<int>(s.len), s.ptr, entry.text);
        return entry.code;
      }
    }
  }
  return 0;
}

i32 VmDetector::DetectVmDmiVendor() {
  Vector<u8> table;
  if (!ReadSmbiosTable(table)) return -1;
  return DetectVmDmiVendorIn(table.Data(), table.Size());
}

i32 VmDetector::HypervisorCode(const char vendor[12]) {
  for (const Prefix& entry : kHypervisors)
    if (std::memcmp(vendor, entry.text, std::strlen(entry.text)) == 0) return entry.code;
  return -1;
}

i32 VmDetector::Detect(bool* hyperV, bool* unknown) {
  Vector<u8> table;
  const bool readable = ReadSmbiosTable(table);
  i32 d = readable ? DetectVmDmiVendorIn(table.Data(), table.Size()) : -1;
  const i32 smbiosVm = readable ? DetectVmSmbiosIn(table.Data(), table.Size()) : 0;
  if (d == kVmAmazon) d = smbiosVm ? kVmAmazon : kVmNone;
  if (d == kVmNone && smbiosVm) d = kVmUnknown;
  if (d == kVmAmazon || d == kVmXen || d == kVmOracle || d == kVmParallels || d == kVmGoogle) return d;

  i32 c = 0;
  if (Cpuid(0).eax > 0) {
    const i32 bit = static_cast<i32>((Cpuid(1).ecx >> 31) & 1);
    if (LogOn()) CORE_LOG(LOG_INFO, "VmDetector. Cpuid hypervisor bit: %d", bit);
    if (bit) {
      const CpuidRegs h = Cpuid(0x40000000);
      char vendor[13];
      std::memcpy(vendor + 0, &h.ebx, 4);
      std::memcpy(vendor + 4, &h.ecx, 4);
      std::memcpy(vendor + 8, &h.edx, 4);
      vendor[12] = 0;
      const i32 code = HypervisorCode(vendor);
      if (code < 0) {
        if (unknown) *unknown = true;
        c = kVmUnknown;
      } else {
        if (LogOn()) CORE_LOG(LOG_INFO, "VmDetector. Found VM signature in __cpuid: %s", vendor);
        c = code;
        if (c == kVmMicrosoft) {
          if (hyperV) *hyperV = true;
        } else if (c != 0) {
          return c;
        }
      }
    }
  }
  if (d == kVmUnknown) {
    if (unknown) *unknown = true;
    return kVmUnknown;
  }
  if (d == kVmNone) {
    if (c != kVmMicrosoft) return c;
    if (LogOn()) CORE_LOG(LOG_INFO, "VmDetector. Hyper-V host detected");
    return kVmMicrosoftHost;
  }
  return d;
}

i32 VmDetector::ReportCode() {
  static std::once_flag once;
  static i32 code = 0;
  std::call_once(once, [] {
    bool hyperV = false, unknown = false;
    code = Detect(&hyperV, &unknown);
    if (code == 0) code = hyperV ? kVmMicrosoft : unknown ? kVmUnknown : 0;
  });
  return code;
}

const char* VmDetector::CodeName(i32 code) {
  static const char* const kNames[] = {"none",   "kvm",       "amazon",           "qemu",      "bochs", "xen", "vmware",
                                       "oracle", "microsoft", "microsoft (host)", "parallels", "bhyve", "qnx", "acrn",
                                       "apple",  "sre",       "google",           "unknown"};
  return code >= 0 && code <= 17 ? kNames[code] : nullptr;
}
