// The car hero state's energy, activity and cooldown operations.
#include "Game/Car/CarHero.h"

#include <algorithm>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/Car/CarHeroStats.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {
// The owner's slot and network id, when the owner resolves; the sound then goes its way.
void PlayHeroSound(const CarHeroState& h, CarHeroSound sound) {
  const EngineEntity* owner = EntityIdTable::Get(h.owner);
  if (!owner || !h.def) return;
  const i32 slot = GetEntityPlayerIndex(owner);
  CarHeroSounds::SendCarHeroSound(slot < 0 ? 32 : slot, owner->NetworkId(), NameTable::GetText(h.def->name),
                                  CarHeroSoundKey(sound));
}
// The battle figures of the hero's player (null while the store is closed or for a car without one).
CarHeroStatsRecord* StatsOf(EntityHandle owner) {
  if (!CarHeroStats::IsActive()) return nullptr;
  const EngineEntity* entity = EntityIdTable::Get(owner);
  const i32 slot = entity ? GetEntityPlayerIndex(entity) : -1;
  return slot >= 0 ? CarHeroStats::Find(static_cast<u32>(slot)) : nullptr;
}
}  // namespace

void CarHeroState::AddEnergy(f32 amount) {
  if (!def || (active && !def->while_active)) return;
  const f32 room = def->max_value - energy;
  // A gain is cut to the room left, so 20 offered at 95 of 100 adds 5. A negative amount passes
  // through, and the clamp below then holds the floor at min_value.
  const f32 added = amount < room ? amount : room;
  const bool owned = EntityIdTable::Get(owner) != nullptr;
  // The sound belongs to the one call that crosses the threshold: with a threshold of 50, going
  // from 45 to 55 plays it, while the next gain starts at 55 and stays silent.
  if (owned && energy < def->activation_threshold && def->activation_threshold <= energy + added)
    PlayHeroSound(*this, CarHeroSound::Charge);
  const f32 before = energy;
  energy = std::clamp(energy + added, def->min_value, def->max_value);
  // Only a gain counts in the battle figures.
  if (energy > before)
    if (CarHeroStatsRecord* stats = StatsOf(owner)) stats->totalEnergy += energy - before;
}

void CarHeroState::Drain() {
  if (!def) return;
  const f32 loss = active ? def->energy_loss_active : def->energy_loss;
  energy = std::max(energy - loss, def->min_value);
  if (energy > def->min_value) return;
  if (active) PlayHeroSound(*this, CarHeroSound::Deactivation);
  active = false;
}

void CarHeroState::SetActive(bool on) {
  if (!def) return;
  if (on != active && EntityIdTable::Get(owner)) {
    PlayHeroSound(*this, on ? CarHeroSound::Activation : CarHeroSound::Deactivation);
    if (on) {
      if (CarHeroStatsRecord* stats = StatsOf(owner)) ++stats->activationCount;
      CarPartsTally::CountAct(CarPartsTally::Kind::Hero);
    }
  }
  active = on;
}

void CarHeroState::SetTargetCooldown(EntityHandle entity, f32 seconds, i32 a, i32 b) {
  if (entity == kNoEntityHandle) return;  // no target: nothing to hold back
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
  if (entity == kNoEntityHandle) return true;
  // An entity is ready from the exact end time on, the same bound at which PurgeCooldowns drops
  // its entry, so a purge at that time does not change the answer.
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
      // The last entry fills the gap and the index stays put, so the moved entry is checked next.
      // Entry order is not kept, which the lookups by entity do not need.
      cooldowns[i] = cooldowns.Back();
      cooldowns.PopBack();
    } else {
      ++i;
    }
  }
}

// ---- Car::UpdateHero ----
#include "Engine/Entity/EntityDef.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarBehaviour.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

const char* const kCarHeroAllyIcon = "svg_icn_local_point_48x48";

CarHeroServices& CarHeroHooks() {
  static CarHeroServices hooks;
  return hooks;
}

namespace carhero {
using H = CarHeroMechanics;
// Stored as a reference: none for a missing or disabled entity.
Game::EntityReference StoreTarget(const EngineEntity* e) {
  if (!e || e->IsRemoved()) return Game::kNoEntityReference;
  return Game::MakeEntityReference(e);
}
bool HumanCar(const Car& car) {
  const i32 slot = GetEntityPlayerIndex(&car);
  return slot >= 0 && slot <= 31 && Gameplay().playerEntity && Gameplay().playerEntity(slot) == &car && !IsBotSlot(slot);
}
void FollowControlEntity(Car& car) {
  EngineEntity* e = Game::ResolveEntityReference(car.m_controlState.controlEntity);
  car.m_hero.target = e && IsVisibleToCar(e, car) ? StoreTarget(e) : Game::kNoEntityReference;
}
void AutoActivate(CarHeroState& h) {
  if (h.def && !h.active && h.energy >= h.def->activation_threshold && !h.def->manual_trigger) h.SetActive(true);
}

struct FlankScan {
  Car* self = nullptr;
  const CarHeroDef* def = nullptr;
  const RelationshipTable* relations = nullptr;
  u32 count = 0;
  f32 best = 0.0f;
  Car* target = nullptr;
};
// Takes one car of the scan for Rogue and Ninja: it counts an enemy in range whose facing is
// turned away from this car, and keeps the nearest as target. Returns true whether or not the car
// counted.
bool VisitFlank(EngineEntity* entity, void* context) {
  FlankScan& s = *static_cast<FlankScan*>(context);
  Car* h = AsCar(entity);
  if (!h || h == s.self || h->IsRemoved()) return true;
  if (s.relations->GetRelationship(s.self->RelationshipGroup(), h->RelationshipGroup()) != 2) return true;
  if (h->IsDeployedBySkill() || h->m_wreck) return true;
  const f32 r = s.def->param;
  const Vec3 facing = h->GetFiringDirection();
  Vec3 g = s.self->GetWorldCenter() - h->GetWorldCenter();
  const f32 g2 = g.LengthSq();
  // g runs from the other car to this one. Besides the range, its height part is limited to param
  // times the cosine of dead_zone_pitch: a range of 40 and a cosine of 0.5 allow 20 up or down.
  if (g2 > r * r || std::fabs(g.y) > r * std::cos(s.def->dead_zone_pitch)) return true;
  const Vec3 unit = g2 <= 1e-12f ? Vec3() : g * (1.0f / std::sqrt(g2));
  // The smaller the angle between its facing and the direction to this car, the larger the dot
  // product. For a unit facing and a dead zone of 60 degrees the limit is 0.5, so 30 degrees off
  // (0.87) is skipped and 90 degrees (0) counts.
  if (Dot(facing, unit) > std::cos(s.def->dead_zone_yaw)) return true;  // it faces this car
  const f32 d2 = g2;
  // During a penalty, or while active without while_active, the count stays 0 and UpdateHero
  // drains, yet the nearest car is still kept as the target.
  if (!s.self->m_hero.penalty && (!s.self->m_hero.active || s.def->while_active)) ++s.count;
  // best starts at the squared range, so a car exactly at the range counts but does not become the
  // target; on a tie the first visited stays.
  if (d2 < s.best) {
    s.best = d2;
    s.target = h;
  }
  return true;
}

struct Brood {
  Car* self = nullptr;
  const CarHeroDef* def = nullptr;
  f32 e = 0.0f;
};
void VisitBrood(EngineEntity* entity, u32 weight, void* context) {
  Brood& b = *static_cast<Brood*>(context);
  if (!entity || weight > 2) return;
  const f32 w = b.def->progress_units[weight];
  if (w == 0.0f || !entity->IsA(BaseEntity::s_class)) return;
  const Car* pet = AsCar(entity);
  const EntityHandle owner = pet ? pet->m_ownerCar : static_cast<BaseEntity*>(entity)->GetOwnerHandle();
  if (owner != b.self->Handle()) return;
  const Vec3 d = entity->GetTransform().position - b.self->GetTransform().position;
  // Only the ground distance matters; height is ignored, and an entity exactly at param is already
  // out.
  if (d.x * d.x + d.z * d.z >= b.def->param * b.def->param) return;
  // Units 3, 1 and 1 give 3 with one_unit_per_tick and 5 without; UpdateHero adds the result to
  // the bar as it is.
  b.e = b.def->one_unit_per_tick ? std::max(b.e, w) : b.e + w;
}
}  // namespace carhero

void Car::UpdateHeroHud() {
  // Only a client that views a player slot shows icons; the server's cars have none.
  const i32 viewed = GetClientViewedSlot();
  if (!HudComponentType::Get(this) || viewed == -1) return;
  // An icon lasts while the hero is active. Otherwise it is cleared on each call and the aura
  // check below decides it anew.
  if (m_heroHudIcon != 0 && !m_hero.active) m_heroHudIcon = 0;
  if (m_heroHudIcon != 0) return;
  if (GetEntityPlayerIndex(this) == viewed) return;
  if (m_hero.active && m_hero.def) {
    m_heroHudIcon = m_hero.def->active_icon;
    return;
  }
  const AuraHolderComponent* auras = AuraHolderComponent::Get(this);
  if (!auras) return;
  const Car* viewerCar = GetPlayerCar(viewed);
  const RelationshipTable* rel = RelationshipTable::Get();
  const bool enemies = !viewerCar || (rel && rel->GetRelationship(viewerCar->RelationshipGroup(), RelationshipGroup()) == 2);
  if (enemies && HoldsAura(this, SpellAuraType::CAR_HERO_ALLIES_DAMAGE_BONUS))
    m_heroHudIcon = NameTable::Intern(StringView(kCarHeroAllyIcon));
}

// Runs the hero's rules for one frame: expired cooldowns go first, then the tick schedule
// advances, then the mechanic's case moves target, energy and activity. A replica gets only the
// icon and the owner. Drain and AddEnergy wait for a due tick, except in Pointer's penalty.
void Car::UpdateHero() {
  using namespace carhero;
  if (m_wreck) return;
  UpdateHeroHud();
  CarHeroState& h = m_hero;
  h.owner = Handle();  // the hero's sounds and counters go to this car's player
  const CarHeroDef* def = h.def;
  if (!def || IsReplica()) return;
  h.owner = Handle();  // the battle figures find the hero's player through it
  const f64 now = g_FrameTimer.gameTime;
  h.PurgeCooldowns(now);
  const bool due = now >= h.nextTick;
  // The next tick counts from this frame, not from the missed mark: with a tick of 0.5, a mark of
  // 10.0 reached at 10.2 moves to 10.7, so a long frame brings one tick and no burst to catch up.
  if (due) h.nextTick = now + def->tick;
  const bool ownReady = h.IsTargetReady(Handle(), now);
  switch (def->mechanics) {
    case H::Sniper:
      if (h.penalty) {
        // The penalty replaces the energy once, since the flag is cleared here; the hero stays
        // active when the penalty value still reaches the threshold. The same frame may then drain
        // as well.
        h.energy = def->penalty;
        if (def->penalty < def->activation_threshold) h.SetActive(false);
        h.penalty = false;
      }
      [[fallthrough]];
    case H::Agressor:
      if (due) h.Drain();
      FollowControlEntity(*this);
      break;
    case H::Armor:
      if (due && (h.active || ownReady)) h.Drain();
      break;
    case H::Rogue:
    case H::Ninja: {
      h.penalty = !ownReady;
      h.target = Game::kNoEntityReference;
      FlankScan scan;
      scan.self = this;
      scan.def = def;
      scan.relations = RelationshipTable::Get();
      scan.best = def->param * def->param;
      if (scan.relations && Gameplay().forEachCar) Gameplay().forEachCar(World(), &VisitFlank, &scan);
      if (scan.target) h.target = StoreTarget(scan.target);
      if (due) {
        if (scan.count == 0) {
          h.Drain();
        } else {
          h.AddEnergy((def->one_unit_per_tick ? 1.0f : static_cast<f32>(scan.count)) * def->progress_unit);
          AutoActivate(h);
        }
      }
      break;
    }
    case H::Broodmother:
      if (!due) break;
      if (h.active && !def->while_active) {
        h.Drain();
        break;
      }
      {
        Brood brood;
        brood.self = this;
        brood.def = def;
        if (CarHeroHooks().broodCandidates) CarHeroHooks().broodCandidates(*this, &VisitBrood, &brood);
        if (brood.e > 0.0f) {
          h.AddEnergy(brood.e);
          AutoActivate(h);
        } else {
          h.Drain();
        }
      }
      break;
    case H::GreenFlame:
    case H::Egoist:
      if (due) h.Drain();
      break;
    case H::Bomber: {
      const EntityHandle t = h.GetTargetHandle();
      if (h.IsTargetReady(t, now)) {
        // With param 5 and delay 2 the target is held for 3 seconds, and a later frame with the
        // same target in that time leaves it set. No target also counts as ready;
        // SetTargetCooldown then stores nothing.
        h.SetTargetCooldown(t, std::max(0.0f, def->param - def->delay), -1, 0);
        h.target = Game::kNoEntityReference;
      }
      if (due) h.Drain();
      break;
    }
    case H::Pointer:
      h.penalty = !ownReady;
      if (h.penalty) {
        h.Drain();  // every such frame
        break;
      }
      [[fallthrough]];
    case H::HawkEye: UpdateHeroMarks(due); break;
    case H::Scavenger:
      if (!due) break;
      if (h.active) {
        // The car mends itself and its parts: it is the healer the health component checks.
        auto heal = [this](EngineEntity* e, f32 amount) {
          if (HealthComponent* hc = HealthComponentType::Get(e)) {
            HealInfo info;
            info.healer = this;
            info.amount = amount;
            info.flags = 1;
            hc->Heal(info);
          }
        };
        heal(this, def->param);
        for (u32 i = 0; i < PartCount(); ++i)
          if (CarPart* p = PartAt(i); p && CarHeroHooks().importantPart && CarHeroHooks().importantPart(*p)) heal(p, def->param);
      }
      // Drained after the healing, so the tick that empties the bar still heals.
      h.Drain();
      break;
    case H::Dynamo: {
      if (!due) break;
      if (h.active && !def->while_active) {
        h.Drain();
        break;
      }
      const f32 s = m_vehicle ? m_vehicle->maxSpeed : 36.11111f;
      // A zero top speed would make the threshold 0 and charge a standing car.
      if (m_vehicle && s == 0.0f) break;
      // Turns a signed modifier into a factor that stays above zero: 0.5 gives 1.5 and -0.5 gives
      // 1 / 1.5, about 0.67. With param -0.5, a maxSpeed of 30 and a perk of 0, the hero charges
      // from a speed of 20.
      auto m = [](f32 x) { return x >= 0.0f ? x + 1.0f : 1.0f / (1.0f - x); };
      const f32 threshold = m(def->param) * s * m(m_thresholdSpeedPerk);
      if (std::fabs(GetDriveSpeed()) >= threshold)
        h.AddEnergy(def->progress_unit);
      else
        h.Drain();
      FollowControlEntity(*this);
      break;
    }
    default: break;
  }
}

void Car::UpdateHeroMarks(bool due) {
  using namespace carhero;
  CarHeroState& h = m_hero;
  const CarHeroDef* def = h.def;
  if (!HumanCar(*this)) return;
  // Until it activates, a hero follows the control entity; once active, HawkEye keeps its target
  // while Pointer goes on following.
  if (!h.active || def->mechanics == H::Pointer) {
    EngineEntity* old = Game::ResolveEntityReference(h.target);
    EngineEntity* cur = Game::ResolveEntityReference(m_controlState.controlEntity);
    // Moving from one live target to another takes two calls: this one clears the target, this
    // car's auras on it and the energy, and the next takes the new entity if it is visible.
    if ((old && old != cur) || (cur && !IsVisibleToCar(cur, *this))) {
      h.target = Game::kNoEntityReference;
      if (old)
        if (AuraHolderComponent* holder = AuraHolderComponent::Get(old))
          holder->RemoveAurasOfKindFrom(static_cast<u32>(SpellAuraType::CAR_HERO_ALLIES_DAMAGE_BONUS), this);
      h.energy = 0.0f;
      if (def->activation_threshold > 0.0f) h.SetActive(false);
    } else {
      h.target = m_controlState.controlEntity;
    }
  }
  if (!due) return;
  if (h.active && !def->while_active) {
    h.Drain();
    return;
  }
  EngineEntity* target = Game::ResolveEntityReference(h.target);
  if (!target) return;
  h.AddEnergy(def->progress_unit);
  if (h.active || h.energy < def->activation_threshold || def->manual_trigger) return;
  AuraEntity* aura = nullptr;
  bool cast = false;
  const Vec3 place = target->GetTransform().TransformPoint((target->m_localBoundsMin + target->m_localBoundsMax) * 0.5f);
  if (!CarHeroHooks().castSpell || !CarHeroHooks().castSpell(*this, def->spell, target, place, &aura, &cast)) {
    // Once per car, not on every due tick.
    if (!m_heroSpellWarned)
      CORE_LOG(LOG_ERROR, "Spell def '%s' for car hero %s doesn't exist!", def->spell ? NameTable::GetText(def->spell) : "",
               def->name ? NameTable::GetText(def->name) : "");
    m_heroSpellWarned = true;
    return;
  }
  // A failed cast empties the bar, so it has to fill to the threshold again before another try.
  if (!cast) {
    h.energy = 0.0f;
    return;
  }
  if (!aura) return;
  // A full bar of 100 losing 10 per tick gives a life of 10; a loss of zero or less gives 1 and
  // avoids the division. With while_active the largest float makes the aura in effect endless, so
  // it lasts until it is removed.
  f32 life = def->energy_loss_active > 0.0f ? def->max_value / def->energy_loss_active : 1.0f;
  if (def->while_active) life = 3.4028235e38f;
  aura->m_duration = life;
  aura->m_endTime = g_FrameTimer.gameTime + static_cast<f64>(life);
  aura->m_value = def->hero_damage_mul;
  h.SetActive(true);
}
