/*
 * Implements three map entities that share no state. The contact detector passes each collision on
 * to its listeners. The speed meter alternates in Think between waiting, where a sphere query
 * finds an entity and Detect stores its place and the time, and measuring, where the next think
 * turns the distance moved into km/h; replicas skip this and take the number from the net state.
 * The spook asks the view hooks what the camera sees, lets its watch decide, and calls Transition
 * when the watch says so.
 */
#include "Game/GameEntity/ContactDetector.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/RenderModel.h"
#include "Game/GameEntity/Activities.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Entity/SceneQueries.h"

DURN_RTTI_CLASS(ContactDetector, BaseEntity);
DURN_RTTI_CLASS(SpeedMeter, BaseEntity);

ContactDetector* AsContactDetector(EngineEntity* entity) {
  return entity && entity->IsA(ContactDetector::s_class) ? static_cast<ContactDetector*>(entity) : nullptr;
}

void ContactDetector::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  if (m_listeners.Empty()) return;
  const Vector<ContactListener> copy = m_listeners;
  for (const ContactListener& l : copy) {
    // A listener with a function set never has its method called, even if both are filled in.
    if (l.function) {
      l.function(*this, contact, side, otherSide);
      continue;
    }
    EngineEntity* e = EntityIdTable::Get(l.listener);
    // The handle is resolved at the moment of the call, because an earlier listener in this same
    // walk may have removed the entity.
    if (e && !e->IsRemoved() && e->IsA(BaseEntity::s_class) && l.method) l.method(e, *this, contact, side, otherSide);
  }
}

u32 SpeedMeterKmh(f32 distance, f32 seconds) {
  // The negated test also turns away a NaN interval, and a zero one never reaches the division.
  if (!(seconds > 0.0f) || !std::isfinite(distance)) return 0;
  // For example, 2 m in 0.1 s is 20 m/s, which gives 72 km/h; adding 0.5 before the floor rounds
  // to the nearest number.
  const f64 v = std::floor(static_cast<f64>(distance) / seconds * 3.6 + 0.5);
  // The range is checked before the cast, since converting a double that does not fit in a u32 is
  // undefined; NaN fails both comparisons and gives 0.
  return v > 0.0 && v < 4294967295.0 ? static_cast<u32>(v) : 0;
}

namespace {
constexpr u32 kSpeedMeterQuery = 0x20000001u;
// The first live entity (not removed, not being removed) in the sphere other than the meter: its bodies
// first, then the hit boxes (a car for its parts' boxes).
class FirstEntity final : public SceneMeetVisitor {
 public:
  explicit FirstEntity(const EngineEntity* self) : m_self(self) {}
  void Visit(const SceneMeet& meet) override {
    // Visit cannot stop the query, so meets that arrive after the first match are dropped here.
    if (found) return;
    EngineEntity* e = meet.owner;
    if (e && e != m_self && (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) == 0) found = e;
  }
  EngineEntity* found = nullptr;

 private:
  const EngineEntity* m_self;
};
}  // namespace

void SpeedMeter::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, d, xmlNode);
  f32 duration = 1.0f;
  if (d && d->IsTable()) d->GetFloat("duration", duration);
  // A missing duration keeps the 1 s default, but one that is below 0.01 or not finite becomes
  // 0.01 s, not the default.
  m_duration = std::isfinite(duration) && duration >= 0.01f ? duration : 0.01f;
  m_display.Build(StringView(""));
  SetThinkEnabled(true);
  m_state = 1;
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::SpeedMeter);
}

void SpeedMeter::Show(u32 kmh) {
  // Waiting thinks past the hold time call this with 0 over and over; the test keeps them from
  // refreshing unchanged digits.
  if (kmh == m_display.value) return;
  m_display.value = kmh;
  m_display.Show();
}

void SpeedMeter::Detect(EngineEntity* entity) {
  // Only a waiting meter accepts an entity, so a call during a measurement cannot move its start
  // point or time.
  if (!entity || m_state != 1) return;
  m_measured = entity->Handle();
  m_startPosition = entity->GetTransform().position;
  m_startTime = g_FrameTimer.gameTime;
  m_state = 2;
}

void SpeedMeter::Think() {
  BaseEntity::Think();
  if (IsReplica()) return;
  const f64 now = g_FrameTimer.gameTime;
  if (m_state == 2) {
    // Two thinks at one game time measure nothing: 0 is shown.
    EngineEntity* e = EntityIdTable::Get(m_measured);
    // An entity that vanished since the last think counts as not having moved, so 0 is shown. The
    // distance is the straight line between the two positions, not the path taken.
    const f32 distance = e ? (e->GetTransform().position - m_startPosition).Length() : 0.0f;
    const u32 kmh = SpeedMeterKmh(distance, static_cast<f32>(now - m_startTime));
    Show(kmh);
    if (kmh) WorldEntityTally::CountActed(WorldEntityTally::Kind::SpeedMeter, kmh);
    m_state = 1;
    // The state is back to waiting at once, so the next think searches again even while the number
    // is held, and a new measurement may replace it before the hold ends.
    m_holdUntil = now + m_duration;
    return;
  }
  if (now >= m_holdUntil) {
    m_measured = kNoEntityHandle;
    Show(0);
  }
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  FirstEntity first(this);
  SceneQueries::CollectSpherePairs(world, kRadius, GetTransform().position, kSpeedMeterQuery, m_layerMask, nullptr,
                                   first);
  Detect(first.found);
}

void SpeedMeter::WriteNetState(const SnapshotContext& context, BitStreamDelta& s) {
  BaseEntity::WriteNetState(context, s);
  s.WriteUInt32(m_display.value);
}

bool SpeedMeter::ReadNetState(const SnapshotContext& context, BitStreamDelta& s) {
  if (!BaseEntity::ReadNetState(context, s)) return false;
  const u32 value = s.ReadUInt32();
  // Checked before Show, so a snapshot that ends early leaves the displayed number as it was.
  if (s.failed) return false;
  Show(value);
  return true;
}

void SpeedMeter::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
  NumericDisplayDigits::Precache(set, def);
}

void SpeedMeter::SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32) {
  NumericDisplayDigits::SpawnStaticDigits(preview, definition, StringView(""));
}

// [SECTION] spook

DURN_RTTI_CLASS(Spook, AnimatedEntity);

SpookViewHooks& SpookView() {
  static SpookViewHooks hooks;
  return hooks;
}

// The skin and activity names are resolved against the render model after the base spawn; without
// a model every listed name is logged and left out. The lists therefore hold only entries the
// model has, and Transition can use them unchecked.
void Spook::Spawn(const Transform& transform, const ScriptTable* d, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, d, xmlNode);
  const char* defName = Def() ? NameTable::GetText(Def()->nameId) : "";
  m_skins.Clear();
  m_activities.Clear();
  if (d && d->IsTable()) {
    const char* sound = nullptr;
    if (d->GetString("transition_sound", sound) && sound && *sound) m_sound = NameTable::Intern(StringView(sound));
    f32 t = 0.0f;
    if (d->GetFloat("transition_time", t) && std::isfinite(t)) m_watch.transitionTime = t;
    ScriptTable skins, activities;
    if (d->GetTable("spook_skins", skins))
      for (i32 i = 0; i < skins.Length(); ++i) {
        const char* name = nullptr;
        if (!skins.GetStringAt(i, name) || !name) continue;
        const i32 skin = m_renderModel ? m_renderModel->FindSkin(NameTable::Intern(StringView(name))) : -1;
        if (skin < 0)
          CORE_LOG(LOG_ERROR, "%s: invalid skin '%s'", defName, name);
        else
          m_skins.PushBack(skin);
      }
    if (d->GetTable("spook_activities", activities))
      for (i32 i = 0; i < activities.Length(); ++i) {
        const char* name = nullptr;
        if (!activities.GetStringAt(i, name) || !name) continue;
        bool found = false;
        const EActivity a = FindActivity(StringView(name), &found);
        if (!found || !m_renderModel || !ModelHasActivity(*m_renderModel, a))
          CORE_LOG(LOG_ERROR, "%s: invalid activity '%s'", defName, name);
        else
          m_activities.PushBack(a);
      }
  }
  // The first visibility check falls 0.1 to 0.5 s after the spawn; a raw value of 2147483648 gives
  // 0.3 s. The random part spreads the line checks of spooks that spawn together.
  m_watch.nextCheck = g_FrameTimer.gameTime + 0.1 + 0.4 * static_cast<f64>(SharedRandom::NextRaw()) / 4294967296.0;
}

void Spook::Transition() {
  if (m_sound) PlaySound(0, m_sound);
  if (!m_skins.Empty()) {
    // The list is known not to be empty here, which the modulo needs. The same skin may be drawn
    // twice in a row.
    m_lastSkin = m_skins[SharedRandom::NextRaw() % m_skins.Size()];
    SetSkinIndex(static_cast<u32>(m_lastSkin));
  }
  if (!m_activities.Empty()) PlayTransitionActivity(m_activities[SharedRandom::NextRaw() % m_activities.Size()]);
}

void Spook::Think() {
  AnimatedEntity::Think();
  const SpookViewHooks& view = SpookView();
  // Leaving before Step matters: a missing camera must not be taken for the spook being out of
  // view, which would set off a transition.
  if (!view.inView || (view.hasView && !view.hasView())) return;
  const bool inView = view.inView(*this);
  // The line test is passed as a callable so that it runs only when a check is due. With a
  // transition time of 2 s, a seen spook that leaves the view at 5.2 s changes then, and not again
  // before 7.2 s.
  if (m_watch.Step(g_FrameTimer.gameTime, inView, [&] { return view.lineClear ? view.lineClear(*this) : true; }))
    Transition();
}

void Spook::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The comparison with this very function prevents endless recursion should the table return it
  // for the base class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Spook::Precache)
    base(set, def, element);
  const ScriptTable* d = def.scriptTable;
  ScriptTable skins;
  if (!def.model || !d || !d->IsTable() || !d->GetTable("spook_skins", skins)) return;
  for (i32 i = 0; i < skins.Length(); ++i) {
    const char* name = nullptr;
    if (skins.GetStringAt(i, name) && name && *name) set.AddModelSkin(def.model, NameTable::Intern(StringView(name)));
  }
}
