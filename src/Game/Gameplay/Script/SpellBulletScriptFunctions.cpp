// Scripted spell casts, instant bullets at listed targets and free spots in a spawn area. A refusal
// after the argument checks is logged and is a script error without a message of its own (the binding
// raises the last argument). The log texts keep their historical "SV_SellCast" prefix.
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptSystem.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Gameplay/Rules/GameSession.h"
#include "Game/Gameplay/Script/GameScriptCallbacks.h"
#include "Game/Car/Car.h"
#include "Game/Skills/SpellAura.h"
#include "Game/Skills/SpellCast.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Projectile/InstantShot.h"
#include "Game/WorldEntities/SpawnSpot.h"

namespace {
constexpr i32 kNoMessage = -1;

BaseEntity* LiveEntity(EntityHandle handle) {
  BaseEntity* e = EntityIdTable::GetAs<BaseEntity>(handle);
  return e && !e->IsRemoved() ? e : nullptr;
}

// A script number as an entity handle: -1 and anything outside 32 bits stay unresolvable.
EntityHandle HandleOf(i64 value) {
  return value >= 0 && value <= 0xFFFFFFFFll ? static_cast<EntityHandle>(value) : kNoEntityHandle;
}

// A table element as an id; NaN and values beyond 32 bits give -1.
i64 NumberAsId(lua_Number d) { return d >= -2147483648.0 && d < 4294967296.0 ? static_cast<i64>(d) : -1; }

// One target of FireBullets; false (logged) ends the whole call without firing.
bool AddBulletTarget(i64 id, EngineEntity** targets, u32& count) {
  BaseEntity* target = LiveEntity(HandleOf(id));
  if (!target) {
    CORE_LOG(LOG_ERROR, "FireBullet: cannot find targetEntity by id %d", static_cast<i32>(id));
    return false;
  }
  if (count >= kMaxScriptBulletTargets) {
    CORE_LOG(LOG_ERROR, "FireBullet: too many targets (max 8).");
    return false;
  }
  targets[count++] = target;
  return true;
}
}  // namespace

namespace GameScript {

i32 SV_SpellCast(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(4, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Object, &status) || !a.CheckArg(2, ScriptValueType::Number, &status) ||
      !a.CheckArg(3, ScriptValueType::Vec3, &status))
    return status;
  if (GameLogic::IsClient()) return 0;
  size_t length = 0;
  const char* name = lua_tolstring(a.L, 1, &length);
  const SpellDef* spell = SpellDefTable::Get().FindByName(name, static_cast<u32>(length));
  if (!spell) {
    CORE_LOG(LOG_ERROR, "SV_SellCast: invalid spellName '%s'", name);
    return kNoMessage;
  }
  auto* inflictor = static_cast<BaseEntity*>(a.TryGetObject(1, BaseEntity::s_class));
  if (!inflictor) {
    CORE_LOG(LOG_ERROR, "SV_SellCast: inflictor required");
    return kNoMessage;
  }
  const i64 targetId = a.GetInt(2);
  BaseEntity* target = nullptr;
  if (targetId != -1) {
    target = LiveEntity(HandleOf(targetId));
    if (!target) {
      CORE_LOG(LOG_ERROR, "SV_SellCast: cannot find targetEntity by id %d", static_cast<i32>(targetId));
      return kNoMessage;
    }
  }
  if (!a.CheckOptionalArg(4, ScriptValueType::Number, &status)) return status;
  const Vec3 origin = a.GetVec3(3);
  // A cast from a copy of the server's entity would trap in the casting; none reaches it here.
  if (inflictor->IsReplica()) {
    CORE_LOG(LOG_ERROR, "SV_SellCast: inflictor is a copy of the server's entity");
    return kNoMessage;
  }
  if (!(std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z))) {
    CORE_LOG(LOG_ERROR, "SV_SellCast: origin is not a finite point");
    return kNoMessage;
  }
  SpellCastRequest request;
  request.spell = spell;
  request.castingEntity = inflictor;
  request.targetEntity = target;
  request.caster = a.Has(4) ? HandleOf(a.GetInt(4)) : inflictor->Handle();
  request.position = origin;
  request.damageScale = 1.0f;
  AuraEntity* aura = nullptr;
  CastSpell(request, &aura);
  if (aura && aura->IsA(SpellAuraEntity::s_class)) a.PushObject(aura);
  return 0;
}

i32 FireBullets(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(4, &status) || !a.CheckArg(0, ScriptValueType::String, &status) ||
      !a.CheckArg(1, ScriptValueType::Object, &status) || !a.CheckArg(2, ScriptValueType::Vec3, &status))
    return status;
  const ScriptValueType targetsKind = a.GetType(3);
  if (targetsKind != ScriptValueType::Table && targetsKind != ScriptValueType::Number)
    return a.Fail("Bad #%d argument type: %s expected", 3, "float");
  if (!a.CheckOptionalArg(4, ScriptValueType::Boolean, &status)) return status;
  const bool ignoreOthers = a.Has(4) && a.GetBool(4);
  size_t length = 0;
  const char* name = lua_tolstring(a.L, 1, &length);
  auto* inflictor = static_cast<BaseEntity*>(a.TryGetObject(1, BaseEntity::s_class));
  const Vec3 start = a.GetVec3(2);
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def =
      defs && length ? defs->Find(NameTable::Intern(StringView(name, static_cast<u32>(length)))) : nullptr;
  if (!inflictor) {
    CORE_LOG(LOG_ERROR, "FireBullet: inflictor required.");
    return kNoMessage;
  }
  EngineEntity* targets[kMaxScriptBulletTargets];
  u32 count = 0;
  if (targetsKind == ScriptValueType::Number) {
    if (!AddBulletTarget(a.GetInt(3), targets, count)) return kNoMessage;
  } else {
    // Every pair counts; the elements at 1..count are read in order. Past the ninth nothing changes
    // the outcome, so the count stops there.
    lua_State* L = a.L;
    i32 entries = 0;
    lua_pushnil(L);
    while (lua_next(L, 4) != 0) {
      lua_pop(L, 1);
      if (++entries > static_cast<i32>(kMaxScriptBulletTargets)) {
        lua_pop(L, 1);
        break;
      }
    }
    for (i32 i = 1; i <= entries; ++i) {
      lua_rawgeti(L, 4, i);
      const i64 id = lua_type(L, -1) == LUA_TNUMBER ? NumberAsId(lua_tonumber(L, -1)) : -1;
      lua_pop(L, 1);
      if (!AddBulletTarget(id, targets, count)) return kNoMessage;
    }
  }
  // An unknown definition has no keys to fire with; refused rather than firing zero-damage bullets.
  if (!def) {
    CORE_LOG(LOG_ERROR, "FireBullet: unknown projectile definition '%s'.", name);
    return kNoMessage;
  }
  if (!(std::isfinite(start.x) && std::isfinite(start.y) && std::isfinite(start.z))) {
    CORE_LOG(LOG_ERROR, "FireBullet: start is not a finite point.");
    return kNoMessage;
  }
  FireBulletsAtTargets(def, inflictor, start, targets, count, ignoreOthers);
  return 0;
}

// The car comes first, then the spot, although the registered signature lists the spot first.
i32 SpawnSpot_FindRandomPos(ScriptArgs& a) {
  i32 status = 0;
  if (!a.CheckCount(2, &status) || !a.CheckArg(0, ScriptValueType::Object, &status) ||
      !a.CheckArg(1, ScriptValueType::Object, &status))
    return status;
  auto* car = static_cast<Car*>(a.TryGetObject(0, Car::s_class));
  auto* spot = static_cast<SpawnSpot*>(a.TryGetObject(1, SpawnSpot::s_class));
  if (!car || !spot) {
    CORE_LOG(LOG_ERROR, "Invalid params");
    return kNoMessage;
  }
  Vec3 position;
  if (spot->GetRandomAreaSpawnPos(*car, position)) a.PushVec3(position);
  return 0;
}

}  // namespace GameScript
