/*
 * Registers seven settings records and five enumerations with the type registry, and implements
 * the cloud volume container's bounds and per-slot hooks. Each record's field list expands into
 * FieldDecl entries, and a TypeDeclaration object built during static initialisation carries the
 * declaring function and its key. Enumerations take the same route from tables of value names.
 * Find then reads the global registry by name, so it depends on those declarations having been
 * run.
 */
#include "Engine/Renderer/EnvironmentComponents.h"

#include "Core/Reflection/StaticEnums.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"

namespace {

// The byte offset of a member, taken from a default record (the records are not all standard-layout,
// so offsetof is not available for every one of them).
template <class S, class M>
u64 OffsetOf(M S::*member) {
  // Taking the difference of two addresses needs a live object, and this static is built once per
  // pair of record and member type. For two neighbouring f32 members such as outerSpaceIlluminance
  // and colorTemperature the results differ by 4.
  static const S probe{};
  return static_cast<u64>(reinterpret_cast<const char*>(&(probe.*member)) - reinterpret_cast<const char*>(&probe));
}

template <class S>
TypeInfo* DeclareRecord(TypeRegistry& registry, const TypeKey& key, const FieldDecl* fields, u32 count) {
  TypeInfo* t = registry.FindOrCreate(key);
  // A second call for the same key finds the fields present and returns the record unchanged.
  if (t->FieldCount() == 0) t->SetFields(fields, count, registry);
  return t;
}

// Record and Key are local names supplied by the declaring function, since a list row cannot name
// its own record. The defaults of a row fall into the variadic part and are dropped here.
#define DURN_FIELD_DECL(Type, name, typeName, flags, ...) \
  FieldDecl::Make(#name, OffsetOf(&Record::name), TypeKey::Make(typeName, u32(sizeof(Type))), Key(), flags),

#define DURN_DECLARE_SETTINGS(Function, RecordType, registryName, LIST)                           \
  TypeKey Function##Key() { return TypeKey::Make(registryName, u32(sizeof(RecordType))); }        \
  TypeInfo* Function(TypeRegistry& registry) {                                                    \
    using Record = RecordType;                                                                    \
    auto Key = [] { return Function##Key(); };                                                    \
    const FieldDecl fields[] = {LIST(DURN_FIELD_DECL)};                                           \
    return DeclareRecord<Record>(registry, Key(), fields, u32(sizeof fields / sizeof fields[0])); \
  }                                                                                               \
  TypeDeclaration s_##Function(&Function, Function##Key());

DURN_DECLARE_SETTINGS(DeclareSkyDirectionalLight, SkyDirectionalLight::Settings,
                      EnvironmentSettingsTypes::kSkyDirectionalLight, DURN_SKY_DIRECTIONAL_LIGHT_FIELDS)
DURN_DECLARE_SETTINGS(DeclareSkyAtmosphere, SkyAtmosphere::Settings, EnvironmentSettingsTypes::kSkyAtmosphere,
                      DURN_SKY_ATMOSPHERE_FIELDS)
DURN_DECLARE_SETTINGS(DeclarePostProcessing, PostProcessingComponent::Settings,
                      EnvironmentSettingsTypes::kPostProcessing, DURN_POST_PROCESSING_FIELDS)
DURN_DECLARE_SETTINGS(DeclareHeightFog, ExponentialHeightFog::Settings, EnvironmentSettingsTypes::kHeightFog,
                      DURN_HEIGHT_FOG_FIELDS)
DURN_DECLARE_SETTINGS(DeclareWeatherConditions, WeatherConditionsComponent::Settings,
                      EnvironmentSettingsTypes::kWeatherConditions, DURN_WEATHER_FIELDS)
DURN_DECLARE_SETTINGS(DeclareCloudVolume, VolumetricClouds::CloudVolumeSettings, EnvironmentSettingsTypes::kCloudVolume,
                      DURN_CLOUD_VOLUME_FIELDS)
DURN_DECLARE_SETTINGS(DeclareEnvironmentBackdrop, EnvironmentBackdrop::Settings,
                      EnvironmentSettingsTypes::kEnvironmentBackdrop, DURN_ENVIRONMENT_BACKDROP_FIELDS)
#undef DURN_DECLARE_SETTINGS
#undef DURN_FIELD_DECL

// The enumerations, their value names as level files hold them.
#define V(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
const EnumValueDecl kExposureModes[] = {V("auto", 0), V("manual", 1)};
// The numbers must equal those of ETonemapType: the default, Simple, is 3, which a level file
// holds as "simple".
const EnumValueDecl kTonemapTypes[] = {V("durnvale", 0), V("ACESFilm", 1),   V("filmic", 2),
                                       V("simple", 3),   V("uncharted2", 4), V("reinhard", 5)};
const EnumValueDecl kBloomTypes[] = {V("Disable", 0), V("Vesnor", 1), V("UE", 2)};
const EnumValueDecl kFogMapBlendModes[] = {V("max", 0), V("add", 1), V("overrideEHF", 2), V("modifyEHF", 3)};
const EnumValueDecl kSurfaceModes[] = {V("byNormalsToUpVector", 0), V("byHeightLinearGradient", 1),
                                       V("byAmbientOcclusion", 2)};
#undef V

const StaticEnumRow kEnumRows[] = {
    EnumRow("PostProcessingComponent::EExposureMode", kExposureModes),
    EnumRow("PostProcessingComponent::ETonemapType", kTonemapTypes),
    EnumRow("PostProcessingComponent::EBloomType", kBloomTypes),
    EnumRow("ExponentialHeightFog::EFogMapBlendMode", kFogMapBlendModes),
    EnumRow("WeatherConditionsComponent::SurfaceModifyingProperties::EMode", kSurfaceModes),
};
// The index picks the row, so reordering kEnumRows means changing these indices too. The 4 is the
// size of the u32 underlying type; DURN_FIELD_DECL builds a field's key from the same name and
// from sizeof, so both must agree.
TypeDeclaration s_exposureModeType(&DeclareStaticEnumRow<kEnumRows, 0>, TypeKey::Make(kEnumRows[0].name, 4));
TypeDeclaration s_tonemapType(&DeclareStaticEnumRow<kEnumRows, 1>, TypeKey::Make(kEnumRows[1].name, 4));
TypeDeclaration s_bloomType(&DeclareStaticEnumRow<kEnumRows, 2>, TypeKey::Make(kEnumRows[2].name, 4));
TypeDeclaration s_fogBlendType(&DeclareStaticEnumRow<kEnumRows, 3>, TypeKey::Make(kEnumRows[3].name, 4));
TypeDeclaration s_surfaceModeType(&DeclareStaticEnumRow<kEnumRows, 4>, TypeKey::Make(kEnumRows[4].name, 4));

}  // namespace

const TypeInfo* EnvironmentSettingsTypes::Find(const char* name) {
  return TypeRegistry::Global().FindByName(StringView(name));
}

// ---- CloudVolumeContainer ----

void CloudVolumeContainer::RefreshBounds(SceneItemHandle handle, const Matrix4& world) {
  const u32 dense = Resolve(handle);
  // A matrix that scales by 10 and moves to (100, 0, 0) gives the box from (95, -5, -5) to (105,
  // 5, 5).
  const Aabb box = PlaceBox(world, Vec3(-0.5f, -0.5f, -0.5f), Vec3(0.5f, 0.5f, 0.5f));
  SetBounds(dense, box.min, box.max);
  AddChangedRegion(box);
}

void CloudVolumeContainer::OnRelease(u32 dense) {
  EnvironmentContainer::OnRelease(dense);
  // Clears the flag so that the next item to use this slot does not start as flagged.
  m_flagged.Assign(dense, false);
}

void CloudVolumeContainer::OnResize(u32 capacity) {
  EnvironmentContainer::OnResize(capacity);
  m_flagged.Resize(capacity);
}

void CloudVolumeContainer::OnSwap(u32 a, u32 b) {
  EnvironmentContainer::OnSwap(a, b);
  // The flag moves with its item, as the change mark does in the base call.
  m_flagged.SwapBits(a, b);
}
