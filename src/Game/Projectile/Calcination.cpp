/*
 * Adds heat or cold to an entity's CalcinationComponent and carries that component's state through
 * the delta stream. ApplyCalcination first lets the installed car hook scale or veto the amount.
 * The entity-level Write and Read wrap the component-level pair and substitute a default component
 * where the entity has none. Writer and reader must handle the same five fields in the same order.
 */
#include "Game/Entity/ServerTimes.h"
#include "Game/Projectile/Calcination.h"

#include <cmath>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Entity/DamageMultiplier.h"
#include "Game/Projectile/ProjectileParams.h"

namespace calcination {
CalcinationHooks s_hooks;


// Level 0 becomes 128, which reads back as about 0.004, so a neutral level does not survive the
// trip exactly.
u8 LevelByte(f32 level) {
  const f32 h = (level + 1.0f) * 0.5f;
  return static_cast<u8>((h > 0.0f ? h : 0.0f) * 255.0f + 0.5f);
}

}  // namespace calcination

CalcinationHooks& Calcination() { return calcination::s_hooks; }

bool ApplyCalcination(EntityHandle /*attacker*/, EngineEntity* entity, f32 percent) {
  if (!entity || percent == 0.0f) return false;
  if (!std::isfinite(percent)) {
    const StringView name = entity->GetName();
    CORE_LOG(LOG_ERROR, "ApplyCalcination: percent is not finite for '%.*s'; nothing changed.", int(name.size()),
             name.data());
    return false;
  }
  if (calcination::s_hooks.carModifier) {
    f32 mul = 0.0f;
    if (!calcination::s_hooks.carModifier(entity, &mul)) return false;
    // A modifier that is not finite is ignored, and the percentage applies unscaled.
    if (std::isfinite(mul)) percent = ApplyModifier(percent, mul);
  }
  if (CalcinationComponent* c = CalcinationComponentType::Get(entity))
    c->Add(percent, kCalcinationHoldSeconds, g_FrameTimer.gameTime);
  return true;
}

void WriteCalcinationNetState(const CalcinationComponent& c, BitStreamDelta& s) {
  CORE_DEBUG_CHECK(c.current >= -1.0f && c.current <= 1.0f);
  s.WriteU8(calcination::LevelByte(c.current));
  s.WriteFloat(c.target);
  s.WriteFloat(static_cast<f32>(c.switchTimeDown));
  s.WriteFloat(static_cast<f32>(c.switchTimeUp));
  s.WriteBool(c.frozen);
}

bool ReadCalcinationNetState(CalcinationComponent& c, BitStreamDelta& s, f64 snapshotServerTime, f64 localNow) {
  const u8 level = s.ReadU8();
  const f32 rest = s.ReadFloat();
  // The writer sends switchTimeDown before switchTimeUp, so rise belongs to the former and fall to
  // the latter.
  const f32 rise = s.ReadFloat();
  const f32 fall = s.ReadFloat();
  const bool frozen = s.ReadBool();
  if (s.failed) return false;
  // A crafted record must not carry NaN into every damage factor that reads the level.
  if (!std::isfinite(rest) || !std::isfinite(rise) || !std::isfinite(fall)) {
    CORE_LOG(LOG_WARNING, "Calcination state refused: a value is not finite.");
    // The stream is not marked as failed: all five fields are already consumed, so reading can go
    // on behind this block.
    return false;
  }
  c.current = f32(level) * (2.0f / 255.0f) - 1.0f;
  // The rest level arrives as a raw float, so unlike the byte-coded level it must be clamped to
  // [-1, 1].
  c.target = rest < -1.0f ? -1.0f : (rest > 1.0f ? 1.0f : rest);
  c.switchTimeDown = ServerToLocalTime(rise, snapshotServerTime, localNow);
  c.switchTimeUp = ServerToLocalTime(fall, snapshotServerTime, localNow);
  c.frozen = frozen;
  return true;
}

void WriteEntityCalcination(const EngineEntity& entity, BitStreamDelta& s) {
  if (const CalcinationComponent* c = CalcinationComponentType::Get(&entity)) {
    WriteCalcinationNetState(*c, s);
  } else {
    const CalcinationComponent none{};
    WriteCalcinationNetState(none, s);
  }
}

bool ReadEntityCalcination(EngineEntity& entity, BitStreamDelta& s, f64 snapshotServerTime) {
  CalcinationComponent* c = CalcinationComponentType::Get(&entity);
  CalcinationComponent dropped{};
  return ReadCalcinationNetState(c ? *c : dropped, s, snapshotServerTime, g_FrameTimer.gameTime);
}

