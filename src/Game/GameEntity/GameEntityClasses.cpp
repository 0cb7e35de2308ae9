/*
 * Makes the level content classes known to the class registry, with the fields and script calls
 * that some of them expose, and holds the short behaviour of the filters, the spline queries and
 * two small instance trackers. Static initialisers fill the descriptors and attach the script
 * method tables; RegisterGameEntityClasses then hands over the class list and adds precache
 * handlers and further registrations. A property table pairs attribute names with member fields
 * and links to an ancestor's table. The class filter looks its class up by name in the class
 * registry, so that name must be registered before it can resolve.
 */
#include "Game/GameEntity/GameEntityClasses.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Memory/LargePageBlocks.h"
#include "Core/Memory/ObjectPool.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Game/Entity/EntityActions.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/ShadowMark.h"
#include "Game/GameEntity/CinematicCommands.h"
#include "Game/GameEntity/ColorRemapSystem.h"
#include "Game/GameEntity/AutoRemoveComponent.h"
#include "Game/GameEntity/FadeInEffect.h"
#include "Game/GameEntity/SplineShape.h"
#include "Game/GameEntity/TriggerBase.h"

namespace {
// The allocator face of a class's object pool: one slot per instance, on the large-page blocks
// entities are read from.
class ClassPoolAllocator final : public IAllocator {
 public:
  ClassPoolAllocator(const char* name, u64 objectSize)
      : m_pool(name, objectSize, kBlockBytes, 0xFFFF, 16, LargePageBlocks::Get()) {
    // Requires that more than two instances' worth of bytes fit in a block. With the 128 KB blocks
    // the header names, an instance may take at most 65535 bytes.
    CORE_CHECK(kBlockBytes > 2 * objectSize);
  }
  void* Allocate(size_t size, size_t alignment) override {
    // 16 is the strictest alignment a caller may ask for, which matches the alignas(16) of the
    // pooled classes.
    CORE_CHECK(alignment <= 16);
    (void)size;
    // The slot size was fixed when the pool was built, so the requested size has no influence.
    // Only instances of the class whose sizeof built the pool belong in it; a larger derived class
    // needs a pool of its own.
    return m_pool.Allocate();
  }
  void Free(void* ptr, size_t, size_t) override { m_pool.Free(ptr); }

 private:
  static constexpr u64 kBlockBytes = LargePageBlocks::kBlockBytes;
  ObjectPool m_pool;
};

// Fills the descriptor of a class whose instances come from a pool. The instance size is taken
// from T here and again where the pool is defined, so both must name the same class.
template <class T>
void InitPooledClass(const char* name, ClassDescriptor* parent, IAllocator* pool) {
  Rtti::InitDescriptor(T::s_class, StringView(name), static_cast<u32>(sizeof(T)), 16, parent, &Rtti::Factory<T>, pool);
}
}  // namespace

// Every row of the tables below carries these flags, so a change here affects each of those fields
// at once.
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;

// The second argument is the direct base class and has to agree with the class declaration.
DURN_RTTI_CLASS(KinematicTrigger, BaseEntity);
DURN_RTTI_CLASS(CablePath, PathObject);
DURN_RTTI_CLASS(Geyser, BaseEntity);
DURN_RTTI_CLASS(PlasmaHoop, BaseEntity);
DURN_RTTI_CLASS(Shredder, AnimatedEntity);
DURN_RTTI_CLASS(Smasher, AnimatedEntity);
DURN_RTTI_CLASS(AlarmTrap, BaseEntity);
DURN_RTTI_CLASS(CrackingEntity, BaseEntity);
DURN_RTTI_CLASS(AiAnchor, BaseEntity);
DURN_RTTI_CLASS(SplineEntity, BaseEntity);
DURN_RTTI_CLASS(BaseFilter, BaseEntity);
DURN_RTTI_CLASS(FilterClass, BaseFilter);
DURN_RTTI_CLASS(FilterName, BaseFilter);
DURN_RTTI_CLASS(LandscapeEntity, BaseEntity);
DURN_RTTI_CLASS(SoftBodyEntity, BaseEntity);
DURN_RTTI_CLASS(Vegetation, BaseEntity);
DURN_RTTI_CLASS(DecalSpline, SplineEntity);
DURN_RTTI_CLASS(NVBlastTestEntity, BaseEntity);

// These four descriptors are defined by hand because the initialisers below fill them, two with a
// pool and two without a factory. Within one source file statics are initialised in the order of
// their definitions, so descriptors and pools have to stay above the initialisers that use them.
ClassDescriptor SplineSound::s_class;
ClassDescriptor SoundZone::s_class;
ClassDescriptor BehaviorControllerBase::s_class;
ClassDescriptor EntitiesSquadBehaviorController::s_class;

namespace {
ClassPoolAllocator s_splineSoundPool("Game/SplineSound", sizeof(SplineSound));
ClassPoolAllocator s_soundZonePool("Game/SoundZone", sizeof(SoundZone));

// The comma operator runs both calls for their effect and leaves true as the value, which turns a
// static constant into start-up code.
const bool s_pooledInit = (InitPooledClass<SplineSound>("SplineSound", &SplineEntity::s_class, &s_splineSoundPool),
                           InitPooledClass<SoundZone>("SoundZone", &BaseEntity::s_class, &s_soundZonePool), true);
// Both controllers get a null factory and a null allocator, unlike the pooled classes above. Their
// alignments differ as well: 8 for the base, 16 for the squad controller.
const bool s_controllerInit =
    (Rtti::InitDescriptor(BehaviorControllerBase::s_class, StringView("BehaviorControllerBase"),
                          static_cast<u32>(sizeof(BehaviorControllerBase)), 8, &RttiBase::s_class, nullptr, nullptr),
     Rtti::InitDescriptor(EntitiesSquadBehaviorController::s_class, StringView("EntitiesSquadBehaviorController"),
                          static_cast<u32>(sizeof(EntitiesSquadBehaviorController)), 16,
                          &BehaviorControllerBase::s_class, nullptr, nullptr),
     true);

// A row gives the attribute name, the flags, the member's name, its place in the class and its
// kind. The kind must fit the member's C++ type, so changing a field's type means changing its row
// too.
const PropertyRow kSplineSoundRows[] = {
    {"overridePanMix", kLoaded, nullptr, "m_isOverridePanMix", DURN_FIELD(SplineSound, m_isOverridePanMix),
     PropertyKind::Bool},
};
const PropertyRow kSoundZoneRows[] = {
    {"priority", kLoaded, nullptr, "m_priority", DURN_FIELD(SoundZone, m_priority), PropertyKind::Int},
    {"shape", kLoaded, nullptr, "m_shape", DURN_FIELD(SoundZone, m_shape), PropertyKind::Int},
    {"isSoundSpaceEnabled", kLoaded, nullptr, "m_isSoundSpaceEnabled", DURN_FIELD(SoundZone, m_isSoundSpaceEnabled),
     PropertyKind::Bool},
    {"soundSpaceHorizontal", kLoaded, nullptr, "m_soundSpaceHorizontal", DURN_FIELD(SoundZone, m_soundSpaceHorizontal),
     PropertyKind::Float},
    {"soundSpaceVertical", kLoaded, nullptr, "m_soundSpaceVertical", DURN_FIELD(SoundZone, m_soundSpaceVertical),
     PropertyKind::Float},
    {"isListenerSpaceOverrideEnabled", kLoaded, nullptr, "m_isListenerSpaceOverrideEnabled",
     DURN_FIELD(SoundZone, m_isListenerSpaceOverrideEnabled), PropertyKind::Bool},
    {"listenerSpaceHorizontal", kLoaded, nullptr, "m_listenerSpaceHorizontal",
     DURN_FIELD(SoundZone, m_listenerSpaceHorizontal), PropertyKind::Float},
    {"listenerSpaceVertical", kLoaded, nullptr, "m_listenerSpaceVertical",
     DURN_FIELD(SoundZone, m_listenerSpaceVertical), PropertyKind::Float},
};
const PropertyRow kCablePathRows[] = {
    {"cable_weight", kLoaded, nullptr, "m_weight", DURN_FIELD(CablePath, m_weight), PropertyKind::Float},
};
const PropertyRow kGeyserRows[] = {
    {"delay", kLoaded, nullptr, "m_delay", DURN_FIELD(Geyser, m_delay), PropertyKind::Float},
};
const PropertyRow kShredderRows[] = {
    {"splineSound", kLoaded, nullptr, "m_splineSoundGuid", DURN_FIELD(Shredder, m_splineSoundGuid), PropertyKind::Guid},
};
// The attribute name is what level files contain and need not resemble the member: "fxReadyTime"
// fills m_fxChargingTime. Renaming a member leaves existing levels loadable as long as the
// attribute name stays.
const PropertyRow kSmasherRows[] = {
    {"groundTime", kLoaded, nullptr, "m_groundTime", DURN_FIELD(Smasher, m_groundTime), PropertyKind::Float},
    {"readyTime", kLoaded, nullptr, "m_readyTime", DURN_FIELD(Smasher, m_readyTime), PropertyKind::Float},
    {"fxReadyTime", kLoaded, nullptr, "m_fxChargingTime", DURN_FIELD(Smasher, m_fxChargingTime), PropertyKind::Float},
};
// "health" sets the maximum, m_maxHealth, and "cracking" holds the name of a preset.
const PropertyRow kCrackingRows[] = {
    {"cracking", kLoaded, nullptr, "m_crackingPresetName", DURN_FIELD(CrackingEntity, m_crackingPresetName),
     PropertyKind::Name},
    {"health", kLoaded, nullptr, "m_maxHealth", DURN_FIELD(CrackingEntity, m_maxHealth), PropertyKind::Float},
};
const PropertyRow kBaseFilterRows[] = {
    {"negate", kLoaded, nullptr, "m_negate", DURN_FIELD(BaseFilter, m_negate), PropertyKind::Bool},
};
// "exact_test" is an integer used as a flag: any value other than 0 demands the exact class.
const PropertyRow kFilterClassRows[] = {
    {"filter_class", kLoaded, nullptr, "m_className", DURN_FIELD(FilterClass, m_className), PropertyKind::String},
    {"exact_test", kLoaded, nullptr, "m_testExact", DURN_FIELD(FilterClass, m_testExact), PropertyKind::Int},
};
const PropertyRow kFilterNameRows[] = {
    {"filter_name", kLoaded, nullptr, "m_entityName", DURN_FIELD(FilterName, m_entityName), PropertyKind::String},
};
const PropertyRow kSoftBodyRows[] = {
    {"pins", kLoaded, nullptr, "m_pins", DURN_FIELD(SoftBodyEntity, m_pins), PropertyKind::String},
};
// Holds the attributes that map straight onto one field. Others that the class accepts, such as
// "pattern" and "spacing", have no row here and go through its own attribute methods.
const PropertyRow kDecalSplineRows[] = {
    {"layer", kLoaded, nullptr, "m_layer", DURN_FIELD(DecalSpline, m_layer), PropertyKind::Int},
    {"sublayer", kLoaded, nullptr, "m_sublayer", DURN_FIELD(DecalSpline, m_sublayer), PropertyKind::Int},
    {"opacity", kLoaded, nullptr, "m_opacity", DURN_FIELD(DecalSpline, m_opacity), PropertyKind::Float},
    {"fadeIn", kLoaded, nullptr, "m_fadeIn", DURN_FIELD(DecalSpline, m_fadeIn), PropertyKind::Bool},
    {"fadeOut", kLoaded, nullptr, "m_fadeOut", DURN_FIELD(DecalSpline, m_fadeOut), PropertyKind::Bool},
    {"snapEnabled", kLoaded, nullptr, "m_snapEnabled", DURN_FIELD(DecalSpline, m_snapEnabled), PropertyKind::Bool},
};

// Takes the row count from the array's type, so adding a row needs no second edit, and passing a
// plain pointer does not compile.
template <u32 N>
constexpr u32 Count(const PropertyRow (&)[N]) {
  return N;
}

// The group's classes, in the order their source declares them.
const ClassDescriptor* const kClasses[] = {
    &SplineSound::s_class,
    &KinematicTrigger::s_class,
    &SoundZone::s_class,
    &CablePath::s_class,
    &TriggerHurt::s_class,
    &FlyingMine::s_class,
    &Geyser::s_class,
    &PlasmaHoop::s_class,
    &PlasmaLaser::s_class,
    &NumericDisplay::s_class,
    &Shredder::s_class,
    &Smasher::s_class,
    &AlarmTrap::s_class,
    &HighStriker::s_class,
    &ChainSound::s_class,
    &CrackingEntity::s_class,
    &EntitiesSquad::s_class,
    &EntitiesSquadBehaviorController::s_class,
    &ContactDetector::s_class,
    &SpeedMeter::s_class,
    &Spook::s_class,
    &AiAnchor::s_class,
    &BehaviorControllerBase::s_class,
    &SplineEntity::s_class,
    &TriggerBase::s_class,
    &Location::s_class,
    &TriggerRemove::s_class,
    &BaseFilter::s_class,
    &FilterClass::s_class,
    &FilterName::s_class,
    &LandscapeEntity::s_class,
    &SoftBodyEntity::s_class,
    &Vegetation::s_class,
    &DecalSpline::s_class,
    &NVBlastTestEntity::s_class,
};
}  // namespace

// The base entity has no fields of its own yet: tables of its direct descendants end here.
const PropertyTable SplineSound::s_properties = {kSplineSoundRows, Count(kSplineSoundRows), &kBaseEntityActions};
const PropertyTable SoundZone::s_properties = {kSoundZoneRows, Count(kSoundZoneRows), &kBaseEntityActions};
// Its path adds no fields: the game entity's table follows.
const PropertyTable CablePath::s_properties = {kCablePathRows, Count(kCablePathRows), &kBaseEntityActions};
const PropertyTable Geyser::s_properties = {kGeyserRows, Count(kGeyserRows), &kBaseEntityActions};
// Links to the animated entity's own table instead of going straight to the base entity's, so the
// fields in between stay part of the chain. The same holds for Smasher.
const PropertyTable Shredder::s_properties = {kShredderRows, Count(kShredderRows), &AnimatedEntity::s_properties};
const PropertyTable Smasher::s_properties = {kSmasherRows, Count(kSmasherRows), &AnimatedEntity::s_properties};
const PropertyTable CrackingEntity::s_properties = {kCrackingRows, Count(kCrackingRows), &kBaseEntityActions};
const PropertyTable BaseFilter::s_properties = {kBaseFilterRows, Count(kBaseFilterRows), &kBaseEntityActions};
// The chain runs from this table through BaseFilter's to the base entity's, which is how "negate"
// also belongs to a class filter.
const PropertyTable FilterClass::s_properties = {kFilterClassRows, Count(kFilterClassRows), &BaseFilter::s_properties};
const PropertyTable FilterName::s_properties = {kFilterNameRows, Count(kFilterNameRows), &BaseFilter::s_properties};
const PropertyTable SoftBodyEntity::s_properties = {kSoftBodyRows, Count(kSoftBodyRows), &kBaseEntityActions};
const PropertyTable DecalSpline::s_properties = {kDecalSplineRows, Count(kDecalSplineRows), &kBaseEntityActions};

namespace {
void BurnCablesMethod(ScriptMethodArgs& a) {
  // Argument 0 is the object the script calls the method on; when it yields no cable path the call
  // does nothing.
  if (auto* cable = static_cast<CablePath*>(a.GetObject(0, CablePath::s_class))) cable->BurnCables();
}
// The registration below receives no count, so the pair of nulls marks the end and must remain the
// last entry.
const ScriptMethodDesc kCablePathMethods[] = {
    {"SV_BurnCables", &BurnCablesMethod},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_cablePathMethods(&CablePath::s_class, kCablePathMethods);
}  // namespace

namespace nv_blast_test {
// What the destruction library's test instances share; empty for now, counted by its holders.
struct SharedContext {
  u32 references = 0;
};
// Null exactly while no test entity lives; the constructor and destructor below keep it so.
SharedContext* g_context = nullptr;
}  // namespace nv_blast_test

NVBlastTestEntity::NVBlastTestEntity() {
  if (!nv_blast_test::g_context) nv_blast_test::g_context = new nv_blast_test::SharedContext();
  ++nv_blast_test::g_context->references;
}

// With two instances the first destruction takes the count from 2 to 1 and keeps the context, the
// second reaches 0 and deletes it.
NVBlastTestEntity::~NVBlastTestEntity() {
  CORE_CHECK(nv_blast_test::g_context && nv_blast_test::g_context->references > 0);
  if (--nv_blast_test::g_context->references == 0) {
    delete nv_blast_test::g_context;
    // Without this reset the next instance would take the deleted context for a live one and count
    // in freed memory.
    nv_blast_test::g_context = nullptr;
  }
}

u32 NVBlastTestEntity::ContextReferences() {
  return nv_blast_test::g_context ? nv_blast_test::g_context->references : 0;
}
bool NVBlastTestEntity::HasContext() { return nv_blast_test::g_context != nullptr; }

// An anchor is listed from construction to destruction, whether or not it has been spawned, so
// users of All() can meet one that is not set up yet.
AiAnchor::AiAnchor() { List::Add(this); }
AiAnchor::~AiAnchor() { List::Remove(this); }
const Vector<AiAnchor*>& AiAnchor::All() { return List::All(); }

// Neither this nor the derived filters look at m_negate: the answer is the plain one, and
// inverting it is left to the caller.
bool BaseFilter::Passes(EngineEntity*) { return true; }

// The class resolves at the first check: a level file fills the name without the setter.
FilterClass::FilterClass() { m_className.Assign("BaseEntity"); }

// The lookup comes before both assignments, so the cached class and the name change together or
// not at all. Other attributes go to the base filter.
bool FilterClass::SetAttribute(StringView name, StringView text) {
  if (!(name == StringView("filter_class"))) return BaseFilter::SetAttribute(name, text);
  const ClassDescriptor* cd = ClassRegistry::FindByName(text);
  if (!cd) return false;
  m_class = cd;
  m_className.Assign(text);
  return true;
}

bool FilterClass::Passes(EngineEntity* entity) {
  // Resolved once and then kept: after a successful lookup, writing m_className directly no longer
  // changes the filter, whereas SetAttribute replaces both. A failed lookup is tried again at the
  // next check.
  if (!m_class) m_class = ClassRegistry::FindByName(StringView(m_className.c_str(), m_className.Length()));
  if (!m_class) {
    const StringView name = GetName();
    // The entity name comes with a length and is printed through it; the empty text stands in for
    // a null pointer.
    CORE_LOG(LOG_ERROR, "Bad class name '%s' for filter '%.*s'", m_className.c_str(), static_cast<int>(name.len),
             name.ptr ? name.ptr : "");
    return false;
  }
  if (!entity) return false;
  // The exact test compares descriptor addresses, which works because each class has a single
  // static descriptor. The other test also accepts classes derived from m_class.
  return m_testExact ? entity->GetClass() == m_class : entity->IsA(*m_class);
}

// The order of the tests matters: an empty pattern passes even an unnamed entity, while a lone "*"
// does not, because the empty name is refused before the wildcard is considered.
bool FilterName::NameMatches(StringView pattern, StringView name) {
  if (pattern.len == 0) return true;
  if (name.len == 0) return false;
  if (pattern == name) return true;
  u32 i = 0;
  while (i < pattern.len && i < name.len && pattern.ptr[i] == name.ptr[i]) ++i;
  // The scan stops at the first difference. For "gate*" and "gate_01" that is index 4, where the
  // pattern has its "*", so it matches; for "gate" and "gateway" the pattern is used up at 4, so
  // it does not. Pattern text after the "*" is not compared.
  return i < pattern.len && pattern.ptr[i] == '*';
}

// A missing entity is treated like an unnamed one, so it passes only an empty pattern.
bool FilterName::Passes(EngineEntity* entity) {
  return NameMatches(StringView(m_entityName.c_str(), m_entityName.Length()),
                     entity ? entity->GetName() : StringView());
}

f32 SplineEntity::GetSplineLength() const { return m_spline ? m_spline->Length() : 0.0f; }

f32 SplineEntity::GetSplineClosestTime01(const Vec3& worldPoint) const {
  const f32 length = GetSplineLength();
  // The length is 0 without a spline, so getting past this line also proves that m_spline can be
  // used below. The negated comparison turns away a length that is not a number as well.
  if (!(length > 0.0f) || !worldPoint.IsValid()) return 0.0f;
  // The spline works in the entity's local space, hence the inverse transform. The parameter found
  // is not proportional to distance, so it is converted to arc length before dividing: 2.5 m along
  // a 10 m spline gives 0.25.
  const f32 parameter = m_spline->FindNearest(GetTransform().InverseTransformPoint(worldPoint));
  const f32 t = m_spline->ArcLengthAt(parameter) / length;
  // Keeps rounding at the far end from giving a share slightly above 1.
  return t < 1.0f ? t : 1.0f;
}

Vec3 SplineEntity::GetSplinePoint(f32 t) const {
  if (!m_spline) return GetTransform().position;
  // fmax/fmin: a t that is no number becomes 0.
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);
  // The reverse of GetSplineClosestTime01: a t of 0.25 on a 10 m spline becomes the arc length
  // 2.5, then the parameter there, then a local point that is moved into the world.
  return GetTransform().TransformPoint(m_spline->Evaluate(m_spline->ParameterAtArcLength(t * GetSplineLength())));
}

namespace {
// Shared by the three script methods below. Each checks the result for null and in that case
// pushes no return value.
SplineEntity* SelfSpline(ScriptMethodArgs& a) {
  return static_cast<SplineEntity*>(a.GetObject(0, SplineEntity::s_class));
}
void GetSplineLengthMethod(ScriptMethodArgs& a) {
  if (SplineEntity* e = SelfSpline(a)) a.PushFloat(e->GetSplineLength());
}
void GetSplineClosestTime01Method(ScriptMethodArgs& a) {
  SplineEntity* e = SelfSpline(a);
  const Vec3 point = a.GetVec3(1);
  if (e) a.PushFloat(e->GetSplineClosestTime01(point));
}
void GetSplinePointMethod(ScriptMethodArgs& a) {
  SplineEntity* e = SelfSpline(a);
  const f32 t = a.GetFloat(1);
  if (e) a.PushVec3(e->GetSplinePoint(t));
}
const ScriptMethodDesc kSplineEntityMethods[] = {
    {"GetSplineLength", &GetSplineLengthMethod},
    {"GetSplineClosestTime01", &GetSplineClosestTime01Method},
    {"GetSplinePoint", &GetSplinePointMethod},
    {nullptr, nullptr},
};
// Attached to the spline entity's descriptor, the base of the sound and decal splines.
ScriptMethodRegistration s_splineEntityMethods(&SplineEntity::s_class, kSplineEntityMethods);
}  // namespace

namespace {
// A display's definition loads the base entity's assets, then its digits.
void NumericDisplayPrecache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // Looks the base handler up at call time, so it may be registered later than this one. The
  // comparison with this function prevents endless recursion should the lookup return it.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &NumericDisplayPrecache)
    base(set, def, element);
  NumericDisplayDigits::Precache(set, def);
}
}  // namespace

void RegisterGameEntityClasses() {
  (void)s_pooledInit;
  (void)s_controllerInit;
  // The list is const for its readers, while registration takes a descriptor it may modify, hence
  // the cast.
  for (const ClassDescriptor* cd : kClasses) Rtti::RegisterClass(const_cast<ClassDescriptor*>(cd));
  PrecacheHandlerTable::Register(LandscapeEntity::s_class, &LandscapeEntity::Precache);
  PrecacheHandlerTable::Register(CablePath::s_class, &CablePath::Precache);
  PrecacheHandlerTable::Register(Geyser::s_class, &Geyser::Precache);
  PrecacheHandlerTable::Register(PlasmaHoop::s_class, &PlasmaHoop::Precache);
  PrecacheHandlerTable::Register(Smasher::s_class, &Smasher::Precache);
  PrecacheHandlerTable::Register(PlasmaLaser::s_class, &PlasmaLaser::Precache);
  PrecacheHandlerTable::Register(CrackingEntity::s_class, &CrackingEntity::Precache);
  // This class uses a free function as its handler, where most of the others here supply a static
  // member of their own.
  PrecacheHandlerTable::Register(HighStriker::s_class, &SensorMeterPrecache);
  PrecacheHandlerTable::Register(NumericDisplay::s_class, &NumericDisplayPrecache);
  PrecacheHandlerTable::Register(SpeedMeter::s_class, &SpeedMeter::Precache);
  PrecacheHandlerTable::Register(Spook::s_class, &Spook::Precache);
  CrackingEntity::RegisterCalls();
  RegisterEntitiesSquadBehaviorType();
  RegisterFadeInEffect();
  RegisterShadowMarkComponent();
  RegisterAutoRemoveComponent();
  RegisterColorRemapSystem();
  RegisterCinematicCommands();
}

// Hands out the static list itself, so the caller must not free it and the pointer stays valid for
// the whole run.
const ClassDescriptor* const* GameEntityClassList(u32& count) {
  count = static_cast<u32>(sizeof(kClasses) / sizeof(kClasses[0]));
  return kClasses;
}
