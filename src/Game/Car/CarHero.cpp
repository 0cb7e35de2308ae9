// The car hero's definition loading and the state's energy, activity and cooldown operations.
#include "Game/Car/CarHero.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"

namespace carhero {
const char* const kMechanics[] = {"None",  "Agressor", "Sniper",  "Armor",   "Rogue",     "Ninja",  "Broodmother",
                                  "GreenFlame", "Bomber", "HawkEye", "Pointer", "Scavenger", "Egoist", "Dynamo"};
static_assert(sizeof(kMechanics) / sizeof(kMechanics[0]) == static_cast<size_t>(CarHeroMechanics::Count), "names");
}  // namespace carhero

bool LoadCarHeroDef(const ScriptTable* table, const char* name, CarHeroDef& out) {
  out = CarHeroDef{};
  if (!table) return false;
  out.name = name ? NameTable::Intern(StringView(name)) : 0;
  const char* mechanics = nullptr;
  if (table->GetString("mechanics", mechanics) && mechanics) {
    bool known = false;
    for (u32 i = 0; i < static_cast<u32>(CarHeroMechanics::Count); ++i)
      if (std::strcmp(mechanics, carhero::kMechanics[i]) == 0) {
        out.mechanics = static_cast<CarHeroMechanics>(i);
        known = true;
      }
    if (!known) CORE_LOG(LOG_ERROR, "CarHeroDef '%s' unknown mechanics '%s'", name ? name : "", mechanics);
  }
  struct Key {
    const char* key;
    f32* value;
  } keys[] = {{"min_value", &out.min_value},       {"max_value", &out.max_value},
              {"activation_threshold", &out.activation_threshold}, {"energy_loss", &out.energy_loss},
              {"energy_loss_active", &out.energy_loss_active}, {"progress_unit", &out.progress_unit},
              {"tick", &out.tick},                 {"penalty", &out.penalty},
              {"param", &out.param},               {"delay", &out.delay},
              {"dead_zone_yaw", &out.dead_zone_yaw}, {"dead_zone_pitch", &out.dead_zone_pitch},
              {"hero_damage_mul", &out.hero_damage_mul}};
  for (const Key& k : keys) table->GetFloat(k.key, *k.value);
  out.dead_zone_yaw *= 0.017453292f;
  out.dead_zone_pitch *= 0.017453292f;
  ScriptTable units;
  if (table->GetTable("progress_units", units))
    for (u32 i = 0; i < 3; ++i) units.GetFloatAt(static_cast<i32>(i + 1), out.progress_units[i]);
  table->GetBool("while_active", out.while_active);
  table->GetBool("manual_trigger", out.manual_trigger);
  table->GetBool("one_unit_per_tick", out.one_unit_per_tick);
  const char* text = nullptr;
  if (table->GetString("spell", text) && text && *text) out.spell = NameTable::Intern(StringView(text));
  if (table->GetString("active_icon", text) && text && *text) out.active_icon = NameTable::Intern(StringView(text));
  return true;
}

void CarHeroState::AddEnergy(f32 amount) {
  if (!def) return;
  energy = std::clamp(energy + amount, def->min_value, def->max_value);
}

void CarHeroState::Drain() {
  if (!def) return;
  const f32 loss = active ? def->energy_loss_active : def->energy_loss;
  energy = std::clamp(energy - loss, def->min_value, def->max_value);
  if (active && energy <= def->min_value) active = false;
}

void CarHeroState::SetActive(bool on) { active = on && def; }

void CarHeroState::SetTargetCooldown(EntityHandle entity, f32 seconds, i32 a, i32 b) {
  const f64 end = g_FrameTimer.gameTime + std::max(0.0f, seconds);
  for (CarHeroCooldown& c : cooldowns)
    if (c.entity == entity) {
      c.end = end;
      c.values[0] = a;
      c.values[1] = b;
      return;
    }
  cooldowns.PushBack(CarHeroCooldown{entity, end, {a, b}});
}

bool CarHeroState::IsTargetReady(EntityHandle entity, f64 now) const {
  for (const CarHeroCooldown& c : cooldowns)
    if (c.entity == entity && now < c.end) return false;
  return true;
}

EntityHandle CarHeroState::GetTargetHandle() const {
  const EngineEntity* e = Game::ResolveEntityReference(target);
  return e ? e->Handle() : kNoEntityHandle;
}

void CarHeroState::PurgeCooldowns(f64 now) {
  for (u32 i = 0; i < cooldowns.Size();) {
    if (now >= cooldowns[i].end || !EntityIdTable::Get(cooldowns[i].entity)) {
      cooldowns[i] = cooldowns.Back();
      cooldowns.PopBack();
    } else {
      ++i;
    }
  }
}
