// The car launcher's set-up, batches, weighted picks, launch feedback and record.
// Sections: [spawn] [think and launch] [feedback] [use] [net state] [precache]
#include "Game/WorldEntities/CarLauncher.h"
#include "Game/Entity/WorldEntityTally.h"

#include <cmath>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/WorldEntities/Services/CarSpawning.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/WorldEntities/Cargo.h"

namespace car_launcher {
// An entity without a definition gives an empty view, so the log lines that print this name still
// work.
StringView DefName(const EngineEntity& e) { return e.Def() ? e.Def()->Name() : StringView(); }

// A missing table, a null or empty name and an unknown definition all end as null, so Spawn and
// Precache can pass whatever the script gave them and test only the result.
const EntityDef* FindDef(const char* name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return defs && name && name[0] ? defs->Find(NameTable::Intern(StringView(name))) : nullptr;
}

// The comparison is written so that a value that is no number fails it and becomes the lower bound
// as well; AtLeast(-2, 0) gives 0.
f32 AtLeast(f32 v, f32 low) { return v >= low ? v : low; }

// A missing bone falls back to bone 0, so the flare still gets a matrix. The fire bone is looked
// up separately in Spawn because there -1 has to stay recognisable.
u32 Bone(const EngineEntity& e, const char* name) {
  const i32 bone = e.GetBoneIndex(NameTable::Intern(StringView(name)));
  return bone >= 0 ? static_cast<u32>(bone) : 0u;
}
}  // namespace car_launcher

using namespace car_launcher;

DURN_RTTI_CLASS(CarLauncher, BaseEntity);

CarLauncher::CarLauncher() = default;
CarLauncher::~CarLauncher() = default;

// ---------------------------------------------------------------- [spawn]

void CarLauncher::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  // Only placements on the authority in a running game are counted, so a replica does not count
  // the same launcher again.
  if (!IsReplica() && !EngineFlags::EditorMode()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::CarLauncher);
  // In the editor the set-up ends here: no indicator, no use component, and thinking is not
  // enabled by this function.
  if (EngineFlags::EditorMode()) return;
  const char* indicator = nullptr;
  // This stands outside the authority branch, so replicas create an indicator too. Each side then
  // shows or hides its own from its own copy of the paused flag.
  if (defTable && defTable->GetString("indicator_def", indicator))
    if (const EntityDef* def = FindDef(indicator); def && World() && World()->HasContainer())
      if (EngineEntity* e = World()->Container().CreateEntity(def, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                              Transform::Identity(), 0, nullptr, false)) {
        m_indicator = e->Handle();
        AttachChild(e, 0);
      }
  // The component has to exist before the authority branch, which fetches it with Get to install
  // the use callback.
  if (UsableComponentType::StorageOf(this)) UsableComponentType::GetOrAdd(this);
  if (!IsReplica() && defTable) {
    const ScriptTable& t = *defTable;
    const StringView name = DefName(*this);
    t.GetInt("cars", m_cars);
    t.GetFloat("time_to_suicide", m_timeToSuicide);
    t.GetFloat("reload_time", m_reloadTime);
    m_reloadTime = AtLeast(m_reloadTime, 0.0f);
    // The reload time, already clamped, is the default for the delay. With "reload_time" 5 and no
    // "delay_time", a batch starts 5 seconds after a resume.
    m_delayTime = m_reloadTime;
    t.GetFloat("delay_time", m_delayTime);
    m_delayTime = AtLeast(m_delayTime, 0.0f);
    t.GetFloat("car_health_scale", m_carHealthScale);
    t.GetVec3("velocity", m_velocity);
    ReadCarList(t, name);
    m_fireBone = GetBoneIndex(NameTable::Intern(StringView("fire_01")));
    // A missing bone is only reported. The launcher keeps working, because FireTransform uses the
    // entity's own transform for a negative index.
    if (m_fireBone < 0)
      CORE_LOG(LOG_ERROR, "fire_01 bone not found for Def.%.*s.", static_cast<int>(name.len), name.ptr ? name.ptr : "");
    // An empty list counts as success here, so a missing "car_list" is reported once, by
    // ReadCarList, and not a second time as a weight problem.
    if (!NormaliseWeights(m_carList))
      CORE_LOG(LOG_ERROR, "Total weight of all elements in Def.%.*s.car_list is too small", static_cast<int>(name.len),
               name.ptr ? name.ptr : "");
    m_carHealthScale = AtLeast(m_carHealthScale, kMinHealthScale);
    m_nextLaunchTime = g_FrameTimer.gameTime + m_reloadTime;
    t.GetString("turn_off_msg_title", m_turnOffTitle);
    t.GetString("turn_on_msg_title", m_turnOnTitle);
    if (UsableComponent* usable = UsableComponentType::Get(this)) usable->SetOnUsed(&OnUsed, this);
    bool pausedOnStart = false;
    t.GetBool("paused_on_start", pausedOnStart);
    m_paused = pausedOnStart;
    // The last shown state is set to the opposite of the real one, so the first Think sees a
    // change and sets the use title. Starting with equal values would leave the title unset until
    // the first toggle.
    m_lastShownPaused = !pausedOnStart;
    // A launcher that starts running gets the same batch set-up as a resume in Toggle. One that
    // starts paused leaves its count alone, since Toggle fills it.
    if (!m_paused) {
      m_carsLeft = m_cars;
      m_nextLaunchTime = g_FrameTimer.gameTime + m_delayTime;
    }
  }
  SetThinkEnabled(true);
}

// Fills the list with the usable elements of "car_list". A bad element is logged with its index,
// counted from 0, and skipped, so one mistake does not lose the rest. An entry is added only after
// both fields were read, so none is half filled.
void CarLauncher::ReadCarList(const ScriptTable& t, StringView defName) {
  m_carList.Clear();
  ScriptTable list;
  if (!t.GetTable("car_list", list)) {
    CORE_LOG(LOG_ERROR, "No car_list for Def.%.*s", static_cast<int>(defName.len), defName.ptr ? defName.ptr : "");
    return;
  }
  const i32 count = list.Length();
  for (i32 i = 0; i < count; ++i) {
    ScriptTable element;
    const char* mob = nullptr;
    f32 weight = 0.0f;
    const bool isTable = list.GetTableAt(i, element);
    if (!isTable || element.GetFieldType("name") != ScriptValueType::String || !element.GetString("name", mob)) {
      CORE_LOG(LOG_ERROR, "'name' isn't defined in Def.%.*s.car_list[%d], skipping the element.",
               static_cast<int>(defName.len), defName.ptr ? defName.ptr : "", i);
      continue;
    }
    if (element.GetFieldType("weight") != ScriptValueType::Number || !element.GetFloat("weight", weight)) {
      CORE_LOG(LOG_ERROR, "'weight' isn't defined in Def.%.*s.car_list[%d], skipping the element.",
               static_cast<int>(defName.len), defName.ptr ? defName.ptr : "", i);
      continue;
    }
    Entry& e = m_carList.EmplaceBack();
    e.mob.Assign(StringView(mob));
    e.weight = weight;
  }
}

// Weights 1 and 3 sum to 4 and become 0.25 and 0.75. Weights 0 and 0 fall under the minimum sum,
// so both become 0.5 and the result is false; dividing by such a sum would give useless values.
bool CarLauncher::NormaliseWeights(Vector<Entry>& entries) {
  f32 sum = 0.0f;
  // fmax: a weight that is no number counts as 0.
  for (Entry& e : entries) sum += std::fmax(e.weight, 0.0f);
  if (entries.Empty()) return true;
  if (sum > kMinWeightSum) {
    const f32 scale = 1.0f / sum;
    for (Entry& e : entries) e.weight *= scale;
    return true;
  }
  const f32 even = 1.0f / static_cast<f32>(entries.Size());
  for (Entry& e : entries) e.weight = even;
  return false;
}

// With weights 0.25 and 0.75, a draw of 0.25 stops at entry 0, while 0.3 passes it and stops at
// entry 1, where the running sum is 1.
u32 CarLauncher::PickEntry(const Vector<Entry>& entries, f32 r) {
  f32 running = 0.0f;
  for (u32 i = 0; i < entries.Size(); ++i) {
    running += entries[i].weight;
    if (running >= r) return i;
  }
  // Rounding can leave the full sum slightly below a draw close to 1, and the last entry takes
  // that case. The list must not be empty, or this index wraps around; Launch checks that first.
  return entries.Size() - 1;
}

// ---------------------------------------------------------------- [think and launch]

void CarLauncher::UpdateIndicator() {
  // The handle is resolved anew each time because the indicator can be gone before the launcher.
  // No indicator, or a removed one, is simply ignored.
  EngineEntity* e = EntityIdTable::Get(m_indicator);
  if (!e || e->IsRemoved()) return;
  const bool hidden = (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0;
  // SetHidden is called only when the flag really differs, not on every think.
  if (hidden != m_paused) e->SetHidden(m_paused);
}

void CarLauncher::Think() {
  UpdateIndicator();
  // Replicas only keep the indicator up to date; titles and launches belong to the authority.
  if (IsReplica()) return;
  // Comparing with the last shown state catches a pause from either source, a player's Toggle or
  // the end of a batch in Launch, so neither has to touch the title itself.
  if (m_paused != m_lastShownPaused) {
    m_lastShownPaused = m_paused;
    if (UsableComponent* usable = UsableComponentType::StorageOf(this) ? UsableComponentType::Get(this) : nullptr) {
      usable->title = m_paused ? m_turnOnTitle : m_turnOffTitle;
      if (Gameplay().usableRefreshed) Gameplay().usableRefreshed(this);
    }
  }
  // At most one car leaves per think. Launch counts the next time from now, so a long frame does
  // not cause a burst of overdue cars.
  if (!m_paused && g_FrameTimer.gameTime >= m_nextLaunchTime) Launch();
}

// The scale is reset to one on both paths, so a scaled launcher or bone does not pass its scale on
// to the spawned car.
Transform CarLauncher::FireTransform() const {
  if (m_fireBone < 0) {
    Transform t = GetTransform();
    t.scale = Vec3::One();
    return t;
  }
  Transform t = Transform::Decompose(BoneWorldMatrix(m_fireBone));
  t.scale = Vec3::One();
  return t;
}

void CarLauncher::Launch() {
  // A spent batch stops here, and so does an empty list, which PickEntry could not handle. A
  // negative count passes, as it means no limit.
  if (m_carList.Empty() || m_carsLeft == 0) return;
  const Transform fire = FireTransform();
  const u32 pick = PickEntry(m_carList, SharedRandom::NextFloat());
  const String& mob = m_carList[pick].mob;
  CarSpawning* spawning = CarSpawning::Get();
  EngineEntity* car = spawning ? spawning->SpawnMob(StringView(mob.c_str(), mob.Length()), fire, m_relationshipGroup, true)
                               : nullptr;
  if (car) {
    // Each velocity component is applied along the matching axis of the fire rotation: (0, 10, 0)
    // sends the car at 10 along the bone's y axis, wherever that points in the world.
    const Vec3 v = fire.rotation.Rotate(Vec3(1.0f, 0.0f, 0.0f)) * m_velocity.x +
                   fire.rotation.Rotate(Vec3(0.0f, 1.0f, 0.0f)) * m_velocity.y +
                   fire.rotation.Rotate(Vec3(0.0f, 0.0f, 1.0f)) * m_velocity.z;
    car->SetLinearVelocity(v);
    // The default of -1, like 0, leaves the timer off, and a car without storage for the component
    // is launched without one.
    if (m_timeToSuicide > 0.0f && AutoSuicideComponentType::StorageOf(car))
      AutoSuicideComponentType::GetOrAdd(car)->Start(m_timeToSuicide, nullptr);
    spawning->SetCarHealthScale(*car, m_carHealthScale);
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "CarLauncher '%.*s' launches a '%s'", static_cast<int>(name.len), name.ptr ? name.ptr : "", mob.c_str());
    WorldEntityTally::CountActed(WorldEntityTally::Kind::CarLauncher);
    // The count before the decrement decides the pause: with 2 cars left the first launch leaves 1
    // and goes on, the second leaves 0 and pauses. A count of -1 is never lowered and never
    // pauses.
    const i32 before = m_carsLeft;
    if (m_carsLeft > 0) --m_carsLeft;
    if (before == 1 || before == 0) m_paused = true;
    PlayLaunchFeedback();
  }
  // This also runs when no car was spawned, so a failed attempt waits a full reload before the
  // next one. It does not use up a car of the batch.
  m_nextLaunchTime = g_FrameTimer.gameTime + m_reloadTime;
}

// ---------------------------------------------------------------- [feedback]

void CarLauncher::PlayLaunchFeedback() {
  // Clients enter this function through OnEntityNotification, so only the authority may send; it
  // then plays the same feedback locally.
  if (!IsReplica()) SendNotification(kLaunchNotification);
  PlayDefSound(kLaunchSoundChannel, "launch_sound");
  const char* effect = nullptr;
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  // The sound has already started by now, so a definition without a launch effect still gets its
  // sound.
  if (!t || !t->GetString("launch_effect", effect) || !effect || !effect[0] || !World()) return;
  const Matrix4 at = BoneWorldMatrix(static_cast<i32>(Bone(*this, "fx_flare")));
  if (EffectEntity* e = EffectEntity::SpawnWithParams(NameTable::Intern(StringView(effect)), *World(), m_layerMask, at,
                                                      Vec4(0.0f, 0.0f, 0.0f, 0.0f), Vec4(1.0f, 1.0f, 1.0f, 1.0f), 1.0f,
                                                      1.0f, 1.0f, 1.0f, 0)) {
    e->SetSceneItemParam(SceneItemParam());
    e->SetEmitting(true, 0.0f);
  }
}

void CarLauncher::OnEntityNotification(u32 number, BitStream&) {
  if (number == kLaunchNotification) PlayLaunchFeedback();
}

// ---------------------------------------------------------------- [use]

void CarLauncher::OnUsed(void* context, EngineEntity&, EntityHandle) { static_cast<CarLauncher*>(context)->Toggle(); }

void CarLauncher::Toggle() {
  if (IsReplica()) return;
  m_paused = !m_paused;
  // Pausing leaves the old count and time in place because a resume overwrites both. A batch of 5
  // stopped after 2 cars starts again with 5, not 3.
  if (m_paused) return;
  m_carsLeft = m_cars;
  m_nextLaunchTime = g_FrameTimer.gameTime + m_delayTime;
}

// ---------------------------------------------------------------- [net state]

void CarLauncher::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  // ReadNetState takes the fields in this same order: base record, paused bit, use record. A
  // change here needs the same change there.
  stream.WriteBool(m_paused);
  const UsableComponent* usable = UsableComponentType::StorageOf(this) ? UsableComponentType::Get(this) : nullptr;
  // A slot outside 0..31 becomes -1 before it reaches the usable check.
  const i32 slot = context.clientSlot >= 0 && context.clientSlot < 32 ? context.clientSlot : -1;
  WriteCargoUsableState(stream, usable, slot);
}

bool CarLauncher::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  // The bit waits in a local until the use record has been read too, so a refused record leaves
  // the current paused state unchanged.
  const bool paused = stream.ReadBool();
  if (stream.failed) return false;
  bool present = false;
  const bool ok = ReadCargoUsableState(
      stream, context.serverTime, g_FrameTimer.gameTime,
      [](void* self) -> UsableComponent* {
        auto* launcher = static_cast<CarLauncher*>(self);
        return UsableComponentType::StorageOf(launcher) ? UsableComponentType::GetOrAdd(launcher) : nullptr;
      },
      this, &present);
  if (!ok) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "%.*s: car launcher record refused", static_cast<int>(name.len), name.ptr ? name.ptr : "");
    return false;
  }
  m_paused = paused;
  // No use record means this client's player may not use the launcher now, so the component goes.
  // The callback above adds it again when a later record carries one.
  if (!present && UsableComponentType::StorageOf(this) && UsableComponentType::Get(this))
    UsableComponentType::Remove(this);
  return true;
}

// ---------------------------------------------------------------- [precache]

void CarLauncher::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The lookup could return this very function, and calling it would then recurse without end; the
  // comparison rules that out.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const ScriptTable* t = def.scriptTable;
  if (!t) return;
  ScriptTable list;
  if (t->GetTable("car_list", list)) {
    const i32 count = list.Length();
    for (i32 i = 0; i < count; ++i) {
      ScriptTable element;
      const char* mob = nullptr;
      // Every blueprint of each listed mob, through the game's mob step; the name is kept either way.
      if (list.GetTableAt(i, element) && element.GetFieldType("name") == ScriptValueType::String &&
          element.GetString("name", mob) && mob && mob[0]) {
        set.AddKey(NameTable::Intern(StringView(mob)));
        if (ScriptPrecacheHooks().mob) ScriptPrecacheHooks().mob(set, StringView(mob));
      }
    }
  }
  // Spawn creates the indicator from this definition, so it goes through its own class's precache
  // here.
  const char* indicator = nullptr;
  if (t->GetString("indicator_def", indicator))
    if (const EntityDef* d = FindDef(indicator)) PrecacheHandlerTable::Precache(set, *d, nullptr);
}
