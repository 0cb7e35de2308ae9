// The shredder's cells, its checks and pulls, its cell effects and its record.
// Sections: [spawn] [check] [pull] [net state]
#include "Game/GameEntity/Shredder.h"
#include "Game/Entity/WorldEntityTally.h"

#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/InlineVector.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsQueries.h"
#include "Engine/Physics/PhysicsWorld.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/Entity/AssetsHolderComponent.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/SceneQueries.h"

namespace shredder {
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }
// Climbs the parents starting with the entity itself, so a car and any part attached below it both
// give the car; null when nothing in the chain is one.
EngineEntity* CarOf(EngineEntity* e) {
  static const ClassDescriptor* s_car = ClassRegistry::FindByName("Car");
  for (EngineEntity* p = e; p; p = p->Parent())
    if (s_car && p->IsA(*s_car)) return p;
  return nullptr;
}
const PhysicsWorld* LevelPhysics() {
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  return maker ? maker->World() : nullptr;
}
// Null for an entity without the rigid object component, without a main body or without a Bullet
// body behind it; callers must test it.
btRigidBody* MainBody(EngineEntity* e) {
  if (!e || !e->HasComponent(RigidObjectComponent::s_typeId)) return nullptr;
  const RigidObjectComponent* c = e->GetRigidObject();
  return c && c->mainBody ? c->mainBody->body : nullptr;
}
Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }

// Passes the scene query's question on to ShredderFilter. It holds a reference, so it must not
// outlive the shredder.
class Filter final : public SceneMeetFilter {
 public:
  explicit Filter(const Shredder& s) : m_shredder(s) {}
  bool Ignore(EngineEntity* owner) override { return m_shredder.ShredderFilter(owner); }

 private:
  const Shredder& m_shredder;
};

// Bodies, and the hit boxes through which cars' parts are met (their owner is the car).
struct Found {
  const void* object;
  const btCollisionObject* collision;
  EngineEntity* owner;
};
class Bodies final : public SceneMeetVisitor {
 public:
  void Visit(const SceneMeet& meet) override {
    // A query may report the same object several times; keeping the first report prevents repeated
    // pulls from one body.
    for (const Found& f : found)
      if (f.object == meet.object) return;
    found.PushBack(Found{meet.object, meet.collision, meet.owner});
  }
  InlineVector<Found, 16> found;
};

// (x, z) offsets of the nine cells of a face, in units of two thirds of the half extents.
constexpr i32 kOffsets[9][2] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {1, 1}, {1, -1}, {-1, 0}, {-1, 1}, {-1, -1}};
}  // namespace shredder

using namespace shredder;

// Gives the car of a player slot. While it is null no player is marked as caught, though cars are
// still pulled and damaged.
Shredder::PlayerCar Shredder::s_playerCar = nullptr;

// ---------------------------------------------------------------- [spawn]

Shredder::Shredder() {
  for (EntityHandle& h : m_cellEffects) h = kNoEntityHandle;
}
Shredder::~Shredder() = default;

// Lays a 3 by 3 grid over the top face (cells 0 to 8) and the bottom face (9 to 17), in local
// space. With a half width of 3 the centres lie at -2, 0 and 2 and each cell reaches 1 to either
// side, so the grid covers -3 to 3 without gaps. In height a cell is centred on its face and
// extends a quarter of the full height above and below it.
void Shredder::ComputeCells() {
  const Vec3 lo = LocalBoundsMin(), hi = LocalBoundsMax();
  const Vec3 c = (lo + hi) * 0.5f, h = (hi - lo) * 0.5f;
  const f32 e = h.x * (2.0f / 3.0f), d = h.z * (2.0f / 3.0f);
  for (u32 face = 0; face < 2; ++face)
    for (u32 i = 0; i < 9; ++i)
      m_cells[face * 9 + i] = Vec3(c.x + e * static_cast<f32>(kOffsets[i][0]), face == 0 ? hi.y : lo.y,
                                   c.z + d * static_cast<f32>(kOffsets[i][1]));
  m_cellHalf = Vec3(h.x / 3.0f, h.y / 2.0f, h.z / 3.0f);
}

void Shredder::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  AnimatedEntity::Spawn(transform, defTable, xmlNode);
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::Shredder);
  const ScriptTable* t = defTable && defTable->IsValid() ? defTable : nullptr;
  // A missing key keeps the fallback, and so does a NaN or infinite value, which would otherwise
  // spread into the check time, the damage or the impulses.
  const auto read = [&](const char* key, f32 fallback) {
    f32 v = fallback;
    if (t) t->GetFloat(key, v);
    return std::isfinite(v) ? v : fallback;
  };
  m_rotTime = read("rot_time", 0.1f);
  m_damage = read("damage", 0.0f);
  m_retraction = read("retraction_velocity", 1.0f);
  // Must precede the effects below, which are placed at the cell centres.
  ComputeCells();
  SetThinkEnabled(true);
  if (HasSequenceForActivity(1)) StartActivity(1, true);
  // Linked to a spline sound, that sound carries it while its players are caught; without one the
  // shredder plays its own.
  if (m_splineSoundGuid != Guid()) {
    SplineSoundLinks::Register(m_splineSoundGuid, Handle(), &m_splineMachine);
  } else {
    PlayDefSound(kSoundChannel, "work_sound");
    SetSoundParameter(kSoundChannel, Name("active"), 0.0f);
  }
  // The cell effects' particles stay loaded for as long as the shredder lives.
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const char* effectName = nullptr;
  if (def && def->IsValid() && def->GetString("activation_effect", effectName) && effectName && effectName[0])
    if (AssetsHolderComponent* holder = AssetsHolderComponent::GetOrAdd(this)) holder->Preload(Name(effectName));
  // The effects are created once and stopped; SetCellEffect later only plays and stops them.
  for (u32 i = 0; i < kCellCount; ++i) {
    EffectEntity* effect = CreateEffectFromDefKey("activation_effect", false, 0);
    // If one cannot be made the rest are not tried. Their handles stay unset, which SetCellEffect
    // accepts.
    if (!effect) break;
    effect->Stop();
    Transform local;
    local.SetPosition(m_cells[i]);
    // The bottom face's effects point down.
    if (i >= 9) local.SetRotation(Quat::FromAxisAngle(Vec3(0, 0, 1), 3.14159265f));
    effect->SetLocalTransform(local);
    m_cellEffects[i] = effect->Handle();
  }
}

void Shredder::Remove() {
  StopAllSounds();
  for (EntityHandle& h : m_cellEffects) {
    // A shown effect stops and finishes its particles; one that never got its item goes at once.
    if (EffectEntity* effect = EffectEntity::FromHandle(h); effect && !(effect->m_stateFlags & ENTITY_DEAD)) {
      if (effect->HasEffect()) {
        effect->Stop();
        effect->SetEmitting(true, 0.0f);
      } else {
        effect->Remove();
      }
    }
    // Cleared so that nothing reaches for an effect that is on its way out.
    h = kNoEntityHandle;
  }
  // The link was given the address of this object's m_splineMachine, so it is withdrawn while the
  // shredder still exists.
  SplineSoundLinks::Unregister(Handle());
  AnimatedEntity::Remove();
}

// ---------------------------------------------------------------- [check]

bool Shredder::ShredderFilter(EngineEntity* candidate) const {
  // A body without an owner is let through here and skipped in Check.
  if (!candidate) return false;
  if (candidate->m_stateFlags & ENTITY_DEAD) return true;
  static const ClassDescriptor* s_shield = ClassRegistry::FindByName("ProjectileShield");
  if (s_shield && candidate->IsA(*s_shield)) return true;
  // Only damageable entities are of interest, and the shredder must not catch itself.
  return candidate->IsRemoved() || !(candidate->m_setupFlags & kEntityDamageable) || candidate == this;
}

void Shredder::Think() {
  AnimatedEntity::Think();
  // A replica does not look for bodies itself: cells, sound and caught players come from
  // ReadNetState and pulls come as notifications.
  if (IsReplica() || g_FrameTimer.gameTime < m_nextCheck) return;
  Check();
}

// One pass over both faces: a box query finds candidates, each is compared with the nine cells of
// the face, pulls happen per cell and damage is dealt after the face's bodies are done. Sound,
// effects and the caught mask are then brought in line with the result.
void Shredder::Check() {
  const Matrix4 m = GetTransform().ToMatrixWithScale();
  bool active = false;
  u32 caught = 0;
  for (bool& f : m_cellActive) f = false;
  if (const PhysicsWorld* world = LevelPhysics()) {
    const Vec3 lo = LocalBoundsMin(), hi = LocalBoundsMax();
    const Vec3 h = (hi - lo) * 0.5f;
    const Vec3 scale = GetTransform().scale;
    // The cell's half size in the world: through the absolute rotation-and-scale.
    Vec3 cellWorldHalf;
    // Half extents of the world-aligned box around a rotated cell: the absolute contributions of
    // the three local axes are added. A quarter turn about y simply swaps the x and z halves.
    for (u32 axis = 0; axis < 3; ++axis) {
      f32 sum = 0.0f;
      for (u32 k = 0; k < 3; ++k) sum += std::fabs(m.m[k][axis]) * (&m_cellHalf.x)[k];
      (&cellWorldHalf.x)[axis] = sum;
    }
    for (u32 face = 0; face < 2; ++face) {
      // The box sits on the face's middle cell and carries the shredder's rotation and scale. It
      // only selects candidates, so an outer cell becomes active only through a body this box
      // meets as well.
      QueryShape box;
      box.kind = kQueryBox;
      box.position = m.TransformPoint(m_cells[face * 9]);
      box.rotation = GetTransform().rotation;
      box.params.halfExtents = Vec3(h.x * 0.5f * scale.x, h.y * 0.5f * scale.y, h.z * 0.5f * scale.z);
      Filter filter(*this);
      Bodies bodies;
      SceneQueries::CollectShapePairs(world, box, kQueryMask, m_layerMask, &filter, bodies);
      // Collected per face, so damage waits until the loop over the found bodies has ended.
      InlineVector<EngineEntity*, 16> toDamage;
      for (const Found& f : bodies.found) {
        if (!f.owner || !f.collision) continue;
        const btCollisionObject* object = f.collision;
        if (!object->getCollisionShape()) continue;
        btVector3 bmin, bmax;
        // Bullet returns the world-aligned bounds of the shape. The cell test compares two such
        // boxes, so it is conservative: a slanted body can count in a cell that its surface does
        // not touch.
        object->getCollisionShape()->getAabb(object->getWorldTransform(), bmin, bmax);
        const Vec3 bodyMin = FromBt(bmin), bodyMax = FromBt(bmax);
        EngineEntity* car = CarOf(f.owner);
        for (u32 i = face * 9; i < face * 9 + 9; ++i) {
          const Vec3 p = m.TransformPoint(m_cells[i]);
          const Vec3 cmin = p - cellWorldHalf, cmax = p + cellWorldHalf;
          const bool overlaps = cmin.x <= bodyMax.x && cmax.x >= bodyMin.x && cmin.y <= bodyMax.y &&
                                cmax.y >= bodyMin.y && cmin.z <= bodyMax.z && cmax.z >= bodyMin.z;
          if (!overlaps) continue;
          active = true;
          m_cellActive[i] = true;
          // Anything that is not part of a car is pushed away from the blades and takes no damage.
          if (!car) {
            Pull(f.owner, i, true);
            continue;
          }
          // The pull acts on the whole car, once for each overlapped cell of each found object, so
          // a car lying across more cells is drawn in harder.
          Pull(car, i, false);
          // Damage goes to the part that was met, not to the car, and a part spanning several
          // cells is listed once per face.
          bool listed = false;
          for (EngineEntity* e : toDamage) listed = listed || e == f.owner;
          if (!listed) toDamage.PushBack(f.owner);
          // The mask has one bit per player slot, so slot 3 sets the value 8. The range test keeps
          // the shift within 32 bits, and the callback must confirm that this is the slot's
          // current car.
          const i32 slot = GetEntityPlayerIndex(car);
          if (slot >= 0 && slot < 32 && s_playerCar && s_playerCar(static_cast<u32>(slot)) == car)
            caught |= 1u << slot;
        }
      }
      for (EngineEntity* e : toDamage) {
        // Tested here because a part's flags may have changed while earlier parts in the list were
        // damaged.
        if (!(e->m_setupFlags & kEntityDamageable) || !HealthComponentType::Get(e)) continue;
        DamageInfo info(this, this, m_damage, kDamageFlags);
        HealthComponent::ApplyDamageToEntity(e, info);
      }
    }
  }
  // The sound parameter is touched only when the state flips.
  if (active != m_active) {
    m_active = active;
    SetActiveSound(active);
  }
  m_caught = caught;
  // Runs over all cells, so those left empty since the last check are stopped too.
  for (u32 i = 0; i < kCellCount; ++i) SetCellEffect(i, m_cellActive[i]);
  // Only a check that caught something delays the next one. At a rot_time of 0.1 s a held car is
  // damaged about ten times a second at most, while an empty shredder looks every frame and reacts
  // at once.
  if (active) {
    m_nextCheck = g_FrameTimer.gameTime + m_rotTime;
    WorldEntityTally::CountActed(WorldEntityTally::Kind::Shredder);
  }
}

void Shredder::SetActiveSound(bool on) { SetSoundParameter(kSoundChannel, Name("active"), on ? 1.0f : 0.0f); }

void Shredder::SetCellEffect(u32 cell, bool on) {
  if (cell >= kCellCount) return;
  EngineEntity* e = EntityIdTable::Get(m_cellEffects[cell]);
  // The handle may be unset, or the effect may have been removed in the meantime.
  if (!e || e->IsRemoved() || !e->IsA(EffectEntity::s_class)) return;
  auto* effect = static_cast<EffectEntity*>(e);
  // Check calls this for each cell every time; without the test a running effect would be started
  // again.
  if (effect->IsPlaying() == on) return;
  if (on) {
    effect->Play();
    effect->SetEmitting(false, 0.0f);
  } else {
    effect->Stop();
  }
}

// ---------------------------------------------------------------- [pull]

void Shredder::Pull(EngineEntity* entity, u32 cell, bool reversed) {
  // The cell number can come from the network, so its range is tested before it indexes m_cells.
  if (!entity || cell >= kCellCount) return;
  btRigidBody* body = MainBody(entity);
  if (!body) return;
  // Sent only from the authoritative side, which keeps a replica that handles the notification
  // from sending it on. Both entities need a network id, or the receiver could not find them.
  if (!IsReplica() && entity->NetworkId() != kNoNetworkId && NetworkId() != kNoNetworkId) {
    BitStream payload;
    payload.WriteCompactIndex(static_cast<i32>(entity->NetworkId()));
    payload.WriteU8(static_cast<u8>(cell));
    SendNotification(kNotifyPull, &payload);
  }
  // Down into the top face's blades, up into the bottom face's; reversed pushes out.
  f32 sign = cell < 9 ? -1.0f : 1.0f;
  if (reversed) sign = -sign;
  // Only the rotation is applied: a tilted shredder pulls along its own vertical axis, and its
  // scale does not change the speed.
  const Vec3 v = GetTransform().rotation.Rotate(Vec3(0, m_retraction * sign, 0));
  // Sleeping, static and kinematic bodies are left alone. The zero inverse mass must be ruled out
  // before the division below.
  if (!body->isActive() || body->isStaticOrKinematicObject() || body->getInvMass() == 0.0f) return;
  const Vec3 point = GetTransform().ToMatrixWithScale().TransformPoint(m_cells[cell]);
  // Dividing by the inverse mass multiplies by the mass, so each pull changes the velocity by v
  // whatever the body weighs: at 1200 kg and a retraction of 1 the impulse is 1200.
  const btVector3 impulse = ToBt(v) / body->getInvMass();
  // Bullet expects the point relative to the centre of mass. A cell off to one side therefore also
  // makes the body spin.
  body->applyImpulse(impulse, ToBt(point) - body->getCenterOfMassPosition());
}

void Shredder::OnEntityNotification(u32 number, BitStream& payload) {
  if (number != kNotifyPull) {
    AnimatedEntity::OnEntityNotification(number, payload);
    return;
  }
  // Reads in the order Pull writes: compact network id, then the cell byte.
  const i32 id = payload.ReadCompactIndex();
  u8 cell = 0;
  if (!payload.ReadU8(cell) || !payload.m_allReadOk || id < 0) return;
  EngineEntity* victim = EntityList::GetByNetworkId(static_cast<u32>(id));
  // The victim may not exist on this machine, in which case the pull is dropped.
  if (victim) Pull(victim, cell, false);
}

void Shredder::DebugInfo(void* view) {
  AnimatedEntity::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw) return;
  // The cells are drawn as oriented boxes in the shredder's frame, whereas Check compares their
  // wider world-aligned bounds.
  const Matrix4 m = GetTransform().ToMatrixWithScale();
  for (const Vec3& p : m_cells) draw->AddOrientedBox(m, p - m_cellHalf, p + m_cellHalf, 0xFFFF0000u);
}

// ---------------------------------------------------------------- [net state]

void Shredder::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // The order of the fields is the format: active flag, caught mask, then one flag per cell.
  // ReadNetState must follow any change made here.
  BaseEntity::WriteNetState(context, stream);
  stream.WriteBool(m_active);
  stream.WriteUInt32(m_caught);
  for (bool f : m_cellActive) stream.WriteBool(f);
}

bool Shredder::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const bool active = stream.ReadBool();
  const u32 caught = stream.ReadUInt32();
  // Read into locals first, so a stream that fails midway leaves the flags, the mask, the sound
  // and the effects as they were.
  bool cells[kCellCount];
  for (bool& f : cells) f = stream.ReadBool();
  if (stream.failed) return false;
  if (active != m_active) {
    m_active = active;
    SetActiveSound(active);
  }
  m_caught = caught;
  // Repeated snapshots are harmless, since SetCellEffect ignores a cell already in the wanted
  // state.
  for (u32 i = 0; i < kCellCount; ++i) {
    m_cellActive[i] = cells[i];
    SetCellEffect(i, cells[i]);
  }
  return true;
}
