/*
 * Settles whether the local player sees a shot as friendly, then has the presentation services
 * turn that and the flame type into a tint.
 */
#include "Game/Projectile/ShotEffectColour.h"

#include "Core/Script/ScriptTable.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/Services/HitPresentationServices.h"

namespace {
bool HasText(const ScriptTable& def, const char* key) {
  const char* v = nullptr;
  // A missing key and an empty text both count as no definition.
  return def.GetString(key, v) && v && v[0];
}
}  // namespace

bool HasAreaDef(const ScriptTable& def) { return HasText(def, "burning_area_def") || HasText(def, "frost_area_def"); }

Vec4 EffectColour(i32 playerIndex, u32 relationshipGroup, u8 flameEffectType, bool perk, bool areaFlag) {
  HitPresentationServices& s = HitPresentationServices::Get();
  bool friendly = false;
  const i32 local = s.LocalPlayerSlot();
  // With a negative slot or no relationship table, the shot keeps the non-friendly tint.
  if (local >= 0) {
    const RelationshipTable* table = RelationshipTable::Get();
    // With `areaFlag` set and local slot 2, a shot from slot 2 is not friendly, while one from
    // slot 3 in a friendly group is.
    friendly = table && table->AreGroupsFriends(i32(relationshipGroup), s.LocalPlayerGroup()) &&
               !(playerIndex == local && areaFlag);
    // A local player who is nobody's friend sees every shot in the hostile colour.
    if (const EngineEntity* me = s.LocalPlayerEntity(); me && (me->m_setupFlags & kEntityFriendlyFireResist) != 0)
      friendly = false;
  }
  return s.EffectTint(flameEffectType, friendly, perk);
}
