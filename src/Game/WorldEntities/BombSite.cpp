/*
 * Runs bomb sites: planting, defusing, exploding and resetting a bomb. A use of the site reaches
 * OnUsed through the usable component, and Think plants for the user held in m_pendingUser. While
 * players use the planted bomb, Think heats their cars and records the time; a completed defuse
 * comes back through OnBombDefused. Explode deals damage on the authority and notifies clients,
 * and both sides show the result through PlayExplosion. The sites share one static list, which the
 * static functions walk, and one set of rule hooks, which may be empty.
 */
#include "Game/WorldEntities/BombSite.h"

#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/Projectile/BlastDamage.h"
#include "Game/Projectile/FlightSweep.h"
#include "Game/WorldEntities/Cargo.h"
#include "Game/WorldEntities/Services/NavMeshServices.h"

DURN_RTTI_CLASS(BombSite, BaseEntity);

namespace {

// A function-local static is built on first use, so the list exists however early a site is
// constructed. It holds plain pointers without ownership; the constructor adds them and the
// destructor takes them out.
Vector<BombSite*>& Sites() {
  static Vector<BombSite*> s_sites;
  return s_sites;
}

BombSiteRules g_rules;

const EntityDef* FindDef(u32 nameId) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = nameId && defs ? defs->Find(nameId) : nullptr;
  // A definition without a class record counts as not found, because Plant dereferences the record
  // when it creates the bomb.
  return def && def->classRecord ? def : nullptr;
}

f32 DefFloat(const EntityDef* def, const char* key, f32 fallback) {
  f32 value = fallback;
  if (def && def->scriptTable && def->scriptTable->IsValid()) def->scriptTable->GetFloat(key, value);
  return value;
}

// Returns 0 for a missing table, key or text, and callers treat 0 as no name.
u32 DefName(const EntityDef* def, const char* key) {
  const char* text = nullptr;
  if (!def || !def->scriptTable || !def->scriptTable->IsValid() || !def->scriptTable->GetString(key, text) || !text ||
      !*text)
    return 0;
  return NameTable::Intern(StringView(text));
}

void OnSiteUsed(void*, EngineEntity& owner, EntityHandle user) {
  if (owner.IsA(BombSite::s_class)) static_cast<BombSite&>(owner).OnUsed(user);
}

// The context is the site's address as stored in the bomb's usable component, and the bomb can
// outlive the site. It is therefore only compared with the listed sites and never dereferenced
// itself.
void OnBombDefused(void* context, EngineEntity& bomb, EntityHandle user) {
  for (BombSite* site : Sites())
    if (site == context) site->OnDefused(bomb, user);
}

// The ray down to the ground sees only the level's own collision.
class LevelOnlyFilter final : public TraceFilter {
 public:
  explicit LevelOnlyFilter(const EngineEntity* level) : m_level(level) {}
  // The resolved entity takes precedence over the owner. A hit that belongs to no entity at all is
  // kept, so the caller has to accept a null owner.
  bool ShouldSkip(EngineEntity* owner, EngineEntity* resolved, u32) override {
    const EngineEntity* e = resolved ? resolved : owner;
    return e && e != m_level;
  }

 private:
  const EngineEntity* m_level;
};

CVar* BreakableImpulseVariable() {
  // The lookup runs once, and a null result is kept as well; Explode then uses 0 as the impulse.
  static CVar* s_variable = CVar::Find(StringView("breakable_defaultBlastImpulse"));
  return s_variable;
}

}  // namespace

BombSiteRules& BombSiteRulesHooks() { return g_rules; }

BombSite::BombSite() { Sites().PushBack(this); }

BombSite::~BombSite() {
  Vector<BombSite*>& sites = Sites();
  for (u32 i = 0; i < sites.Size(); ++i)
    if (sites[i] == this) {
      // EraseSwap does not keep the order of the list, so nothing may depend on a site's position
      // in it.
      sites.EraseSwap(i);
      break;
    }
}

const Vector<BombSite*>& BombSite::All() { return Sites(); }

UsableComponent* BombSite::Usable() const {
  return UsableComponentType::StorageOf(this) ? UsableComponentType::Get(this) : nullptr;
}

// Resolved anew on each call, since the bomb can be removed by other code at any time. Callers
// must expect null.
EngineEntity* BombSite::PlantedBomb() const { return Game::ResolveEntityReference(m_plantedBomb); }

void BombSite::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const ScriptTable def = defTable && defTable->IsValid() ? *defTable : ScriptTable();
  // The defaults are set before the table is read, so a definition without these keys keeps an
  // increase of 5 and no cooldown. A negative site index is ignored and leaves 0.
  installItemDef = 0;
  calcinationIncrease = 5.0f;
  calcinationCooldown = 0.0f;
  siteIndex = 0;
  if (def.IsValid()) {
    const char* item = nullptr;
    if (def.GetString("installItemDef", item) && item && *item) installItemDef = NameTable::Intern(StringView(item));
    def.GetFloat("calcination_inc", calcinationIncrease);
    def.GetFloat("calcination_cooldown", calcinationCooldown);
    i32 index = 0;
    if (def.GetInt("bomb_site_idx", index) && index >= 0) siteIndex = static_cast<u32>(index);
  }
  if (UsableComponentType::StorageOf(this)) {
    UsableComponent* usable = UsableComponentType::GetOrAdd(this);
    if (usable && def.IsValid()) usable->InitFromDef(def, Def() ? Def()->Name() : StringView("BombSite"));
    // Only the authority reacts to uses. A replica gets its usable state through ReadNetState.
    if (usable && !IsReplica()) {
      usable->SetOnUsed(&OnSiteUsed, this);
      // Nobody until the rules let the bomb's carrier.
      usable->enabledMask = 0;
    }
  }
  SetThinkEnabled(true);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::BombSite);
}

void BombSite::Think() {
  if (IsReplica()) return;
  if (m_pendingUser != kNoEntityHandle) {
    const EntityHandle user = m_pendingUser;
    // The request is cleared before planting, so a plant that fails is not tried again on the next
    // tick.
    m_pendingUser = kNoEntityHandle;
    Plant(user);
  }
  EngineEntity* bomb = PlantedBomb();
  const UsableComponent* usable = bomb && UsableComponentType::StorageOf(bomb) ? UsableComponentType::Get(bomb) : nullptr;
  if (!usable) return;
  const f32 now = static_cast<f32>(g_FrameTimer.gameTime);
  for (u32 slot = 0; slot < kSlots; ++slot) {
    // One bit per player slot: a mask of 5 (binary 101) means slots 0 and 2 are using the bomb.
    if (!(usable->inUseMask & (1u << slot))) continue;
    CalcinationStep(slot);
    // Stamped on every tick of use, so this is the last moment a player worked on the bomb and not
    // the moment a defuse was completed.
    lastDefuseTime[slot] = now;
  }
}

// Takes the nearest navigation mesh point, then traces down to the level's real surface, as the
// two heights can differ. `out` is written only on success, which lets Plant fall back to the
// site's own transform.
bool BombSite::FindBombPlacement(EntityWorld& world, const Vec3& position, Transform& out) {
  (void)world;
  NavMesh* mesh = GroundNavMesh();
  Vec4 found;
  if (!mesh || !mesh->FindNearestPoint(Vec4(position, 1.0f), Vec3(50.0f, 50.0f, 50.0f), found)) return false;
  PhysicsQueryWorld* queries = ShotQueryWorld();
  if (!queries || !queries->physicsWorld) return false;
  const Vec3 point(found.x, found.y, found.z);
  LevelOnlyFilter filter(queries->sceneCollisionEntity);
  TraceHit hit;
  // The ray starts 1 above the point, so that a mesh point slightly under the surface still hits,
  // and ends 10 below. For a point at height 5 it runs from 6 to -5.
  Physics::TraceLine(hit, *queries, point + Vec3(0.0f, 1.0f, 0.0f), point - Vec3(0.0f, 10.0f, 0.0f), &filter, 14,
                     0xFFFFFFFFu);
  if (!hit.body && !hit.hitObject) return false;
  const EngineEntity* hitEntity = hit.owner;
  if (hitEntity && hitEntity != queries->sceneCollisionEntity) return false;
  const Vec3 n = hit.normal;
  // Surfaces that are too steep are refused, and the negated form also refuses a NaN normal.
  if (!(n.y > kMinGroundNormalY)) return false;
  // Any direction across the normal will do as forward. For level ground, n = (0,1,0), the product
  // is (1,0,-1). It shrinks to zero when n is parallel to (1,1,1), and then the z axis is used
  // instead.
  Vec3 forward = Cross(n, Vec3(1.0f, 1.0f, 1.0f));
  if (forward.LengthSq() < 1e-5f) forward = Cross(n, Vec3(0.0f, 0.0f, 1.0f));
  forward = forward.Normalized();
  const Vec3 side = Cross(n, forward);
  out = Transform::Identity();
  out.position = hit.point;
  // The order of the rows matters: side x n gives forward, so they form a right-handed rotation.
  // Swapping two of them would give a mirrored basis that no quaternion can represent.
  out.rotation = Quat::FromRows(side, n, forward).Normalized();
  return true;
}

// Runs from Think on the authority, some time after the request was made. The user is therefore
// looked up again by handle, and nothing is planted if that entity has gone in the meantime.
void BombSite::Plant(EntityHandle userHandle) {
  if (PlantedBomb()) return;  // one bomb per site
  EngineEntity* user = EntityIdTable::Get(userHandle);
  if (!user || user->IsRemoved() || !user->IsA(BaseEntity::s_class)) return;
  EntityWorld* world = World();
  const EntityDef* def = FindDef(installItemDef);
  if (!world || !world->HasContainer() || !def) {
    if (!def) {
      const StringView name = GetName();
      CORE_LOG(LOG_ERROR, "BombSite '%.*s': no install item definition to plant", static_cast<int>(name.len),
               name.ptr);
    }
    return;
  }
  Transform at;
  if (!FindBombPlacement(*world, user->GetTransform().position, at)) at = GetTransform();
  EngineEntity* bomb =
      world->Container().CreateEntity(def, *def->classRecord, Guid(), 0, m_layerMask, nullptr, at, 0, nullptr, false);
  if (!bomb) return;
  // The bomb joins the planter's relationship group. Both casts rest on class checks: the user's
  // at the top of the function, the bomb's here.
  if (bomb->IsA(BaseEntity::s_class))
    static_cast<BaseEntity*>(bomb)->SetRelationshipGroup(static_cast<BaseEntity*>(user)->RelationshipGroup());
  // Creation can end with an entity that is already being removed; the site then counts as having
  // no bomb.
  m_plantedBomb = bomb->IsRemoved() ? Game::kNoEntityReference : Game::MakeEntityReference(bomb);
  ClearAllUsers();
  // A negative group means no defenders are set, and the bomb keeps the usable state it was
  // created with. Otherwise only the defenders' slots may use it: slots 1 and 3 give a mask of 2 +
  // 8 = 10. Without the playerGroup hook the mask stays 0 and nobody can defuse.
  if (defenderGroup >= 0 && UsableComponentType::StorageOf(bomb)) {
    if (UsableComponent* usable = UsableComponentType::Get(bomb)) {
      u32 mask = 0;
      for (u32 slot = 0; slot < kSlots; ++slot)
        if (Gameplay().playerGroup && Gameplay().playerGroup(static_cast<i32>(slot)) == defenderGroup)
          mask |= 1u << slot;
      usable->enabledMask = mask;
      usable->SetOnUsed(&OnBombDefused, this);
    }
  }
  const i32 userSlot = GetEntityPlayerIndex(user);
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "BombSite '%.*s': bomb planted by player %d", static_cast<int>(name.len), name.ptr, userSlot);
  WorldEntityTally::CountActed(WorldEntityTally::Kind::BombSite);
  if (g_rules.bombPlanted) g_rules.bombPlanted(userSlot);
}

// The defuse counts even if the user has gone by now; the rules then get slot -1. m_plantedBomb is
// left set here, so as long as the bomb entity still resolves, Plant refuses another one.
void BombSite::OnDefused(EngineEntity& bomb, EntityHandle user) {
  CORE_CHECK(!bomb.IsReplica());
  EngineEntity* e = EntityIdTable::Get(user);
  const i32 userSlot = e && !e->IsRemoved() ? GetEntityPlayerIndex(e) : -1;
  const StringView name = GetName();
  CORE_LOG(LOG_INFO, "BombSite '%.*s': bomb defused by player %d", static_cast<int>(name.len), name.ptr, userSlot);
  WorldEntityTally::CountActed(WorldEntityTally::Kind::BombSite);
  if (g_rules.bombDefused) g_rules.bombDefused(userSlot);
  // The bomb stops ticking.
  if (bomb.IsA(DvBaseEntity::s_class)) {
    // The flag is set before the sync is requested, so the state that goes out already contains
    // it.
    static_cast<DvBaseEntity&>(bomb).m_workSoundDisabled = true;
    bomb.RequestNetSync(3u);
  }
}

// Heats the car of one defusing player, at most once per cooldown. With a cooldown of 0.5, a step
// at time 10.0 blocks the slot until 10.5; with the default of 0 it runs on every call. If the
// player has no car the function returns before the cooldown is set, so the next tick tries again.
void BombSite::CalcinationStep(u32 slot) {
  if (slot >= kSlots) return;
  const f64 now = g_FrameTimer.gameTime;
  if (now < nextCalcinationTime[slot]) return;
  EngineEntity* car = Gameplay().playerEntity ? Gameplay().playerEntity(static_cast<i32>(slot)) : nullptr;
  if (!car || car->IsRemoved() || !Gameplay().isCar || !Gameplay().isCar(car)) return;
  if (calcinationIncrease != 0.0f) {
    const auto heat = [&](EngineEntity* e) {
      if (CalcinationComponent* c = CalcinationComponentType::StorageOf(e) ? CalcinationComponentType::Get(e) : nullptr)
        c->Add(calcinationIncrease, kCalcinationHoldSeconds, now);
    };
    heat(car);
    // Only direct children of the car are visited, not their children. Those without a calcination
    // component are passed over.
    for (EngineEntity* part = car->FirstChild(); part; part = part->NextSibling())
      if (!part->IsRemoved()) heat(part);
  }
  nextCalcinationTime[slot] = now + calcinationCooldown;
}

// Everything needed from the bomb, its definition name and its placement, is copied out before
// Remove. The bomb is gone before the blast is dealt. On a replica only the local effects at the
// end take place.
void BombSite::Explode() {
  EngineEntity* bomb = PlantedBomb();
  if (!bomb) return;
  const EntityDef* bombDef = bomb->Def();
  const StringView bombName = bombDef ? bombDef->Name() : StringView("");
  char name[128];
  // Names longer than 127 characters are cut to leave room for the terminating zero.
  const u32 length = std::min<u32>(bombName.len, sizeof name - 1);
  std::copy(bombName.ptr, bombName.ptr + length, name);
  name[length] = 0;
  const Transform at = bomb->GetTransform();
  bomb->Remove();
  m_plantedBomb = Game::kNoEntityReference;
  const EntityDef* own = Def();
  const f32 radius = DefFloat(own, "blast_radius", 0.0f);
  const f32 damage = DefFloat(own, "blast_damage", 0.0f);
  if (!IsReplica()) {
    const StringView site = GetName();
    CORE_LOG(LOG_INFO, "BombSite '%.*s': bomb gone off", static_cast<int>(site.len), site.ptr);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::BombSite);
  }
  if (!IsReplica() && radius > 0.0f && damage > 0.0f) {
    CVar* impulseVariable = BreakableImpulseVariable();
    // The site's own value wins, then the console variable, then 0.
    const f32 breakable = DefFloat(own, "blast_impulse_to_breakable", impulseVariable ? impulseVariable->Float() : 0.0f);
    Projectile::DoBlastDamage(BlastDamageParams(this, at.position, radius, damage, breakable));
  }
  if (!IsReplica() && NetworkId() != kNoNetworkId && Gameplay().sendEntityNotification) {
    BitStream payload;
    // Name, position and rotation are written in the order in which OnEntityNotification reads
    // them.
    payload.WriteCString(name, length);
    payload.Write64(ShortVec3::Pack(at.position));
    payload.WriteUInt32(PackQuaternion32(at.rotation));
    Gameplay().sendEntityNotification(this, kExplodeNotification, &payload);
  }
  PlayExplosion(StringView(name, length), at);
}

// The client's half of Explode. Numbers other than the explosion's belong to the base class and
// are passed on with the payload unread.
void BombSite::OnEntityNotification(u32 number, BitStream& payload) {
  if (number != kExplodeNotification) {
    BaseEntity::OnEntityNotification(number, payload);
    return;
  }
  char name[128];
  const bool named = payload.ReadCString(name, sizeof name);
  const u64 packedPosition = payload.Read64Value();
  const u32 packedRotation = payload.ReadUInt32Value();
  if (!named || !payload.m_lastReadOK) {
    CORE_LOG(LOG_WARNING, "BombSite: explosion notification cut short, ignored");
    return;
  }
  Transform at = Transform::Identity();
  at.position = ShortVec3::Unpack(packedPosition);
  at.rotation = UnpackQuaternion32(packedRotation);
  // The server's bytes: a bad placement is dropped rather than trusted.
  if (!at.position.IsValid() || std::fabs(at.rotation.Length() - 1.0f) >= 0.01f) {
    CORE_LOG(LOG_WARNING, "BombSite: explosion notification with a bad placement, ignored");
    return;
  }
  PlayExplosion(StringView(name), at);
}

// Runs on the authority and on clients. The bomb is known only by its definition name, as the
// entity may already be gone; an unknown name shows nothing. The push on nearby objects comes from
// the site's definition, the effect and the sound from the bomb's.
void BombSite::PlayExplosion(StringView bombDefName, const Transform& at) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* bombDef = defs && bombDefName.len ? defs->Find(NameTable::Intern(bombDefName)) : nullptr;
  if (!bombDef) return;
  EntityWorld* world = World();
  const EntityDef* own = Def();
  const f32 impulse = DefFloat(own, "blast_impulse", 0.0f);
  const f32 radius = DefFloat(own, "blast_radius", 0.0f);
  if (world && impulse > 0.0f && radius > 0.0f) {
    BlastImpulseParams push;
    push.world = world;
    push.layerMask = m_layerMask;
    push.strength = impulse;
    push.radius = radius;
    push.point = at.position;
    push.owner = this;
    ApplyBlastImpulse(push);
  }
  if (const u32 effect = DefName(bombDef, "explode_effect"); effect && world) {
    if (EffectEntity* e = EffectEntity::Create(*world, m_layerMask, at)) {
      // The effect is chosen before Start, since the entity is created without one.
      e->SetEffect(effect);
      e->Start(true);
    }
  }
  if (const u32 sound = DefName(bombDef, "explode_sound"); sound && !IsRemoved()) PlaySound(0, sound);
}

// Dropping the pending user keeps a use from before the reset from planting a bomb after it. A
// calcination time of 0 lets the next step run at once, and a defuse time of 0 reads as never in
// LastDefuseTime. The users mask and the defender group stay as they are.
void BombSite::ResetSite() {
  m_pendingUser = kNoEntityHandle;
  if (EngineEntity* bomb = PlantedBomb()) bomb->Remove();
  m_plantedBomb = Game::kNoEntityReference;
  std::fill(std::begin(nextCalcinationTime), std::end(nextCalcinationTime), 0.0);
  std::fill(std::begin(lastDefuseTime), std::end(lastDefuseTime), 0.0f);
}

// Replaces the mask on the sites themselves, one bit per player slot. Bombs already planted have
// their own mask and are not touched.
void BombSite::SetAllUsersMask(u32 mask) {
  for (BombSite* site : Sites())
    if (UsableComponent* usable = site->Usable()) usable->enabledMask = mask;
}

// Plant reads the group when it creates a bomb, so it has to be set beforehand; a bomb already in
// place keeps its mask.
void BombSite::SetDefenderGroup(i32 group) {
  for (BombSite* site : Sites()) site->defenderGroup = group;
}

void BombSite::ExplodeAll() {
  // A site's explosion removes only its own bomb; the list itself does not change meanwhile.
  for (u32 i = 0; i < Sites().Size(); ++i) Sites()[i]->Explode();
}

void BombSite::ResetAll() {
  for (BombSite* site : Sites()) site->ResetSite();
}

// Finds the latest time over all sites for one player. Times of 12.5 and 0 give 12.5, since 0
// means the player never worked there. `time` may be null when only the yes or no matters, and it
// is left alone when the answer is false.
bool BombSite::LastDefuseTime(u32 slot, f64* time) {
  if (slot >= kSlots) return false;
  bool any = false;
  f64 latest = 0.0;
  for (const BombSite* site : Sites()) {
    const f64 t = site->lastDefuseTime[slot];
    if (t > 0.0 && (!any || t > latest)) {
      latest = t;
      any = true;
    }
  }
  if (any && time) *time = latest;
  return any;
}

void BombSite::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  const EngineEntity* bomb = PlantedBomb();
  // Shifted by one so that 0 can mean no bomb; a bomb without a network id is sent as none,
  // because the client could not find it.
  const u32 id = bomb && bomb->NetworkId() != kNoNetworkId ? bomb->NetworkId() + 1u : 0u;
  stream.WriteVarUInt32(id);
  // A spectator (no slot) never learns the usable state.
  WriteCargoUsableState(stream, context.clientSlot >= 0 && context.clientSlot < static_cast<i32>(kSlots) ? Usable()
                                                                                                          : nullptr,
                        context.clientSlot);
  if (!IsReplica()) WorldEntityTally::CountWritten(WorldEntityTally::Kind::BombSite);
}

bool BombSite::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u32 id = stream.ReadVarUInt32();
  if (stream.failed) return false;
  // The bomb is taken only with a whole record: a refused one leaves the site as it was, and a usable
  // component made just to read into goes again.
  const bool hadUsable = Usable() != nullptr;
  bool present = false;
  // The bomb id was read before this but is kept in a local until the usable state is accepted.
  // The callback lets the reader create the component only where the entity has storage for it.
  const bool ok = ReadCargoUsableState(
      stream, context.serverTime, g_FrameTimer.gameTime,
      [](void* self) -> UsableComponent* {
        auto* site = static_cast<BombSite*>(self);
        return UsableComponentType::StorageOf(site) ? UsableComponentType::GetOrAdd(site) : nullptr;
      },
      this, &present);
  if (!ok) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "BombSite '%.*s': usable state refused", static_cast<int>(name.len), name.ptr);
    if (!hadUsable && Usable()) UsableComponentType::Remove(this);
    return false;
  }
  // Undoes the shift from WriteNetState: id 1 becomes index 0. The reference carries the client's
  // current level serial, as the stream does not send one.
  m_plantedBomb = id == 0 ? Game::kNoEntityReference
                          : Game::EntityReference{0, GameRpcManager::LevelSerial(), static_cast<i32>(id - 1u)};
  // A record without usable state means the authority has none for this client, so a component
  // left from an earlier record is removed.
  if (!present && Usable()) UsableComponentType::Remove(this);
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::BombSite);
  return true;
}

void BombSite::DebugDrawExtra(void* view, bool enabled) {
  BaseEntity::DebugDrawExtra(view, enabled);
  const UsableComponent* usable = Usable();
  // The negated comparison also skips a NaN radius, for which no sphere could be drawn.
  if (!enabled || !usable || !(usable->useRadius > 0.0f)) return;
  if (DebugDrawView* draw = DebugDrawView::Of(view))
    draw->AddWireSphere(GetTransform().position, usable->useRadius, 0xFFFFFFFFu);
}

void BombSite::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's assets come first. The comparison with this function prevents endless
  // recursion if the table should return this same handler for the base class.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const u32 item = DefName(&def, "installItemDef");
  const EntityDef* itemDef = FindDef(item);
  if (!itemDef) return;
  // The bomb is created only when planted, so its definition is precached along with the site. The
  // XML element describes the site and is not passed on. The explosion effect is added by name
  // because PlayExplosion looks it up in the bomb's definition.
  PrecacheHandlerTable::Precache(set, *itemDef, nullptr);
  if (const u32 effect = DefName(itemDef, "explode_effect")) set.AddEffect(effect);
}
