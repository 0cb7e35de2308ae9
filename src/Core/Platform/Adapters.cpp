/*
 * Adapter records are kept in a static array that the backend fills on first use. Feature level
 * and D3D12 data are probed later, when asked for, and cached in the record. The best choice
 * points into that array, so enumerating again must drop it.
 */
#include "Core/Platform/Adapters.h"

#include "Core/Platform/Platform.h"

namespace {
AdapterInfo g_adapters[GpuAdapterList::kMaxAdapters];
u32 g_adapterCount = 0;
bool g_enumerated = false;

// `valid` is separate from `adapter` because a null result is cached too.
struct BestChoice {
  bool valid = false;
  u32 minimumClass = 0;
  AdapterInfo* adapter = nullptr;
} g_best;

void Enumerate() {
  IPlatformBackend& backend = Platform::Backend();
  for (AdapterInfo& a : g_adapters) a = AdapterInfo();
  g_adapterCount = backend.EnumerateAdapters(g_adapters, GpuAdapterList::kMaxAdapters);
  for (u32 i = 0; i < g_adapterCount; ++i) {
    AdapterInfo& a = g_adapters[i];
    // Without a valid description the vendor set by the backend stands.
    if (a.descriptionValid) a.vendor = AdapterVendorFromPciId(a.pciVendorId);
    a.featureLevelIndex = 0;
  }
  g_enumerated = true;
}
}  // namespace

AdapterVendor AdapterVendorFromPciId(u32 pciVendorId) {
  switch (pciVendorId) {
    case 0x1002: return ADAPTER_VENDOR_AMD;
    case 0x10DE: return ADAPTER_VENDOR_NVIDIA;
    case 0x8086: return ADAPTER_VENDOR_INTEL;
    case 0x1414: return ADAPTER_VENDOR_MICROSOFT;
    default: return ADAPTER_VENDOR_UNKNOWN;
  }
}

const char* FeatureLevelName(u32 featureLevelClass) {
  static const char* const kNames[] = {"unknown", "9_1", "9_2", "9_3", "10_0", "10_1", "11_0", "11_1", "12_0"};
  return featureLevelClass <= FEATURE_LEVEL_12_0 ? kNames[featureLevelClass] : kNames[0];
}

u32 AdapterInfo::GetFeatureLevel() {
  // Zero doubles as "not probed", so an adapter whose probe yields 0 is probed again at each call.
  if (featureLevelIndex == 0) featureLevelIndex = Platform::Backend().ProbeFeatureLevel(*this);
  return featureLevelIndex;
}

const D3D12Capabilities& AdapterInfo::GetD3D12Capabilities() {
  if (!d3d12.probed) {
    d3d12 = Platform::Backend().ProbeD3D12Capabilities(*this);
    // Set after the assignment, which overwrites the whole structure including this flag.
    d3d12.probed = true;
  }
  return d3d12;
}

void GpuAdapterList::EnsureEnumerated() {
  if (!g_enumerated) Enumerate();
}

u32 GpuAdapterList::Count() {
  EnsureEnumerated();
  return g_adapterCount;
}

AdapterInfo* GpuAdapterList::At(u32 index) {
  EnsureEnumerated();
  return index < g_adapterCount ? &g_adapters[index] : nullptr;
}

void ReenumerateAdapters() {
  g_best = BestChoice();
  Enumerate();
}

AdapterInfo* ChooseBestAdapter(u32 minimumClass) {
  GpuAdapterList::EnsureEnumerated();
  // The cache remembers its minimum: a call with another minimum must not get an adapter chosen for
  // a different bar.
  if (g_best.valid && g_best.minimumClass == minimumClass) return g_best.adapter;
  AdapterInfo* bestOther = nullptr;
  AdapterInfo* bestIntel = nullptr;
  u32 otherClass = 0, intelClass = 0;
  for (u32 i = 0; i < g_adapterCount; ++i) {
    AdapterInfo& a = g_adapters[i];
    // Skipped before GetFeatureLevel, so these adapters are not probed here.
    if (a.vendor == ADAPTER_VENDOR_MICROSOFT || a.IsSoftware()) continue;
    u32 level = a.GetFeatureLevel();
    if (a.vendor == ADAPTER_VENDOR_INTEL) {
      if (!bestIntel || level > intelClass) {
        bestIntel = &a;
        intelClass = level;
      }
    } else if (!bestOther || level > otherClass) {
      bestOther = &a;
      otherClass = level;
    }
  }
  AdapterInfo* chosen = nullptr;
  // With an Intel adapter of class 7 and another of class 6, a minimum of 6 picks the other one
  // and a minimum of 7 picks Intel. The test against 0 keeps an adapter of unknown level from
  // being chosen even when the minimum is 0.
  if (bestOther && otherClass >= minimumClass && otherClass > 0)
    chosen = bestOther;
  else if (bestIntel && intelClass >= minimumClass && intelClass > 0)
    chosen = bestIntel;
  g_best = {true, minimumClass, chosen};
  return chosen;
}
