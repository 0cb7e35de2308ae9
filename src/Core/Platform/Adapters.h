// Graphics adapters: the enumerated list, feature-level classes and the best-adapter choice.
//
// `GpuAdapterList` holds the adapters in the backend's enumeration order (the position is the value of
// `Client.VideoAdapterIndex`). It is filled at start-up and again by `ReenumerateAdapters`, which also
// drops the cached `ChooseBestAdapter` result. Main thread only; records are owned by the list.
#pragma once
#include "Core/Text/StaticString.h"

enum AdapterVendor : u32 {
  ADAPTER_VENDOR_AMD = 0,
  ADAPTER_VENDOR_NVIDIA = 1,
  ADAPTER_VENDOR_INTEL = 2,
  ADAPTER_VENDOR_MICROSOFT = 3,
  ADAPTER_VENDOR_UNKNOWN = 4,
};
using AdapterVendorKind = AdapterVendor;

// 0x1002 AMD, 0x10DE NVIDIA, 0x8086 Intel, 0x1414 Microsoft, anything else Unknown.
AdapterVendor AdapterVendorFromPciId(u32 pciVendorId);

// Feature-level classes: 0 unknown / no device, 1..7 = 9_1, 9_2, 9_3, 10_0, 10_1, 11_0, 11_1; 8 = 12_0 is
// reserved (the probe never yields it).
enum FeatureLevelClass : u32 {
  FEATURE_LEVEL_UNKNOWN = 0,
  FEATURE_LEVEL_9_1 = 1,
  FEATURE_LEVEL_9_2 = 2,
  FEATURE_LEVEL_9_3 = 3,
  FEATURE_LEVEL_10_0 = 4,
  FEATURE_LEVEL_10_1 = 5,
  FEATURE_LEVEL_11_0 = 6,
  FEATURE_LEVEL_11_1 = 7,
  FEATURE_LEVEL_12_0 = 8,
};
// "9_1" … "12_0"; "unknown" for 0 and out-of-range values.
const char* FeatureLevelName(u32 featureLevelClass);

constexpr u32 kAdapterFlagSoftware = 2;

// What a feature-level 11.0 device of the adapter reports; probed once per adapter.
struct D3D12Capabilities {
  bool probed = false;
  bool available = false;       // false: no such device could be made
  u32 resourceBindingTier = 0;  // 1..3
  u32 resourceHeapTier = 0;     // 1..2
  u32 highestShaderModel = 0;   // major << 4 | minor, e.g. 0x60 = 6.0
};

struct AdapterInfo {
  AdapterVendor vendor = ADAPTER_VENDOR_UNKNOWN;
  u32 featureLevelIndex = 0;  // cached class, 0 until probed
  u64 dedicatedVideoMemory = 0;
  u64 dedicatedSystemMemory = 0;
  u64 sharedSystemMemory = 0;
  u32 pciVendorId = 0;  // with the device id valid only when descriptionValid is set
  u32 pciDeviceId = 0;
  bool descriptionValid = false;
  StaticString256_t name;  // UTF-8
  u64 driverDate = 0;      // 100-ns ticks since 1 January of year 1, 0 = unknown
  StaticString256_t driverVersion;
  u32 flags = 0;  // kAdapterFlagSoftware
  bool informationRead = false;
  void* nativeAdapter = nullptr;  // the backend's adapter object
  D3D12Capabilities d3d12;

  // Probed through the backend on first use, then cached.
  const D3D12Capabilities& GetD3D12Capabilities();

  bool IsSoftware() const { return (flags & kAdapterFlagSoftware) != 0; }
  // The cached class, probed through the backend on first use.
  u32 GetFeatureLevel();
};
using Adapter = AdapterInfo;
using DisplayAdapterDesc = AdapterInfo;

class GpuAdapterList {
 public:
  static constexpr u32 kMaxAdapters = 16;
  // Fills the list from the backend when it has not been filled yet.
  static void EnsureEnumerated();
  static u32 Count();
  static AdapterInfo* At(u32 index);
};

// Clears the cached choice and enumerates the adapters again.
void ReenumerateAdapters();

// Among the adapters that are neither Microsoft nor software, keeps the best non-Intel and the best Intel
// one by feature-level class (the first enumerated wins a tie); returns the non-Intel one when it reaches
// `minimumClass`, else the Intel one when it does, else null. Cached per minimum until re-enumeration.
AdapterInfo* ChooseBestAdapter(u32 minimumClass);

// Reader names used across the program for the same cached probe.
inline u32 AdapterFeatureLevelClass(AdapterInfo* adapter) { return adapter ? adapter->GetFeatureLevel() : 0; }
inline u32 GetAdapterFeatureLevel(AdapterInfo* adapter) { return AdapterFeatureLevelClass(adapter); }
namespace GpuAdapter {
inline u32 GetFeatureLevelIndex(AdapterInfo* adapter) { return AdapterFeatureLevelClass(adapter); }
inline AdapterVendor GetVendorKind(const AdapterInfo* adapter) {
  return adapter ? AdapterVendorFromPciId(adapter->pciVendorId) : ADAPTER_VENDOR_UNKNOWN;
}
}  // namespace GpuAdapter
namespace Gpu {
inline u32 MaxFeatureLevel(AdapterInfo* adapter) { return AdapterFeatureLevelClass(adapter); }
}  // namespace Gpu
