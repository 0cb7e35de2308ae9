// The keys of a projectile definition that a hit's or a blast's presentation reads: one list, indexed
// where they are read and read whole with every definition's precache. An absent key's first read makes
// its string, so a kind first hitting mid-battle would take the heap; read at precache, it does not.
#pragma once
#include "Core/Base/Types.h"

class ScriptTable;
struct EntityDef;

namespace hitkeys {
enum PresentationKey : u8 {
  kBlastPerkEffect,
  kFixedBlastEffect,
  kBlastEffect,
  kBlastLight,
  kHitEffect,
  kDetonationEffect,
  kBlastWaterSound,
  kBlastPerkSound,
  kFixedBlastSound,
  kBlastSound,
  kCombineBlastSounds,
  kLowpassApply,
  kLowpassRadius,
  kIgnoreBlastRumble,
  kBlastImpactType,
  kImpactType,
  kWhizSound,
  kWhizSoundRadius,
  kExtraLength,
  kPerkTracerInstantBeam,
  kTracerInstantBeam,
  kCameraShakeImpulse,
  kCameraShakeMaxDistance,
  kDamageRumbleSound,
  kSweepDef,
  kSweepImpulse,
  kBurningAreaDef,  // read by the shot's effect colour
  kFrostAreaDef,
  kPresentationKeyCount
};
inline constexpr const char* kPresentationKeys[kPresentationKeyCount] = {
    "blast_perk_effect",
    "fixed_blast_effect",
    "blast_effect",
    "blast_light",
    "hit_effect",
    "detonation_effect",
    "blast_water_sound",
    "blast_perk_sound",
    "fixed_blast_sound",
    "blast_sound",
    "combine_blast_sounds",
    "lowpass_apply",
    "lowpass_radius",
    "ignore_blast_rumble",
    "blast_impact_type",
    "impact_type",
    "whiz_sound",
    "whiz_sound_radius",
    "extra_length",
    "perk_tracer_instant_beam",
    "tracer_instant_beam",
    "camera_explosion_shake_impulse",
    "camera_explosion_shake_max_distance",
    "damage_rumble_sound",
    "sweep_def",
    "sweep_impulse",
    "burning_area_def",
    "frost_area_def",
};
}  // namespace hitkeys

// Reads every key of the list from a definition's table (the values are not used); none reads nothing.
void ReadPresentationKeys(const EntityDef& def);
