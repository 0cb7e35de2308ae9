// What a rope shows and sounds like: the harpoon head left in the target, the contact loop cue and
// particles of the hit surface, the beams between the joint bones, and the detach cue and impact.
#include <algorithm>
#include <cmath>

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/Transform.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsRope.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Skills/Rope.h"
#include "Game/Entity/GameMaterials.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/PhysicsCreation.h"
#include "Game/Entity/WorldBodyMaker.h"
#include "Game/Entity/MaterialEffects.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace {
// Gives 0 for a missing definition, key or text and for an empty string, so callers can test the
// result directly and treat 0 as "not configured".
u32 DefName(const EngineEntity& e, const char* key) {
  const ScriptTable* t = e.Def() ? e.Def()->scriptTable : nullptr;
  const char* text = nullptr;
  return t && t->GetString(key, text) && text && *text ? NameTable::Intern(StringView(text)) : 0u;
}

// Null both for a handle that no longer resolves and for an entity already marked removed. Callers
// can therefore drop or rebuild what the handle stood for without checking which case it was.
EngineEntity* Live(EntityHandle h) {
  EngineEntity* e = h == kNoEntityHandle ? nullptr : EntityIdTable::Get(h);
  return e && !e->IsRemoved() ? e : nullptr;
}

// Lengths from about 0.99 to 1.01 pass. A NaN or infinite component fails too, because the
// comparison is then false, so the direction needs no separate finiteness test.
bool UnitLength(const Vec3& v) { return std::fabs(v.Length() - 1.0f) <= 0.01f; }
bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A cue at a world point, volume 1, up the world's up and forward the world's forward; -1 when sound
// is off or the start is refused.
i32 StartCueAt(u32 cue, const Vec3& at, i32 entity) {
  SoundSystem* sound = SoundSystem::Get();
  if (!cue || !sound || !sound->Enabled()) return -1;
  CuePlayParams p;
  p.volume = 1.0f;
  p.position = at;
  p.up = Vec3(0.0f, 1.0f, 0.0f);
  p.forward = Vec3(0.0f, 0.0f, -1.0f);
  p.entityId = entity;
  return sound->InitInstance(cue, p);
}

// The handle becomes -1 even when the cue had already ended or sound is gone, so a second call
// does nothing and a stale handle is never stopped later.
void StopCue(i32& cue) {
  SoundSystem* sound = SoundSystem::Get();
  if (sound && cue >= 0 && sound->IsLive(cue)) sound->Stop(cue);
  cue = -1;
}

// The rope's own collision group: the falling copy keeps it.
constexpr i32 kDebrisGroup = 17;

const GameMaterialManager* Materials(const EngineEntity& e) {
  const GameEntityServices* services = FindGameEntityServices(e.World());
  return services ? services->materials : nullptr;
}
}  // namespace

void Rope::Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element) {
  // The base class's handler runs first so its assets load as well. The comparison with this
  // function keeps it from calling itself when the lookup for the base class returns this same
  // handler.
  if (PrecacheHandler base = PrecacheHandlerTable::Find(&BaseEntity::s_class); base && base != &Precache)
    base(set, def, element);
  const char* beam = nullptr;
  if (def.scriptTable && def.scriptTable->IsTable() && def.scriptTable->GetString("beam_effect", beam) && beam && *beam)
    set.AddEffect(NameTable::Intern(StringView(beam)));
}

// ---- harpoon head and contact effects ----

void Rope::SpawnHook() {
  if (!IsRemoved()) InitPhysics();
  // This can run on many thinks, so a head is placed only while the stored handle is not live. A
  // head that was removed in the meantime is replaced, and a failed placement is tried again on
  // the next call.
  if (hookDef != -1 && !Live(hookEntity)) PlaceHook();
  StartContactEffects();
}

void Rope::PlaceHook() {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* headDef = defs && hookDef >= 0 ? defs->At(static_cast<u32>(hookDef)) : nullptr;
  const EntityDef* plain = defs ? defs->Find(NameTable::Intern(StringView("BaseEntity"))) : nullptr;
  EntityWorld* world = World();
  if (!headDef || !plain || !world || !world->HasContainer()) return;
  EngineEntity* tgt = ResolveTarget();
  Vec3 point = GetTargetPoint();
  i32 bone = 0;
  // The point and the bone are chosen separately: the point may move to a bone that cannot carry a
  // head, while the head hangs from the nearest one that can. The offset computed below bridges
  // the two.
  SnapToBone(tgt, point, bone);
  // The head looks along the harpoon's flight: in the target's frame while it has one, else in the world.
  const Vec3 along = tgt ? tgt->GetTransform().rotation.Rotate(hitDirection) : hitDirection;
  // Checked before the transform is built, since a zero or non-finite direction gives no usable
  // orientation. The hook handle stays unset on this path.
  if (!UnitLength(along) || !Finite(point)) {
    CORE_LOG(LOG_ERROR, "Rope: a harpoon head without a usable direction (%f %f %f); not placed", along.x, along.y,
             along.z);
    return;
  }
  const Transform place = Transform::FromPositionDirectionScale(point, along, Vec3(1.0f, 1.0f, 1.0f));
  // The head is a plain BaseEntity without a network id that only borrows the model and skin of
  // the hook definition; nothing else of that definition takes effect.
  EngineEntity* head = world->Container().CreateEntity(plain, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                       place, ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
  if (!head) return;
  if (headDef->model) head->SetModelNow(headDef->model, headDef->skin ? SkinRequest{1, headDef->skin} : SkinRequest{});
  if (tgt) {
    const Transform boneWorld = Transform::Decompose(tgt->BoneWorldMatrix(bone));
    // The world placement is re-expressed in the bone's frame before the head becomes the bone's
    // child. Without this the world position would be read as an offset from the bone.
    head->SetLocalTransform(Transform::MultiplyInverse(place, boneWorld));
    tgt->AttachChild(head, bone);
  }
  hookEntity = head->Handle();
}

bool Rope::ContactEntry(ScriptTable& out) const {
  const GameMaterialManager* materials = Materials(*this);
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const char* type = nullptr;
  // A surface of -1 or one past the material table means no contact effects, as does a definition
  // without an impact type.
  if (!materials || surface < 0 || static_cast<u32>(surface) >= materials->Count() || !def ||
      !def->GetString("contact_effect_impact_type", type) || !type || !*type)
    return false;
  return materials->TableAt(static_cast<u32>(surface)).GetTable(type, out);
}

void Rope::StartContactEffects() {
  ScriptTable entry;
  if (IsRemoved() || !ContactEntry(entry)) return;
  const char* cue = nullptr;
  if (entry.GetString("loop_sound", cue) && cue && *cue) {
    // The old loop is stopped before its handle is overwritten; otherwise a repeated start would
    // leave a loop playing that nothing could stop. The particles below are replaced in the same
    // way.
    StopCue(loopSound);
    loopSound = StartCueAt(NameTable::Intern(StringView(cue)), GetTargetPoint(), static_cast<i32>(Handle()));
  }
  const char* fx = nullptr;
  if (entry.GetString("particle_effect", fx) && fx && *fx && !jointBones.Empty() && World()) {
    if (EffectEntity* old = EffectEntity::FromHandle(contactParticles)) old->Stop();
    contactParticles = kNoEntityHandle;
    EffectEntity* e = EffectEntity::Spawn(NameTable::Intern(StringView(fx)), *World(), m_layerMask, false, this,
                                          static_cast<i32>(jointBones[jointBones.Size() - 1]));
    contactParticles = e ? e->Handle() : kNoEntityHandle;
  }
}

void Rope::UpdateEffects() {
  if (IsRemoved()) return;
  SoundSystem* sound = SoundSystem::Get();
  if (sound && loopSound >= 0 && sound->IsEventValid(loopSound)) sound->SetPosition(loopSound, GetTargetPoint());
  if (beamsEnabled && World()) {
    const u32 joints = jointBones.Size();
    // Each beam spans two joints, and the last one is clamped to the final joint. Five joints give
    // 2 beams, 0-2 and 2-4; six give 3, 0-2, 2-4 and 4-5; a single joint gives none.
    const u32 n = joints / 2;
    while (beams.Size() > n) {
      if (EngineEntity* b = Live(beams[beams.Size() - 1])) b->Remove();
      beams.PopBack();
    }
    while (beams.Size() < n) beams.PushBack(kNoEntityHandle);
    for (u32 i = 0; i < n; ++i) {
      const Vec3 a = BoneWorldMatrix(static_cast<i32>(jointBones[2 * i])).Translation();
      const Vec3 b = BoneWorldMatrix(static_cast<i32>(jointBones[std::min(2 * i + 2, joints - 1)])).Translation();
      const Vec4 from(a.x, a.y, a.z, 1.0f), to(b.x, b.y, b.z, 1.0f);
      EngineEntity* found = Live(beams[i]);
      BeamEffectEntity* beam = found && found->IsA(BeamEffectEntity::s_class) ? static_cast<BeamEffectEntity*>(found) : nullptr;
      if (!beam) {
        // A new beam is created with its end points already set, so the loop skips the update
        // below. When no beam results, the slot stays empty and is tried again on the next pass.
        beam = beamEffect ? BeamEffectEntity::Between(beamEffect, *World(), m_layerMask, from, to, m_fadeGroup) : nullptr;
        beams[i] = beam ? beam->Handle() : kNoEntityHandle;
        if (beam) beam->SetSceneItemParam(SceneItemParam());
        continue;
      }
      beam->m_startOffset = from;
      beam->m_endOffset = to;
      beam->PushEndpoints();
    }
  }
  if (EffectEntity* particles = EffectEntity::FromHandle(contactParticles); particles && !particles->IsPlaying()) {
    particles->Play();
    particles->SetEmitting(false, 0.0f);
  }
}

void Rope::ReleaseEffects() {
  StopCue(loopSound);
  for (EntityHandle& h : beams) {
    if (EngineEntity* b = Live(h)) b->Remove();
    h = kNoEntityHandle;
  }
  beams.Clear();
}

// ---- detach ----

void Rope::DoDetachEffects(bool sourceGone, bool pull, bool ttlExpired) {
  lastDetach = DetachFlags{sourceGone, pull, ttlExpired};
  ++detachEffectsPlayed;
  const Vec3 at = GetTargetPoint();
  // A one-shot at the attach point, on no entity.
  if (const u32 cue = DefName(*this, "detach_sound")) StartCueAt(cue, at, -1);
  EngineEntity* tgt = ResolveTarget();
  EngineEntity* src = ResolveSource();
  Vec3 d;
  if (src) {
    d = RopeBonePoint(*src) - at;
    // Points closer than about 1e-6 units give a zero direction instead of a division by a
    // near-zero length. A missing source leaves the direction zero as well.
    d = d.LengthSq() > 1e-12f ? d.Normalized() : Vec3();
  }
  if (pull) PullTarget(ttlExpired);
  const ScriptTable* def = Def() ? Def()->scriptTable : nullptr;
  const char* impact = nullptr;
  const GameMaterialManager* materials = Materials(*this);
  if (materials && surface >= 0 && static_cast<u32>(surface) < materials->Count() && def &&
      def->GetString("detach_impact_type", impact) && impact && *impact && World()) {
    MaterialHit hit;
    hit.world = World();
    hit.layer = m_layerMask;
    hit.position = at;
    // The hit normal is kept in the target's frame while there is a target, so it is turned by the
    // target's present rotation; without a target it is already in world space.
    hit.normal = tgt ? tgt->GetTransform().rotation.Rotate(hitNormal) : hitNormal;
    hit.direction = d;
    hit.entity = tgt;
    MaterialEffects::Play(*materials, static_cast<u32>(surface), hit, impact);
  }
  if (sourceGone) DropDebrisCopy();
}

// A rope whose source went falls as a still copy of itself: the same model in its current pose, in a
// box body that flies off with the rope's mean node velocity and no spin, faded out by the world's
// auto-remove list.
void Rope::DropDebrisCopy() {
  GameEntityServices* services = FindGameEntityServices(World());
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* plain = defs ? defs->Find(NameTable::Intern(StringView("BaseEntity"))) : nullptr;
  if (cl_debrisQuality.Int() == 0 || !m_physicsRope || !m_renderModel || !services || !plain || !World() ||
      !World()->HasContainer())
    return;
  EngineEntity* copy = World()->Container().CreateEntity(plain, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                                         GetTransform(), ENTITY_CREATE_NO_NETWORK_ID, nullptr, false);
  if (!copy) return;
  // Listed for fading before the model and body are set up, so a copy left without a body by a
  // later early return still fades out. The removed check follows because listing may already have
  // dropped it.
  services->fades.Add(copy, 1, -1.0f, -1.0f);
  if (copy->IsRemoved()) return;
  const i32 skin = GetSkinIndex();
  copy->SetRenderModel(m_renderModel, skin < 0 ? 0u : static_cast<u32>(skin), true);
  copy->SetTransform(GetTransform());
  if (m_pose && copy->m_pose) {
    // Bone 0 keeps the copy's own value, and the loop stops at the shorter of the two poses.
    for (u32 b = 1; b < m_pose->bones.Size() && b < copy->m_pose->bones.Size(); ++b) copy->m_pose->bones[b] = m_pose->bones[b];
    copy->m_pose->changed = true;
  }
  copy->m_localBoundsMin = m_localBoundsMin;
  copy->m_localBoundsMax = m_localBoundsMax;
  SolidSize size;
  // The box is the rope's local bounds: a minimum of (-1, 0, -4) and a maximum of (1, 2, 6) give
  // centre (0, 1, 1) and half extents (1, 1, 5).
  size.center = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
  size.halfExtents = (m_localBoundsMax - m_localBoundsMin) * 0.5f;
  PhysicsBodyMaker* maker = BaseEntity::BodyMaker();
  RigidObject* body = maker ? maker->MakePrimitiveBody(SolidKind::Box, size, SolidDesc{}, ENTITY_PHYSICS_DYNAMIC,
                                                       kDebrisGroup)
                            : nullptr;
  if (!body) return;
  // The body and the copy are linked both ways before the teleport, which works through the entity
  // to bring its bodies to the transform set earlier.
  copy->GetRigidObject()->mainBody = body;
  body->owner = copy;
  TeleportEntityBodies(copy);
  btRigidBody* rb = body->body;
  if (!rb || rb->isStaticOrKinematicObject()) return;
  const Vec3 v = m_physicsRope->AverageNodeVelocity();
  // A non-finite mean velocity is not handed to Bullet, where it would spread into the body's
  // position; the copy then simply starts without the rope's motion.
  if (!Finite(v)) return;
  rb->setLinearVelocity(btVector3(v.x, v.y, v.z));
  rb->setAngularVelocity(btVector3(0, 0, 0));
}
