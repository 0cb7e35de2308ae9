// Virtual machine detection from the firmware's SMBIOS strings and the processor's hypervisor
// signature, and the walkers of the raw SMBIOS table.
//
// The raw table is handed around as the firmware-table interface gives it: an 8-byte header whose last
// 32 bits are the data length, then the structures. Here it is read from
// /sys/firmware/dmi/tables/DMI (below the SysInfo root) and given that header. Log lines need the
// console variable Debug.VmDetectorLog (default 1). Threads: any thread; `ReportCode` caches.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Containers/Vector.h"

class CVar;
extern CVar VmDetectorLogVar;  // "Debug.VmDetectorLog"

enum VmCode : i32 {
  kVmTablesUnreadable = -1,
  kVmNone = 0,
  kVmKvm = 1,
  kVmAmazon = 2,
  kVmQemu = 3,
  kVmBochs = 4,
  kVmXen = 5,
  kVmVmware = 6,
  kVmOracle = 7,
  kVmMicrosoft = 8,
  kVmMicrosoftHost = 9,
  kVmParallels = 10,
  kVmBhyve = 11,
  kVmQnx = 12,
  kVmAcrn = 13,
  kVmApple = 14,
  kVmSre = 15,
  kVmGoogle = 16,
  kVmUnknown = 17,
};

// The first structure of that type in a raw table (header included), or null.
const u8* SmbiosFindStructure(const u8* table, u32 tableSize, u8 type);
// String number n of a structure (1-based; 0 or missing give the empty text). The structure must lie
// inside [.., end).
StringView SmbiosGetString(const u8* structure, const u8* end, u8 number);

namespace VmDetector {
// The raw table with its header; false when it cannot be read or is empty.
bool ReadSmbiosTable(Vector<u8>& out);
// 1 when the BIOS information marks the system as a virtual machine, else 0.
i32 DetectVmSmbios();
// The code of the first DMI vendor prefix found in the firmware strings, 0 for none, -1 when the
// table cannot be read.
i32 DetectVmDmiVendor();
// The same over a given raw table (tests and callers that read it themselves).
i32 DetectVmSmbiosIn(const u8* table, u32 size);
i32 DetectVmDmiVendorIn(const u8* table, u32 size);
// Combines the firmware strings with the hypervisor signature.
i32 Detect(bool* hyperV, bool* unknown);
// The code the hardware report sends: detection once per process; 0 with the Hyper-V flag gives 8, with
// the unknown flag 17.
i32 ReportCode();
// "none", "kvm", … "unknown"; null outside 0..17.
const char* CodeName(i32 code);
// The code of a 12-character hypervisor vendor text, -1 when no signature matches.
i32 HypervisorCode(const char vendor[12]);
}  // namespace VmDetector
