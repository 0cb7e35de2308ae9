// The character's death: whether the body is blown away or falls as a ragdoll, "OnKilled" on every
// machine, the ragdoll that takes over the hidden character's motion, and the countdown beeps and push
// sound that lead up to it.
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Math/SharedRandom.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/SceneRecordContainers.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterFigures.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Engine/Entity/EntityMeshItem.h"

namespace {
// Does nothing for null or for an entity that is not a `BaseEntity`, so callers pass what they
// have without a check.
void EffectAt(EngineEntity* e, const char* key, const Vec3& at) {
  if (e && e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SpawnEffectFromDefKeyAt(key, at, Vec4(0, 0, 0, 0));
}

// A cue by name at a point while sound is on; its instance, or kNoCueInstance.
i32 StartCue(const char* cue, const Vec3& at) {
  SoundSystem* sound = SoundSystem::Get();
  // A missing or empty cue name gives kNoCueInstance, so a definition's text can be passed on
  // without a check.
  if (!sound || !sound->Enabled() || !cue || !cue[0]) return kNoCueInstance;
  return sound->StartCue(NameTable::Intern(StringView(cue)), at);
}

StringView DefName(const EngineEntity& e) { return e.Def() ? e.Def()->Name() : StringView(); }

// Adds to the velocity the body already has, so calls stack; the caller has to set the starting
// velocity first.
void AddVelocity(btRigidBody* body, const Vec3& v) {
  body->setLinearVelocity(body->getLinearVelocity() + btVector3(v.x, v.y, v.z));
}
}  // namespace

void DvCharacter::OnHealthDied(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
  if (DvCharacter* c = AsCharacter(listener)) c->OnDeath(request, g_FrameTimer.gameTime);
}

// The slot must be 0 or more: otherwise a character without a player would match whenever the
// local slot is negative too.
bool DvCharacter::IsLocalPlayerCharacter() const {
  const i32 slot = GetEntityPlayerIndex(this);
  return slot >= 0 && slot == LocalPlayerSlotOf();
}

// Runs only on the deciding side. It picks ragdoll or blow effect from the damage flags, plays the
// blow effect if that was picked, then sends the outcome through `InvokeOnKilled` and removes the
// character.
void DvCharacter::OnDeath(const DamageInfo& request, f64) {
  if (!IsAuthoritative()) return;
  ++CharacterFigures().deaths;
  m_control.Clear();
  if (Gameplay().rulesEntityDied) Gameplay().rulesEntityDied(this, request);
  if (DvCharacterBehaviorController* controller = BehaviorController())
    if (controller->forcedEnemy != DvCharacterBehaviorController::kNoEnemy &&
        EntityIdTable::Get(controller->forcedEnemy))
      controller->forcedEnemy = DvCharacterBehaviorController::kNoEnemy;

  const u32 flags = request.flags;
  const bool blowable = (flags & (DMG_BLAST | DMG_SUICIDE)) != 0;
  // A plain collision can blow the body away, but one that also carries DMG_CONTACT can't, unless
  // a blast, suicide or saw flag is set as well.
  const bool collisionBlowable = ((flags & DMG_COLLISION) && !(flags & DMG_CONTACT)) || (flags & DMG_SAW);
  const bool noRoll = (flags & (DMG_SUICIDE | DMG_SAW)) != 0;
  bool ragdoll = false;
  // Damage that can't blow a body away leaves a ragdoll without a roll. Suicide and saw skip the
  // roll too and are always blown away. For the rest, a chance of 0.3 and a roll of 0.5 gives a
  // ragdoll, a roll of 0.2 the blow effect. The shared random sequence advances only when a roll
  // is needed.
  if (!blowable && !collisionBlowable) {
    m_killingDamageFlags = flags;
    ragdoll = true;
  } else if (!noRoll && CharacterSettings().blowEffectChance < SharedRandom::NextFloat()) {
    m_killingDamageFlags = flags;
    ragdoll = true;
  }
  if (!ragdoll) {
    // Blown away from the hit, along the last push the character took.
    BlowEffectParams blow;
    blow.center = request.position;
    // With no impulse recorded, direction and force keep the defaults of `BlowEffectParams`.
    if (!m_impulses.Empty()) {
      const ImpulseRecord& last = m_impulses[m_impulses.Size() - 1];
      const Vec3 push = Finite(last.direction * last.scale, "blow direction");
      const f32 strength = push.Length();
      // Splits the push into a unit direction and its strength: direction (0, 0, 1) with scale 500
      // gives force 500 along z. A push of almost no length gets a zero direction instead of a
      // division by zero.
      blow.direction = strength > 1e-6f ? push * (1.0f / strength) : Vec3();
      blow.force = strength;
    }
    blow.innerRadius = FLT_MAX;
    blow.outerRadius = FLT_MAX;
    blow.suicide = true;
    blow.velocity = Finite(m_wantedVelocity, "wanted velocity");
    // Only an entity with a network id can be named to other machines; one without plays the
    // effect here alone.
    if (NetworkId() != kNoNetworkId)
      BlowEffects::PlayAndBroadcast(this, blow, nullptr);
    else
      BlowEffects::PlayLocal(this, blow, Def() ? Def()->scriptTable : nullptr);
  }
  EngineEntity* killer = EntityIdTable::Get(request.attackerHandle);
  // The attacker may be gone by now. It then travels as kNoNetworkId, which `OnKilled` turns back
  // into a null killer.
  const u32 killerId = killer ? killer->NetworkId() : kNoNetworkId;
  // Has to come before `Remove`, because `OnKilled` still reads the character's definition,
  // centre, pose and velocities.
  InvokeOnKilled(ragdoll, m_killingDamageFlags, killerId);
  Remove();
}

// Shows the death on this machine. The kill camera follows the ragdoll if one was made, else the
// hidden character itself.
void DvCharacter::OnKilled(bool ragdoll, u32 damageFlags, u32 killerNetworkId) {
  // Stored before the ragdoll is spawned, since `SpawnDeathRagdoll` picks the collision group from
  // these flags.
  m_killingDamageFlags = damageFlags;
  StartCue(DefinitionText(this, "killed_sound"), GetCenter());
  SetHiddenRecursive(true);
  EngineEntity* subject = this;
  if (ragdoll)
    if (EngineEntity* r = SpawnDeathRagdoll()) subject = r;
  if (IsLocalPlayerCharacter() && CharacterHooks().killCamera) {
    EngineEntity* killer = killerNetworkId == kNoNetworkId ? nullptr : EntityList::GetByNetworkId(killerNetworkId);
    CharacterHooks().killCamera(subject, killer);
  }
}

// Returns null when no ragdoll came about. The order matters: register, copy the pose, start the
// physics, push the bodies, and only then release the character's own physics.
EngineEntity* DvCharacter::SpawnDeathRagdoll() {
  const DvCharacterSettings& settings = CharacterSettings();
  if (settings.noDeathRagdolls) return nullptr;
  DvCharacterUpdateSystem* system = DvCharacterUpdateSystem::Of(World());
  // No definition or no room ends in a substitute effect, while ragdolls switched off by the
  // settings end without one.
  if (!m_ragdollDef || !system || !system->m_ragdolls.HasRoom(g_FrameTimer.gameTime) || !m_world) {
    EffectAt(this, "no_ragdoll_killed_effect", GetCenter());
    return nullptr;
  }
  // Its physics starts once it has the character's pose (below).
  EngineEntity* ragdoll =
      m_world->Container().CreateEntity(m_ragdollDef, BaseEntity::s_class, Guid(), 0, m_layerMask, nullptr,
                                        GetTransform(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  if (!ragdoll) return nullptr;
  if (GameEntityServices* services = FindGameEntityServices(World())) {
    // With a duration of 10 and a dissolve of 3 the last value passed is 7; a dissolve longer than
    // the duration gives 0 instead of a negative time.
    const f32 duration = settings.deathRagdollDuration;
    services->fades.Add(ragdoll, AutoRemoveList::FadeDissolveDefault, duration,
                        std::max(duration - settings.deathDissolveDuration, 0.0f));
  }
  // The lifetime is the removal schedule's; a ragdoll that finds no place goes at once.
  if (!system->m_ragdolls.Register(
          {RagdollManager::kLocal, ragdoll, settings.deathRagdollDuration, &DvCharacter::RemoveWithEffect},
          g_FrameTimer.gameTime)) {
    ragdoll->Remove();
    EffectAt(this, "no_ragdoll_killed_effect", GetCenter());
    return nullptr;
  }
  // The character's skin, when the ragdoll's model has one of that name.
  if (const char* skin = DefinitionText(this, "skin_name"); skin && ragdoll->HasMeshItem()) {
    const i32 found = ragdoll->m_renderModel->FindSkin(NameTable::Intern(StringView(skin)));
    if (found >= 0) ragdoll->SetSkinIndex(static_cast<u32>(found));
  }
  CopyPoseTo(*ragdoll);
  RagdollEntity* doll = ragdoll->IsA(RagdollEntity::s_class) ? static_cast<RagdollEntity*>(ragdoll) : nullptr;
  // Stands between the pose copy and `InitPhysics`, so the bodies are built from the bones as this
  // call leaves them.
  if (doll) doll->NormalizeBones();
  // Its bones' bodies stand where the copied pose put the bones, and fall from there.
  ragdoll->InitPhysics();
  if (doll) doll->SetCollisionGroup((m_killingDamageFlags & DMG_COLLISION) ? kRagdollHitByCarGroup : kRagdollGroup);
  // On the ragdoll at the character's death bone; a bone its model lacks (-1) puts it on the root, not
  // at the world's origin.
  if (ragdoll->IsA(BaseEntity::s_class))
    static_cast<BaseEntity*>(ragdoll)->CreateEffectFromDefKey("death_effect", true, std::max(m_deathEffectBone, 0));
  // The ragdoll's item burns away with the fade look.
  if (doll && ragdoll->HasMeshItem()) {
    MeshContainer& items = *MeshesOf(*ragdoll);
    items.SetItemFlag(ragdoll->m_sceneItem, kSceneItemMaterialEffectFlag, kRagdollFadeLook);
    items.SetItemTexture(ragdoll->m_sceneItem, kSceneItemMaterialEffectTexture, doll->BurningTexture());
  }
  // Needs the bodies `InitPhysics` made; before that there is nothing to give a velocity to.
  PushRagdoll(*ragdoll);
  m_stateFlags = static_cast<u8>(m_stateFlags | ENTITY_DEAD);
  SetHiddenRecursive(true);
  // The ragdoll now stands where the character stood, so the character's own physics must not stay
  // there beside it.
  ReleasePhysics();
  return ragdoll;
}

// Copies by bone index, so both models must have the same number of bones in the same order; only
// the number is checked. On a mismatch the ragdoll keeps the transform and pose it was created
// with.
void DvCharacter::CopyPoseTo(EngineEntity& ragdoll) const {
  const u32 own = m_renderModel ? m_renderModel->BoneCount() : 0;
  const u32 theirs = ragdoll.m_renderModel ? ragdoll.m_renderModel->BoneCount() : 0;
  if (own != theirs) {
    const StringView r = DefName(ragdoll), c = DefName(*this);
    CORE_LOG(LOG_ERROR, "Can't copy pose for ragdoll entity '%.*s' - incompatible base entity '%.*s' model!",
             static_cast<int>(r.len), r.ptr, static_cast<int>(c.len), c.ptr);
    return;
  }
  ragdoll.SetTransform(GetTransform());
  if (!m_pose || !ragdoll.m_pose) return;
  // Bone 0 is the entity itself, placed above.
  const u32 bones = std::min(m_pose->bones.Size(), ragdoll.m_pose->bones.Size());
  for (u32 b = 1; b < bones; ++b) ragdoll.m_pose->bones[b] = m_pose->bones[b];
  ragdoll.m_pose->changed = true;
}

// Hands the character's motion to the ragdoll in two steps: a common starting velocity with the
// running pushes, then the recorded impulses one by one.
void DvCharacter::PushRagdoll(EngineEntity& ragdoll) {
  // The bone bodies, root first, or the main body alone.
  btRigidBody* bodies[MaxRagdollBodies] = {};
  u32 count = 0;
  if (ragdoll.IsA(RagdollEntity::s_class)) {
    const RagdollPhysics& bones = static_cast<RagdollEntity&>(ragdoll).m_bodies;
    // A missing body stays as a null entry, so that the indices still match the impulses'
    // `bodyIndex`.
    for (u32 i = 0; i < bones.count; ++i) bodies[i] = bones.bodies[i].body ? bones.bodies[i].body->body : nullptr;
    count = bones.count;
  }
  if (count == 0) {
    RigidObject* main = ragdoll.GetRigidObject() ? ragdoll.GetRigidObject()->mainBody : nullptr;
    if (!main || !main->body) return;
    bodies[0] = main->body;
    count = 1;
  }
  btRigidBody* root = bodies[0];
  if (!root) return;
  // Every body goes on at the character's speed; the root takes the pushes it was under, the limbs a
  // quarter of them. (The measured speed is counted once: added again it would throw the body at twice
  // the speed the character had.)
  const Vec3 measured = Finite(m_measuredVelocity, "ragdoll velocity");
  const Vec3 pushes = Finite(m_collisionPush + m_dodge, "ragdoll velocity");
  for (u32 i = 0; i < count; ++i)
    if (bodies[i]) {
      // Sets rather than adds, which drops whatever velocity the body had. Measured 5 and pushes 4
      // along the same axis leave the root at 9 and each limb at 6.
      bodies[i]->setLinearVelocity(btVector3(measured.x, measured.y, measured.z));
      AddVelocity(bodies[i], bodies[i] == root ? pushes : pushes * 0.25f);
    }
  for (const ImpulseRecord& impulse : m_impulses) {
    // An index that is negative, out of range or without a body falls back to the root, so no
    // impulse is lost.
    btRigidBody* target =
        impulse.bodyIndex >= 0 && static_cast<u32>(impulse.bodyIndex) < count && bodies[impulse.bodyIndex]
            ? bodies[impulse.bodyIndex]
            : root;
    const btVector3& factor = target->getLinearFactor();
    // An impulse divided by mass is a change of velocity: 140 on a body of 7 kg gives that body 20
    // m/s and the others 5. A linear factor of 0 blocks its axis.
    const Vec3 i = Finite(impulse.direction * impulse.scale, "ragdoll impulse") * target->getInvMass();
    const Vec3 gain(i.x * factor.x(), i.y * factor.y(), i.z * factor.z());
    for (u32 b = 0; b < count; ++b)
      if (bodies[b]) AddVelocity(bodies[b], bodies[b] == target ? gain : gain * 0.25f);
  }
}

// Handed to the ragdoll manager as the removal callback. The entity may have been removed by other
// means before, hence the check; the effect comes first because it needs the entity's centre.
void DvCharacter::RemoveWithEffect(EngineEntity* entity) {
  if (!entity || entity->IsRemoved()) return;
  EffectAt(entity, "remove_effect", entity->GetCenter());
  entity->Remove();
}

void DvCharacter::UpdateSuicideBeeps(f64 now) {
  SoundSystem* sound = SoundSystem::Get();
  const bool beeping = sound && m_beepEvent != kNoCueInstance && sound->IsLive(m_beepEvent);
  // The cue is moved along every call, also between beeps, so that the sound stays with a running
  // character.
  if (beeping) sound->SetPosition(m_beepEvent, GetCenter());
  if (now < m_nextBeepTime) return;
  ++CharacterFigures().acts.beeps;
  if (beeping) sound->Stop(m_beepEvent);
  m_beepEvent = kNoCueInstance;
  const DvCharacterSettings& settings = CharacterSettings();
  // True in the last second and also once the end has passed, when the difference is negative.
  const bool final = m_suicideCountdownEnd - now <= 1.0;
  const char* cue = DefinitionText(this, final ? "suicide_countdown_final_beep" : "suicide_countdown_beep");
  if (cue) {
    // The player's own character hears the cue's "_p" variant.
    char name[256];
    std::snprintf(name, sizeof name, IsLocalPlayerCharacter() ? "%s_p" : "%s", cue);
    m_beepEvent = StartCue(name, GetCenter());
  }
  if (final) {
    // No game time reaches this value, so the final beep is not repeated until a new time is set.
    m_nextBeepTime = FLT_MAX;
    return;
  }
  const f32 first = std::clamp(settings.suicideCountdownT, 0.0f, 10.0f);
  const f32 ratio = std::clamp(settings.suicideCountdownR, 0.1f, 1.0f);
  // An interval of 0 marks a countdown that has not beeped yet. With a first interval of 2 and a
  // ratio of 0.5 the gaps are 2, 1, 0.5 and so on; the ratio's limit of 1 keeps them from growing.
  m_beepInterval = m_beepInterval == 0.0f ? first : m_beepInterval * ratio;
  m_nextBeepTime = now + m_beepInterval;
}

void DvCharacter::PlayPushSound(f32 speed, f64 now) {
  // The setting is in km/h and `speed` in m/s, hence the division by 3.6.
  if (now < m_nextPushSoundTime || speed < CharacterSettings().minPushSpeedCollisionSound / 3.6f) return;
  // The strength is the speed in km/h over 100: 10 m/s gives 0.36, and from about 27.8 m/s on it
  // stays at 1.
  if (CharacterHooks().pushSound) CharacterHooks().pushSound(this, std::clamp(speed * 0.036f, 0.0f, 1.0f));
  m_nextPushSoundTime = now + 2.0;
}
