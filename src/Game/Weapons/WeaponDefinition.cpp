/*
 * Turns a weapon's definition values, names and bone indices into plain structs and enums, with
 * defaults filled in and no state of its own kept between calls. Rotation limits and the muzzle
 * flash come from script tables, where a missing or non-finite number gives way to a default. The
 * shape name is resolved first and the resulting enum is passed with the bone indices to the
 * planner, which lays out beams and spheres in one pass.
 */
#include "Game/Weapons/WeaponDefinition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EntityDef.h"

WeaponRotationLimits ReadWeaponRotationLimits(const ScriptTable* def, bool fixedBarrel) {
  WeaponRotationLimits l;
  // A fixed barrel returns before the table is read, so the definition's keys have no effect on
  // it. The zero pitch and the pitch coefficient keep their struct defaults of 0 and 1.
  if (fixedBarrel) {
    l.minYaw = l.maxYaw = l.minPitch = l.maxPitch = 0.0f;
    return l;
  }
  // The six keys in one look at the table; a missing or non-finite value takes its default.
  static const char* const kKeys[6] = {"max_yaw", "min_yaw", "zero_pitch", "max_pitch", "min_pitch", "pitch_coef"};
  f32 v[6] = {180.0f, 0.0f, 0.0f, 80.0f, -40.0f, 1.0f};
  // Bit i of the mask says that key i was read. Without a table the mask is 0 and each pick gives
  // its fallback.
  const u32 read = def ? def->GetFloats(kKeys, 6, v) : 0u;
  const auto pick = [&](u32 i, f32 fallback) { return (read >> i) & 1u && std::isfinite(v[i]) ? v[i] : fallback; };
  l.maxYaw = pick(0, 180.0f);
  // The lower yaw mirrors the upper one when absent, so max_yaw must be picked first: 60 alone
  // gives -60 to 60.
  l.minYaw = pick(1, -l.maxYaw);
  l.zeroPitch = pick(2, 0.0f);
  l.maxPitch = pick(3, 80.0f);
  l.minPitch = pick(4, -40.0f);
  l.maxYaw = std::clamp(l.maxYaw, 0.0f, 180.0f);
  l.minYaw = std::clamp(l.minYaw, -180.0f, 0.0f);
  // The zero pitch is clamped before the two limits because both are bounded by it. With
  // zero_pitch 20 and max_pitch 10 the maximum becomes 20, which keeps minimum <= zero <= maximum.
  l.zeroPitch = std::clamp(l.zeroPitch, -89.0f, 89.0f);
  l.maxPitch = std::min(std::max(l.zeroPitch, l.maxPitch), 89.0f);
  l.minPitch = std::min(std::max(l.minPitch, -89.0f), l.zeroPitch);
  l.pitchCoef = pick(5, 1.0f);
  return l;
}

EWeaponSpecialShape WeaponSpecialShapeFromName(const char* text) {
  // Shape names ignore case, while the update names below must match exactly: "STAR" is found,
  // "Work" is not.
  if (text && strcasecmp(text, "circular") == 0) return kSpecialCircular;
  if (text && strcasecmp(text, "star") == 0) return kSpecialStar;
  return kSpecialNone;
}

EWeaponSpecialUpdate WeaponSpecialUpdateFromName(const char* text) {
  if (!text) return kSpecialUpdateNone;
  if (std::strcmp(text, "work") == 0) return kSpecialWork;
  if (std::strcmp(text, "cooldown") == 0) return kSpecialCooldown;
  if (std::strcmp(text, "minigun") == 0) return kSpecialMinigun;
  return kSpecialUpdateNone;
}

// Walks the bones up to the first missing one. For 5, 7, 9, -1 a circular shape gives beams 5-7,
// 7-9 and 9-5 in slots 0 to 2 and three spheres; a star gives 5-7 and 5-9 in slots 0 and 1 and
// spheres on 7 and 9 only.
WeaponSpecialPlan PlanWeaponSpecialEffects(const i32 bones[16], EWeaponSpecialShape shape) {
  WeaponSpecialPlan plan;
  if (shape == kSpecialNone) return plan;
  i32 first = -1, previous = -1;
  for (i32 k = 1; k <= 16; ++k) {
    const i32 d = bones[k - 1];
    if (first == -1) {
      if (d == -1) break;
      first = d;
    }
    plan.anyBone = true;
    i32 from = -1, to = -1;
    if (shape == kSpecialCircular) {
      from = previous;
      // The missing bone that ends the list also closes the ring, by leading the last beam back to
      // the first bone. The loop therefore breaks only after the beam is added.
      to = d == -1 ? first : d;
    } else if (d != first) {
      from = first;
      to = d;
    }
    // Slot k - 2: the first bone starts the ring and makes no beam of its own.
    if (from != -1 && to != -1 && k >= 2) plan.beams[plan.beamCount++] = {k - 2, from, to};
    if (d == -1) break;
    if (shape == kSpecialCircular || d != first) plan.spheres[plan.sphereCount++] = d;
    previous = d;
  }
  return plan;
}

const char* GetEmissionMechanicsName(i32 value) {
  static constexpr const char* kNames[] = {"NONE", "COOLDOWN", "REFILL", "FIRE", "HEAT", "CHARGE"};
  return value >= 0 && value <= 5 ? kNames[value] : "UNKNOWN";
}

WeaponMuzzleFlash ReadWeaponMuzzleFlash(const char* defName) {
  WeaponMuzzleFlash flash;
  if (!defName || !*defName || !EntityDefTable::Get()) return flash;
  const EntityDef* def = EntityDefTable::Get()->Find(NameTable::Intern(defName));
  const ScriptTable* t = def ? def->scriptTable : nullptr;
  if (!t || !t->IsTable()) return flash;
  // Set as soon as the definition is found with a table, so a bad colour or power below still
  // leaves a usable flash with a non-zero id.
  flash.def = def->nameId;
  const char* colour = nullptr;
  if (t->GetString("color", colour) && colour) {
    u32 c = 0;
    if (ParseColor(StringView(colour), c)) {
      flash.color = c;
    } else {
      flash.color = 0xFFFFFFFFu;
      CORE_LOG(LOG_ERROR, "Can't parse  color '%s' in def '%s'.", colour, defName);
    }
  }
  const auto number = [t](const char* key, f32 fallback) {
    f32 v = fallback;
    t->GetFloat(key, v);
    return std::isfinite(v) ? v : fallback;
  };
  flash.radius = number("rad", 0.0f);
  flash.time = std::max(number("time", 0.2f), 0.01f);
  const char* flicker = nullptr;
  if (t->GetString("flicker", flicker) && flicker) {
    std::strncpy(flash.flicker, flicker, sizeof(flash.flicker) - 1);
    // strncpy writes no terminator when the source fills the space, so the last byte is set by
    // hand and longer text is cut to 64 characters.
    flash.flicker[sizeof(flash.flicker) - 1] = 0;
  }
  // Power is the one number whose absence is logged. The flash is still returned, with power 0.
  if (!t->GetFloat("power", flash.power) || !std::isfinite(flash.power)) {
    flash.power = 0.0f;
    CORE_LOG(LOG_ERROR, "'%s'. MuzzleFlash::Init. not setuped power", defName);
  }
  Vec3 offset;
  // The offset is taken whole or not at all: one non-finite component keeps the default of zero.
  if (t->GetVec3("offset", offset) && std::isfinite(offset.x) && std::isfinite(offset.y) && std::isfinite(offset.z))
    flash.offset = offset;
  return flash;
}
