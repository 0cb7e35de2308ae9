// Damage by the body part a hit strikes, and the hit marker the attacking player sees and hears.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EntityDef.h"
#include "Core/Script/ScriptTable.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {
// The character behind a hit: the inflictor itself, or the character carrying the inflicting weapon.
DvCharacter* AttackingCharacter(EngineEntity* inflictor) {
  if (DvCharacter* c = AsCharacter(inflictor)) return c;
  const DvCharacterWeapon* weapon = AsCharacterWeapon(inflictor);
  return weapon ? weapon->GetOwnerCharacter() : nullptr;
}

// The damage step that was installed before this one; it still handles every owner that is not a
// character.
void (*s_otherClasses)(EngineEntity*, const DamageInfo&, DamageInfo&, DamageTargetState&) = nullptr;

void CharacterDamageStep(EngineEntity* owner, const DamageInfo& request, DamageInfo& result, DamageTargetState& state) {
  if (DvCharacter* c = AsCharacter(owner))
    c->ApplyBodyPartDamage(request, result);
  else if (s_otherClasses)
    s_otherClasses(owner, request, result, state);
}
}  // namespace

void InstallCharacterDamageStep() {
  GameplayHooks& hooks = Gameplay();
  // A second install must stop here: it would save this step as its own predecessor, and any other
  // entity's damage would then recurse without end.
  if (hooks.damageTargetClass == &CharacterDamageStep) return;
  s_otherClasses = hooks.damageTargetClass;
  hooks.damageTargetClass = &CharacterDamageStep;
}

// Scales the damage by the first body part that contains the struck bone. A hit on no known
// object, bone or part leaves the amount as it was.
void DvCharacter::ApplyBodyPartDamage(const DamageInfo& request, DamageInfo& result) {
  const i32 index = FindHitCollisionIndex(this, request.hitObject);
  if (index < 0) return;
  const i32 bone = GetHitCollision()->entries[static_cast<u32>(index)].bone;
  if (bone < 0) return;
  for (u32 part = 0; part < DvCharacterParams::kBodyPartCount; ++part) {
    const DvCharacterParams::BodyPart& p = m_params.bodyParts[part];
    // The mask has 64 bits and the bone index wraps around: bone 70 tests bit 6.
    if (!((p.bones >> (static_cast<u32>(bone) % 64u)) & 1u)) continue;
    // An amount of 40 with a coefficient of 2 becomes 80.
    result.amount *= p.damageCoef;
    DvCharacter* attacker = AttackingCharacter(request.inflictor);
    const i32 slot = attacker ? GetEntityPlayerIndex(attacker) : -1;
    // Only a character with a human player gets the hit marker.
    if (slot >= 0 && !PlayerSlots::IsBot(slot))
      attacker->InvokeOnEnemyCharacterHit(static_cast<u32>(slot), part == DvCharacterParams::kHeadPart,
                                          request.position);
    return;
  }
}

const char* FormatCharacterHudLine(f32 fraction, char* out, u32 size) {
  const f32 f = std::isfinite(fraction) ? std::clamp(fraction, 0.0f, 1.0f) : 0.0f;
  // Rounds to the nearest tenth: 0.26 fills 3 of the 10 marks, while the number beside them says
  // 26%.
  const i32 filled = std::min(static_cast<i32>(std::floor(f * 10.0f + 0.5f)), 10);
  char bar[13] = "[          ]";
  for (i32 i = 0; i < filled; ++i) bar[1 + i] = '#';
  std::snprintf(out, size, " %s %0.0f%% ", bar, static_cast<double>(f * 100.0f));
  return out;
}

void DvCharacter::OnEnemyCharacterHit(bool head, const Vec3& position) {
  PlayDefSound(kHitMarkerSoundChannel, head ? "head_hit_marker_sound" : "body_hit_marker_sound");
  // A position of exactly zero counts as none: the sound plays without the effect.
  if (position != Vec3(0.0f, 0.0f, 0.0f)) SpawnEffectFromDefKeyAt("hit_marker_effect", position, Vec4(0, 0, 0, 0));
}
