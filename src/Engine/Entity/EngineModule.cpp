// The engine module's start-up registrations: its entity classes and its component kinds, and the
// static declarations of its reflected types.
#include <cstddef>
#include <cstring>

#include "Core/Containers/NameTable.h"
#include "Core/Memory/LargePageBlocks.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/SceneEntities.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EngineReflectedTypes.h"
#include "Engine/Entity/EntityWorld.h"

// Defines the static records of the engine's component kinds, entity classes and reflected types,
// and hands the classes and kinds to their registries. The component list is expanded twice, here
// to define the records and in RegisterEngineModule to register them, so a kind added to the list
// gets both. RegisterEngineModule also pairs entity classes with preload hooks, kept in one table
// indexed by the class id that registration returns and read back through PreloadHooks::Get. The
// reflected types take another path: static TypeDeclaration objects carry their declaring
// functions and keys.
#define DURN_DEFINE_COMPONENT(Name, perFrame)                                                              \
  u32 Name::s_typeId = ComponentKind::kUnregistered;                                                       \
  ComponentKind Name::s_kind = {                                                                           \
      ComponentKind::kUnregistered,                                                                        \
      0,                                                                                                   \
      perFrame,                                                                                            \
      false,                                                                                               \
      [](IAllocator*, EntityWorld*) -> ComponentStorage* { return EngineComponentStorage<Name>::Make(); }, \
      &Name::s_typeId,                                                                                     \
      #Name};
// A record of this sort differs from the one above only in its names and its factory, which makes
// an EmptyComponentStorage. InstallComponentFactory can put another factory in its place.
#define DURN_DEFINE_GAME_RECORD_KIND(Name, perFrame)                                              \
  u32 Name##Kind::s_typeId = ComponentKind::kUnregistered;                                        \
  ComponentKind Name##Kind::s_kind = {                                                            \
      ComponentKind::kUnregistered,                                                               \
      0,                                                                                          \
      perFrame,                                                                                   \
      false,                                                                                      \
      [](IAllocator*, EntityWorld*) -> ComponentStorage* { return new EmptyComponentStorage(); }, \
      &Name##Kind::s_typeId,                                                                      \
      #Name};
DURN_ENGINE_COMPONENTS(DURN_DEFINE_COMPONENT, DURN_DEFINE_GAME_RECORD_KIND)
#undef DURN_DEFINE_GAME_RECORD_KIND
#undef DURN_DEFINE_COMPONENT

void InstallComponentFactory(ComponentKind& kind, ComponentStorageFactory factory) {
  // Installing the factory that is already set returns before the check, so repeating the call is
  // harmless even while worlds exist.
  if (kind.factory == factory) return;
  // The factory is what makes a kind's storage, so it may change only while no world is listed;
  // otherwise worlds could hold storages of two sorts for the same kind.
  CORE_CHECK(factory && EntityWorld::All().Empty());
  kind.factory = factory;
}

DURN_RTTI_CLASS(AnimSequencer, EngineEntity);
// Decals come and go with every hit: a removed decal's block serves the next one.
DURN_RTTI_CLASS_RECYCLED(DecalEntity, EngineEntity, "DecalEntity");

void AnimSequencer::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  EngineEntity::Spawn(transform, defTable, xmlNode);
  // Created after the base spawn, so the component joins an entity whose base set-up has already
  // run.
  CreateEngineComponent<EntityAnimationComponent>(this);
}
DURN_RTTI_CLASS(FlareEntity, EngineEntity);
DURN_RTTI_CLASS(BeamEntity, EngineEntity);

namespace {
// One value row and two action rows. The value row yields the address of the member itself and
// casts without a check, so the rows are valid for FlareEntity objects only. The actions are
// phrased the other way round from the call they make: Enable passes false to SetHidden, Disable
// passes true, and neither touches m_startDisabled. The property table below states the row count
// as a literal 3, which has to follow any row added here.
const PropertyRow kFlareRows[] = {
    {"start_disabled", 0, nullptr, "m_startDisabled",
     [](EngineEntity* self) -> void* { return &static_cast<FlareEntity*>(self)->m_startDisabled; }, PropertyKind::Bool},
    {"Enable", PropertyRow::kActionRow, [](EngineEntity* self, const ActionCallContext&) { self->SetHidden(false); },
     "ActionEnable"},
    {"Disable", PropertyRow::kActionRow, [](EngineEntity* self, const ActionCallContext&) { self->SetHidden(true); },
     "ActionDisable"},
};
}  // namespace
// The parent table is the engine entity's, which has no rows of its own yet.
const PropertyTable FlareEntity::s_properties = {kFlareRows, 3, nullptr};

namespace {
using VolumetricClouds::FractionalBrownianMotionSettings;
using VolumetricClouds::NoiseProperties;

// The second argument is the type's size in bytes and must agree with the static_asserts beside
// the structs, 16 and 32. The keys are constexpr, so they have their values before any static
// declaration runs, whatever the order of those declarations.
constexpr TypeKey kFbmKey = TypeKey::Make("VolumetricClouds::FractionalBrownianMotionSettings", 16);
constexpr TypeKey kNoiseKey = TypeKey::Make("VolumetricClouds::NoiseProperties", 32);
constexpr TypeKey kIKConstraintKey = TypeKey::Make("EIKConstraintType", 4);

// Each field gives its name, its byte offset, the key of its own type and the key of the struct
// that owns it. Types are thus referred to by key, and no TypeInfo pointer of a field's type is
// needed here.
TypeInfo* DeclareFbmSettings(TypeRegistry& registry) {
  const TypeKey u32Key = TypeKey::Make("uint32_t", 4), f32Key = TypeKey::Make("float", 4);
  const FieldDecl fields[] = {
      FieldDecl::Make("baseFrequency", offsetof(FractionalBrownianMotionSettings, baseFrequency), u32Key, kFbmKey),
      FieldDecl::Make("octaves", offsetof(FractionalBrownianMotionSettings, octaves), u32Key, kFbmKey),
      FieldDecl::Make("lacunarity", offsetof(FractionalBrownianMotionSettings, lacunarity), f32Key, kFbmKey),
      FieldDecl::Make("gain", offsetof(FractionalBrownianMotionSettings, gain), f32Key, kFbmKey)};
  TypeInfo* t = registry.FindOrCreate(kFbmKey);
  // The count is written by hand and must match the array above, here and in
  // DeclareNoiseProperties.
  t->SetFields(fields, 4, registry);
  return t;
}
TypeDeclaration s_fbmType(&DeclareFbmSettings, kFbmKey);

// The offsets work out as seed 0, range 4, type 12 and fBm 16: the first three take 4 + 8 + 4
// bytes, which puts the nested struct exactly on its 16-byte alignment. The nested field uses
// kFbmKey, the same key under which DeclareFbmSettings creates its type.
TypeInfo* DeclareNoiseProperties(TypeRegistry& registry) {
  const FieldDecl fields[] = {
      FieldDecl::Make("seed", offsetof(NoiseProperties, seed), TypeKey::Make("float", 4), kNoiseKey),
      FieldDecl::Make("range", offsetof(NoiseProperties, range), TypeKey::Make("Vec2", 8), kNoiseKey),
      FieldDecl::Make("type", offsetof(NoiseProperties, type), TypeKey::Make("uint32_t", 4), kNoiseKey),
      FieldDecl::Make("fBm", offsetof(NoiseProperties, fBm), kFbmKey, kNoiseKey)};
  TypeInfo* t = registry.FindOrCreate(kNoiseKey);
  t->SetFields(fields, 4, registry);
  return t;
}
TypeDeclaration s_noiseType(&DeclareNoiseProperties, kNoiseKey);

// Fills in the name and the value of a row; the remaining members stay null, zero or empty.
#define IK(name, value) \
  { name, nullptr, value, 0, {}, nullptr, 0 }
// Names and numbers repeat EIKConstraintType and have to change together with it. Num is the count
// of the eight kinds before it, yet it has a row too, which makes the nine passed to DeclareEnum.
const EnumValueDecl kIKConstraintNames[] = {
    IK("None", 0),        IK("BallAndSocket", 1),       IK("Pivot", 2),      IK("Hinge", 3), IK("LookAt", 4),
    IK("AlignOnAxis", 5), IK("AlignOnExternalAxis", 6), IK("PoleVector", 7), IK("Num", 8)};
#undef IK
TypeInfo* DeclareIKConstraintType(TypeRegistry& registry) {
  // The underlying type is found or created on the spot, so the enum does not depend on uint32_t
  // having been declared earlier. Its size of 4 matches the enum's own key.
  return registry.DeclareEnum(kIKConstraintKey, kIKConstraintNames, 9, registry.FindOrCreate("uint32_t", 4));
}
TypeDeclaration s_ikConstraintType(&DeclareIKConstraintType, kIKConstraintKey);

// Indexed by class id. Static storage starts as zeros, so a class registered without a hook reads
// as null.
PreloadHook s_hooks[ClassRegistry::kMaxClasses];

// Effect entities come from a pool of their own, on the large-page blocks entities are read from.
class EffectEntityPool final : public IAllocator {
 public:
  void* Allocate(size_t size, size_t) override {
    // The pool is set up by the first allocation, with its missing name as the sign that this has
    // not happened yet. That keeps the large-page blocks out of the construction of the static
    // s_effectPool.
    if (!m_pool.Name()) m_pool.Init("Entity/EffectEntity", sizeof(EffectEntity), 0, 0xFFFF, 16, LargePageBlocks::Get());
    // The pool's blocks are sized for EffectEntity. A smaller request still takes a whole block,
    // and a larger one fails here.
    CORE_CHECK(size <= m_pool.ObjectSize());
    return m_pool.Allocate();
  }
  // The size and alignment are ignored because the blocks are all of one size; the pointer must
  // have come from this pool.
  void Free(void* p, size_t, size_t) override { m_pool.Free(p); }

 private:
  ObjectPool m_pool;
};
EffectEntityPool s_effectPool;

// Entity classes hold 16-byte vectors, so their records say alignment 16 already.
void RegisterWithHook(ClassDescriptor& cd, PreloadHook hook) {
  // Registration comes first because the id it returns is the hook's place in the table.
  const u16 id = Rtti::RegisterClass(&cd);
  s_hooks[id] = hook;
}
}  // namespace

// An id beyond the table reads as having no hook, while Set treats the same id as a broken
// precondition.
PreloadHook PreloadHooks::Get(u16 classId) { return classId < ClassRegistry::kMaxClasses ? s_hooks[classId] : nullptr; }
void PreloadHooks::Set(u16 classId, PreloadHook hook) {
  CORE_CHECK(classId < ClassRegistry::kMaxClasses);
  s_hooks[classId] = hook;
}

// Reports each model an entity may need, from the definition and then from its level element. The
// element's choice is added to the definition's model and does not replace it, so both are
// collected when they differ.
void CollectModels(ResourceCollector& collector, const EntityDef& def, const XmlNode* element) {
  const char* editorModel = nullptr;
  if (EngineFlags::EditorMode() && def.scriptTable && def.scriptTable->GetString("editor_model", editorModel) &&
      editorModel && editorModel[0])
    collector.AddModel(NameTable::Intern(StringView(editorModel)), SkinRequest{1, 0});
  if (def.model) collector.AddModel(def.model, SkinRequest{2, def.skin});
  if (!element || element->IsNull()) return;
  // "@" and a missing attribute name the definition's value.
  auto explicitName = [&](const char* attr) -> i64 {
    // Three outcomes: -1 when the definition's value applies, 0 when the attribute is present but
    // empty, otherwise the interned name. The i64 leaves room for -1 beside every u32 name.
    const XmlAttribute a = element->Attribute(attr);
    if (a.IsNull() || std::strcmp(a.Value(), "@") == 0) return -1;
    return a.Value()[0] ? NameTable::Intern(StringView(a.Value())) : 0;
  };
  const i64 model = explicitName("Model"), skin = explicitName("Skin");
  // Take a definition with model 5 and skin 2. Model 9 without a skin adds model 9 with skin 0,
  // not 2, since the definition's skin is not carried over to another model. No model but skin 7
  // adds model 5 again with skin 7, and an empty skin adds it with skin 0. An empty model
  // attribute adds nothing.
  if (model > 0)
    collector.AddModel(static_cast<u32>(model), SkinRequest{2, skin > 0 ? static_cast<u32>(skin) : 0});
  else if (model < 0 && skin >= 0 && static_cast<u32>(skin) != def.skin && def.model)
    collector.AddModel(def.model, SkinRequest{2, static_cast<u32>(skin)});
}

// Every registration below is idempotent, so a second call changes nothing.
void RegisterEngineModule() {
  // Set ahead of the class's registration further down, so the descriptor already names its pool
  // when the registry receives it.
  EffectEntity::s_class.allocator = &s_effectPool;
  RegisterWithHook(EngineEntity::s_class, &CollectModels);
  // The hook is listed for each class because PreloadHooks::Get looks up the exact id and does not
  // fall back to a parent's hook.
  ClassDescriptor* const withModels[] = {&AnimSequencer::s_class,
                                         &DecalEntity::s_class,
                                         &LightEntity::s_class,
                                         &DirectionalLight::s_class,
                                         &PointLight::s_class,
                                         &Projector::s_class,
                                         &FlareEntity::s_class,
                                         &BeamEntity::s_class,
                                         &EffectEntity::s_class,
                                         &BeamEffectEntity::s_class,
                                         &SkyDirectionalLightEntity::s_class,
                                         &SkyAtmosphereEntity::s_class,
                                         &PostProcessingEntity::s_class,
                                         &ExponentialHeightFogEntity::s_class};
  for (ClassDescriptor* cd : withModels) RegisterWithHook(*cd, &CollectModels);
  // The weather and cloud entities also report the effects and files their settings name.
  RegisterWithHook(WeatherConditionsEntity::s_class, &WeatherConditionsEntity::Preload);
  RegisterWithHook(CloudVolumeEntity::s_class, &CloudVolumeEntity::Preload);
  ClassDescriptor* const probes[] = {&EnvironmentBackdropEntity::s_class, &LocalReflectionProbeEntity::s_class,
                                     &SphericalLocalReflectionProbeEntity::s_class,
                                     &BoxLocalReflectionProbeEntity::s_class};
  for (ClassDescriptor* cd : probes) RegisterWithHook(*cd, &CollectModels);
  // EnvironmentEntity was registered as the parent of the above, without a hook.
  Rtti::RegisterClass(&EntityWorldSystem::s_class);
// perFrame is unused in these two macros, as the record already holds it; the parameter is there
// to fit the list's calls.
#define DURN_REGISTER_COMPONENT(Name, perFrame) ComponentKinds::Register(&Name::s_kind);
#define DURN_REGISTER_GAME_RECORD_KIND(Name, perFrame) ComponentKinds::Register(&Name##Kind::s_kind);
  DURN_ENGINE_COMPONENTS(DURN_REGISTER_COMPONENT, DURN_REGISTER_GAME_RECORD_KIND)
#undef DURN_REGISTER_GAME_RECORD_KIND
#undef DURN_REGISTER_COMPONENT
}
