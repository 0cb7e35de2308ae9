// The environment components' settings records: what the type registry holds of them, how level
// attributes read and write them (whole records and single fields), and the component containers.
#include "Engine/Renderer/EnvironmentComponents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Core/Containers/NameTable.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/ReflectionProbes.h"
#include "Engine/Renderer/SettingsAttributes.h"

namespace Engine_Renderer_EnvironmentComponents_test {
namespace {

using namespace EnvironmentSettingsTypes;

// The attributes of a node, by name.
std::map<std::string, std::string> Attributes(const XmlNode& node) {
  // Collected into a sorted map, so two nodes compare equal whatever order their attributes stand
  // in. A name that came twice would keep its later value.
  std::map<std::string, std::string> out;
  for (XmlAttribute a = node.FirstAttribute(); !a.IsNull(); a = a.Next()) out[a.Name()] = a.Value();
  return out;
}

// Writes a record to a fresh document and returns its attributes as text, so that whole records
// can be compared without an equality operator and a failure shows the differing names. The record
// is passed on by address, so typeName must be the registered type of S; nothing here checks that
// the two agree.
template <class S>
std::map<std::string, std::string> Written(const S& record, const char* typeName) {
  // The document lives only until the return. The map holds copies of the names and values, so the
  // caller can keep it.
  XmlDocument doc;
  XmlNode n = doc.CreateRoot("Entity");
  WriteSettingsAttributes(n, &record, Find(typeName));
  return Attributes(n);
}

// Pins the registry's view of each record: the number of fields, the first and last name, rising
// offsets, the colour flag and the enumerations' names. A field added, dropped or moved to either
// end of a record fails here and needs its row changed too.
TEST(EnvironmentSettingsRecords, RegistryHoldsEachRecordInOrder) {
  struct Row {
    const char* type;
    u32 fields;
    const char* first;
    const char* last;
  };
  // Names are compared letter for letter, spelling and case included, because level attributes are
  // matched to fields by these same strings.
  const Row rows[] = {
      {kSkyDirectionalLight, 24, "outerSpaceIlluminance", "lightshaftsUseCustomColor"},
      {kSkyAtmosphere, 17, "planetRadius", "aerialPerspectiveViewDistanceScale"},
      {kPostProcessing, 93, "overrideExposure", "tonemapToe"},
      {kHeightFog, 51, "layer0baseDensity", "groundRflectedLightScale"},
      {kWeatherConditions, 28, "overrideSurfaceModifying", "areaScreenEffect"},
      {kCloudVolume, 1, "sdfFilename", "sdfFilename"},
      {kEnvironmentBackdrop, 2, "textureName", "luminanceScale"},
      {LocalReflectionProbes::kSettingsTypeName, 5, "use_custom_environment_texture", "near_clip_plane"},
  };
  for (const Row& r : rows) {
    const TypeInfo* t = Find(r.type);
    ASSERT_NE(t, nullptr) << r.type;
    // The count is asserted before the last field is looked up, since r.fields - 1 is used as an
    // index; a shorter record ends the test here instead of reading past its fields.
    ASSERT_EQ(t->FieldCount(), r.fields) << r.type;
    EXPECT_STREQ(t->Field(0).name, r.first) << r.type;
    EXPECT_STREQ(t->Field(r.fields - 1).name, r.last) << r.type;
    // Offsets rise with the order, so the record's layout is the list's.
    for (u32 i = 1; i < r.fields; ++i) EXPECT_GT(t->Field(i).offset, t->Field(i - 1).offset) << t->Field(i).name;
  }
  // Colour fields carry the colour flag and nothing else changes with it.
  const TypeInfo* sun = Find(kSkyDirectionalLight);
  EXPECT_TRUE(sun->FindField(StringView("diskTint"))->flags & kFieldColor);
  EXPECT_FALSE(sun->FindField(StringView("diskDirectionOffset"))->flags & kFieldColor);
  EXPECT_STREQ(sun->FindField(StringView("diskTint"))->type->Name(), "Vec3");
  EXPECT_STREQ(Find(kWeatherConditions)->FindField(StringView("surfaceModifyingLandscapeMaterial"))->type->Name(),
               "AssetName");

  // The enumerations' value names are those level files hold.
  struct EnumRowCase {
    const char* type;
    i32 value;
    const char* name;
  };
  const EnumRowCase enums[] = {
      {"PostProcessingComponent::EExposureMode", 1, "manual"},
      {"PostProcessingComponent::ETonemapType", 0, "durnvale"},
      {"PostProcessingComponent::ETonemapType", 4, "uncharted2"},
      {"PostProcessingComponent::EBloomType", 1, "Vesnor"},
      {"ExponentialHeightFog::EFogMapBlendMode", 3, "modifyEHF"},
      {"WeatherConditionsComponent::SurfaceModifyingProperties::EMode", 2, "byAmbientOcclusion"},
  };
  // Each name is turned into its number through the registry, the direction a level attribute
  // takes when it is read.
  for (const EnumRowCase& e : enums) {
    const TypeInfo* t = TypeRegistry::Global().FindByName(StringView(e.type));
    // Covers both a type that is not registered and one that carries no enumeration data; either
    // would make the calls below go through a null pointer.
    ASSERT_TRUE(t && t->Enum()) << e.type;
    // No row expects -1, so a FromString that reports success without storing a value still fails
    // the comparison.
    i32 v = -1;
    EXPECT_TRUE(t->Enum()->FromString(StringView(e.name), &v, "|")) << e.name;
    EXPECT_EQ(v, e.value) << e.name;
  }
}

// These defaults are held as they are because the attribute reader leaves a field alone when its
// attribute is absent. Changing one would change what every node without that attribute means.
TEST(EnvironmentSettingsRecords, DefaultsThatLookLikeSlips) {
  const PostProcessingComponent::Settings pp;
  EXPECT_EQ(pp.tonemapType, PostProcessingComponent::ETonemapType::Simple);
  EXPECT_EQ(pp.bloomType, PostProcessingComponent::EBloomType::Disable);
  // The stage switches start on although bloomType itself starts at Disable, so the two defaults
  // must not be brought into line with each other.
  for (bool on : {pp.bloomZvStage0enable, pp.bloomZvStage5enable, pp.bloomUeStage0enable, pp.bloomUeStage5enable})
    EXPECT_TRUE(on);
  EXPECT_EQ(pp.exposureCompensationCurve.KeyCount(), 0u);
  EXPECT_EQ(pp.bloomUeStage3size, 10.0f);
  const ExponentialHeightFog::Settings fog;
  // The comparison is exact. It holds while the default rounds to the same float as this literal,
  // so a default computed another way could fail by its last bit.
  EXPECT_EQ(fog.fogMapHeightFalloffRange1.x, 0.2f);
  EXPECT_EQ(fog.fogMapCoverage.y, 1024.0f);
  EXPECT_EQ(fog.fogMapBlendMode, ExponentialHeightFog::EFogMapBlendMode::Max);
  const SkyAtmosphere::Settings sky;
  EXPECT_EQ(sky.rayleighScatteringCoefficient.y, 0.407843f);
  EXPECT_EQ(sky.rayleighScatteringCoefficient.w, 0.0f);
  EXPECT_EQ(SkyDirectionalLight::Settings{}.outerSpaceIlluminance, 135000.0f);
  EXPECT_EQ(EnvironmentBackdrop::Settings{}.luminanceScale, 1.0f);
}

TEST(EnvironmentSettingsAttributes, ANodeWithOneAttributeChangesOnlyThatField) {
  // Only windForce names a field of the weather record. The other two attributes stand for
  // whatever else a node may carry and have to be passed over without an effect on the record.
  const char* xml = "<Entity windForce='3' notAField='7' PosHex='0 0 0'/>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadBuffer(xml, std::strlen(xml)));
  WeatherConditionsComponent::Settings s;
  ReadSettingsAttributes(doc.DocumentElement(), &s, Find(kWeatherConditions));
  EXPECT_EQ(s.windForce, 3.0f);
  // The expected map is the default record's text with a single entry replaced, so any other field
  // that the read disturbed shows up as a difference. The writer gives 3.0f as "3", without a
  // decimal part.
  auto expected = Written(WeatherConditionsComponent::Settings{}, kWeatherConditions);
  expected["windForce"] = "3";
  EXPECT_EQ(Written(s, kWeatherConditions), expected);

  // A node with none of the fields leaves every default; a null record or type does nothing.
  const char* empty = "<Entity/>";
  XmlDocument doc2;
  ASSERT_TRUE(doc2.LoadBuffer(empty, std::strlen(empty)));
  PostProcessingComponent::Settings pp;
  ReadSettingsAttributes(doc2.DocumentElement(), &pp, Find(kPostProcessing));
  EXPECT_EQ(Written(pp, kPostProcessing), Written(PostProcessingComponent::Settings{}, kPostProcessing));
  // The two calls take the null record and the null type separately, so each guard is reached on
  // its own. There is no result to check: returning at all is what passes.
  ReadSettingsAttributes(doc.DocumentElement(), nullptr, Find(kWeatherConditions));
  ReadSettingsAttributes(doc.DocumentElement(), &s, nullptr);
}

// Sets fields of many kinds away from their usual values, writes them, reads them into a second
// record and compares the two as text.
TEST(EnvironmentSettingsAttributes, WrittenRecordsReadBackField_for_field) {
  PostProcessingComponent::Settings a;
  a.overrideBloom = true;
  a.bloomType = PostProcessingComponent::EBloomType::UE;
  a.tonemapType = PostProcessingComponent::ETonemapType::Reinhard;
  a.exposureMode = PostProcessingComponent::EExposureMode::Manual;
  a.exposureCompensationCurve.AddKey(0.0f, -1.5f);
  a.exposureCompensationCurve.AddKey(4.0f, 2.0f);
  a.bloomZvMaxStages = 3;
  // The fractions here and below are sums of powers of two, such as 3.0625 = 3 + 1/16, so a short
  // decimal text gives back exactly the same float.
  a.vignetteTint = Vec3(0.25f, 0.5f, 0.125f);
  a.exposureRadialMaskRadius = Vec2(0.75f, 1.5f);
  a.colorLutFilename.Assign(StringView("textures/lut/dusk.dds"));
  a.bloomUeStage4enable = false;
  a.exposureMinEV100 = -3.0625f;
  XmlDocument doc;
  XmlNode n = doc.CreateRoot("Entity");
  WriteSettingsAttributes(n, &a, Find(kPostProcessing));
  // Enumerations are written under their registry names, not their C++ spelling: Reinhard goes out
  // as "reinhard" while UE keeps its capitals. Bools are written as words.
  EXPECT_STREQ(n.GetAttribute("bloomType"), "UE");
  EXPECT_STREQ(n.GetAttribute("tonemapType"), "reinhard");
  EXPECT_STREQ(n.GetAttribute("bloomUeStage4enable"), "false");

  PostProcessingComponent::Settings b;
  ReadSettingsAttributes(n, &b, Find(kPostProcessing));
  // The text comparison takes in each written field at once. The direct checks after it catch what
  // it cannot: a value that the writer loses in the same way for both records.
  EXPECT_EQ(Written(b, kPostProcessing), Written(a, kPostProcessing));
  EXPECT_EQ(b.bloomType, PostProcessingComponent::EBloomType::UE);
  ASSERT_EQ(b.exposureCompensationCurve.KeyCount(), 2u);
  EXPECT_EQ(b.exposureCompensationCurve.KeyAt(0).value, -1.5f);
  EXPECT_STREQ(b.colorLutFilename.c_str(), "textures/lut/dusk.dds");

  // An enumeration name the registry does not know keeps the field's value.
  const char* xml = "<Entity tonemapType='Simple' fogMapBlendMode='add'/>";
  XmlDocument in;
  ASSERT_TRUE(in.LoadBuffer(xml, std::strlen(xml)));
  ReadSettingsAttributes(in.DocumentElement(), &b, Find(kPostProcessing));
  // Reinhard is left from the round trip above. The default is Simple, so a reader that accepted
  // the C++ spelling, or that fell back to the default on an unknown name, would leave Simple
  // here.
  EXPECT_EQ(b.tonemapType, PostProcessingComponent::ETonemapType::Reinhard);
  ExponentialHeightFog::Settings fog;
  // The same node read as another type: fogMapBlendMode now matches a field, and tonemapType is
  // the one passed over. The fog default is Max, so Add can only have come from the attribute.
  ReadSettingsAttributes(in.DocumentElement(), &fog, Find(kHeightFog));
  EXPECT_EQ(fog.fogMapBlendMode, ExponentialHeightFog::EFogMapBlendMode::Add);
}

// Single fields are set from text and read back as typed values. Both directions find the field by
// name through the type and report by their result whether that worked.
TEST(EnvironmentSettingsAttributes, SingleFieldsByName) {
  const TypeInfo* t = Find(kWeatherConditions);
  WeatherConditionsComponent::Settings s;
  EXPECT_TRUE(SetSettingsField(&s, t, StringView("windYaw"), StringView("45.5")));
  EXPECT_EQ(s.windYaw, 45.5f);
  EXPECT_TRUE(SetSettingsField(&s, t, StringView("surfaceModifyingBlendMode"), StringView("byHeightLinearGradient")));
  EXPECT_EQ(s.surfaceModifyingBlendMode,
            WeatherConditionsComponent::SurfaceModifyingProperties::EMode::ByHeightLinearGradient);
  EXPECT_TRUE(SetSettingsField(&s, t, StringView("surfaceModifyingLandscapeMaterial"), StringView("mud")));
  // The field holds an interned name, so it is compared with the result of interning the same text
  // and not with the characters.
  EXPECT_EQ(s.surfaceModifyingLandscapeMaterial, NameTable::Intern(StringView("mud")));
  // The components are separated by spaces. Checking z, the last one, shows that the parser went
  // through all three.
  EXPECT_TRUE(SetSettingsField(&s, t, StringView("surfaceModifyingAlbedo"), StringView("0.5 0.25 2")));
  EXPECT_EQ(s.surfaceModifyingAlbedo.z, 2.0f);
  EXPECT_FALSE(SetSettingsField(&s, t, StringView("windforce"), StringView("1")));  // names are exact
  EXPECT_FALSE(SetSettingsField(nullptr, t, StringView("windYaw"), StringView("1")));

  struct Get {
    const char* name;
    u8 kind;
  };
  // Numbers, bools and vectors keep a kind of their own, while enumerations and asset names come
  // out as text, the form in which SetSettingsField takes them.
  const Get gets[] = {{"windYaw", PropertyValue::kFloat},
                      {"overrideWind", PropertyValue::kBool},
                      {"surfaceModifyingGradientHeightsMinMax", PropertyValue::kFloat2},
                      {"surfaceModifyingAlbedo", PropertyValue::kFloat3},
                      {"surfaceModifyingBlendMode", PropertyValue::kText},
                      {"surfaceModifyingLandscapeMaterial", PropertyValue::kText},
                      {"areaEffect", PropertyValue::kText}};
  for (const Get& g : gets) {
    // Declared inside the loop so that each row starts from a fresh value and no kind can be left
    // over from the row before.
    PropertyValue v;
    ASSERT_TRUE(GetSettingsField(&s, t, StringView(g.name), v)) << g.name;
    EXPECT_EQ(v.Kind(), g.kind) << g.name;
  }
  // One value is reused for the next lookups, so the float read last has to replace the text that
  // the earlier ones stored.
  PropertyValue v;
  ASSERT_TRUE(GetSettingsField(&s, t, StringView("surfaceModifyingBlendMode"), v));
  EXPECT_EQ(v.Text(), StringView("byHeightLinearGradient"));
  ASSERT_TRUE(GetSettingsField(&s, t, StringView("surfaceModifyingLandscapeMaterial"), v));
  EXPECT_EQ(v.Text(), StringView("mud"));
  ASSERT_TRUE(GetSettingsField(&s, t, StringView("windYaw"), v));
  EXPECT_EQ(v.Float(), 45.5f);
  EXPECT_FALSE(GetSettingsField(&s, t, StringView("isUeBloomType"), v));

  // Bool fields take the level files' rule: the first character decides.
  PostProcessingComponent::Settings pp;
  EXPECT_TRUE(SetSettingsField(&pp, Find(kPostProcessing), StringView("overrideBloom"), StringView("yes")));
  EXPECT_TRUE(pp.overrideBloom);
  // The result says that the field was found and set, not what it was set to: "on" returns true
  // and yet turns the field off, where "yes" turned it on.
  EXPECT_TRUE(SetSettingsField(&pp, Find(kPostProcessing), StringView("overrideBloom"), StringView("on")));
  EXPECT_FALSE(pp.overrideBloom);
}

// Handles stay with their items while dense positions change. Everything kept per item has to move
// along when a removal closes a gap.
TEST(EnvironmentContainers, ChangeMarksAndValuesFollowTheirItems) {
  WeatherConditionsContainer c;
  const SceneItemHandle a = c.AllocateOrGrow();
  const SceneItemHandle b = c.AllocateOrGrow();
  // The two items get different records, and only b gets a mark and a value, so data left behind
  // by the move could not pass for b's own.
  c.Record(a).settings.windForce = 1.0f;
  c.Record(b).settings.windForce = 2.0f;
  c.Value(b, 1) = 77;
  c.SettingsChanged(b);
  EXPECT_FALSE(c.IsChanged(a));
  EXPECT_TRUE(c.IsChanged(b));
  // Removing the first moves the second into its place with its record, mark and values.
  c.RemoveItem(a);
  // Positions are looked at only after this call. The handle b stays valid, but it now resolves to
  // 0, so a dense index taken earlier must be resolved again.
  c.RunRemovals();
  EXPECT_EQ(c.Resolve(b), 0u);
  EXPECT_EQ(c.Record(b).settings.windForce, 2.0f);
  EXPECT_TRUE(c.IsChanged(b));
  EXPECT_EQ(c.Value(b, 1), 77u);
  c.ZeroValues(b);
  EXPECT_EQ(c.Value(b, 1), 0u);
  // A new item in the freed position starts clean.
  const SceneItemHandle d = c.AllocateOrGrow();
  // The position was last used by b, which was marked and had a windForce of 2. Either one showing
  // through here would mean that the move did not reset what it left.
  EXPECT_FALSE(c.IsChanged(d));
  EXPECT_EQ(c.Record(d).settings.windForce, 0.0f);
  c.SetDropLeftovers(true);  // the items belong to nobody here
  // b and d are still allocated at this point, which is why the leftovers setting has to be made
  // before the container is cleared.
  c.Clear();
}

TEST(EnvironmentContainers, CloudVolumesListTheBoxesTheyTake) {
  CloudVolumeContainer c;
  const SceneItemHandle h = c.AllocateOrGrow();
  Matrix4 world = Matrix4::Identity();
  // Scale, rotation, translation. The box is a unit cube about the origin, so a scale of 4 reaches
  // 2 to each side: x runs from 10 - 2 = 8 to 10 + 2 = 12, and z from -5 - 1 = -6 to -5 + 1 = -4.
  world = Matrix4::Compose(Vec3(4.0f, 2.0f, 2.0f), Quat::Identity(), Vec3(10.0f, 0.0f, -5.0f));
  c.RefreshBounds(h, world);
  const u32 dense = c.Resolve(h);
  EXPECT_EQ(c.BoundsMin(dense).x, 8.0f);
  EXPECT_EQ(c.BoundsMax(dense).z, -4.0f);
  // Asserted before the element is read. The first refresh of a new item lists one region, the box
  // it now takes up.
  ASSERT_EQ(c.ChangedRegions().Size(), 1u);
  EXPECT_EQ(c.ChangedRegions()[0].max.x, 12.0f);
  // Having bounds does not enable a volume. Note the two ways of addressing an item: bounds and
  // the enabled state go by dense index, the flag below by handle.
  EXPECT_FALSE(c.IsEnabled(dense));
  c.SetFlagged(h, true);
  EXPECT_TRUE(c.IsFlagged(h));
  c.SetDropLeftovers(true);  // the items belong to nobody here
  c.Clear();
}

}  // namespace
}  // namespace Engine_Renderer_EnvironmentComponents_test
