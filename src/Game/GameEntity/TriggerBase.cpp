/*
 * Gives triggers their filter, events and level properties, and implements the named place and the
 * removing volume. A touch reaches Location's enter and leave handlers, which ask PassesFilter and
 * then fire the trigger's event list. TriggerRemove instead acts on request, on whatever its body
 * overlaps at that moment. The filter is held as a handle resolved from a guid, at spawn, on a
 * change of the property and again after the level has loaded, since the filter entity may be
 * created later than the trigger.
 */
#include "Game/GameEntity/TriggerBase.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptMethodArgs.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/EntityActions.h"
#include "Game/GameEntity/GameEntityClasses.h"

DURN_RTTI_CLASS(TriggerBase, Touchable);
DURN_RTTI_CLASS(Location, TriggerBase);
DURN_RTTI_CLASS(TriggerRemove, TriggerBase);
DURN_RTTI_CLASS(TriggerHurt, TriggerBase);

namespace {
// Adds the level attribute flag to the 2 that the m_filter row carries alone, so m_filter itself
// is not a level attribute while its guid is.
constexpr u32 kLoaded = PropertyRow::kLevelAttribute | 2;

// The cast is unchecked: T must be the class whose table holds the row, or a base of the entity's
// class.
template <class T>
T& Self(EngineEntity* e) {
  return *static_cast<T*>(e);
}

const PropertyRow kTriggerBaseRows[] = {
    {nullptr, 2, nullptr, "m_filter", DURN_FIELD(TriggerBase, m_filter), PropertyKind::Opaque},
    {"filter_guid", kLoaded, nullptr, "m_filterGuid", DURN_FIELD(TriggerBase, m_filterGuid), PropertyKind::Guid},
    {"OnEnter", PropertyRow::kEventList, nullptr, "m_enterEvent", DURN_FIELD(TriggerBase, m_enterEvent),
     PropertyKind::None, "OnEnter"},
    {"OnLeave", PropertyRow::kEventList, nullptr, "m_leaveEvent", DURN_FIELD(TriggerBase, m_leaveEvent),
     PropertyKind::None, "OnLeave"},
};
// One row per element of m_scriptParam; a larger kScriptParams would need more rows here.
const PropertyRow kLocationRows[] = {
    {"scriptParam0", kLoaded, nullptr, "m_scriptParam[0]", DURN_FIELD(Location, m_scriptParam[0]),
     PropertyKind::String},
    {"scriptParam1", kLoaded, nullptr, "m_scriptParam[1]", DURN_FIELD(Location, m_scriptParam[1]),
     PropertyKind::String},
    {"scriptParam2", kLoaded, nullptr, "m_scriptParam[2]", DURN_FIELD(Location, m_scriptParam[2]),
     PropertyKind::String},
    {"scriptParam3", kLoaded, nullptr, "m_scriptParam[3]", DURN_FIELD(Location, m_scriptParam[3]),
     PropertyKind::String},
};
// The action's name is the one level files and the console use.
const PropertyRow kTriggerRemoveRows[] = {
    {"RemovEntities", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext&) { Self<TriggerRemove>(e).RemoveEntitiesInside(); },
     "ActionRemoveEntities"},
};
const PropertyRow kTriggerHurtRows[] = {
    {"max_damage_per_second", kLoaded, nullptr, "m_maxDamage", DURN_FIELD(TriggerHurt, m_maxDamage),
     PropertyKind::Float},
    {"min_damage_per_second", kLoaded, nullptr, "m_minDamage", DURN_FIELD(TriggerHurt, m_minDamage),
     PropertyKind::Float},
    {"damage_type", kLoaded, nullptr, "m_damageType", DURN_FIELD(TriggerHurt, m_damageType), PropertyKind::Int},
    {"OnHurtPlayer", PropertyRow::kEventList, nullptr, "m_hurtPlayerEvent", DURN_FIELD(TriggerHurt, m_hurtPlayerEvent),
     PropertyKind::None, "OnHurtPlayer"},
    {"SetDamageCoef", PropertyRow::kActionRow,
     [](EngineEntity* e, const ActionCallContext& c) { Self<TriggerHurt>(e).SetDamageCoef(ActionParamFloat(c)); },
     "ActionSetDamageCoef"},
};

// The array's length is deduced from its type, so the tables cannot disagree with their rows, and
// a plain pointer does not compile.
template <u32 N>
constexpr u32 Count(const PropertyRow (&)[N]) {
  return N;
}
}  // namespace

// Each table names its parent, so a trigger also offers the touchable's actions. Only addresses
// are taken, so the order in which the tables are initialised does not matter.
const PropertyTable TriggerBase::s_properties = {kTriggerBaseRows, Count(kTriggerBaseRows), &Touchable::s_properties};
const PropertyTable Location::s_properties = {kLocationRows, Count(kLocationRows), &TriggerBase::s_properties};
const PropertyTable TriggerRemove::s_properties = {kTriggerRemoveRows, Count(kTriggerRemoveRows),
                                                   &TriggerBase::s_properties};
const PropertyTable TriggerHurt::s_properties = {kTriggerHurtRows, Count(kTriggerHurtRows), &TriggerBase::s_properties};

// The trigger owns its event lists and frees them here. Copying is deleted in the class, as two
// triggers would otherwise free the same lists.
TriggerBase::~TriggerBase() {
  ActionEventSpawner::FreeList(m_enterEvent);
  ActionEventSpawner::FreeList(m_leaveEvent);
}

TriggerHurt::~TriggerHurt() { ActionEventSpawner::FreeList(m_hurtPlayerEvent); }

// Gives no handle for a null guid, a trigger outside a world, an unknown or removed entity, or one
// that is not a BaseFilter. It logs nothing, because during loading a failed lookup can be normal.
EntityHandle TriggerBase::FindFilter() const {
  if (m_filterGuid.IsNull() || !m_world) return kNoEntityHandle;
  EngineEntity* e = m_world->Container().FindEntityByGuid(m_filterGuid);
  return e && !e->IsRemoved() && e->IsA(BaseFilter::s_class) ? e->Handle() : kNoEntityHandle;
}

void TriggerBase::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  Touchable::Spawn(transform, defTable, xmlNode);
  m_filter = FindFilter();
}

bool TriggerBase::SetAttribute(StringView name, StringView text) {
  const bool handled = Touchable::SetAttribute(name, text);
  // The base setter has to run first, since the lookup reads the guid it stores. A guid that finds
  // nothing drops the former filter.
  if (name == StringView("filter_guid")) m_filter = FindFilter();
  return handled;
}

void TriggerBase::ResolveFilterAfterLoad() {
  // No guid means the trigger was meant to have no filter, so that is not reported.
  if (m_filterGuid.IsNull()) return;
  m_filter = FindFilter();
  if (m_filter != kNoEntityHandle) return;
  const StringView name = GetName();
  // "location" for every trigger class: the message is the one level designers know.
  CORE_LOG(LOG_ERROR, "Bad filter guid '%s' for location '%.*s'", Guid::ToString(m_filterGuid).c_str(),
           static_cast<int>(name.len), name.ptr ? name.ptr : "");
}

void TriggerBase::OnLevelLoaded() {
  Touchable::OnLevelLoaded();
  ResolveFilterAfterLoad();
}

// The handle is resolved on each call, so a filter removed during play stops filtering and
// everything passes.
bool TriggerBase::PassesFilter(EngineEntity* entity) const {
  EngineEntity* f = EntityIdTable::Get(m_filter);
  if (!f || f->IsRemoved() || !f->IsA(BaseFilter::s_class)) return true;
  auto* filter = static_cast<BaseFilter*>(f);
  // The inequality inverts the answer when m_negate is set: passed and not negated gives true,
  // passed and negated false, refused and negated true.
  return filter->Passes(entity) != filter->m_negate;
}

// The overlap list holds handles, so entities that are gone or already removed are left out.
// Nothing is added without a body, and what is already in the output stays.
void TriggerBase::CollectInside(Vector<EngineEntity*>& out) const {
  const RigidObjectComponent* body = FindEngineComponent<RigidObjectComponent>(this);
  if (!body) return;
  for (EntityHandle h : body->overlapping) {
    EngineEntity* e = EntityIdTable::Get(h);
    if (e && !e->IsRemoved()) out.PushBack(e);
  }
}

void TriggerBase::FireEvent(ActionEventSpawner*& list, EngineEntity* activator) {
  if (m_world) ActionEventSpawner::FireList(list, *m_world, activator, this);
}

// Locations react to touches only and need no think.
Location::Location() { SetThinkEnabled(false); }

Location::EnterListener Location::s_enterListener = nullptr;
Location::CarTally Location::s_tally;

// The tally and the log count only cars that pass, and not on replicas. The event needs just the
// filter, while the listener hears of filtered entities too, but not of a null one.
void Location::OnTriggerEnter(EngineEntity* other) {
  const bool passes = PassesFilter(other);
  if (passes && other && IsCarEntity(other) && !IsReplica()) {
    ++s_tally.entered;
    const StringView name = GetName(), car = other->GetName();
    CORE_LOG(LOG_INFO, "Location '%.*s' entered by the car '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(car.len), car.ptr ? car.ptr : "");
  }
  if (passes) FireEvent(m_enterEvent, other);
  if (other && s_enterListener) s_enterListener(*this, *other);
}

void Location::OnTriggerLeave(EngineEntity* other) {
  // A null entity is one that no longer exists, so the filter cannot judge it and "OnLeave" fires
  // without an activator. The filter is asked anew here; its answer at entry is not remembered.
  if (!other || PassesFilter(other)) {
    if (other && IsCarEntity(other) && !IsReplica()) {
      ++s_tally.left;
      const StringView name = GetName(), car = other->GetName();
      CORE_LOG(LOG_INFO, "Location '%.*s' left by the car '%.*s'", static_cast<int>(name.len), name.ptr ? name.ptr : "",
               static_cast<int>(car.len), car.ptr ? car.ptr : "");
    }
    FireEvent(m_leaveEvent, other);
  }
}

// The test is made on the signed index, so -1 is refused rather than turned into a large unsigned
// number.
bool Location::SetScriptParam(i32 index, StringView text) {
  if (index < 0 || index >= static_cast<i32>(kScriptParams)) {
    CORE_LOG(LOG_ERROR, "Location: Script params possible indexes: from 0 to 3.");
    return false;
  }
  m_scriptParam[index].Assign(text);
  return true;
}

// The pointer refers to the location's own text: it is valid while the location lives and shows
// later changes.
const String* Location::GetScriptParam(i32 index) const {
  if (index < 0 || index >= static_cast<i32>(kScriptParams)) {
    CORE_LOG(LOG_ERROR, "Location: Script params possible indexes: from 0 to 3.");
    return nullptr;
  }
  return &m_scriptParam[index];
}

TriggerRemove::TriggerRemove() { SetThinkEnabled(false); }

// Applies the filter to each entity gathered and returns the number removed, 0 when there is no
// body or nothing passes. The log line appears only when something was removed.
u32 TriggerRemove::RemoveEntitiesInside() {
  // Gathered first: each removal changes what the body overlaps.
  Vector<EngineEntity*> inside;
  CollectInside(inside);
  u32 removed = 0;
  for (EngineEntity* e : inside) {
    if (!PassesFilter(e)) continue;
    e->Remove();
    ++removed;
  }
  if (removed > 0) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "TriggerRemove '%.*s' removes %u entities", static_cast<int>(name.len), name.ptr ? name.ptr : "", removed);
  }
  return removed;
}


namespace {
Location* SelfLocation(ScriptMethodArgs& a) { return static_cast<Location*>(a.GetObject(0, Location::s_class)); }

// The arguments are read before the location is tested, so they are fetched even when the object
// is nil; the text is then dropped.
void SetScriptParams(ScriptMethodArgs& a) {
  Location* l = SelfLocation(a);
  const i32 index = a.GetInt(1);
  const char* text = a.GetRequiredString(2);
  if (l) l->SetScriptParam(index, StringView(text));
}
// A nil location pushes no result at all, while an index outside 0 to 3 pushes a null string of
// length 0.
void GetScriptParams(ScriptMethodArgs& a) {
  Location* l = SelfLocation(a);
  const i32 index = a.GetInt(1);
  if (!l) return;
  const String* text = l->GetScriptParam(index);
  a.PushString(text ? text->Data() : nullptr, text ? text->Length() : 0);
}
// The null row ends the table, so new methods go above it.
const ScriptMethodDesc kLocationMethods[] = {
    {"SetScriptParams", &SetScriptParams},
    {"GetScriptParams", &GetScriptParams},
    {nullptr, nullptr},
};
ScriptMethodRegistration s_locationMethods(&Location::s_class, kLocationMethods);
}  // namespace

// The filled volume is submitted first, then the touchable's outline over the same box, whose
// colour shows the state.
void TriggerBase::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddSolidOrientedBox(GetTransform().ToMatrixWithScale(), m_localBoundsMin, m_localBoundsMax, kVolumeColour);
  Touchable::DebugInfo(view);
}
