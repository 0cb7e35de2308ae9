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
#include "Engine/Sound/SoundSystem.h"
#include "Game/AI/BehaviorScheduler.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterUpdateSystem.h"
#include "Game/Durnvale/Character/RagdollManager.h"
#include "Game/Entity/BlowEffectMessage.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace {
void EffectAt(EngineEntity* e, const char* key, const Vec3& at) {
  if (e && e->IsA(BaseEntity::s_class)) static_cast<BaseEntity*>(e)->SpawnEffectFromDefKeyAt(key, at, Vec4(0, 0, 0, 0));
}

// A cue by name at a point while sound is on; its instance, or kNoCueInstance.
i32 StartCue(const char* cue, const Vec3& at) {
  SoundSystem* sound = SoundSystem::Get();
  if (!sound || !sound->Enabled() || !cue || !cue[0]) return kNoCueInstance;
  return sound->StartCue(NameTable::Intern(StringView(cue)), at);
}

void AddVelocity(btRigidBody* body, const Vec3& v) {
  body->setLinearVelocity(body->getLinearVelocity() + btVector3(v.x, v.y, v.z));
}
}  // namespace

void DvCharacter::OnHealthDied(EngineEntity* listener, EngineEntity*, const DamageInfo& request, f32) {
  if (DvCharacter* c = AsCharacter(listener)) c->OnDeath(request, g_FrameTimer.gameTime);
}

bool DvCharacter::IsLocalPlayerCharacter() const {
  const i32 slot = GetEntityPlayerIndex(this);
  return slot >= 0 && slot == LocalPlayerSlotOf();
}

void DvCharacter::OnDeath(const DamageInfo& request, f64) {
  if (!IsAuthoritative()) return;
  m_control.Clear();
  if (Gameplay().rulesEntityDied) Gameplay().rulesEntityDied(this, request);
  if (DvCharacterBehaviorController* controller = BehaviorController())
    if (controller->forcedEnemy != DvCharacterBehaviorController::kNoEnemy &&
        EntityIdTable::Get(controller->forcedEnemy))
      controller->forcedEnemy = DvCharacterBehaviorController::kNoEnemy;

  const u32 flags = request.flags;
  const bool blowable = (flags & (DMG_BLAST | DMG_SUICIDE)) != 0;
  const bool collisionBlowable = ((flags & DMG_COLLISION) && !(flags & DMG_CONTACT)) || (flags & DMG_SAW);
  const bool noRoll = (flags & (DMG_SUICIDE | DMG_SAW)) != 0;
  bool ragdoll = false;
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
    if (!m_impulses.Empty()) {
      const ImpulseRecord& last = m_impulses[m_impulses.Size() - 1];
      const Vec3 push = Finite(last.direction * last.scale, "blow direction");
      const f32 strength = push.Length();
      blow.direction = strength > 1e-6f ? push * (1.0f / strength) : Vec3();
      blow.force = strength;
    }
    blow.innerRadius = FLT_MAX;
    blow.outerRadius = FLT_MAX;
    blow.suicide = true;
    blow.velocity = Finite(m_wantedVelocity, "wanted velocity");
    if (NetworkId() != kNoNetworkId)
      BlowEffects::PlayAndBroadcast(this, blow, nullptr);
    else
      BlowEffects::PlayLocal(this, blow, Def() ? Def()->scriptTable : nullptr);
  }
  EngineEntity* killer = EntityIdTable::Get(request.attackerHandle);
  const u32 killerId = killer ? killer->NetworkId() : kNoNetworkId;
  InvokeOnKilled(ragdoll, m_killingDamageFlags, killerId);
  Remove();
}

void DvCharacter::OnKilled(bool ragdoll, u32 damageFlags, u32 killerNetworkId) {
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

EngineEntity* DvCharacter::SpawnDeathRagdoll() {
  const DvCharacterSettings& settings = CharacterSettings();
  if (settings.noDeathRagdolls) return nullptr;
  DvCharacterUpdateSystem* system = DvCharacterUpdateSystem::Of(World());
  if (!m_ragdollDef || !system || !system->m_ragdolls.HasRoom() || !m_world) {
    EffectAt(this, "no_ragdoll_killed_effect", GetCenter());
    return nullptr;
  }
  EngineEntity* ragdoll = m_world->Container().CreateEntity(m_ragdollDef, BaseEntity::s_class, Guid(), 0, m_layerMask,
                                                            nullptr, GetTransform(), 0, nullptr, false);
  if (!ragdoll) return nullptr;
  if (GameEntityServices* services = FindGameEntityServices(World())) {
    const f32 duration = settings.deathRagdollDuration;
    services->fades.Add(ragdoll, AutoRemoveList::FadeDissolveDefault, duration,
                        std::max(duration - settings.deathDissolveDuration, 0.0f));
  }
  system->m_ragdolls.Register(ragdoll, &DvCharacter::RemoveWithEffect);
  EffectAt(ragdoll, "death_effect", ragdoll->GetCenter());

  // The ragdoll goes on with the character's motion and the pushes it had not yet taken.
  RigidObject* root = ragdoll->GetRigidObject() ? ragdoll->GetRigidObject()->mainBody : nullptr;
  if (root && root->body) {
    AddVelocity(root->body, Finite(m_measuredVelocity + m_collisionPush + m_dodge, "ragdoll velocity"));
    const btVector3& factor = root->body->getLinearFactor();
    const f32 inverseMass = root->body->getInvMass();
    for (const ImpulseRecord& impulse : m_impulses) {
      const Vec3 i = Finite(impulse.direction * impulse.scale, "ragdoll impulse") * inverseMass;
      AddVelocity(root->body, Vec3(i.x * factor.x(), i.y * factor.y(), i.z * factor.z()));
    }
  }
  m_stateFlags = static_cast<u8>(m_stateFlags | ENTITY_DEAD);
  SetHiddenRecursive(true);
  ReleasePhysics();
  return ragdoll;
}

void DvCharacter::RemoveWithEffect(EngineEntity* entity) {
  if (!entity || entity->IsRemoved()) return;
  EffectAt(entity, "remove_effect", entity->GetCenter());
  entity->Remove();
}

void DvCharacter::UpdateSuicideBeeps(f64 now) {
  SoundSystem* sound = SoundSystem::Get();
  const bool beeping = sound && m_beepEvent != kNoCueInstance && sound->IsLive(m_beepEvent);
  if (beeping) sound->SetPosition(m_beepEvent, GetCenter());
  if (now < m_nextBeepTime) return;
  if (beeping) sound->Stop(m_beepEvent);
  m_beepEvent = kNoCueInstance;
  const DvCharacterSettings& settings = CharacterSettings();
  const bool final = m_suicideCountdownEnd - now <= 1.0;
  const char* cue = DefinitionText(this, final ? "suicide_countdown_final_beep" : "suicide_countdown_beep");
  if (cue) {
    // The player's own character hears the cue's "_p" variant.
    char name[256];
    std::snprintf(name, sizeof name, IsLocalPlayerCharacter() ? "%s_p" : "%s", cue);
    m_beepEvent = StartCue(name, GetCenter());
  }
  if (final) {
    m_nextBeepTime = FLT_MAX;
    return;
  }
  const f32 first = std::clamp(settings.suicideCountdownT, 0.0f, 10.0f);
  const f32 ratio = std::clamp(settings.suicideCountdownR, 0.1f, 1.0f);
  m_beepInterval = m_beepInterval == 0.0f ? first : m_beepInterval * ratio;
  m_nextBeepTime = now + m_beepInterval;
}

void DvCharacter::PlayPushSound(f32 speed, f64 now) {
  if (now < m_nextPushSoundTime || speed < CharacterSettings().minPushSpeedCollisionSound / 3.6f) return;
  if (CharacterHooks().pushSound) CharacterHooks().pushSound(this, std::clamp(speed * 0.036f, 0.0f, 1.0f));
  m_nextPushSoundTime = now + 2.0;
}
