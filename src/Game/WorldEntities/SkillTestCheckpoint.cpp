// The skill-test checkpoint's states per player, its pass detection, effects and record.
// Sections: [spawn and physics] [pass detection] [states] [think and drawing] [net state]
#include "Game/WorldEntities/SkillTestCheckpoint.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/ContactCollector.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/SolidDescs.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Game/GameEntity/SkillTestCheckpointOps.h"
#include "Game/GameEntity/SkillTestTrackService.h"
#include "Game/Entity/EntityQueries.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/UsableObjects.h"
#include "Game/Entity/WorldEntityTally.h"
#include "Game/GameEntity/LevelContentDeclarations.h"

namespace skill_test_checkpoint {
// Gives -1 while no localPlayerSlot hook is set, so callers test the range before they index
// m_states with the result.
i32 LocalSlot() { return Gameplay().localPlayerSlot ? Gameplay().localPlayerSlot() : -1; }

// A negative index from the bone lookup becomes 0, so the bone numbers stored at spawn can go to
// BoneWorldMatrix without a further test.
i32 BoneOr0(const EngineEntity& e, const char* name) {
  const i32 bone = e.GetBoneIndex(NameTable::Intern(StringView(name)));
  return bone >= 0 ? bone : 0;
}

// The checkpoint kind named by `text` (names may be joined with '|'); kInvalid when none parses.
SkillTestCheckpoint::EType ParseType(const char* text) {
  if (!text) return SkillTestCheckpoint::kInvalid;
  const TypeInfo* type = TypeRegistry::Global().FindByName(StringView(kSkillTestCheckpointTypeName));
  const EnumInfo* info = type ? type->Enum() : nullptr;
  i32 value = SkillTestCheckpoint::kInvalid;
  // The range test also turns away a parsed number that is no placeable kind: 3, for example, is
  // kInvalid's own value and must not pass as a successful parse.
  if (!info || !info->FromString(StringView(text), &value) || value < 0 || value > SkillTestCheckpoint::kFinish)
    return SkillTestCheckpoint::kInvalid;
  return static_cast<SkillTestCheckpoint::EType>(value);
}

// The car itself never blocks its own teleport place.
class IgnoreEntity final : public EntityQueryFilter {
 public:
  explicit IgnoreEntity(const EngineEntity* e) : m_entity(e) {}
  // Returning true drops the hit from the query. Entities are compared by address, so just this
  // one is left out.
  bool Reject(EngineEntity*, EngineEntity* hit, u32) override { return hit == m_entity; }

 private:
  const EngineEntity* m_entity;
};

// Gives null for a null entity or one without the rigid object component. ReleasePhysics uses it
// to tell whether the trigger box has become the entity's main body.
const RigidObject* MainBodyOf(const EngineEntity* e) {
  const RigidObjectComponent* c = e ? FindEngineComponent<RigidObjectComponent>(e) : nullptr;
  return c ? c->mainBody : nullptr;
}
}  // namespace skill_test_checkpoint

using namespace skill_test_checkpoint;

DURN_RTTI_CLASS(SkillTestCheckpoint, BaseEntity);

// ---------------------------------------------------------------- [spawn and physics]

SkillTestCheckpoint::SkillTestCheckpoint() {
  List::Add(this);
  SetThinkEnabled(true);
}

SkillTestCheckpoint::~SkillTestCheckpoint() {
  // Remove() may have taken the checkpoint off the list already; the index tells whether it is
  // still on it.
  if (m_listIndex >= 0) List::Remove(this);
}

void SkillTestCheckpoint::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's handler is looked up in the table rather than called directly. The comparison
  // with this very function stops an endless recursion in case the lookup returns it.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  if (!def.scriptTable) return;
  for (const char* key : {"done_effect", "ready_effect"}) {
    const char* name = nullptr;
    if (def.scriptTable->GetString(key, name) && name && name[0]) set.AddEffect(NameTable::Intern(StringView(name)));
  }
}

void SkillTestCheckpoint::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  // The base spawn comes first, because the local bounds are widened and the bones looked up below
  // on the entity it has set up.
  BaseEntity::Spawn(transform, defTable, xmlNode);
  const char* typeText = nullptr;
  if (defTable) defTable->GetString("checkpoint_type", typeText);
  m_type = ParseType(typeText);
  // An invalid point stays in the class list but gets no trigger box, use prompt or ready effect
  // and is not counted. Later code has to tolerate it: touches are ignored and SetPlayerStates
  // passes it by.
  if (m_type == kInvalid) {
    const StringView name = GetName();
    CORE_LOG(LOG_ERROR, "Invalid checkpoint type for %.*s", static_cast<int>(name.len), name.ptr ? name.ptr : "");
    return;
  }
  // The table cannot be null here: without one typeText stays null, ParseType gives kInvalid and
  // the return above is taken.
  const ScriptTable& t = *defTable;
  Vec3 centre, half;
  // Centre (0,1,0) with half extent (2,1,3) gives the box (-2,0,-3) to (2,2,3). A negative half
  // extent puts min above max, so HasTriggerBox() is false and neither the bounds nor a body
  // follow from it.
  if (t.GetVec3("trigger_center", centre) && t.GetVec3("trigger_half_extent", half)) {
    m_boxMin = centre - half;
    m_boxMax = centre + half;
    if (HasTriggerBox()) {
      m_localBoundsMin = Vec3(std::min(m_localBoundsMin.x, m_boxMin.x), std::min(m_localBoundsMin.y, m_boxMin.y),
                              std::min(m_localBoundsMin.z, m_boxMin.z));
      m_localBoundsMax = Vec3(std::max(m_localBoundsMax.x, m_boxMax.x), std::max(m_localBoundsMax.y, m_boxMax.y),
                              std::max(m_localBoundsMax.z, m_boxMax.z));
    }
  }
  // Replicas get no use component: they receive states from the net record, while uses are handled
  // on the side that owns the entity. `this` is registered as the context that OnUsed casts back.
  if (m_type == kStart && !IsReplica() && UsableComponentType::StorageOf(this)) {
    UsableComponent* usable = UsableComponentType::GetOrAdd(this);
    usable->SetOnUsed(&OnUsed, this);
    t.GetString("start_run_title", m_startTitle);
    t.GetString("stop_run_title", m_stopTitle);
  }
  // The effect is stopped right after creation, since no player is ready yet; Think starts it. A
  // handle is kept instead of the pointer, so that Think can find out when the effect no longer
  // exists.
  if (EffectEntity* e = CreateEffectFromDefKey("ready_effect", false, BoneOr0(*this, "ready_fx"))) {
    e->Stop();
    m_readyEffect = e->Handle();
  }
  if (!IsReplica()) WorldEntityTally::CountPlaced(WorldEntityTally::Kind::SkillTestCheckpoint);
  m_teleportBone = BoneOr0(*this, "player_teleport");
  m_doneEffectBone = BoneOr0(*this, "point_done_fx");
  t.GetVec3("teleport_offset", m_teleportOffset);
}

void SkillTestCheckpoint::InitPhysics() {
  BaseEntity::InitPhysics();
  if (!HasTriggerBox()) return;
  PhysicsBodyMaker* maker = BodyMaker();
  PhysicsWorld* world = maker ? maker->World() : nullptr;
  if (!world) return;
  const Transform& t = GetTransform();
  // The box is split into half size and a local centre offset: (-2,0,-3) to (2,2,3) becomes half
  // extents (2,1,3) at (0,1,0), placed with the entity's own transform and scale.
  RigidObject* box = Physics::CreateBoxObject(world, (m_boxMax - m_boxMin) * 0.5f, Pose{t.position, t.rotation},
                                              t.scale, true, nullptr, kTriggerCollisionGroup,
                                              static_cast<i32>(m_layerMask),
                                              Pose{(m_boxMax + m_boxMin) * 0.5f, Quat::Identity()});
  if (!box) return;
  // Bullet still reports contacts for a body with this flag but does not push on them, so a car
  // drives through the box and OnCollision hears of it.
  box->body->setCollisionFlags(box->body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
  box->owner = this;
  RigidObjectComponent* c = GetRigidObject();
  // The box becomes the main body only if the base made none. m_trigger refers to it in either
  // case, and ReleasePhysics depends on that difference.
  if (!c->mainBody) c->mainBody = box;
  m_trigger = box;
}

void SkillTestCheckpoint::ReleasePhysics() {
  // A box that is not the main body is destroyed here. One that is the main body is left to the
  // base call, as destroying it here would leave mainBody pointing at a dead object. The check
  // therefore has to run before the base release.
  RigidObject* box = m_trigger;
  m_trigger = nullptr;
  if (box && MainBodyOf(this) != box)
    if (PhysicsBodyMaker* maker = BodyMaker()) maker->DestroyBody(box);
  BaseEntity::ReleasePhysics();
}

void SkillTestCheckpoint::OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) {
  BaseEntity::OnCollision(contact, side, otherSide);
  // STAY and END are ignored, so a car standing in the box counts as one touch and not as one per
  // step.
  if (contact.state != ContactRecord::BEGIN) return;
  // The low bit of otherSide chooses the entity that is not this checkpoint: 1 takes
  // contact.second, 0 takes contact.first.
  OnTouchBegin(EntityIdTable::Get((otherSide & 1) ? contact.second : contact.first));
}

// ---------------------------------------------------------------- [pass detection]

void SkillTestCheckpoint::OnTouchBegin(EngineEntity* entity) {
  // The track counts the pass (its authority, the slot's own car and this point's state for it).
  SkillTestTrackService* track = SkillTestTrackService::Get();
  // Collision events and OnTriggerEnter both end here. The entity may be null when a contact's
  // handle no longer resolves, hence the test before the track is told.
  if (track && entity && m_type != kInvalid) track->OnCheckpointTouched(*this, entity);
}

void SkillTestCheckpoint::OnUsed(void* context, EngineEntity&, EntityHandle user) {
  auto* self = static_cast<SkillTestCheckpoint*>(context);
  SkillTestTrackService* track = SkillTestTrackService::Get();
  EngineEntity* userEntity = EntityIdTable::Get(user);
  if (track) track->OnStartCheckpointActivated(userEntity, *self);
}

// ---------------------------------------------------------------- [states]

void SkillTestCheckpoint::SetPlayerState(u32 slot, u8 state, bool silent) {
  CORE_CHECK(slot < kSlots);
  // This early return is what keeps repeated net updates quiet: a snapshot that carries state 2
  // again neither replays the sound nor counts the pass twice.
  if (m_states[slot] == state) return;
  if (m_type == kStart && !IsReplica())
    if (UsableComponent* usable = UsableComponentType::StorageOf(this) ? UsableComponentType::Get(this) : nullptr) {
      if (state == kInactive) {
        // Each slot owns one bit: slot 3 clears 1u << 3, which is 8, and leaves the other players'
        // prompts alone. The two times go back to zero so that nothing of an earlier use remains
        // for the slot.
        usable->enabledMask &= ~(1u << slot);
        usable->useTimes[slot] = 0.0;
        usable->progressTimes[slot] = 0.0;
      } else {
        usable->enabledMask |= 1u << slot;
        usable->title = state == kReady ? m_startTitle : m_stopTitle;
        if (Gameplay().usableRefreshed) Gameplay().usableRefreshed(this);
      }
    }
  if (!silent && state == kDone) {
    PlayDefSound(kDoneSoundChannel, "done_sound");
    PlayDoneEffect();
  }
  // Logged and counted even when silent, but not on replicas, so one pass is not counted again by
  // each client that receives it.
  if (state == kDone && !IsReplica()) {
    const StringView name = GetName();
    CORE_LOG(LOG_INFO, "SkillTestCheckpoint '%.*s' done for player %u", static_cast<int>(name.len),
             name.ptr ? name.ptr : "", slot);
    WorldEntityTally::CountActed(WorldEntityTally::Kind::SkillTestCheckpoint);
  }
  // Stored last, so the usableRefreshed hook above still runs while PlayerState() returns the old
  // value.
  m_states[slot] = state;
}

void SkillTestCheckpoint::PlayDoneEffect() {
  const char* effect = nullptr;
  const ScriptTable* t = Def() ? Def()->scriptTable : nullptr;
  // The effect is optional: a missing definition, key, name or world just means that nothing is
  // spawned. The bone matrix is taken at this moment, so the effect appears where the bone is now.
  if (!t || !t->GetString("done_effect", effect) || !effect || !effect[0] || !World()) return;
  if (EffectEntity* e = EffectEntity::SpawnWithParams(NameTable::Intern(StringView(effect)), *World(), m_layerMask,
                                                      BoneWorldMatrix(m_doneEffectBone), Vec4(0.0f, 0.0f, 0.0f, 0.0f),
                                                      Vec4(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 1.0f, 1.0f, 1.0f, 0))
    e->SetSceneItemParam(SceneItemParam());
}

// Fills the function table through which the track handles checkpoints as plain EngineEntity
// objects. Each entry that is given a point tests its class before the cast and answers a foreign
// entity with -1, 0 or false, or does nothing.
void SkillTestCheckpoint::InstallTrackOps() {
  SkillTestCheckpointOps& ops = SkillTestCheckpoints();
  ops.count = [] { return List::Count(); };
  ops.at = [](u32 index) -> EngineEntity* {
    SkillTestCheckpoint* p = index < List::Count() ? List::At(index) : nullptr;
    // count may include an entry for which this returns null, so a loop over the indices has to
    // skip nulls.
    return p && !p->IsRemoved() ? p : nullptr;
  };
  ops.type = [](const EngineEntity& point) {
    return point.IsA(s_class) ? static_cast<i32>(static_cast<const SkillTestCheckpoint&>(point).Type()) : -1;
  };
  ops.playerState = [](const EngineEntity& point, u32 slot) -> u8 {
    return point.IsA(s_class) ? static_cast<const SkillTestCheckpoint&>(point).PlayerState(slot) : u8(0);
  };
  ops.setPlayerState = [](EngineEntity& point, u32 slot, u8 state, bool silent) {
    if (point.IsA(s_class)) static_cast<SkillTestCheckpoint&>(point).SetPlayerState(slot, state, silent);
  };
  ops.getTeleportTransform = [](const EngineEntity& point, const EngineEntity& car, Transform* out) {
    if (!point.IsA(s_class)) return false;
    *out = static_cast<const SkillTestCheckpoint&>(point).GetTeleportTransform(car);
    return true;
  };
  ops.isTeleportAreaFree = [](const EngineEntity& point, const EngineEntity& car) {
    return point.IsA(s_class) && static_cast<const SkillTestCheckpoint&>(point).IsTeleportAreaFree(car);
  };
}

// The calls are not silent, so points that turn done play their sound and effect. With start 2,
// checkpoint 1 and finish 0, the slot sees start points done, checkpoints ready and finishes
// inactive.
void SkillTestCheckpoint::SetPlayerStates(u32 slot, u8 start, u8 checkpoint, u8 finish) {
  for (u32 i = 0; i < List::Count(); ++i) {
    SkillTestCheckpoint* p = List::At(i);
    if (p->IsRemoved()) continue;
    switch (p->m_type) {
      case kStart: p->SetPlayerState(slot, start, false); break;
      case kCheckpoint: p->SetPlayerState(slot, checkpoint, false); break;
      case kFinish: p->SetPlayerState(slot, finish, false); break;
      default: break;
    }
  }
}

Transform SkillTestCheckpoint::GetTeleportTransform(const EngineEntity& car) const {
  Transform t = Transform::Decompose(BoneWorldMatrix(m_teleportBone));
  const Vec3 min = car.LocalBoundsMin();
  const Vec3 centre = (car.LocalBoundsMin() + car.LocalBoundsMax()) * 0.5f;
  // For car bounds with min.y -0.5 and z from -2 to 2.4, the shift is (0, 0.5, -0.2): the
  // underside lands on the point and the middle of the length over it. This shift turns with the
  // bone, whereas m_teleportOffset is added in world axes.
  t.position = t.position + m_teleportOffset + t.rotation.Rotate(Vec3(0.0f, -min.y, -centre.z));
  return t;
}

bool SkillTestCheckpoint::IsTeleportAreaFree(const EngineEntity& car) const {
  PhysicsBodyMaker* maker = BodyMaker();
  const PhysicsWorld* world = maker ? maker->World() : nullptr;
  // Without a physics world there is nothing to collide with, so the place counts as free.
  if (!world) return true;
  const Transform at = GetTeleportTransform(car);
  const Vec3 half = (car.LocalBoundsMax() - car.LocalBoundsMin()) * 0.5f;
  const Vec3 centre = (car.LocalBoundsMax() + car.LocalBoundsMin()) * 0.5f;
  // The car's local box is carried to the teleport place. Its centre goes through the whole
  // transform, because the bounds need not be centred on the car's origin.
  OverlapQuery query(at.TransformPoint(centre), half * at.scale, at.rotation);
  IgnoreEntity ignore(&car);
  return !query.Test(world, kTeleportOverlapFilter, &ignore);
}

// ---------------------------------------------------------------- [think and drawing]

void SkillTestCheckpoint::Think() {
  // Null when the definition names no ready effect or the effect is gone; there is then nothing to
  // switch.
  EffectEntity* ready = EffectEntity::FromHandle(m_readyEffect);
  if (!ready) return;
  const i32 slot = LocalSlot();
  // The range test comes before the array access, since LocalSlot() may be -1. The IsPlaying tests
  // below make Start and Stop run on a change only, not in every think.
  const bool show = slot >= 0 && slot < static_cast<i32>(kSlots) && m_states[slot] == kReady;
  if (show && !ready->IsPlaying())
    ready->Start(false);
  else if (!show && ready->IsPlaying())
    ready->Stop();
}

void SkillTestCheckpoint::Remove() {
  // Taken off the list at once, so the track and SetPlayerStates no longer meet a removed
  // checkpoint while its object still exists.
  if (m_listIndex >= 0) List::Remove(this);
  BaseEntity::Remove();
}

void SkillTestCheckpoint::DebugInfo(void* view) {
  BaseEntity::DebugInfo(view);
  DebugDrawView* draw = DebugDrawView::Of(view);
  if (!draw || !HasTriggerBox()) return;
  const i32 slot = LocalSlot();
  // Without a valid local slot the box is drawn in the colour of state 0.
  const u8 state = slot >= 0 && slot < static_cast<i32>(kSlots) ? m_states[slot] : 0;
  draw->AddOrientedBox(GetTransform().ToMatrixWithScale(), m_boxMin, m_boxMax,
                       state < 3 ? kStateColours[state] : kOtherStateColour);
}

// ---------------------------------------------------------------- [net state]

void SkillTestCheckpoint::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  BaseEntity::WriteNetState(context, stream);
  const bool own = context.clientSlot >= 0 && context.clientSlot < static_cast<i32>(kSlots);
  // A client in slot 5 gets the number 5 and one state byte, 40 bits after the base record; an
  // observer gets 32 and all 32 bytes, 288 bits. ReadNetState chooses the count by the same
  // number, so both must change together.
  const u32 slot = own ? static_cast<u32>(context.clientSlot) : kSlots;
  stream.WriteUInt32(slot);
  if (!own) {
    for (u32 i = 0; i < kSlots; ++i) stream.WriteU8(m_states[i]);
  } else {
    stream.WriteU8(m_states[slot]);
  }
  if (!IsReplica()) WorldEntityTally::CountWritten(WorldEntityTally::Kind::SkillTestCheckpoint);
}

bool SkillTestCheckpoint::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (!BaseEntity::ReadNetState(context, stream)) return false;
  const u32 slot = stream.ReadUInt32();
  u8 states[kSlots] = {};
  const u32 count = slot >= kSlots ? kSlots : 1u;
  // All bytes are read before any is judged or applied, so a failed stream leaves the states as
  // they were.
  for (u32 i = 0; i < count; ++i) states[i] = stream.ReadU8();
  if (stream.failed) return false;
  for (u32 i = 0; i < count; ++i)
    if (states[i] > kDone) {
      // A state no checkpoint shows: the whole record is passed over.
      CORE_LOG(LOG_ERROR, "SkillTestCheckpoint: state %u refused", static_cast<u32>(states[i]));
      // True, because the record has been read to its end and the stream stands where the next
      // reader expects it. Neither the states nor m_lastReceivedSlot change.
      return true;
    }
  if (slot >= kSlots) {
    for (u32 i = 0; i < kSlots; ++i) SetPlayerState(i, states[i], false);
  } else {
    // m_lastReceivedSlot starts at -1, so the first record for slot 3 is silent and the next one,
    // with 3 equal to 3, is aloud. A change of slot makes one silent update again.
    SetPlayerState(slot, states[0], static_cast<i32>(slot) != m_lastReceivedSlot);
  }
  // Any observer number is stored as 32, which equals no player slot, so the first own-slot record
  // after observing is silent too.
  m_lastReceivedSlot = slot >= kSlots ? static_cast<i32>(kSlots) : static_cast<i32>(slot);
  WorldEntityTally::CountReplicated(WorldEntityTally::Kind::SkillTestCheckpoint);
  return true;
}
