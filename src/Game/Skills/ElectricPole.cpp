/*
 * Links deployed poles of one owner into chains, hurts what stands between two linked poles, and
 * plays the beams, effects and sound along each link. A link is a pair of references: link A of
 * one pole names the other, whose link B names it back, and the pole holding link A does the work
 * for that stretch. Each update first runs the states, damage and visuals, then lets the poles
 * marked dirty drop their links and look for new partners. The authoritative side decides states,
 * damage and deployed links; clients take state and links from the stream and build their own
 * visuals. Registration has to come first, since updates, previews and replication do nothing
 * without a registered component type.
 */
#include "Game/Skills/ElectricPole.h"
#include "Game/Skills/ModuleEffects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Physics/RayQueries.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Skills/SpellDefs.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Network/NetworkSystem.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

u32 ElectricPoleComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind ElectricPoleComponent::s_kind = ElectricPoleComponentType::Describe("ElectricPoleComponent");

// Slots may stay empty: callers then assume no hostility, unlimited life and clear sight, and draw
// no previews.
ElectricPoleServices& GetElectricPoleServices() {
  static ElectricPoleServices s;
  return s;
}

namespace {
// The records of poles a client read (battle runs show them).
u32 g_replicaPoleReads = 0;
// A changed state or link goes out with the pole's next record.
void FlagForReplication(EngineEntity* e) {
  // A replica is skipped because its state came from the stream in the first place.
  if (e && !e->IsReplica() && !e->IsRemoved()) e->RequestNetSync(0xFFFFFFFFu);
}
// Stands for a pole without a countdown, so that it outlasts each finite time when candidates are
// compared.
constexpr f32 kNoLifeLimit = std::numeric_limits<f32>::max();
constexpr u8 kFriendFireBit = 0x40;  // bit 6 of the set-up flags: friends are hurt too
constexpr u8 kSceneHidden = 0x04;    // bit 2 of the scene flags

// Null counts as not alive, so callers can pass an unresolved entity straight in.
bool Alive(const EngineEntity* e) { return e && (e->m_stateFlags & (ENTITY_REMOVED | ENTITY_DEAD)) == 0; }

Vec3 BoxCentre(const EngineEntity& e) {
  return e.GetTransform().TransformPoint((e.LocalBoundsMin() + e.LocalBoundsMax()) * 0.5f);
}

// Anything that is not a BaseEntity is nobody's friend, so the friend rule in Hurts does not spare
// it.
bool Friends(const EngineEntity& a, const EngineEntity& b) {
  return a.IsA(BaseEntity::s_class) && b.IsA(BaseEntity::s_class) &&
         GetEntitiesRelationship(&a, &b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}

Game::EntityReference RefTo(const EngineEntity* e) {
  return Alive(e) ? Game::MakeEntityReference(e) : Game::kNoEntityReference;
}

// An empty reference matches nothing, not even a null entity.
bool Names(const Game::EntityReference& ref, const EngineEntity* e) {
  return e && ref.index != -1 && Game::ResolveEntityReference(ref) == e;
}

f32 Hostility(const EngineEntity& pole) {
  const ElectricPoleServices& s = GetElectricPoleServices();
  return s.hostility ? s.hostility(pole) : 0.0f;
}

// A negative answer means no countdown: -1 becomes kNoLifeLimit, while 12.5 stays 12.5 and 0 stays
// 0.
f32 LifeLeft(const EngineEntity& e) {
  const ElectricPoleServices& s = GetElectricPoleServices();
  const f32 left = s.lifeLeft ? s.lifeLeft(e) : -1.0f;
  return left < 0.0f ? kNoLifeLimit : left;
}

bool Disabled(const EngineEntity& e) {
  const AuraHolderComponent* holder = AuraHolderComponentType::StorageOf(&e) ? AuraHolderComponentType::Get(&e) : nullptr;
  return holder && holder->HasAura(ElectricPoleComponent::kDisablingAura);
}

// Compares handles only, so unlike PreviewOfLocalPlayer it does not accept an owner that sits
// below the player's entity.
bool OwnedByLocalPlayer(const ElectricPoleComponent& pole) {
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  EngineEntity* player = slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
  return player && player->Handle() == pole.owner;
}

// The owner car is the local player's entity or sits under it.
bool PreviewOfLocalPlayer(const ElectricPoleComponent& pole) {
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  const EngineEntity* player = slot >= 0 && g.playerEntity ? g.playerEntity(slot) : nullptr;
  if (!player) return false;
  // Climbs from the owner through its parents; an owner handle that no longer resolves ends the
  // loop at once and gives false.
  for (const EngineEntity* e = EntityIdTable::Get(pole.owner); e; e = e->Parent())
    if (e == player) return true;
  return false;
}

// The height of the entity's world bounding box.
f32 WorldBoxHeight(const EngineEntity& e) {
  const Vec3 lo = e.LocalBoundsMin(), hi = e.LocalBoundsMax();
  f32 bottom = std::numeric_limits<f32>::max(), top = -std::numeric_limits<f32>::max();
  // The bits of i choose the corner: i = 5 (binary 101) takes hi.x, lo.y, hi.z. All eight are
  // transformed because a tilted pole's highest and lowest points can be any of them.
  for (u32 i = 0; i < 8; ++i) {
    const Vec3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
    const f32 y = e.GetTransform().TransformPoint(corner).y;
    bottom = std::min(bottom, y);
    top = std::max(top, y);
  }
  return top - bottom;
}

// Shifts the index by one so that 0 can mean "no link": index 41 travels as 42 and index 0 as 1.
// References of another kind, or with a negative index, are sent as no link.
u32 NetIdPlusOne(const Game::EntityReference& ref) {
  return ref.kind == 0 && ref.index >= 0 ? static_cast<u32>(ref.index) + 1 : 0;
}

// The inverse of NetIdPlusOne. The level serial is not in the stream, so it is taken from the
// receiving side's entity list.
Game::EntityReference FromNetIdPlusOne(u32 v) {
  if (v == 0) return Game::kNoEntityReference;
  Game::EntityReference r;
  r.kind = 0;
  r.levelSerial = EntityList::LevelSerial();
  r.index = static_cast<i32>(v - 1);
  return r;
}

// The oriented query box of one damage box along the link.
QueryShape LinkBox(const Vec3& start, const Vec3& end, const Vec3& size) {
  QueryShape q;
  q.kind = kQueryBox;
  const Vec3 d = end - start;
  const f32 length = d.Length();
  // Divides by the length, so start and end must differ; DamageTick skips boxes whose ends
  // coincide.
  const Vec3 z = d * (1.0f / length);
  // For a nearly vertical link the usual up vector is almost parallel to z and the cross product
  // would shrink towards zero, so the X axis takes its place.
  const Vec3 ref = std::fabs(z.y) > 0.99f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
  const Vec3 x = Cross(ref, z).Normalized();
  const Vec3 y = Cross(z, x);
  q.position = (start + end) * 0.5f;
  q.rotation = Quat::FromRows(x, y, z).Normalized();
  // Only the width and height of the damage box count; the depth comes from the link. A size of
  // (2, 3, any) on a link 10 long gives half extents (1, 1.5, 5).
  q.params.halfExtents = Vec3(size.x * 0.5f, size.y * 0.5f, length * 0.5f);
  return q;
}

// Turns the bodies a query reports into their owning entities. Bodies without an owner are
// dropped, while repeats are kept for the caller to filter.
class Gather final : public QueryPairVisitor {
 public:
  InlineVector<EngineEntity*, 16> found;
  void Visit(void* object, const btCollisionShape*) override {
    if (EngineEntity* e = Physics::OwnerOfBody(static_cast<const RigidObject*>(object))) found.PushBack(e);
  }
};

// Null as long as there is no body maker; DamageTick then does nothing.
PhysicsWorld* World() {
  const PhysicsBodyMaker* bodies = BaseEntity::BodyMaker();
  return bodies ? bodies->World() : nullptr;
}

// Whether the beam hurts the entity: not the two poles, not a spared friend, alive, and damageable
// itself or a part of a damageable car.
bool Hurts(const ElectricPoleComponent& pole, const EngineEntity& link, EngineEntity& e) {
  if (&e == pole.entity || &e == &link || !Alive(&e)) return false;
  // The flag is read from the entity that would be hurt, not from the pole.
  if (Friends(*pole.entity, e) && !(e.m_setupFlags & kFriendFireBit)) return false;
  if (e.m_setupFlags & kEntityDamageable) return true;
  // A part that is not damageable itself goes by the nearest car above it; a part without a car
  // above it is spared.
  if (!e.IsA(CarPart::s_class)) return false;
  for (EngineEntity* p = e.Parent(); p; p = p->Parent())
    if (Car* car = AsCar(p)) return (car->m_setupFlags & kEntityDamageable) != 0;
  return false;
}

// The pole is the casting entity but its owner is named as the caster. A null spell is skipped, so
// a pole may have one spell, both or none.
void CastOn(const SpellDef* spell, ElectricPoleComponent& pole, EngineEntity& target) {
  if (!spell) return;
  SpellCastRequest r;
  r.spell = spell;
  r.castingEntity = pole.entity;
  r.targetEntity = &target;
  r.caster = pole.owner;
  r.position = BoxCentre(target);
  CastSpell(r);
}

void SendImpact(const ElectricPoleComponent& pole, u32 mask);

// Runs on two paths: SendImpact calls it directly on the sending machine, and Register installs it
// as the handler of the remote call. entities[0] is the pole and u32s[0] holds one bit for each
// player slot that was hit.
void ReceiveImpact(const RpcCall& call) {
  EngineEntity* e = Game::ResolveEntityReference(call.entities[0]);
  const ElectricPoleComponent* pole = ElectricPoleComponent::GetComponent(e);
  if (!pole || !Alive(e) || pole->damageRumbleSound == 0) return;
  // The local player's rumble and haptics belong to the player's controls: the mask decides here.
  const GameplayHooks& g = Gameplay();
  const i32 slot = g.localPlayerSlot ? g.localPlayerSlot() : -1;
  // Slot 3 needs bit 0x8 in the mask. The range test comes first because a shift by a negative
  // count or by 32 and more is undefined.
  if (slot < 0 || slot >= 32 || !(call.u32s[0] & (1u << slot))) return;
  HitPresentationServices& present = HitPresentationServices::Get();
  EngineEntity* me = present.LocalPlayerEntity();
  if (!Alive(me)) return;
  present.Rumble(me->m_layerMask, 0.2f);
  if (!present.RumbleEnabled()) return;
  HapticRequest h;
  h.kind = 3;
  h.entity = me;
  h.layer = me->m_layerMask;
  h.position = me->GetTransform().position;
  h.strength = 0.2f;
  h.soundName = pole->damageRumbleSound;
  present.Haptic(h);
}

void SendImpact(const ElectricPoleComponent& pole, u32 mask) {
  if (!pole.entity) return;
  // The local player of this machine feels it first; only a pole with a network id reaches the peers.
  RpcCall local;
  // Filled in the same layout the handler reads from a received call, so one function serves both.
  local.entities[0] = Game::MakeEntityReference(pole.entity);
  local.u32s[0] = mask;
  ReceiveImpact(local);
  if (pole.entity->NetworkId() == kNoNetworkId || !NamedCallSend::ServerSends()) return;
  BitStream m;
  // The order is fixed by the reader: message id, hash of the call name, the pole's network id,
  // then the mask. The name has to match the one Register looks up.
  m.WriteU8(NamedCallSend::kMessageId);
  m.WriteUInt32(GameRpcManager::RpcHash(StringView("EmitImpactEffect")));
  m.WriteCompactIndex(static_cast<i32>(pole.entity->NetworkId()));
  m.WriteUInt32(mask);
  NamedCallSend::ToClients(m, 32, true);
}

// Picks the partner for a pole among its owner's other living poles that pass MayConnect; null
// when there is none.
ElectricPoleComponent* BestCandidate(ElectricPoleComponent& self) {
  const auto* storage = ElectricPoleComponentType::StorageOf(self.entity);
  if (!storage) return nullptr;
  ElectricPoleComponent* best = nullptr;
  f32 bestLife = 0.0f;
  for (ElectricPoleComponent* other : storage->Records()) {
    if (!other || other == &self || !Alive(other->entity) || other->owner != self.owner) continue;
    if (!ElectricPoles::MayConnect(self, *other)) continue;
    // Poles without a countdown all tie at kNoLifeLimit, so among them the first record stays. A
    // pole with 20 s left and handle 3 does not replace one with 10 s and handle 5, because both
    // conditions must hold.
    const f32 life = LifeLeft(*other->entity);
    // A later pole wins only with strictly more life left and a larger handle.
    if (!best || (life > bestLife && other->entity->Handle() > best->entity->Handle())) {
      best = other;
      bestLife = life;
    }
  }
  return best;
}

// Whether following the chain from `from` (link A, then link B) reaches `target`.
bool ChainReaches(const ElectricPoleComponent& from, const ElectricPoleComponent& target) {
  // Side 0 follows only A links and side 1 only B links, so both directions of the chain are
  // searched. Coming back to the start ends a side, and the step limit ends a walk caught in a
  // loop that does not contain the start.
  for (int side = 0; side < 2; ++side) {
    const ElectricPoleComponent* p = &from;
    for (u32 steps = 0; p && steps < 4096; ++steps) {
      if (p == &target) return true;
      const ElectricPoleComponent* next = side == 0 ? p->GetLinkA() : p->GetLinkB();
      if (next == &from) break;
      p = next;
    }
  }
  return false;
}
}  // namespace

ElectricPoleComponent* ElectricPoleComponent::GetComponent(const EngineEntity* entity) {
  // The storage test comes first so that Get is not asked in a world that has none for this
  // component.
  return entity && ElectricPoleComponentType::StorageOf(entity) ? ElectricPoleComponentType::Get(entity) : nullptr;
}

// Adds the component or takes the one already there, then reads its settings from the definition.
// Returns null when the world has no storage for the type. A null definition, or one that is not a
// table, leaves the values as they are apart from the range checks and the damage boxes.
ElectricPoleComponent* ElectricPoleComponent::Create(EngineEntity& pole, const ScriptTable* def, bool authoritative) {
  if (!ElectricPoleComponentType::StorageOf(&pole)) return nullptr;
  ElectricPoleComponent* c = ElectricPoleComponentType::GetOrAdd(&pole);
  if (!c) return nullptr;
  c->entity = &pole;
  c->owner = pole.IsA(BaseEntity::s_class) ? static_cast<BaseEntity&>(pole).GetOwnerHandle() : kNoEntityHandle;
  const ScriptTable* t = def && def->IsTable() ? def : nullptr;
  if (t) {
    t->GetFloat("electric_pole_beam_damage", c->beamDamage);
    t->GetFloat("electric_pole_beam_damage_tick", c->damageTick);
    t->GetFloat("electric_pole_beam_range", c->beamRange);
    const char* name = nullptr;
    if (t->GetString("electric_pole_beam_spell", name) && name && *name)
      c->beamSpell = SpellDefTable::Get().FindByName(StringView(name));
    name = nullptr;
    if (t->GetString("electric_pole_beam_spell_secondary", name) && name && *name)
      c->secondarySpell = SpellDefTable::Get().FindByName(StringView(name));
    name = nullptr;
    if (t->GetString("electric_pole_beam_work_sound", name) && name && *name) c->workSound = NameTable::Intern(name);
    name = nullptr;
    if (t->GetString("damage_rumble_sound", name) && name && *name) c->damageRumbleSound = NameTable::Intern(name);
    name = nullptr;
    if (t->GetString("deploy_effect", name) && name && *name) c->deployEffect = NameTable::Intern(name);
    name = nullptr;
    if (t->GetString("work_effect", name) && name && *name) c->workEffectName = NameTable::Intern(name);
    name = nullptr;
    if (t->GetString("electric_pole_beam_effect", name) && name && *name) c->beamEffectName = NameTable::Intern(name);
  }
  // Values that are not numbers of the right sign count as none.
  c->beamDamage = std::isfinite(c->beamDamage) ? std::max(c->beamDamage, 0.0f) : 0.0f;
  // NaN or infinity becomes 1 and a negative value becomes 0. With 0 there is no pause between
  // damage ticks, so each update can hurt.
  c->damageTick = std::isfinite(c->damageTick) ? std::max(c->damageTick, 0.0f) : 1.0f;
  c->beamRange = std::isfinite(c->beamRange) ? std::max(c->beamRange, 0.0f) : 1.0f;
  c->damageBoxes.Clear();
  ScriptTable boxes;
  // The boxes are read on the authoritative side only, because damage is dealt only there.
  if (authoritative && t && t->GetTable("electric_pole_damage_boxes", boxes)) {
    const i32 n = std::min(boxes.Length(), 64);
    for (i32 i = 0; i < n; ++i) {
      ScriptTable item;
      if (!boxes.GetTableAt(i, item)) continue;
      ElectricPoleDamageBox b;
      item.GetVec3("position", b.position);
      item.GetVec3("size", b.size);
      c->damageBoxes.PushBack(b);
    }
  }
  // At least one box is kept, since DamageTick takes its query volumes from this list and would
  // find nothing with an empty one.
  if (c->damageBoxes.Size() == 0) c->damageBoxes.PushBack(ElectricPoleDamageBox{});
  return c;
}

// The one place where the state changes, for local decisions and for states read from the stream
// alike. Setting the current state again does nothing, so the effects below run once per change;
// values above kDisabled are ignored.
void ElectricPoleComponent::SetState(u8 newState) {
  if (newState == state || newState > kDisabled) return;
  // Update returns to this state when the disabling aura ends.
  previousState = state;
  state = newState;
  const bool authoritative = entity && !entity->IsReplica();
  FlagForReplication(entity);
  if (state == kDeployed && authoritative) {
    // Makes the next link pass in Update look for a partner.
    dirty = true;
    if (const auto* storage = ElectricPoleComponentType::StorageOf(entity))
      for (ElectricPoleComponent* other : storage->Records()) {
        // Poles of the same owner that have no link at all get another try, since the new pole may
        // be the first within their reach.
        if (other && other != this && other->owner == owner && other->state >= kDeployed &&
            !Game::ResolveEntityReference(other->linkA) && !Game::ResolveEntityReference(other->linkB))
          other->dirty = true;
      }
    // A pole deployed at 100 with a charge time of 2 becomes active in the first update at or
    // after 102. A replica sets no time and waits for the state from the stream.
    activeAt = g_FrameTimer.gameTime + chargeTime;
  } else if (state == kActive && authoritative) {
    activeAt = 0.0;
  }
  // Replicas pass here too, through ReadNetState, so each machine spawns its own deploy effect.
  if (state == kDeployed && Alive(entity) && entity->World())
    if (EffectEntity* fx = EffectEntity::Spawn(deployEffect, *entity->World(), entity->m_layerMask, true, entity, 0))
      fx->SetUserParam(0, Hostility(*entity));
  // Update refreshes these only in the active state, so they are taken down here or they would
  // stay visible. The links are kept, and the beams return with the active state.
  if (state == kDisabled) {
    RemoveWorkEffect();
    RemoveBeams();
    StopWorkSound();
  }
}

// Looks at link A only, so the two ends of one link do not both show it. Both poles must be
// active: a disabled partner also ends the beam that leads to it.
bool ElectricPoleComponent::LinkLive() const {
  if (state != kActive || !Alive(entity)) return false;
  const ElectricPoleComponent* a = GetLinkA();
  return a && a->state == kActive && Alive(a->entity);
}

namespace {
// The bone of that name in the pole's model, -1 without it.
i32 ConnectionBone(const EngineEntity& e, u32 name) {
  return e.m_renderModel ? e.m_renderModel->FindBone(name) : -1;
}

u32 ConnectionBoneName(u32 slot) {
  // Each name is built and interned on first use and then reused; slot 0 gives
  // "electric_connection_01". The slot must be below kBeamSlots.
  static u32 names[ElectricPoleComponent::kBeamSlots] = {};
  if (!names[slot]) {
    char text[32];
    std::snprintf(text, sizeof(text), "electric_connection_%02u", slot + 1);
    names[slot] = NameTable::Intern(text);
  }
  return names[slot];
}

void RemoveBeam(EntityHandle& slot) {
  // The beam may already be gone by itself, so the handle is looked up again; the slot is cleared
  // either way.
  if (EngineEntity* beam = EntityIdTable::Get(slot); beam && !beam->IsRemoved()) beam->Remove();
  slot = kNoEntityHandle;
}
}  // namespace

void ElectricPoleComponent::RemoveBeams() {
  for (EntityHandle& b : beams) RemoveBeam(b);
}

// Keeps one beam for each connection bone that both models have, and removes them all when the
// link is not live.
void ElectricPoleComponent::UpdateBeams() {
  ElectricPoleComponent* link = GetLinkA();
  if (!LinkLive() || !link || !entity->World()) {
    RemoveBeams();
    return;
  }
  const f32 hostility = Hostility(*entity);
  for (u32 i = 0; i < kBeamSlots; ++i) {
    const u32 name = ConnectionBoneName(i);
    const i32 mine = ConnectionBone(*entity, name), theirs = ConnectionBone(*link->entity, name);
    // A bone missing on either side leaves this slot without a beam; the other slots carry on.
    if (mine < 0 || theirs < 0) {
      RemoveBeam(beams[i]);
      continue;
    }
    const Vec3 from = entity->BoneWorldMatrix(mine).Translation();
    const Vec3 to = link->entity->BoneWorldMatrix(theirs).Translation();
    EngineEntity* found = EntityIdTable::Get(beams[i]);
    // The class is checked before the cast, so a handle that resolves to anything else counts as
    // no beam and a new one is made.
    BeamEffectEntity* beam = found && !found->IsRemoved() && found->IsA(BeamEffectEntity::s_class)
                                 ? static_cast<BeamEffectEntity*>(found)
                                 : nullptr;
    if (!beam) {
      beam = BeamEffectEntity::Between(beamEffectName, *entity->World(), entity->m_layerMask,
                                       Vec4(from.x, from.y, from.z, 1.0f), Vec4(to.x, to.y, to.z, 1.0f),
                                       entity->m_fadeGroup ? entity->m_fadeGroup : entity->m_defaultFadeGroup);
      beams[i] = beam ? beam->Handle() : kNoEntityHandle;
      if (!beam) continue;
    }
    // Set again on each call, for old beams as well as new ones, so the ends follow poles and
    // bones that move.
    beam->m_startOffset = Vec4(from.x, from.y, from.z, 1.0f);
    beam->m_endOffset = Vec4(to.x, to.y, to.z, 1.0f);
    beam->SetParam(0, hostility);
    beam->UpdateEndpoints();
    // If the beam is gone after the endpoint update, clearing the slot lets the next call make a
    // new one.
    if (beam->IsRemoved()) beams[i] = kNoEntityHandle;
  }
}

void ElectricPoleComponent::StopWorkSound() {
  SoundSystem* sound = SoundSystem::Get();
  if (sound && workSoundCue != -1 && sound->IsLive(workSoundCue)) sound->Stop(workSoundCue);
  workSoundCue = -1;
}

void ElectricPoleComponent::UpdateWorkSound() {
  const ElectricPoleComponent* link = GetLinkA();
  if (!LinkLive() || !link) {
    StopWorkSound();
    return;
  }
  SoundSystem* sound = SoundSystem::Get();
  // A cue that still plays is left alone, and one that has ended is started again on the next
  // update as long as the link is live.
  if (!sound || !workSound || (workSoundCue != -1 && sound->IsLive(workSoundCue)) || !sound->Enabled()) return;
  // The middle between the poles is taken once, when the cue starts; it is not moved afterwards.
  const Vec3 middle = (entity->GetTransform().position + link->entity->GetTransform().position) * 0.5f;
  workSoundCue = sound->StartCue(workSound, middle);
}

void ElectricPoleComponent::UpdateWorkEffect() {
  if (!Alive(entity)) {
    RemoveWorkEffect();
    return;
  }
  // A live effect is kept. One that ended is spawned again, and only then is its hostility set,
  // whereas beams get theirs on each update.
  if (EffectEntity::FromHandle(workEffect) || !entity->World()) return;
  EffectEntity* fx = EffectEntity::Spawn(workEffectName, *entity->World(), entity->m_layerMask, false, entity, 0);
  workEffect = fx ? fx->Handle() : kNoEntityHandle;
  if (fx) fx->SetUserParam(0, Hostility(*entity));
}

void ElectricPoleComponent::RemoveWorkEffect() {
  if (EffectEntity* fx = EffectEntity::FromHandle(workEffect)) fx->Remove();
  workEffect = kNoEntityHandle;
}

// Turns summed bonuses into factors so that a malus is the reciprocal of the equal bonus: with a
// base of 1, +0.5 gives 1.5 and -0.5 gives 1 / 1.5, about 0.67. The divisor is above 1 for a
// negative sum, so no malus can divide by zero or turn the sign. The base scales the damage but
// not the range.
void ElectricPoleComponent::ComputeMultipliers(f32 baseDamage, f32 damageSum, f32 rangeSum) {
  damageMultiplier = damageSum >= 0.0f ? baseDamage * (1.0f + damageSum) : baseDamage / (1.0f - damageSum);
  rangeMultiplier = rangeSum >= 0.0f ? 1.0f + rangeSum : 1.0f / (1.0f - rangeSum);
}

// Resolved anew on each call, so a link to an entity that no longer resolves reads as null;
// callers must check.
ElectricPoleComponent* ElectricPoleComponent::GetLinkA() const {
  return GetComponent(Game::ResolveEntityReference(linkA));
}
ElectricPoleComponent* ElectricPoleComponent::GetLinkB() const {
  return GetComponent(Game::ResolveEntityReference(linkB));
}

void ElectricPoleComponent::WriteNetState(BitStreamDelta& stream) const {
  // State, link B, link A: ReadNetState reads them back in exactly this order.
  stream.WriteU8(state);
  stream.WriteVarUInt32(NetIdPlusOne(linkB));
  stream.WriteVarUInt32(NetIdPlusOne(linkA));
}

bool ElectricPoleComponent::ReadNetState(const SnapshotContext&, BitStreamDelta& stream) {
  const u8 s = stream.ReadU8();
  const u32 b = stream.ReadVarUInt32();
  const u32 a = stream.ReadVarUInt32();
  // Everything is read before anything is applied, so a short or invalid record leaves the pole as
  // it was.
  if (stream.failed) return false;
  if (s > kDisabled) {
    CORE_LOG(LOG_ERROR, "ElectricPoleComponent: state %u in the stream, at most %u", s, kDisabled);
    return false;
  }
  SetState(s);
  linkB = FromNetIdPlusOne(b);
  linkA = FromNetIdPlusOne(a);
  return true;
}

void ElectricPoleComponent::OnRemoved(bool authoritative) {
  // Clients do not mend the chain themselves; changed links reach them in the poles' records.
  if (!authoritative) return;
  // Both neighbours are fetched before Disconnect clears the references to them. In a chain b to
  // this to a, Disconnect frees link A of b and link B of a, and Connect(b, a) then joins exactly
  // those two ends.
  ElectricPoleComponent* a = GetLinkA();
  ElectricPoleComponent* b = GetLinkB();
  ElectricPoles::Disconnect(*this);
  // The chain closes over the gap.
  if (a && b && ElectricPoles::MayConnect(*b, *a)) ElectricPoles::Connect(*b, *a);
}

namespace ElectricPoles {
constexpr i32 kPoleSoundChannel = 4;

// Tests whether self may take other as a partner, with the sight query and the walk along the
// chain last. It does not ask whether self has a free link; Update checks that for deployed poles.
bool MayConnect(const ElectricPoleComponent& self, const ElectricPoleComponent& other) {
  const EngineEntity* me = self.entity;
  const EngineEntity* it = other.entity;
  if (!Alive(me) || !Alive(it) || me == it) return false;
  // The partner needs at least one free side.
  if (Game::ResolveEntityReference(other.linkA) && Game::ResolveEntityReference(other.linkB)) return false;
  if (!Friends(*me, *it) || self.owner != other.owner) return false;
  if (it->m_sceneFlags & kSceneHidden) return false;
  if (it->IsA(BaseEntity::s_class) && static_cast<const BaseEntity*>(it)->IsStealthed()) return false;
  // Two poles are not linked to each other twice.
  if (Names(self.linkA, it) || Names(self.linkB, it)) return false;
  // The longer of the two ranges counts: with 10 and 15, poles 12 apart may connect, as 144 is not
  // above 225.
  const f32 range = std::max(self.Range(), other.Range());
  if ((BoxCentre(*me) - BoxCentre(*it)).LengthSq() > range * range) return false;
  const ElectricPoleServices& s = GetElectricPoleServices();
  if (s.visible && !s.visible(*me, *it)) return false;
  // Refuses a partner whose chain already leads back to self, which keeps the chain from closing
  // into a ring.
  return !ChainReaches(other, self);
}

// Writes both ends of a link, always link A on one pole and link B on the other. The caller has
// already decided that the two may connect.
void Connect(ElectricPoleComponent& self, ElectricPoleComponent& target) {
  // Normally self points at the target through link A. If the target's B side is taken, the link
  // runs the other way, from the target's link A to the free link B of self.
  if (!Game::ResolveEntityReference(target.linkB)) {
    self.linkA = RefTo(target.entity);
    target.linkB = RefTo(self.entity);
  } else if (!Game::ResolveEntityReference(self.linkB)) {
    target.linkA = RefTo(self.entity);
    self.linkB = RefTo(target.entity);
  }
  // Each pole's record carries only its own references, so both ends have to go out.
  FlagForReplication(self.entity);
  FlagForReplication(target.entity);
  // The think builds them again along the new link.
  self.RemoveBeams();
}

// Frees the pole and the matching side of each neighbour: link A of the one behind it and link B
// of the one ahead.
void Disconnect(ElectricPoleComponent& self) {
  FlagForReplication(self.entity);
  if (ElectricPoleComponent* a = self.GetLinkA()) FlagForReplication(a->entity);
  if (ElectricPoleComponent* b = self.GetLinkB()) FlagForReplication(b->entity);
  // The neighbour is reached through the pole's own reference, so it must be updated before that
  // reference is cleared.
  if (ElectricPoleComponent* b = self.GetLinkB()) b->linkA = Game::kNoEntityReference;
  self.linkB = Game::kNoEntityReference;
  if (ElectricPoleComponent* a = self.GetLinkA()) a->linkB = Game::kNoEntityReference;
  self.linkA = Game::kNoEntityReference;
}

// Draws the local player's visible preview poles as an upright line plus a line to each partner,
// and returns the number of lines drawn; 0 without a draw service.
u32 DrawPreviews(EntityWorld& world) {
  const auto draw = GetElectricPoleServices().overlayLine;
  auto* storage = static_cast<ElectricPoleComponentType::Storage*>(world.Storage(ElectricPoleComponent::s_typeId));
  if (!draw || !storage || ElectricPoleComponent::s_typeId == ComponentKind::kUnregistered) return 0;
  u32 drawn = 0;
  const auto line = [&](const Vec3& from, const Vec3& to, f32 thickness, u32 argb) {
    // The limit is a squared length, so lines shorter than 0.01 are neither drawn nor counted.
    if ((to - from).LengthSq() < 0.0001f) return;
    draw(from, to, thickness, argb);
    ++drawn;
  };
  for (ElectricPoleComponent* p : storage->Records()) {
    if (!p || !p->entity || p->state != ElectricPoleComponent::kPreview || (p->entity->m_sceneFlags & kSceneHidden) ||
        !PreviewOfLocalPlayer(*p))
      continue;
    // An opacity of 0.5 gives 127 (0x7F), which becomes the top byte of the colour; the lower
    // three bytes come from the aim colour setting.
    const i32 alpha = static_cast<i32>(std::clamp(p->previewOpacity, 0.0f, 1.0f) * 255.0f);
    const u32 argb = (static_cast<u32>(alpha) << 24) | (cl_hudAimColor.Color() & 0x00FFFFFFu);
    const Vec3 foot = p->entity->GetTransform().position;
    line(foot, foot + Vec3(0.0f, WorldBoxHeight(*p->entity), 0.0f), p->previewPoleThickness, argb);
    const Vec3 centre = BoxCentre(*p->entity);
    // Both links are drawn here, unlike the beams: a deployed partner draws no preview line of its
    // own.
    for (const ElectricPoleComponent* link : {p->GetLinkA(), p->GetLinkB()})
      if (link && link->entity) line(centre, BoxCentre(*link->entity), p->previewLineThickness, argb);
  }
  return drawn;
}

// Hurts what touches the damage boxes along link A and returns the mask of player slots that were
// hit. 0 can also mean that only entities without a player slot were hit.
u32 DamageTick(ElectricPoleComponent& pole) {
  const f64 now = g_FrameTimer.gameTime;
  ElectricPoleComponent* link = pole.GetLinkA();
  // The time moves on only after a hit, at the end of this function. While nothing is in the beam
  // the query runs on each update, so whoever steps in is hurt at once.
  if (now < pole.nextDamageTick || !link || !pole.entity) return 0;
  PhysicsWorld* physics = World();
  if (!physics) return 0;
  const Vec3 from = BoxCentre(*pole.entity), to = BoxCentre(*link->entity);
  // Repeats are removed within one box but not across boxes: an entity inside two boxes is listed
  // twice and takes damage and spells twice.
  InlineVector<EngineEntity*, 16> hits;
  for (const ElectricPoleDamageBox& box : pole.damageBoxes) {
    // The offset is added in world axes to both ends, so the box moves sideways without turning
    // with the pole.
    const Vec3 start = from + box.position, end = to + box.position;
    // Two poles on one spot have no beam to hurt along.
    if ((end - start).LengthSq() < 1e-8f) continue;
    Gather gather;
    PhysicsWorld::CollectShapePairs(physics, LinkBox(start, end, box.size), ElectricPoleComponent::kQueryMask,
                                    pole.entity->m_layerMask, nullptr, gather);
    // One entity per box: a body of several shapes reports each.
    InlineVector<EngineEntity*, 16> once;
    for (EngineEntity* e : gather.found)
      if (std::find(once.begin(), once.end(), e) == once.end()) once.PushBack(e);
    for (EngineEntity* e : once)
      if (Hurts(pole, *link->entity, *e)) hits.PushBack(e);
  }
  if (hits.Size() == 0) return 0;
  u32 mask = 0;
  // The average of both poles' scaled damage: 10 x 1.5 and 20 x 1 give 0.5 x (15 + 20) = 17.5.
  const f32 amount = 0.5f * (pole.beamDamage * pole.damageMultiplier + link->beamDamage * link->damageMultiplier);
  // The owner may no longer resolve; the damage still carries its handle below.
  EngineEntity* owner = EntityIdTable::Get(pole.owner);
  for (EngineEntity* e : hits) {
    const i32 player = GetEntityPlayerIndex(e);
    // Slot 2 sets bit 0x4. Entities without a slot from 0 to 31 are hurt but leave no mark in the
    // mask.
    if (player >= 0 && player < 32) mask |= 1u << player;
    DamageInfo d(pole.entity, owner, amount, pole.damageFlags);
    d.attackerHandle = pole.owner;
    d.position = BoxCentre(*e);
    HealthComponent::ApplyDamageToEntity(e, d);
    ModuleEffects::Count(ModuleEffects::Effect::PoleBeamHits);
    CastOn(pole.beamSpell, pole, *e);
    CastOn(pole.secondarySpell, pole, *e);
  }
  pole.nextDamageTick = now + pole.damageTick;
  if (mask && pole.damageRumbleSound) SendImpact(pole, mask);
  return mask;
}

// Goes over the records three times: states and visuals, dropping links, finding links. Replicas
// run the states too, but charging and damage are left to the authoritative side.
void Update(EntityWorld& world, bool authoritative) {
  auto* storage = static_cast<ElectricPoleComponentType::Storage*>(world.Storage(ElectricPoleComponent::s_typeId));
  if (!storage || ElectricPoleComponent::s_typeId == ComponentKind::kUnregistered) return;
  const f64 now = g_FrameTimer.gameTime;
  for (ElectricPoleComponent* p : storage->Records()) {
    if (!p || !p->entity) continue;
    if (!Alive(p->entity)) {
      // A dead pole comes by on each update while its record remains. On the authoritative side
      // the first pass clears its links, so the chain is mended only once.
      if (Game::ResolveEntityReference(p->linkA) || Game::ResolveEntityReference(p->linkB)) p->OnRemoved(authoritative);
      p->RemoveWorkEffect();
      p->RemoveBeams();
      p->StopWorkSound();
      // What the pole itself plays on its work channel ends with it.
      if (p->entity->GetSoundEmitter()) p->entity->StopChannelSounds(kPoleSoundChannel);
      // Sight answers about a pole that is going mean nothing any more.
      if (GameEntityServices* services = FindGameEntityServices(p->entity->World())) services->visibility.Purge(p->entity->Handle());
      continue;
    }
    switch (p->state) {
      // A preview looks for its partners anew on each update, because it can be moved.
      case ElectricPoleComponent::kPreview: p->dirty = true; break;
      case ElectricPoleComponent::kDeployed:
        if (authoritative && now >= p->activeAt) p->SetState(ElectricPoleComponent::kActive);
        break;
      case ElectricPoleComponent::kActive:
        // Checked on clients as well, so the visuals stop there without waiting for the next
        // record.
        if (Disabled(*p->entity)) {
          p->SetState(ElectricPoleComponent::kDisabled);
          break;
        }
        if (authoritative) DamageTick(*p);
        p->UpdateWorkEffect();
        p->UpdateBeams();
        p->UpdateWorkSound();
        break;
      case ElectricPoleComponent::kDisabled:
        if (!Disabled(*p->entity)) p->SetState(p->previousState);
        break;
      default: break;
    }
  }
  // Links: forget, then look again.
  for (ElectricPoleComponent* p : storage->Records()) {
    // All dirty poles let go before any of them searches. In a single pass, an early pole would
    // judge partners by links that are about to be dropped.
    if (!p || !p->dirty || !Alive(p->entity)) continue;
    if (p->state == ElectricPoleComponent::kPreview) {
      // Uses Disconnect so that the deployed neighbours lose their reference to the preview as
      // well.
      if (OwnedByLocalPlayer(*p)) Disconnect(*p);
    } else if (p->state >= ElectricPoleComponent::kDeployed) {
      p->linkA = Game::kNoEntityReference;
      p->linkB = Game::kNoEntityReference;
    }
  }
  for (ElectricPoleComponent* p : storage->Records()) {
    if (!p || !p->dirty || !Alive(p->entity)) continue;
    // A deployed pole with both sides still linked after the pass above does not search.
    const bool lacking = !Game::ResolveEntityReference(p->linkA) || !Game::ResolveEntityReference(p->linkB);
    if (p->state == ElectricPoleComponent::kPreview) {
      // A hidden preview stays unlinked until it is shown again.
      if (!(p->entity->m_sceneFlags & kSceneHidden) && OwnedByLocalPlayer(*p))
        if (ElectricPoleComponent* best = BestCandidate(*p)) Connect(*p, *best);
    } else if (p->state >= ElectricPoleComponent::kDeployed && lacking) {
      if (ElectricPoleComponent* best = BestCandidate(*p))
        if (!Names(p->linkA, best->entity) && !Names(p->linkB, best->entity)) Connect(*p, *best);
    }
    // Cleared even if no partner was found, so an unlinked deployed pole does not search on each
    // update. It gets its next try when another pole of its owner is deployed.
    p->dirty = false;
  }
}
}  // namespace ElectricPoles

ElectricPoleSystem::ElectricPoleSystem() {
  SetClass(&s_class);
  m_stages.PushBack(WorldSystemStage{0, 1, 0});
}

void ElectricPoleSystem::Update(const WorldSystemContext&) {
  if (!m_world) return;
  // Everything except a battle client counts as authoritative, so a game without a server also
  // runs charging and damage.
  ElectricPoles::Update(*m_world, !EngineFlags::IsBattleClient());
  // The preview follows the frame (a server draws nothing: no local player).
  ElectricPoles::DrawPreviews(*m_world);
}
DURN_RTTI_CLASS(ElectricPoleSystem, EntityWorldSystem);

namespace {
// The countdown of the pole's automatic suicide (none: -1).
f32 AutoSuicideLifeLeft(const EngineEntity& pole) {
  // -1 for a missing component or an unset time; LifeLeft reads that as unlimited.
  const AutoSuicideComponent* c = AutoSuicideComponentType::StorageOf(&pole) ? AutoSuicideComponentType::Get(&pole) : nullptr;
  if (!c || c->suicideTime <= 0.0) return -1.0f;
  // Held at 0 because a negative result would mean "no limit": a suicide time of 30 at game time
  // 31 gives 0, not -1.
  return static_cast<f32>(std::max(c->suicideTime - g_FrameTimer.gameTime, 0.0));
}

// The level's sight cache from one pole to the other, answers up to 0.5 s old; obstruction bits 0, 5,
// 6 and 7 block the beam (without a cache nothing does).
constexpr u32 kPoleSightBlockingBits = 0xE1u;
constexpr f32 kPoleSightAge = 0.5f;
bool CachedSight(const EngineEntity& from, const EngineEntity& to) {
  GameEntityServices* services = FindGameEntityServices(from.World());
  if (!services) return true;
  // An answer from the cache may lag behind by kPoleSightAge, so a wall that has just gone can
  // still block a new link for that long.
  const u32 bits = services->visibility.CheckVisible(from.Handle(), to.Handle(), kPoleSightAge, g_FrameTimer.gameTime);
  return (bits & kPoleSightBlockingBits) == 0;
}
f32 HostilityToLocalPlayer(const EngineEntity& pole) {
  return pole.IsA(BaseEntity::s_class) && HostileToLocalPlayer(static_cast<const BaseEntity&>(pole)) ? 1.0f : 0.0f;
}
}  // namespace

namespace {
void WriteReplicatedPole(BaseEntity& e, const SnapshotContext&, BitStreamDelta& d) {
  if (const ElectricPoleComponent* c = ElectricPoleComponent::GetComponent(&e)) c->WriteNetState(d);
}
// A client's pole takes its component with its first record, read from the pole's definition.
bool ReadReplicatedPole(BaseEntity& e, const SnapshotContext& context, BitStreamDelta& d) {
  // The component may not exist yet when the first record arrives. It is then created as not
  // authoritative, which gives it the default damage box only.
  ElectricPoleComponent* c = ElectricPoleComponent::GetComponent(&e);
  if (!c) c = ElectricPoleComponent::Create(e, e.Def() ? e.Def()->scriptTable : nullptr, false);
  if (!c) return false;
  const bool ok = c->ReadNetState(context, d);
  // Counts successful reads on replicas only; ReplicaReads returns the total.
  if (ok && e.IsReplica()) ++g_replicaPoleReads;
  return ok;
}
}  // namespace

namespace ElectricPoles {
// Has to run after Register, because the type id goes into the snapshot description; without a
// registered type nothing is added.
void Replicate(SnapshotManager& snapshots) {
  if (ElectricPoleComponent::s_typeId == ComponentKind::kUnregistered) return;
  ReplicatedComponentType type;
  type.id = ElectricPoleComponent::s_typeId;
  type.write = &WriteReplicatedPole;
  type.read = &ReadReplicatedPole;
  snapshots.AddComponentType(type);
}

u32 ReplicaReads() { return g_replicaPoleReads; }

void Register() {
  ElectricPoleComponentType::Register();
  ElectricPoleServices& s = GetElectricPoleServices();
  // Only empty slots are filled, so a service that was installed earlier stays in place.
  if (!s.lifeLeft) s.lifeLeft = &AutoSuicideLifeLeft;
  if (!s.visible) s.visible = &CachedSight;
  if (!s.hostility) s.hostility = &HostilityToLocalPlayer;
  AddGameWorldSystemClass(&ElectricPoleSystem::s_class, GameWorldSystemPlace::MagneticEntity);
  // Ties the call name that SendImpact hashes to its receiver; a handler that is already set is
  // kept.
  if (RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitImpactEffect")))
    if (!cell->handler) cell->handler = &ReceiveImpact;
}
}  // namespace ElectricPoles
