/*
 * Turns definition text into damage and flame flags, and builds the numbers one shot works with
 * from a launcher's block. A shot's multipliers reach a block by two routes: `ApplyShotModifiers`
 * scales a copy in place, while `LaunchParams` overwrites the projectile's block with the
 * launcher's, puts back the fields the projectile keeps, and then scales and derives from the
 * launcher's values. The second route depends on its order, since the projectile's old values must
 * be saved before they are overwritten. The text parsers answer 0 for text they do not know, so
 * callers can test for failure without a separate result.
 */
#include "Game/Projectile/ProjectileParams.h"

#include "Core/Base/Log.h"
#include "Core/Reflection/EnumInfo.h"
#include "Core/Reflection/TypeInfo.h"
#include "Core/Reflection/TypeRegistry.h"

namespace {
// Folds only `a` to lower case, so `b` must already be lower case. The last test demands that both
// texts end together: "flam" and "flames" both fail against "flame".
bool EqualsNoCase(StringView a, const char* b) {
  u32 i = 0;
  for (; i < a.size() && b[i]; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (x != y) return false;
  }
  return i == a.size() && !b[i];
}
}  // namespace

u32 ClampShrapnelCount(u32 count, const char* what) {
  if (count <= kMaxShrapnelCount) return count;
  // A null `what` is replaced because the format prints it as a string.
  CORE_LOG(LOG_WARNING, "%s: shrapnel count %u held to %u.", what ? what : "blast", count, kMaxShrapnelCount);
  return kMaxShrapnelCount;
}

DamageType ParseDamageType(StringView text) {
  static const struct {
    const char* name;
    DamageType value;
  } kTypes[] = {{"generic", DamageTypes::kGeneric}, {"direct", DamageTypes::kDirect},
                {"blast", DamageTypes::kBlast},     {"collision", DamageTypes::kCollision},
                {"flame", DamageTypes::kFlame},     {"energy", DamageTypes::kEnergy},
                {"frost", DamageTypes::kFrost},     {"saw", DamageTypes::kSaw}};
  for (const auto& t : kTypes)
    if (EqualsNoCase(text, t.name)) return t.value;
  // No entry of the table has the value 0, so 0 can stand for unknown text.
  return 0;
}

const TypeInfo* GetFlameEffectTypeEnum() {
  return TypeRegistry::Global().FindByName(StringView("Durnvale::EFlameEffectType"));
}

// Splits at '|' and ors the values of the names. With "flame" 1 and "frost" 2, "flame|frost" gives
// 3. Without the type record there is nothing to look names up in, and the result is 0.
u8 ParseFlameEffectType(StringView text) {
  const TypeInfo* type = GetFlameEffectTypeEnum();
  const EnumInfo* e = type ? type->Enum() : nullptr;
  if (!e || text.empty()) return 0;
  i32 combined = 0;
  u32 start = 0;
  // Runs one step past the last character so that the final name, which has no '|' after it, is
  // still taken. In "flame|frost" the names end at i = 5 and i = 11.
  for (u32 i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '|') continue;
    const StringView part = text.Sub(start, i - start);
    start = i + 1;
    // Empty pieces are skipped, so a doubled or trailing '|' does not spoil the names around it.
    if (part.empty()) continue;
    i32 value = 0;
    if (!e->FromString(part, &value)) return 0;  // one unknown name makes the whole text unparsable
    combined |= value;
  }
  return static_cast<u8>(combined);
}

// Multiplies in place, so a second call on the same copy compounds: damage 100 with a factor of
// 1.2 becomes 120, then 144. Start from a fresh copy of the block for each shot.
void ProjectileParams::ApplyShotModifiers(const ShotModifiers& shot) {
  perk = shot.perk;
  hit_spells[0] = shot.hitSpells[0];
  hit_spells[1] = shot.hitSpells[1];
  blast_damage *= shot.damageFactor;
  damage *= shot.damageFactor;
  blast_impulse *= shot.blastImpulseFactor;
  hit_impulse *= shot.hitImpulseFactor;
  max_range *= shot.rangeFactor;
  optimal_range *= shot.rangeFactor;
  blast_max_range *= shot.rangeFactor;
  blast_optimal_range *= shot.rangeFactor;
  blast_radius *= shot.blastRadiusFactor;
  deploy_blast_radius *= shot.deployBlastRadiusFactor;
  cumulative_blast_radius *= shot.cumulativeRadiusFactor;
  deploy_cumulative_blast_radius *= shot.cumulativeRadiusFactor;
  cumulative_blast_depth *= shot.cumulativeDepthFactor;
  deploy_cumulative_blast_depth *= shot.cumulativeDepthFactor;
  shot_coef *= shot.shotCoefFactor;
  calcination_inc += shot.calcinationAdd;
  penetration_depth = shot.penetrationDepth;
  shot_flag = shot.shotFlag;
  damage_flags |= shot.flags;
}

namespace {
// What a projectile's block keeps of its own across a launch.
void KeepOwnFields(ProjectileParams& p, const ProjectileParams& own) {
  // A field listed here ends with the projectile's own value unless `LaunchParams` assigns it
  // afterwards. A new field left out of the list is taken from the launcher.
  p.projectile_def = own.projectile_def;
  p.projectile_min_speed = own.projectile_min_speed;
  p.projectile_max_speed = own.projectile_max_speed;
  p.min_damage = own.min_damage;
  p.min_hit_impulse = own.min_hit_impulse;
  p.min_blast_damage = own.min_blast_damage;
  p.min_blast_impulse = own.min_blast_impulse;
  p.tracer_penetration_depth = own.tracer_penetration_depth;
  p.penetration_depth = own.penetration_depth;
  p.direct_piercing = own.direct_piercing;
  p.damage_penetration_reduction_piercing = own.damage_penetration_reduction_piercing;
  p.periodic_damage_mul = own.periodic_damage_mul;
  p.spreading_fire_area_damage_mul = own.spreading_fire_area_damage_mul;
  p.burning_area_damage_mul = own.burning_area_damage_mul;
  p.spreading_frost_area_damage_mul = own.spreading_frost_area_damage_mul;
  p.frost_area_damage_mul = own.frost_area_damage_mul;
  p.projectile_rot_radius = own.projectile_rot_radius;
  p.projectile_apply_launch_speed = own.projectile_apply_launch_speed;
  p.projectile_apply_dye = own.projectile_apply_dye;
  p.rnd_aim_offset_mul = own.rnd_aim_offset_mul;
  p.projectile_launch_angle = own.projectile_launch_angle;
  p.burst_first_blast_calcination_inc = own.burst_first_blast_calcination_inc;
  p.burst_first_blast_calcination_inc_min_burst_size = own.burst_first_blast_calcination_inc_min_burst_size;
  p.projectile_random_speed = own.projectile_random_speed;
  p.blast_count = own.blast_count;
  p.is_tracer = own.is_tracer;
  p.projectile_phase2_time = own.projectile_phase2_time;
  p.blast_radius_mul = own.blast_radius_mul;
  p.spread_mul = own.spread_mul;
}
}  // namespace

void LaunchParams(ProjectileParams& p, const ProjectileParams& s, const ShotModifiers& m, bool laterShot,
                  i32 burstSize) {
  // Saved before the next line overwrites `p`; the kept fields and the radius sums below both need
  // the old values.
  const ProjectileParams own = p;
  p = s;
  KeepOwnFields(p, own);

  // The shot's own values.
  p.shot_flag = m.shotFlag;
  p.perk = m.perk;
  p.hit_spells[0] = m.hitSpells[0];
  p.hit_spells[1] = m.hitSpells[1];
  p.damage_flags = m.flags;
  p.penetration_limit_add = s.penetration_limit_add + m.launchValues[0];
  p.piercing_reduce_mul = m.launchValues[1];
  p.shot_timing_values[0] = m.launchValue5;
  p.shot_timing_values[1] = m.launchValues[2];
  p.shot_timing_values[2] = m.launchValues[3];
  p.area_calcination_add = m.areaCalcinationAdd;
  p.area_shot_flag = m.areaShotFlag;
  p.projectile_ttl = s.projectile_ttl;

  // Scaled by the shot.
  p.projectile_speed = s.projectile_speed * m.speedFactor;
  p.damage = s.damage * m.damageFactor;
  p.blast_damage = s.blast_damage * m.blastDamageFactor;
  p.blast_radius = s.blast_radius * m.blastRadiusFactor;
  p.cumulative_blast_radius = s.cumulative_blast_radius * m.cumulativeRadiusFactor;
  p.deploy_cumulative_blast_radius = s.deploy_cumulative_blast_radius * m.cumulativeRadiusFactor;
  p.cumulative_blast_depth = s.cumulative_blast_depth * m.cumulativeDepthFactor;
  p.deploy_cumulative_blast_depth = s.deploy_cumulative_blast_depth * m.cumulativeDepthFactor;
  p.hit_impulse = s.hit_impulse * m.hitImpulseFactor;
  p.first_hit_impulse = s.first_hit_impulse * m.hitImpulseFactor;
  p.blast_impulse = s.blast_impulse * m.blastImpulseFactor;
  p.optimal_range = s.optimal_range * m.rangeFactor;
  p.max_range = s.max_range * m.rangeFactor;
  p.blast_optimal_range = s.blast_optimal_range * m.rangeFactor;
  p.blast_max_range = s.blast_max_range * m.rangeFactor;
  p.shot_coef = s.shot_coef * m.shotCoefFactor;
  p.deploy_damage = s.deploy_damage * m.deployDamageFactor;
  p.deploy_blast_radius = s.deploy_blast_radius * m.deployBlastRadiusFactor;
  p.deploy_blast_damage = s.deploy_blast_damage * m.deployBlastDamageFactor;

  // Derived.
  p.shot_blast_radius_mul = s.blast_radius_mul + m.blastRadiusFactor - 1.0f;
  p.calcination_inc = s.calcination_inc + m.calcinationAdd;
  // A nonzero definition value wins for every shot. Otherwise the burst value goes to the first
  // shot of a burst that is long enough: with a minimum of 3, the first shot of a burst of 4 gets
  // it, its later shots and any shot of a burst of 2 get 0.
  if (s.blast_calcination_inc != 0.0f)
    p.blast_calcination_inc = s.blast_calcination_inc;
  else if (!laterShot && burstSize >= s.burst_first_blast_calcination_inc_min_burst_size)
    p.blast_calcination_inc = s.burst_first_blast_calcination_inc;
  else
    p.blast_calcination_inc = 0.0f;
  // The damage multipliers must be read from `s`, because `p` has its own values back by now. A
  // multiplier of 0.5 and a shot factor of 1.2 give 1.5 * 1.2 = 1.8.
  p.spreading_fire_area_factor = (1.0f + s.spreading_fire_area_damage_mul) * m.spreadingFireAreaFactor;
  p.burning_area_factor = (1.0f + s.burning_area_damage_mul) * m.burningAreaFactor;
  p.spreading_frost_area_factor = (1.0f + s.spreading_frost_area_damage_mul) * m.spreadingFrostAreaFactor;
  p.frost_area_factor = (1.0f + s.frost_area_damage_mul) * m.frostAreaFactor;
  // The radius sums add to what the projectile held before this launch.
  p.spreading_fire_area_radius_mul = own.spreading_fire_area_radius_mul + s.spreading_fire_area_radius_mul + m.areaRadiusAdd;
  p.burning_area_radius_mul = own.burning_area_radius_mul + s.burning_area_radius_mul + m.areaRadiusAdd;
  p.spreading_frost_area_radius_mul = own.spreading_frost_area_radius_mul + s.spreading_frost_area_radius_mul;
  p.frost_area_radius_mul = own.frost_area_radius_mul + s.frost_area_radius_mul;
  p.periodic_damage_scale = (1.0f + s.periodic_damage_mul) * m.periodicFactor * m.damageFactor;
  p.spell_strength = (1.0f + s.periodic_damage_mul) * m.periodicFactor * m.spellFactor;
  p.collision_damage_factor = (1.0f + s.collision_damage_factor) * m.collisionDamageFactor;
  // `p.spread_mul` keeps the projectile's own value, so the launcher's spread travels in this
  // separate field.
  p.launch_spread_mul = s.spread_mul;
}
