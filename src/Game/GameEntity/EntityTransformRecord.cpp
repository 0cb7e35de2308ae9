/*
 * Carries an entity's placement between a writer and its replicas as a delta-coded record.
 * WriteEntityTransform captures the entity, with its body's motion when the simulation moves it,
 * and writes the record; ReadEntityTransform decodes one, checks it and applies it if the values
 * hold. The flags byte comes first because it decides which fields follow, so the write and read
 * functions must keep the same fields in the same order. On arrival a dynamic body is either
 * corrected through the hooks in BaseEntity::s_bodyCorrection or set outright, and a kinematic one
 * is moved ahead of its entity.
 */
#include "Game/GameEntity/EntityTransformRecord.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Game/Entity/BaseEntity.h"

namespace {
// A received scale this far from the current one on any axis is taken at once.
constexpr f32 kCorrectionScaleStep = 0.001f;
bool NearOne(f32 v) { return std::fabs(v - 1.0f) <= 0.01f; }

void WriteScale(BitStreamDelta& s, u8 bits, const Vec3& scale) {
  if (bits == kTransformScaleUniform) {
    s.WriteFloat(scale.x);
  } else if (bits == kTransformScaleFull) {
    s.WriteFloat(scale.x);
    s.WriteFloat(scale.y);
    s.WriteFloat(scale.z);
  }
}

Vec3 ReadScale(BitStreamDelta& s, u8 bits) {
  if (bits == kTransformScaleUniform) {
    const f32 v = s.ReadFloat();
    return Vec3(v, v, v);
  }
  if (bits == kTransformScaleFull) {
    // Read into named values because the order in which constructor arguments are evaluated is not
    // fixed.
    const f32 x = s.ReadFloat();
    const f32 y = s.ReadFloat();
    const f32 z = s.ReadFloat();
    return Vec3(x, y, z);
  }
  return Vec3::One();
}

// The entity's main body when it moves under the simulation (not static, not kinematic).
RigidObject* DynamicBodyOf(const EngineEntity& entity) {
  const RigidObjectComponent* c = FindEngineComponent<RigidObjectComponent>(&entity);
  RigidObject* o = c && c->mainBody && !c->mainBody->IsDestroyed() ? c->mainBody : nullptr;
  // Inverse mass 0 is Bullet's form of infinite mass: forces do not move such a body, so it is not
  // treated as dynamic.
  if (!o || !o->body || (o->flags & kObjectKinematic) || o->body->isStaticOrKinematicObject() ||
      o->body->getInvMass() == 0.0f)
    return nullptr;
  return o;
}

// The entity's main body when it moves without the simulation (a kinematic object).
RigidObject* MovableBodyOf(const EngineEntity& entity) {
  const RigidObjectComponent* c = FindEngineComponent<RigidObjectComponent>(&entity);
  RigidObject* o = c && c->mainBody && !c->mainBody->IsDestroyed() ? c->mainBody : nullptr;
  return o && o->body && (o->flags & kObjectMoving) ? o : nullptr;
}

// Capture and apply share this test. A parent without a network id cannot be named in a record, so
// such a child is sent with its world transform and is not detached on arrival.
bool AttachedToNetworkParent(const EngineEntity& entity) {
  return entity.Parent() && entity.Parent()->NetworkId() != kNoNetworkId;
}
}  // namespace

u8 TransformScaleBits(const Vec3& scale) {
  // A scale of (1.005, 1, 1) gives 0 and is read back as exactly 1; (2, 2, 2) gives 4 and (2, 2,
  // 1) gives 8. The uniform form needs exact equality, since one float then stands for all three.
  if (NearOne(scale.x) && NearOne(scale.y) && NearOne(scale.z)) return 0;
  return scale.x == scale.y && scale.y == scale.z ? kTransformScaleUniform : kTransformScaleFull;
}

EntityTransformRecord CaptureTransformRecord(const EngineEntity& entity, const EntityBodyState* body) {
  EntityTransformRecord r;
  // Attachment wins over a body: an attached entity is sent by its local transform, without
  // velocities, even when `body` is given.
  if (AttachedToNetworkParent(entity)) {
    const EngineEntity& parent = *entity.Parent();
    r.transform = entity.GetLocalTransform();
    r.flags = kTransformModeAttached | TransformScaleBits(r.transform.scale);
    r.parentIdPlusOne = parent.NetworkId() + 1u;
    r.bone = entity.ParentBone();
    if (parent.IsModelLoading()) {
      if (entity.m_pendingBoneName != 0) {
        r.flags |= kTransformBonePendingName;
        const char* name = NameTable::GetText(entity.m_pendingBoneName);
        r.boneName = name ? name : "";
      } else {
        r.flags |= kTransformBonePendingIndex;
        r.bone = entity.m_pendingBoneIndex;
      }
    }
    return r;
  }
  if (body) {
    r.transform = body->transform;
    r.transform.scale = entity.GetTransform().scale;
    r.flags = kTransformModeBody | TransformScaleBits(r.transform.scale);
    r.sleeping = body->sleeping;
    r.linearVelocity = body->linearVelocity;
    r.angularVelocity = body->angularVelocity;
    return r;
  }
  r.transform = entity.GetTransform();
  r.flags = kTransformModeWorld | TransformScaleBits(r.transform.scale);
  return r;
}

void WriteTransformRecord(BitStreamDelta& s, const EntityTransformRecord& r) {
  s.WriteU8Sticky(r.flags);
  const u8 mode = r.Mode();
  if (mode == kTransformModeAttached) {
    s.WriteVarUInt32(r.parentIdPlusOne);
    if ((r.flags & kTransformBoneMask) == kTransformBonePendingName)
      s.WriteCString(r.boneName.c_str(), r.boneName.Length());
    else
      s.WriteVarUInt32(static_cast<u32>(r.bone));
  }
  s.WriteDelta64(ShortVec3::Pack(r.transform.position));
  s.WriteUInt32(PackQuaternion32(r.transform.rotation));
  WriteScale(s, r.flags & kTransformScaleMask, r.transform.scale);
  if (mode == kTransformModeBody) {
    s.WriteBool(r.sleeping);
    s.Write48(ShortVec3ex::Pack(r.linearVelocity));
    s.Write48(ShortVec3ex::Pack(r.angularVelocity));
  }
}

TransformRecordRead ReadTransformRecord(BitStreamDelta& s, EntityTransformRecord& r, const char* where) {
  // Field by field: a fresh record would clear the name's whole inline buffer on every read.
  r.parentIdPlusOne = 0;
  // Modes leave some fields unread, so old values have to go: the check below tests the velocities
  // in every mode, and a dynamic body can take them even from a world record, where they must be
  // zero.
  r.bone = 0;
  r.boneName.Clear();
  r.transform = Transform();
  r.sleeping = false;
  r.linearVelocity = Vec3();
  r.angularVelocity = Vec3();
  r.flags = s.ReadU8Sticky();
  if (s.failed) return TransformRecordRead::Unreadable;
  // Flags 42, for example, are 2 + 8 + 32: attached, three scale floats, pending bone name.
  const u8 mode = r.Mode();
  const u8 scaleBits = r.flags & kTransformScaleMask;
  const u8 boneBits = r.flags & kTransformBoneMask;
  // Forms no writer makes leave the rest of the record's length unknown.
  if (mode == 3 || scaleBits == kTransformScaleMask || (r.flags & 0xC0) != 0 || boneBits == kTransformBoneMask ||
      (mode != kTransformModeAttached && boneBits != 0)) {
    CORE_LOG(LOG_ERROR, "Entity transform record of %s: unknown flags 0x%02x", where, r.flags);
    s.failed = true;
    return TransformRecordRead::Unreadable;
  }
  // Only remembered here, so that the remaining fields are still read and the stream ends up
  // behind the record.
  bool nameTooLong = false;
  if (mode == kTransformModeAttached) {
    r.parentIdPlusOne = s.ReadVarUInt32();
    if (boneBits == kTransformBonePendingName) {
      s.ReadString(r.boneName);
      nameTooLong = r.boneName.Length() > kTransformBoneNameMax;
    } else {
      // Bone -1 travels as 0xFFFFFFFF and the cast brings it back.
      r.bone = static_cast<i32>(s.ReadVarUInt32());
    }
  }
  r.transform.position = ShortVec3::Unpack(s.Read64());
  r.transform.rotation = UnpackQuaternion32(s.ReadUInt32());
  r.transform.scale = ReadScale(s, scaleBits);
  if (mode == kTransformModeBody) {
    r.sleeping = s.ReadBool();
    r.linearVelocity = ShortVec3ex::Unpack(s.Read48());
    r.angularVelocity = ShortVec3ex::Unpack(s.Read48());
  }
  if (s.failed) return TransformRecordRead::Unreadable;
  const Transform& t = r.transform;
  // The id is sent plus one, 7 as 8, so 0 names no parent. It has to stop here, because applying
  // subtracts 1 and would look up 0xFFFFFFFF.
  if (!t.position.IsValid() || !t.rotation.IsUnit() || !IsValidScale(t.scale) || !r.linearVelocity.IsValid() ||
      !r.angularVelocity.IsValid() || nameTooLong || (mode == kTransformModeAttached && r.parentIdPlusOne == 0)) {
    CORE_LOG(LOG_ERROR,
             "Entity transform record of %s rejected: position (%g %g %g), scale (%g %g %g), parent %u, bone name of "
             "%u bytes",
             where, t.position.x, t.position.y, t.position.z, t.scale.x, t.scale.y, t.scale.z, r.parentIdPlusOne,
             r.boneName.Length());
    return TransformRecordRead::Rejected;
  }
  return TransformRecordRead::Ok;
}

bool ApplyTransformRecord(EngineEntity& entity, const EntityTransformRecord& r, const NetworkEntityLookup& lookup,
                          bool continuous) {
  if (r.Mode() != kTransformModeAttached) {
    if (AttachedToNetworkParent(entity)) entity.Parent()->DetachChild(&entity);
    RigidObject* body = DynamicBodyOf(entity);
    if (!body) {
      // A movable object takes the received frame and scale first (driven there by the next step when
      // the snapshot follows the last one, so that what it pushes moves with it); the entity then
      // stands where it goes.
      if (RigidObject* movable = MovableBodyOf(entity)) {
        const Pose pose{r.transform.position, r.transform.rotation};
        if (continuous) {
          if (movable->SetScale(r.transform.scale)) movable->RefreshPlacement();
          movable->MoveKinematic(pose);
        } else {
          movable->SetPoseAndScale(pose, r.transform.scale);
        }
        // The entity copies the frame its body holds at this moment, not the received one; in the
        // continuous case the body has still to travel there. Only the scale comes from the
        // record.
        const Pose frame = FromBullet(movable->motionState.world);
        Transform placed = r.transform;
        placed.position = frame.position;
        placed.rotation = frame.rotation;
        return entity.SetTransform(placed);
      }
      return continuous ? entity.MoveTransform(r.transform) : entity.SetTransform(r.transform);
    }
    const BaseEntity::BodyCorrectionHooks& correction = BaseEntity::s_bodyCorrection;
    BaseEntity* game = entity.IsA(BaseEntity::s_class) ? static_cast<BaseEntity*>(&entity) : nullptr;
    // A sleeping record is taken whole, without blending or velocities. Sleep is reached only once
    // the entity has accepted the transform.
    if (r.Mode() == kTransformModeBody && r.sleeping) {
      if (!entity.SetTransform(r.transform)) return false;
      if (game && correction.reset) correction.reset(*game);
      body->Sleep();
      return true;
    }
    // A small error blends in through the replica's correction; a large one, a new scale, or no
    // correction at all takes the received state whole.
    bool snap = true;
    EntityBodyState current;
    if (game && correction.request && CaptureBodyState(entity, current)) {
      const BodyMotion now{current.transform.position, current.transform.rotation, current.linearVelocity,
                           current.angularVelocity};
      const BodyMotion received{r.transform.position, r.transform.rotation.Normalized(), r.linearVelocity,
                                r.angularVelocity};
      // The hook chooses between blending and snapping, but it is given no scale, so a scale step
      // overrides its answer: going from 1.5 to 1.502 snaps, while 1.5 to 1.5004 does not by
      // itself.
      snap = correction.request(*game, now, received);
      const Vec3 ds = r.transform.scale - entity.GetTransform().scale;
      if (std::fabs(ds.x) >= kCorrectionScaleStep || std::fabs(ds.y) >= kCorrectionScaleStep ||
          std::fabs(ds.z) >= kCorrectionScaleStep)
        snap = true;
    }
    if (snap) {
      if (!entity.SetTransform(r.transform)) return false;
      entity.SetLinearVelocity(r.linearVelocity);
      entity.SetAngularVelocity(r.angularVelocity);
      if (game && correction.reset) correction.reset(*game);
    }
    // Blended or snapped, the body ends awake; asleep, it would not be simulated and the
    // velocities would have no effect.
    body->WakeUp();
    return true;
  }
  const u32 id = r.parentIdPlusOne - 1u;
  EngineEntity* parent = lookup.find ? lookup.find(lookup.context, id) : nullptr;
  // Nothing has been changed yet, so a missing parent leaves the entity placed and attached as it
  // was.
  if (!parent) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Cannot find network synced entity with id %d to attach child '%s'", static_cast<int>(id),
             entity.Describe(text));
    return false;
  }
  const u8 boneBits = r.flags & kTransformBoneMask;
  // Covers a first attachment as well as a change of parent. An index of -1 becomes bone 0 when
  // attaching.
  if (parent != entity.Parent()) {
    if (entity.Parent()) entity.Parent()->DetachChild(&entity);
    bool attached;
    if (boneBits == kTransformBonePendingName)
      attached = parent->AttachChildToBone(&entity, NameTable::Intern(StringView(r.boneName.c_str())));
    else
      attached = parent->AttachChild(&entity, r.bone == -1 ? 0 : r.bone);
    if (!attached) return false;
    return entity.SetLocalTransform(r.transform);
  }
  // Same parent, so only the bone and the local transform change. The two sides may load at
  // different times: this parent's model can still be loading when the sender's index is settled,
  // and the bone is then noted as pending.
  if (parent->IsModelLoading()) {
    if (boneBits == kTransformBonePendingName)
      entity.m_pendingBoneName = NameTable::Intern(StringView(r.boneName.c_str()));
    else
      entity.m_pendingBoneIndex = r.bone;
  } else if (boneBits == kTransformBonePendingName) {
    // The reverse case, a name from a sender whose model was still loading: it is resolved now,
    // and an unknown name keeps the present bone.
    const i32 bone = parent->GetBoneIndex(NameTable::Intern(StringView(r.boneName.c_str())));
    if (bone != -1) parent->SetParentBone(&entity, bone);
  } else if (boneBits == 0 || r.bone != -1) {
    // A settled index is applied even as -1, while a pending -1 is passed over and keeps the
    // present bone.
    parent->SetParentBone(&entity, r.bone);
  }
  return entity.SetLocalTransform(r.transform);
}

bool CaptureBodyState(const EngineEntity& entity, EntityBodyState& out) {
  const RigidObject* o = DynamicBodyOf(entity);
  if (!o) return false;
  const btRigidBody* body = o->body;
  const Pose pose = FromBullet(o->motionState.world);
  // Starts from the entity's transform to keep its scale; position and rotation then come from the
  // physics frame.
  out.transform = entity.GetTransform();
  out.transform.position = pose.position;
  out.transform.rotation = pose.rotation.Normalized();
  const btVector3 v = body->getLinearVelocity(), w = body->getAngularVelocity();
  out.linearVelocity = Vec3(v.x(), v.y(), v.z());
  out.angularVelocity = Vec3(w.x(), w.y(), w.z());
  const int state = body->getActivationState();
  // A body that merely wants to deactivate still counts as awake.
  out.sleeping = state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
  return true;
}

void WriteEntityTransform(BitStreamDelta& stream, const EngineEntity& entity) {
  EntityBodyState body;
  const bool dynamic = CaptureBodyState(entity, body);
  WriteTransformRecord(stream, CaptureTransformRecord(entity, dynamic ? &body : nullptr));
}

bool ReadEntityTransform(BitStreamDelta& stream, EngineEntity& entity, const SnapshotContext& context) {
  EntityTransformRecord record;
  StaticString512_t text;
  const TransformRecordRead read = ReadTransformRecord(stream, record, entity.Describe(text));
  if (read == TransformRecordRead::Unreadable) return false;
  // A rejected record or a missing parent still returns true: the record was read whole, so
  // reading can go on behind it.
  if (read == TransformRecordRead::Ok) ApplyTransformRecord(entity, record, context.lookup, context.continuousUpdate);
  return true;
}
