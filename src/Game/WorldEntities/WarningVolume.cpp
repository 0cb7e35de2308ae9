/*
 * Warns cars that drive into a hostile volume and has the authority destroy those still warned
 * when their time runs out. Trigger callbacks on the volume decide who is warned and hand the
 * target to the world's system, which keeps each running warning with an absolute expiry time. The
 * system's update handles expired warnings on the authority, and a changed list marks the network
 * record for sending. A volume joins the system in Spawn and leaves it on removal or destruction;
 * the system holds raw pointers, so that pairing must be kept.
 */
#include "Game/WorldEntities/WarningVolume.h"

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/String.h"
#include "Core/Text/TextTime.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/WorldEntities/SoftWalls.h"

DURN_RTTI_CLASS(WarningVolume, TriggerVolume);
DURN_RTTI_CLASS(WarningVolumeSystem, EntityWorldSystem);

namespace {
// Returns 0 for an unreadable table, a missing key or empty text, so a caller can test the id
// itself to learn whether a name was given.
u32 InternKey(const ScriptTable* table, const char* key) {
  const char* text = nullptr;
  if (!table || !table->IsValid() || !table->GetString(key, text) || !text || !text[0]) return 0;
  return NameTable::Intern(StringView(text));
}

bool Gone(const EngineEntity* e) { return !e || e->IsRemoved(); }

constexpr i32 kWarningSoundChannel = 50;

// The entity is the local player's (its own or an ancestor's player slot) or hangs below it.
bool OfLocalPlayer(const EngineEntity* e) {
  const GameplayHooks& hooks = Gameplay();
  const i32 slot = hooks.localPlayerSlot ? hooks.localPlayerSlot() : -1;
  return slot >= 0 && GetEntityPlayerIndex(e) == slot;
}
}  // namespace

// ---- the volume ----

WarningVolume::~WarningVolume() { Leave(); }

// Both Remove and the destructor come here. Clearing m_system makes the second call do nothing and
// turns later trigger callbacks into plain base class calls.
void WarningVolume::Leave() {
  if (m_system) m_system->RemoveVolume(this);
  m_system = nullptr;
}

bool WarningVolume::SetAttribute(StringView name, StringView text) {
  if (name.sv() != "fixed_camera") return TriggerVolume::SetAttribute(name, text);
  String value;
  value.Assign(text);
  m_fixedCamera = ParseBool(value.Data());
  return true;
}

void WarningVolume::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  TriggerVolume::Spawn(transform, defTable, xmlNode);
  m_warningSound = InternKey(defTable, "warning_sound");
  m_remapTexture = InternKey(defTable, "remap_texture");
  f32 time = 10.0f;
  if (defTable && defTable->IsValid() && defTable->GetFloat("warning_time", time)) m_warningTime = time;
  if (!m_path.Area()) {
    CreateArea();
    UpdatePoints(false);
  }
  // Its system does the work: the volume itself never thinks.
  SetThinkEnabled(false);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::WarningVolume);
  // In a world without the system m_system stays null, and the volume then warns nobody.
  if (WarningVolumeSystem* system = WarningVolumeSystem::Of(World())) {
    system->AddVolume(this);
    m_system = system;
  }
}

void WarningVolume::Remove() {
  TriggerVolume::Remove();
  Leave();
}

bool WarningVolume::CanWarn(const EngineEntity* entity) const {
  if (Gone(entity) || !IsCarEntity(entity) ||
      GetEntitiesRelationship(this, entity) == static_cast<u8>(Game::ERelationshipKind::Friend))
    return false;
  // Example: a car deployed by a skill is refused, but one that is also nested passes unless its
  // thinking is suspended. When the hook is absent or yields no flags, the car counts as warnable.
  CarFlags flags;
  if (Gameplay().carFlags && Gameplay().carFlags(entity, &flags))
    return !(flags.deployedBySkill && !flags.nestedCar) && !flags.thinkSuspended;
  return true;
}

void WarningVolume::OnTriggerEnter(EngineEntity* other) {
  TriggerVolume::OnTriggerEnter(other);
  if (!CanWarn(other) || !m_system) return;
  // The local player hears the warning once, on the first volume that warns it.
  if (m_warningSound && OfLocalPlayer(other) && !m_system->StillWarned(other, this))
    other->PlaySound(kWarningSoundChannel, m_warningSound);
  // The sound above is not limited to the authority, but the warning is: a replica gets it through
  // the system's network record.
  if (!IsReplica()) m_system->AddWarning(other, this, m_warningTime);
}

// A car that moves from this volume into an overlapping hostile one keeps both its warning and its
// sound. This volume is left out of the test, so only the others decide.
void WarningVolume::OnTriggerLeave(EngineEntity* other) {
  TriggerVolume::OnTriggerLeave(other);
  if (!CanWarn(other) || !m_system || m_system->StillWarned(other, this)) return;
  if (OfLocalPlayer(other) && other->IsSoundEventPlaying(kWarningSoundChannel))
    other->StopChannelSounds(kWarningSoundChannel);
  if (!IsReplica()) m_system->RemoveWarning(other);
}

// ---- the system ----

WarningVolumeSystem::WarningVolumeSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 0, 0});
  // One channel, sent when the warnings change.
  m_replication.channelCount = 1;
  SetReplicationChannel(0, 1);
}

void WarningVolumeSystem::Shutdown(EntityWorld&) {
  m_volumes.Clear();
  m_warnings.Clear();
}

WarningVolumeSystem* WarningVolumeSystem::Of(const EntityWorld* world) {
  return world ? world->FindSystem<WarningVolumeSystem>() : nullptr;
}

// RemoveVolume takes out one match only, so a second entry for the same volume would outlive it as
// a dangling pointer.
void WarningVolumeSystem::AddVolume(WarningVolume* volume) {
  for (WarningVolume* v : m_volumes)
    if (v == volume) return;
  m_volumes.PushBack(volume);
}

void WarningVolumeSystem::RemoveVolume(WarningVolume* volume) {
  for (u32 i = 0; i < m_volumes.Size(); ++i) {
    if (m_volumes[i] != volume) continue;
    m_volumes[i] = m_volumes.Back();
    m_volumes.PopBack();
    return;
  }
}

EngineEntity* WarningVolumeSystem::Resolve(u32 id) const {
  if (id == kNoNetworkId) return nullptr;
  return EngineFlags::IsBattleClient() ? EntityList::GetByNetworkId(id) : EntityIdTable::Get(id);
}

void WarningVolumeSystem::AddWarning(EngineEntity* target, WarningVolume* volume, f32 seconds) {
  if (Gone(target) || Gone(volume)) return;
  const StringView name = volume->GetName(), warned = target->GetName();
  CORE_LOG(LOG_INFO, "WarningVolume '%.*s' warns '%.*s': %.1f s to leave", static_cast<int>(name.len), name.ptr ? name.ptr : "", static_cast<int>(warned.len), warned.ptr ? warned.ptr : "",
           static_cast<double>(seconds));
  // The expiry is an absolute game time: 10 seconds granted at 120 gives 130, which Update
  // compares with the same clock.
  m_warnings.Add(target->Handle(), volume->Handle(), g_FrameTimer.gameTime + seconds);
  WorldEntityTally::CountActed(WorldEntityTally::Kind::WarningVolume);
  Changed();
}

void WarningVolumeSystem::RemoveWarning(EngineEntity* target) {
  if (target && m_warnings.RemoveTarget(target->Handle())) Changed();
}

bool WarningVolumeSystem::StillWarned(const EngineEntity* target, const WarningVolume* except) const {
  // CanWarn has to come before the position test: it refuses a null or removed target, which keeps
  // GetTransform from being called on one.
  for (const WarningVolume* v : m_volumes)
    if (v != except && !v->IsRemoved() && v->CanWarn(target) && v->IsPointInside(target->GetTransform().position))
      return true;
  return false;
}

WarningVolume* WarningVolumeSystem::FindWarningVolume(const EngineEntity* target) const {
  for (u32 i = 0; i < m_warnings.Count(); ++i) {
    const Warning& w = m_warnings.At(i);
    // Null asks for a warning whose target no longer has an id.
    if (target ? Resolve(w.target) != target : w.target != kNoNetworkId) continue;
    // The first matching warning settles the answer: if its volume no longer resolves or is of
    // another class, the result is null and the search does not go on.
    EngineEntity* volume = Resolve(w.volume);
    return volume && volume->IsA(WarningVolume::s_class) ? static_cast<WarningVolume*>(volume) : nullptr;
  }
  return nullptr;
}

bool WarningVolumeSystem::OverlapsBox(const Aabb& box) const {
  Vector<Vector<Vec3>> outlines;
  Vector<WarningVolumeShape> shapes;
  // The shapes point into these outlines, so room for all is taken up front to keep growth from
  // moving them.
  outlines.Reserve(m_volumes.Size());
  for (const WarningVolume* v : m_volumes) {
    Vector<Vec3>& points = outlines.EmplaceBack();
    for (const PathPoint& p : v->Path().Points()) points.PushBack(p.world);
    shapes.PushBack(
        WarningVolumeShape{points.Data(), points.Size(), v->BottomHeight(), v->TopHeight(), v->Path().Area()});
  }
  return WarningVolumesOverlapBox(shapes.Data(), shapes.Size(), box);
}

// Only the warnings go, the volumes stay listed; marking the change lets clients drop theirs too.
void WarningVolumeSystem::Reset() {
  m_warnings.Clear();
  Changed();
}

void WarningVolumeSystem::Update(const WorldSystemContext&) {
  // A client's list comes from ReadNetState and holds network ids, so it must not expire warnings
  // or kill by itself.
  if (EngineFlags::IsBattleClient()) return;
  WarningUpdateHooks hooks;
  hooks.context = const_cast<WarningVolumeSystem*>(this);
  hooks.alive = [](u32 id, void* c) { return !Gone(static_cast<WarningVolumeSystem*>(c)->Resolve(id)); };
  hooks.kill = [](const Warning& w, void* c) {
    const WarningVolumeSystem& self = *static_cast<WarningVolumeSystem*>(c);
    EngineEntity* target = self.Resolve(w.target);
    const HealthComponent* health = HealthComponentType::Get(target);
    if (!health) return;
    // A wreck stays warned until it goes and is hit again each update: only the blow that finds it
    // alive is told.
    if (health->Health() > 0.0f) {
      const StringView name = target->GetName();
      CORE_LOG(LOG_INFO, "WarningVolume: '%.*s' stayed past its warning and is destroyed", static_cast<int>(name.len),
               name.ptr ? name.ptr : "");
      WorldEntityTally::CountActed(WorldEntityTally::Kind::WarningVolume, 1.0);
    }
    // The damage equals the health left at this moment, so a target at 350 is dealt 350, and the
    // volume is named in the request.
    DamageInfo request(self.Resolve(w.volume), nullptr, health->Health(), DMG_GENERIC | DMG_IGNORE_DAMAGE_SCALE);
    HealthComponent::ApplyDamageToEntity(target, request);
  };
  if (UpdateWarnings(m_warnings, g_FrameTimer.gameTime, hooks)) Changed();
}

void WarningVolumeSystem::WriteNetState(BitStreamDelta& out) {
  // The wire names entities by network id; one without can be no client's.
  WarningList wire;
  // The list is rebuilt rather than converted in place, because the authority goes on looking up
  // its own entries by handle.
  for (u32 i = 0; i < m_warnings.Count(); ++i) {
    const Warning& w = m_warnings.At(i);
    const EngineEntity* target = Resolve(w.target);
    const EngineEntity* volume = Resolve(w.volume);
    wire.Add(Gone(target) ? kNoNetworkId : target->NetworkId(), Gone(volume) ? kNoNetworkId : volume->NetworkId(),
             w.expiry);
  }
  wire.Write(out);
}

bool WarningVolumeSystem::ReadNetState(BitStreamDelta& in, f64 serverTime, f64 localTime) {
  return m_warnings.Read(in, serverTime, localTime);
}

void RegisterWarningVolumes() {
  Rtti::RegisterClass(&WarningVolume::s_class);
  Rtti::RegisterClass(&WarningVolumeSystem::s_class);
  // This is what puts the system into each game world, where Of later finds it.
  AddGameWorldSystemClass(&WarningVolumeSystem::s_class, GameWorldSystemPlace::WarningVolume);
}
