/*
 * Rolls personal pick-ups for the player slots when a car is destroyed, places one entity on the
 * ground below it and tracks who may still use it. The rules enter through the functions Install
 * hands them, which pick one of two shared lists. A pick-up is recorded twice, and both must
 * agree: its handle in each receiver's list and the receiver's bit in the entity's enabledMask;
 * Release clears the bit, its callers drop the handle. InitLists sets limits and definitions, so
 * it has to run before the first roll. Named calls tell clients, whose handlers play the sounds.
 */
#include "Game/Gameplay/Modes/PlayerDrops.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Quat.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"

namespace player_drops {
constexpr u32 kSlots = 32;
constexpr u32 kDropLayerMask = 1;

DropList g_lists[2];
PlayerDrops::GroundFn g_ground = nullptr;
PlayerDrops::Figures g_figures;

// A pick-up already on its way out counts as gone.
EngineEntity* Resolve(u32 handle) {
  // The lists hold bare handles and are not told when an entity goes by another way, so a stored
  // handle may be stale and callers must accept null.
  EngineEntity* e = EntityIdTable::Get(static_cast<EntityHandle>(handle));
  return e && !e->IsRemoved() ? e : nullptr;
}

// The player loses the pick-up; a pick-up nobody may use any more goes.
void Release(u32 handle, u32 player) {
  EngineEntity* e = Resolve(handle);
  if (!e) return;
  UsableComponent* usable = UsableComponentType::Get(e);
  // Without this component there is no mask to tell who else may use the pick-up, so it goes for
  // everyone at once.
  if (!usable) {
    e->Remove();
    return;
  }
  // Callers check that player is below 32, which keeps the shift defined. With mask 5 (players 0
  // and 2), releasing player 2 leaves 1 and the pick-up stays; releasing player 0 then leaves 0
  // and it is removed.
  usable->enabledMask &= ~(1u << player);
  usable->useTimes[player] = 0.0;
  usable->progressTimes[player] = 0.0;
  if (usable->enabledMask == 0) e->Remove();
}

// The level's ground: the mesh's nearest point, then a ray on the scene's own geometry.
bool LevelGround(const Vec3& from, Vec3* point, Vec3* normal) {
  Vec3 at = from;
  if (NavMesh* mesh = GroundNavMesh()) {
    Vec4 found;
    const f32 h = PlayerDrops::kNavHalfExtent;
    if (mesh->FindNearestPoint(Vec4(from.x, from.y, from.z, 1.0f), Vec3(h, h, h), found))
      at = Vec3(found.x, found.y, found.z);
  }
  PhysicsWorld* physics = GameLogic::LevelPhysics();
  auto* queries = physics ? static_cast<PhysicsQueryWorld*>(physics->UserPointer()) : nullptr;
  if (!queries) return false;
  TraceHit hit;
  // Starting above the point lets the ray meet a surface that lies slightly higher than the mesh
  // says. For a point at height 20 it runs from 21 down to 10.
  queries->RayCastClosest(at + Vec3(0, PlayerDrops::kRayUp, 0), at - Vec3(0, PlayerDrops::kRayDown, 0), hit, nullptr,
                          PlayerDrops::kRayMask, 0xFFFFFFFFu);
  if (!hit.owner) return false;
  // The level's own geometry: its scene collision, or a static body of the level (its floor clips).
  const bool staticBody =
      hit.body && hit.body->body && hit.body->body->isStaticObject() && !(hit.body->flags & kObjectKinematic);
  const bool staticWorld =
      (queries->sceneCollisionEntity && hit.owner == queries->sceneCollisionEntity) || staticBody;
  if (!staticWorld) return false;
  *point = hit.point;
  *normal = hit.normal;
  return true;
}

// The rotation that turns the up axis onto `normal`.
Quat UpTo(const Vec3& normal) {
  const Vec3 up(0, 1, 0);
  const Vec3 axis = Cross(up, normal);
  // For a unit normal this length is the sine of the tilt and normal.y its cosine, hence the atan2
  // below. A normal of (0.5, 0.866, 0) gives the axis (0, 0, -0.5), a length of 0.5 and an angle
  // of 30 degrees.
  const f32 s = axis.Length();
  // A vertical normal gives no axis to divide by. One pointing straight down would end here too,
  // but DropForPlayers has already refused it.
  if (s < 1e-6f) return Quat();
  return Quat::FromAxisAngle(axis * (1.0f / s), std::atan2(s, normal.y));
}

i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }

void WriteName(BitStream& m, const char* definition) {
  m.WriteCString(definition, static_cast<u32>(std::strlen(definition)));
}

const ScriptTable* DefTableOf(StringView name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(name)) : nullptr;
  return def && def->scriptTable && def->scriptTable->IsValid() ? def->scriptTable : nullptr;
}

// The client side of both notices: the definition's sound, where it belongs.
void PlayDefinitionSound(StringView definition, const char* key, const Vec3* at) {
  const ScriptTable* table = DefTableOf(definition);
  if (!table) return;
  String sound;
  if (!table->GetString(key, sound) || sound.Empty()) return;
  SoundSystem* s = SoundSystem::Get();
  if (!s || !s->Enabled()) return;
  s->StartCue(NameTable::Intern(sound.View()), at ? *at : s->ListenerPosition());
}

void OnDrop(const RpcCall& call) {
  Vec3 at;
  // The call carries the raw bits of three floats in the order x, y, z, as DropForPlayers packs
  // them; 1.0f arrives as 0x3F800000.
  std::memcpy(&at.x, &call.u32s[0], 4);
  std::memcpy(&at.y, &call.u32s[1], 4);
  std::memcpy(&at.z, &call.u32s[2], 4);
  if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) {
    CORE_LOG(LOG_ERROR, "NotifyLootChestDrop: a position that is not finite refused");
    return;
  }
  PlayDefinitionSound(call.strings[0].View(), "drop_sound", &at);
}
void OnCollect(const RpcCall& call) { PlayDefinitionSound(call.strings[0].View(), "collect_sound", nullptr); }

RpcHandlerCell g_dropCell{&OnDrop, 0}, g_collectCell{&OnCollect, 0};
// The signature has to match both ends: three u32s and a string, written in this order by
// DropForPlayers and read by OnDrop.
GameRpcRegistration g_dropCall("NotifyLootChestDrop", RpcSide::ToClient, "UUUS", nullptr, &g_dropCell);
GameRpcRegistration g_collectCall("NotifyLootChestCollect", RpcSide::ToClient, "S", nullptr, &g_collectCell);

// One notice to `slot` (32 or more: everyone): the local player's runs here and travels nowhere.
void Address(u32 slot, const BitStream& message, const RpcCall& local, void (*handler)(const RpcCall&)) {
  const i32 own = LocalSlot();
  if (slot < kSlots && static_cast<i32>(slot) == own) {
    handler(local);
    return;
  }
  if (slot >= kSlots) handler(local);
  if (NamedCallSend::ServerSends()) NamedCallSend::ToClients(message, slot < kSlots ? slot : kSlots, false);
}

// Lives on Roll's stack and travels as the untyped context; that holds because DropForPlayers
// calls the predicate only while it runs and does not keep the pointer.
struct Filter {
  const GameplayRules_Kep* rules;
  i32 pool;
  i32 group;
};
bool Qualifies(void* context, u32 slot, EngineEntity* deadCar) {
  const Filter& f = *static_cast<const Filter*>(context);
  return f.pool == 0 ? f.rules->CanPickUpAmmoRefill(slot, f.group) : f.rules->CanPickUpCarScraps(slot, f.group, deadCar);
}

void Roll(i32 pool, EngineEntity* victim, f32 chance) {
  const GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || !victim || (pool != 0 && pool != 1)) return;
  const i32 group = victim->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(victim)->RelationshipGroup() : 0;
  Filter filter{rules, pool, group};
  PlayerDrops::DropForPlayers(g_lists[pool], victim, &Qualifies, &filter, chance);
}

void InitLists() {
  // Ammunition builds up its chance over missed rolls; scraps roll the bare chance each time.
  PlayerDrops::InitDropList(g_lists[0], PlayerDrops::kAmmoLimit, "Gameplay_RefillAmmo", true);
  PlayerDrops::InitDropList(g_lists[1], PlayerDrops::kScrapsLimit, "Gameplay_CarScraps", false);
}
void ClearPlayer(u32 slot) {
  if (slot >= kSlots) return;
  for (DropList& l : g_lists) PlayerDrops::ClearPlayerDrops(l, slot);
}
void ClearAll() {
  for (DropList& l : g_lists) PlayerDrops::ClearAllDrops(l);
}
bool Collect(i32 pool, u32 slot, EngineEntity* pickup) {
  if ((pool != 0 && pool != 1) || !pickup || !PlayerDrops::CollectDrop(g_lists[pool], slot, static_cast<u32>(pickup->Handle())))
    return false;
  ++g_figures.collected[pool];
  return true;
}
}  // namespace player_drops

using namespace player_drops;

namespace PlayerDrops {
void SetGround(GroundFn ground) { g_ground = ground; }

bool FindGround(const Vec3& from, Vec3* point, Vec3* normal) {
  return g_ground ? g_ground(from, point, normal) : LevelGround(from, point, normal);
}

DropList& List(i32 pool) {
  CORE_CHECK(pool == 0 || pool == 1);
  return g_lists[pool];
}

void InitDropList(DropList& list, i32 limit, const char* definition, bool accumulate) {
  list.limit = limit;
  list.accumulate = accumulate;
  // ClearAllDrops leaves the accumulated chances alone, so they are reset here.
  std::fill(std::begin(list.accumulated), std::end(list.accumulated), 0.0f);
  ClearAllDrops(list);
  for (Vector<u32>& handles : list.perPlayer) handles.Reserve(static_cast<u32>(std::max(limit, 0)));
  list.definition = String(definition ? definition : "");
}

bool DropForPlayers(DropList& list, EngineEntity* deadCar, Qualifies qualifies, void* context, f32 chance) {
  if (!deadCar || !qualifies) return false;
  u32 receivers = 0;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!qualifies(context, slot, deadCar)) continue;
    list.accumulated[slot] += chance;
    // One number is drawn for each qualifying slot, whatever the chance, so the set of qualifying
    // players shapes the shared generator's sequence.
    const f32 r = SharedRandom::NextFloat();
    // With a chance of 0.3 an accumulating list compares with 0.3, then 0.6, then 0.9 while the
    // rolls miss; another list compares with 0.3 each time.
    if (r < (list.accumulate ? list.accumulated[slot] : chance)) receivers |= 1u << slot;
  }
  if (receivers == 0) return false;

  Vec3 point, normal;
  // A return from here until the pick-up exists leaves the accumulated chances raised, so bad
  // ground does not cost a winner his build-up. Written as a negation, the slope test also rejects
  // a NaN normal.
  if (!FindGround(deadCar->GetTransform().position, &point, &normal) || !(normal.y > kMinUp)) return false;
  if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return false;
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(list.definition.View())) : nullptr;
  EntityWorld* world = GameLogic::MainWorld();
  if (!def || !world) {
    CORE_LOG(LOG_ERROR, "Drops: no definition '%s' to drop", list.definition.c_str());
    return false;
  }
  Transform at = Transform::Identity();
  at.position = point;
  at.rotation = UpTo(normal);
  EngineEntity* pickup = world->Container().CreateEntity(def, EngineEntity::s_class, Guid(), 0, kDropLayerMask, nullptr,
                                                         at, 0, nullptr, false);
  if (!pickup) return false;
  PlayerIndexComponentType::GetOrAdd(pickup)->playerIndex = GetEntityPlayerIndex(deadCar);
  if (UsableComponent* usable = UsableComponentType::GetOrAdd(pickup)) usable->enabledMask = receivers;

  const u32 handle = static_cast<u32>(pickup->Handle());
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (!(receivers & (1u << slot))) continue;
    // Retiring first keeps the count at the limit: with 10 of 10 held, one goes and the new one
    // makes 10 again.
    RetireOldestDrop(list, slot);
    list.perPlayer[slot].PushBack(handle);
    // A drop costs 1 and not the whole sum: 1.2 leaves 0.2 for the next roll, and 0.6 falls to 0.
    list.accumulated[slot] = std::max(0.0f, list.accumulated[slot] - 1.0f);
  }

  BitStream message;
  // Order and widths must follow the call's signature: message id, the call's hash, three u32s,
  // then the name.
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(g_dropCall.node.hash);
  u32 bits[3];
  std::memcpy(&bits[0], &point.x, 4);
  std::memcpy(&bits[1], &point.y, 4);
  std::memcpy(&bits[2], &point.z, 4);
  for (u32 b : bits) message.WriteUInt32(b);
  WriteName(message, list.definition.c_str());
  RpcCall local;
  for (u32 i = 0; i < 3; ++i) local.u32s[i] = bits[i];
  local.strings[0] = list.definition;
  for (u32 slot = 0; slot < kSlots; ++slot)
    if (receivers & (1u << slot)) Address(slot, message, local, &OnDrop);
  for (i32 pool = 0; pool < 2; ++pool)
    if (&list == &g_lists[pool]) ++g_figures.dropped[pool];
  return true;
}

void RetireOldestDrop(DropList& list, u32 player) {
  if (player >= kSlots) return;
  Vector<u32>& handles = list.perPlayer[player];
  if (handles.Empty() || static_cast<i64>(handles.Size()) < static_cast<i64>(list.limit)) return;
  // Removal moves the last handle into the gap, so position tells nothing of age and all handles
  // are compared.
  u32 oldest = 0;
  for (u32 i = 1; i < handles.Size(); ++i)
    if (handles[i] < handles[oldest]) oldest = i;
  Release(handles[oldest], player);
  handles[oldest] = handles.Back();
  handles.PopBack();
}

void ClearPlayerDrops(DropList& list, u32 player) {
  if (player >= kSlots) return;
  // Takes only this player's bit, so a pick-up shared with others stays in the world for them.
  for (u32 handle : list.perPlayer[player]) Release(handle, player);
  list.perPlayer[player].Clear();
  list.accumulated[player] = 0.0f;
}

void ClearAllDrops(DropList& list) {
  for (Vector<u32>& handles : list.perPlayer) {
    // Removes the entity whoever may still use it. A shared handle stands in several lists; after
    // the first removal Resolve gives null for the rest.
    for (u32 handle : handles)
      if (EngineEntity* e = Resolve(handle)) e->Remove();
    handles.Clear();
  }
}

void SendLootChestCollect(u32 slot, const char* definition) {
  const char* name = definition ? definition : "";
  BitStream message;
  message.WriteUIntBits(NamedCallSend::kMessageId, 8);
  message.WriteUInt32(g_collectCall.node.hash);
  WriteName(message, name);
  RpcCall local;
  local.strings[0] = String(name);
  Address(slot, message, local, &OnCollect);
}

bool CollectDrop(DropList& list, u32 player, u32 handle) {
  if (player >= kSlots) return false;
  Vector<u32>& handles = list.perPlayer[player];
  u32 at = 0;
  while (at < handles.Size() && handles[at] != handle) ++at;
  // A second report of the same use, or a pick-up of another player, ends here with no notice
  // sent.
  if (at == handles.Size()) return false;
  handles[at] = handles.Back();
  handles.PopBack();
  Release(handle, player);
  SendLootChestCollect(player, list.definition.c_str());
  return true;
}

const Figures& Counts() { return g_figures; }

void Install() {
  Rules::RulesServices& s = Rules::RulesExternal();
  s.rollDropPool = &Roll;
  s.initDropLists = &InitLists;
  s.clearPlayerDrops = &ClearPlayer;
  s.clearAllDrops = &ClearAll;
  s.collectDrop = &Collect;
}

void Remove() {
  Rules::RulesServices& s = Rules::RulesExternal();
  // Each entry is cleared only while it still points here, so functions installed by others later
  // stay in place. The lists and their pick-ups are left as they are.
  if (s.rollDropPool == &Roll) s.rollDropPool = nullptr;
  if (s.initDropLists == &InitLists) s.initDropLists = nullptr;
  if (s.clearPlayerDrops == &ClearPlayer) s.clearPlayerDrops = nullptr;
  if (s.clearAllDrops == &ClearAll) s.clearAllDrops = nullptr;
  if (s.collectDrop == &Collect) s.collectDrop = nullptr;
}
}  // namespace PlayerDrops
