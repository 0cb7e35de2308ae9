/*
 * Checks adapter enumeration and selection against the headless backend, whose adapter list the
 * tests supply. A test builds AdapterInfo records, hands them to the backend and re-enumerates,
 * then reads the outcome through GpuAdapterList and ChooseBestAdapter. Feature levels and Direct3D
 * 12 capabilities are probed on demand and then kept, so some tests check when a probe happens as
 * well as what it answers. The backend and the adapter list are process-wide, so the fixture
 * resets them on both sides of a test.
 */
#include "Core/Platform/Adapters.h"

#include <gtest/gtest.h>

#include "Core/Platform/PlatformTestSupport.h"

namespace Core_Platform_Adapters_test {
namespace {

AdapterInfo MakeAdapter(const char* name, u32 pciVendor, u32 level, u32 flags = 0) {
  AdapterInfo a;
  a.name.Assign(StringView(name));
  a.pciVendorId = pciVendor;
  a.descriptionValid = true;
  a.featureLevelIndex = level;  // what the headless probe reports for it
  a.flags = flags;
  a.informationRead = true;
  return a;
}

class AdaptersTest : public testing::Test {
 protected:
  void SetUp() override { ResetPlatformState(); }
  void TearDown() override { ResetPlatformState(); }
  // The backend must hold the new adapters before ReenumerateAdapters runs, because the enumerated
  // list does not follow SetAdapters by itself.
  void Use(std::initializer_list<AdapterInfo> adapters) {
    Platform::Headless().SetAdapters(adapters.begin(), static_cast<u32>(adapters.size()));
    ReenumerateAdapters();
  }
};

TEST_F(AdaptersTest, DefaultHeadlessAdapterPassesTheGraphicsStartUp) {
  ASSERT_EQ(GpuAdapterList::Count(), 1u);
  AdapterInfo* a = GpuAdapterList::At(0);
  EXPECT_STREQ(a->name.c_str(), "Headless Adapter");
  EXPECT_EQ(a->vendor, ADAPTER_VENDOR_UNKNOWN);
  EXPECT_FALSE(a->IsSoftware());
  EXPECT_TRUE(a->informationRead);
  EXPECT_STREQ(a->driverVersion.c_str(), "0.0");
  EXPECT_EQ(a->featureLevelIndex, 0u);  // not probed yet
  // Choosing needs the candidate's feature level, so this call is what triggers the probe:
  // featureLevelIndex is 0 before it and FEATURE_LEVEL_11_1 after it.
  EXPECT_EQ(ChooseBestAdapter(FEATURE_LEVEL_11_0), a);
  EXPECT_EQ(a->featureLevelIndex, FEATURE_LEVEL_11_1);
  EXPECT_EQ(GpuAdapterList::At(1), nullptr);
}

TEST_F(AdaptersTest, VendorKindsComeFromThePciId) {
  EXPECT_EQ(AdapterVendorFromPciId(0x1002), ADAPTER_VENDOR_AMD);
  EXPECT_EQ(AdapterVendorFromPciId(0x10DE), ADAPTER_VENDOR_NVIDIA);
  EXPECT_EQ(AdapterVendorFromPciId(0x8086), ADAPTER_VENDOR_INTEL);
  EXPECT_EQ(AdapterVendorFromPciId(0x1414), ADAPTER_VENDOR_MICROSOFT);
  // An id outside the four known vendors falls back to the unknown kind instead of failing.
  EXPECT_EQ(AdapterVendorFromPciId(0x5143), ADAPTER_VENDOR_UNKNOWN);
  EXPECT_STREQ(FeatureLevelName(FEATURE_LEVEL_9_1), "9_1");
  EXPECT_STREQ(FeatureLevelName(FEATURE_LEVEL_11_1), "11_1");
  EXPECT_STREQ(FeatureLevelName(FEATURE_LEVEL_12_0), "12_0");
  EXPECT_STREQ(FeatureLevelName(9), "unknown");
}

TEST_F(AdaptersTest, ChooseBestAdapterRefusesMicrosoftSoftwareAndLowClasses) {
  // Each entry is refused for its own reason: the first by its vendor id, the second by its
  // software flag, the third because 10_1 is below the 11_0 minimum. The first two do reach 11_1,
  // so their level cannot be what rules them out.
  Use({MakeAdapter("Basic Render", 0x1414, FEATURE_LEVEL_11_1),
       MakeAdapter("Soft", 0x10DE, FEATURE_LEVEL_11_1, kAdapterFlagSoftware),
       MakeAdapter("Old", 0x1002, FEATURE_LEVEL_10_1)});
  EXPECT_EQ(ChooseBestAdapter(FEATURE_LEVEL_11_0), nullptr);
  // The same list with a lower bar takes the old one.
  AdapterInfo* old = ChooseBestAdapter(FEATURE_LEVEL_10_0);
  // Lowering the minimum to 10_0 admits only the third adapter; the other two stay excluded
  // although their level is higher.
  ASSERT_NE(old, nullptr);
  EXPECT_STREQ(old->name.c_str(), "Old");
}

TEST_F(AdaptersTest, NonIntelWinsWhenItReachesTheMinimumElseIntel) {
  struct Case {
    u32 otherLevel, intelLevel, minimum;
    const char* expected;  // null: none
  };
  // Columns are the non-Intel level, the Intel level and the minimum. In the last row both levels
  // equal the minimum, yet nothing is chosen: an unknown level never qualifies.
  const Case cases[] = {
      {FEATURE_LEVEL_11_0, FEATURE_LEVEL_11_1, FEATURE_LEVEL_11_0, "Discrete"},  // non-Intel first even if lower
      {FEATURE_LEVEL_10_0, FEATURE_LEVEL_11_1, FEATURE_LEVEL_11_0, "Integrated"},
      {FEATURE_LEVEL_10_0, FEATURE_LEVEL_10_1, FEATURE_LEVEL_11_0, nullptr},
      {FEATURE_LEVEL_UNKNOWN, FEATURE_LEVEL_UNKNOWN, FEATURE_LEVEL_UNKNOWN, nullptr},  // no device on either
  };
  for (const Case& c : cases) {
    // The Intel adapter is listed first, so a win for "Discrete" cannot come from list order.
    Use({MakeAdapter("Integrated", 0x8086, c.intelLevel), MakeAdapter("Discrete", 0x10DE, c.otherLevel)});
    AdapterInfo* best = ChooseBestAdapter(c.minimum);
    SCOPED_TRACE(testing::Message() << c.otherLevel << "/" << c.intelLevel << " min " << c.minimum);
    if (!c.expected) {
      EXPECT_EQ(best, nullptr);
    } else {
      ASSERT_NE(best, nullptr);
      EXPECT_STREQ(best->name.c_str(), c.expected);
    }
  }
}

TEST_F(AdaptersTest, BestOfEachGroupAndTheFirstOfEqualsIsKept) {
  // NvB beats AmdA by level (11_1 over 11_0) although AmdA comes earlier, and beats NvC only by
  // coming first. A later adapter must therefore be strictly better to replace the current best.
  Use({MakeAdapter("AmdA", 0x1002, FEATURE_LEVEL_11_0), MakeAdapter("NvB", 0x10DE, FEATURE_LEVEL_11_1),
       MakeAdapter("NvC", 0x10DE, FEATURE_LEVEL_11_1)});
  AdapterInfo* best = ChooseBestAdapter(FEATURE_LEVEL_11_0);
  ASSERT_NE(best, nullptr);
  EXPECT_STREQ(best->name.c_str(), "NvB");
}

TEST_F(AdaptersTest, ChoiceAndProbesAreCachedUntilReenumeration) {
  Use({MakeAdapter("First", 0x10DE, FEATURE_LEVEL_11_0)});
  AdapterInfo* first = ChooseBestAdapter(FEATURE_LEVEL_11_0);
  ASSERT_NE(first, nullptr);
  // Taken after the first choice, so the count already includes the probe that choice needed; any
  // growth from here on would be a repeated probe.
  u32 probes = Platform::Headless().ProbeCount();
  EXPECT_EQ(ChooseBestAdapter(FEATURE_LEVEL_11_0), first);
  EXPECT_EQ(first->GetFeatureLevel(), FEATURE_LEVEL_11_0);
  EXPECT_EQ(Platform::Headless().ProbeCount(), probes);  // no second probe
  // A different bar is answered for that bar, not from the cache.
  EXPECT_EQ(ChooseBestAdapter(FEATURE_LEVEL_11_1), nullptr);

  // The machine's adapters changed: nothing is seen before re-enumeration.
  AdapterInfo replacement = MakeAdapter("Second", 0x1002, FEATURE_LEVEL_11_1);
  Platform::Headless().SetAdapters(&replacement, 1);
  EXPECT_STREQ(ChooseBestAdapter(FEATURE_LEVEL_11_0)->name.c_str(), "First");
  ReenumerateAdapters();
  AdapterInfo* second = ChooseBestAdapter(FEATURE_LEVEL_11_0);
  ASSERT_NE(second, nullptr);
  EXPECT_STREQ(second->name.c_str(), "Second");
  EXPECT_EQ(GpuAdapter::GetVendorKind(second), ADAPTER_VENDOR_AMD);
}

}  // namespace

namespace {

TEST_F(AdaptersTest, Direct3D12CapabilitiesAreProbedOncePerAdapter) {
  AdapterInfo capable = MakeAdapter("Capable", 0x10DE, FEATURE_LEVEL_11_1);
  capable.d3d12.resourceBindingTier = 2;
  capable.d3d12.resourceHeapTier = 1;
  capable.d3d12.highestShaderModel = 0x51;
  AdapterInfo old = MakeAdapter("Old", 0x1002, FEATURE_LEVEL_10_1);
  Use({capable, old});

  AdapterInfo* a = GpuAdapterList::At(0);
  const D3D12Capabilities& caps = a->GetD3D12Capabilities();
  EXPECT_TRUE(caps.probed);
  EXPECT_TRUE(caps.available);
  EXPECT_EQ(caps.resourceBindingTier, 2u);
  EXPECT_EQ(caps.resourceHeapTier, 1u);
  EXPECT_EQ(caps.highestShaderModel, 0x51u);
  // Cached: the record stays as probed even when the backend's answer would change.
  Platform::Headless().SetAdapters(&old, 1);
  EXPECT_EQ(a->GetD3D12Capabilities().resourceBindingTier, 2u);
  // The backend was left with one adapter above, so both are put back before index 1 is read.
  Use({capable, old});

  // Below feature level 11.0 no such device exists.
  const D3D12Capabilities& none = GpuAdapterList::At(1)->GetD3D12Capabilities();
  // A refused device still counts as probed, which keeps "asked and not available" apart from "not
  // asked yet".
  EXPECT_TRUE(none.probed);
  EXPECT_FALSE(none.available);
  EXPECT_EQ(none.highestShaderModel, 0u);
}

}  // namespace
}  // namespace Core_Platform_Adapters_test
