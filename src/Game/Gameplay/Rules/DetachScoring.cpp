// Parts shot off a car on the battle server: the attacker's detach counters (enemy cars and mobs), the
// clan PvP detach shares of everyone who damaged the parts, and the detach rewards shared by the damage
// each enemy dealt to a part, the remaining share going with the hit part's dealers.
#include <algorithm>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Core/Containers/InlineVector.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/Car.h"
#include "Game/Car/Services/CarStructure.h"
#include "Game/Skills/CarSkill.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Weapons/Weapon.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Gameplay/Objectives/StripeTriggers.h"
#include "Game/Entity/AuraHolder.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"

using namespace Rules;

// Turns a batch of parts torn off one car into statistics, clan PvP rating and score.
// ReportCarPartsDetached describes the parts and hands them to SV_OnPartDetached, which keeps the
// counters, by different rules for a mob's car and a player's, before DetachScore pays the
// dealers. What those payments leave over goes to ScoreRemainingDetach, and ScoreSupportSpell
// closes the batch. Destroyed parts and item usage arrive by another path, through the object that
// InstallCarStructureAnswers sets as the CarStructureServices. Without a rules object, or on the
// client side, neither path changes any statistics.
extern CVar sv_debugClanPvpRating;

namespace detach_scoring {
// Guards the indexing of the per-player arrays: -1, which stands for no player, fails here, and so
// does anything from kSlots up.
bool ValidPlayer(i32 p) { return p >= 0 && p < static_cast<i32>(GameplayRules_Kep::kSlots); }
i32 TeamOf(i32 p) { return ValidPlayer(p) ? PlayerTable::At(static_cast<u32>(p)).relationshipGroup : 0; }
// With no relationship table nobody is a friend, so the friend filters below then let every team
// through.
bool Friends(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table && table->GetRelationship(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend);
}
i32 GroupOf(const EngineEntity* e) {
  return e && e->IsA(BaseEntity::s_class) ? static_cast<const BaseEntity*>(e)->RelationshipGroup() : 0;
}
// Floored at zero, because this value joins the divisor of the damage shares and a negative one
// would inflate them. A part without a health component counts as 0.
f32 Health(const EngineEntity* part) {
  const HealthComponent* h = part ? HealthComponentType::Get(part) : nullptr;
  return h ? std::max(h->resists.health, 0.0f) : 0.0f;
}
// The damage entries that count for a part: a player other than the owner, not expired (any with no
// time limit), of a team that is no friend of the car's.
template <typename Fn>
void ForEachCounted(const DamageCollectorComponent& c, i32 owner, i32 carTeam, bool noTimeLimit, Fn&& fn) {
  // Callers make two passes, one to total the damage and one to share it out. Both must see the
  // same entries, so a callback must not change the collector.
  const f64 clock = g_FrameTimer.gameTime;
  for (const DamageCollectorComponent::Entry& e : c.entries) {
    const i32 p = e.playerIndex == DamageCollectorComponent::kNoPlayer ? -1 : static_cast<i32>(e.playerIndex);
    if (!ValidPlayer(p) || p == owner) continue;
    // An entry whose expiry equals the current game time is already out.
    if (!noTimeLimit && !(e.expiry > clock)) continue;
    if (Friends(TeamOf(p), carTeam)) continue;
    fn(p, e.damage);
  }
}
}  // namespace detach_scoring

// B is the car's player, -1 for a mob's car, and e is the attacker's player. The counters are
// settled first; DetachScore runs last, with reward values that the mob branch may have had
// replaced.
void GameplayRules_Kep::SV_OnPartDetached(EngineEntity* car, const DamageInfo& damage, EngineEntity* hitPart,
                                          const DetachedPart* parts, u32 count) {
  using namespace detach_scoring;
  // A null list is accepted only together with a count of zero.
  if (!car || (count > 0 && !parts)) return;
  const RulesServices& services = RulesExternal();
  const i32 B = GetEntityPlayerIndex(car);
  const i32 e = DamageAttackerPlayer(damage);
  const i32 carTeam = GroupOf(car);
  i32 normal = scoreRewardPartDetach, important = scoreRewardImportantPartDetach;
  if (services.questPartsDetached) services.questPartsDetached(car, damage, parts, count);
  // 2. A mob's parts.
  if (B == -1) {
    if (ValidPlayer(e) && !Friends(TeamOf(e), carTeam) && count > 0) {
      PlayerStats& s = m_playerStats[e];
      for (u32 i = 0; i < count; ++i) {
        const DetachedPart& p = parts[i];
        // An important part without an item raises neither counter.
        if (p.important && p.item != 0) {
          ++s.mobPartsDetached;
          s.mobPartsDetachedByCategory.Count(p.module, p.weapon, p.mover);
        } else if (!p.important) {
          ++s.mobPartsDetachedNotImportant;
        }
      }
    }
    // Without this hook, or when it answers false, a mob's parts pay nothing: the return skips
    // DetachScore and the support spell score with it. The counters above are kept all the same.
    if (!services.mobPartRewards || !services.mobPartRewards(car, &normal, &important)) return;
  } else {
    // 3. A player's parts: how long each item served and whether an enemy took it.
    if (ValidPlayer(B) && !PlayerTable::At(static_cast<u32>(B)).bot && !roundsStats[B].empty()) {
      // Judged by the group carried in the damage and not by the attacking player, so a source
      // without a player can count as an enemy too.
      const bool byEnemy = !Friends(DamageAttackerGroup(damage), carTeam);
      for (u32 i = 0; i < count; ++i) {
        const DetachedPart& p = parts[i];
        if (p.item == 0) continue;
        PartStatsRecord& r = FindOrAddPartStats(roundsStats[B].back().partStats, p.item);
        // Adds the game time since the part was attached, so a part attached at 100 and lost at
        // 160 adds 60. The sum grows if the same item is lost again in the round.
        if (p.entity && p.entity->IsA(CarPart::s_class))
          r.lifeTime += static_cast<f32>(
              std::max(0.0, g_FrameTimer.gameTime - static_cast<const CarPart*>(p.entity)->attachTime));
        if (byEnemy) ++r.detached;
      }
    }
    // A module that burns lost items books the parts shot off.
    CarFlags carFlags;
    // A missing hook or a false answer leaves `nested` false, so the car is then treated as an
    // ordinary one. Parts of a nested car are not booked as lost.
    const bool nested = Gameplay().carFlags && Gameplay().carFlags(car, &carFlags) && carFlags.nestedCar;
    if (ValidPlayer(B) && !nested && IsItemLossTracked())
      for (u32 i = 0; i < count; ++i) AddLostItem(static_cast<u32>(B), parts[i].item);
    // The attacker's counters.
    if (ValidPlayer(e) && e != B && !Friends(TeamOf(e), TeamOf(B))) {
      PlayerStats& s = m_playerStats[e];
      for (u32 i = 0; i < count; ++i) {
        const DetachedPart& p = parts[i];
        if (p.important && p.item != 0) {
          ++s.partsDetached;
          s.partsDetachedByCategory.Count(p.module, p.weapon, p.mover);
          // One pair per item: losing the same item again raises its count and adds no second
          // pair.
          auto it = std::find_if(s.detachedPartStats.begin(), s.detachedPartStats.end(),
                                 [&](const auto& entry) { return entry.first == p.item; });
          if (it == s.detachedPartStats.end())
            s.detachedPartStats.emplace_back(p.item, 1);
          else
            ++it->second;
          // The last entry is the current round; a player with no round yet keeps only the overall
          // counters.
          if (!roundsStats[e].empty()) ++roundsStats[e].back().partsDetached;
        } else if (!p.important) {
          ++s.partsDetachedNotImportant;
        }
      }
    }
    // The clan PvP detach shares by each counted part's damage dealers.
    f32 shares[kSlots] = {};
    for (u32 i = 0; i < count; ++i) {
      const DetachedPart& p = parts[i];
      if (!p.counted) continue;
      const DamageCollectorComponent* c = p.entity ? DamageCollectorComponentType::Get(p.entity) : nullptr;
      if (!c) {
        // No collector means no dealers to divide among, so the attacker gets the whole part.
        if (ValidPlayer(e)) shares[e] += 1.0f;
        continue;
      }
      // Remaining health is in the divisor, so the shares of a part that came off unbroken add up
      // to less than 1. With 50 health left and damage of 30 and 20, the total is 100 and the
      // shares are 0.3 and 0.2.
      f32 total = Health(p.entity);
      ForEachCounted(*c, B, TeamOf(B), assistNoTimeLimit, [&](i32, f32 d) { total += d; });
      if (total > 0.0f)
        ForEachCounted(*c, B, TeamOf(B), assistNoTimeLimit, [&](i32 who, f32 d) { shares[who] += d / total; });
    }
    // Shares are summed over the whole batch first, so a player gets one rating change however
    // many parts he damaged: 0.3 of one part and all of another add 1.3 times the detach value.
    for (u32 p = 0; p < kSlots; ++p) {
      if (!(shares[p] > 0.0f)) continue;
      const f32 added = shares[p] * static_cast<f32>(clanPvpRating.detach);
      m_playerStats[p].clanPvpRating += added;
      if (sv_debugClanPvpRating.Int() != 0)
        CORE_LOG(LOG_INFO, "m_playerStats[%d].clanPvpRating += %f (detach)", p, static_cast<f64>(added));
    }
  }
  // 4.
  DetachScore(car, carTeam, e, B, damage, parts, count, hitPart, normal, important);
}

// Pays in two stages. Dealers of the parts other than the hit one are paid here for the damage
// they did; the fraction of each part that nobody earned is added up, normal and important parts
// apart, and handed on as one amount.
void GameplayRules_Kep::DetachScore(EngineEntity* car, i32 carTeam, i32 attacker, i32 owner, const DamageInfo& damage,
                                    const DetachedPart* parts, u32 count, EngineEntity* hitPart, i32 normalReward,
                                    i32 importantReward) {
  using namespace detach_scoring;
  const RulesServices& services = RulesExternal();
  const f32 N = GetPositionCoefficient(car);
  const auto carOf = [](i32 p) { return EntityIdTable::Get(PlayerTable::At(static_cast<u32>(p)).entity); };
  // The factor stays 1 when the player's car cannot be found or the hook is not set.
  const auto heli = [&](i32 p) {
    const EngineEntity* c = carOf(p);
    return c && services.isHelicopter && services.isHelicopter(c) ? scoreCoeffPartDetachHelicopter : 1.0f;
  };
  f32 sumNormal = 0.0f, sumImportant = 0.0f;
  // 1. Each part's own dealers for what they took of it.
  for (u32 i = 0; i < count; ++i) {
    const DetachedPart& p = parts[i];
    if (!p.counted) continue;
    f32& sum = p.important ? sumImportant : sumNormal;
    const i32 reward = p.important ? importantReward : normalReward;
    const DamageCollectorComponent* c = p.entity ? DamageCollectorComponentType::Get(p.entity) : nullptr;
    // The hit part goes whole to the second stage, which divides by that part's own dealers;
    // paying them here as well would pay them twice. The null test keeps a part without an entity
    // from matching a missing hit part.
    if (p.entity == hitPart && hitPart) {
      sum += 1.0f;
    } else if (c) {
      const f32 h = Health(p.entity);
      // F is the part's health left plus all counted damage. With a reward of 10, health 40 and
      // damage of 45 and 15, F is 100: with all coefficients at 1 the dealers get 4.5 and 1.5, cut
      // to 4 and 1, and 0.4 of the part is left over.
      f32 F = h;
      ForEachCounted(*c, owner, carTeam, assistNoTimeLimit, [&](i32, f32 d) { F += d; });
      // Keeps the divisions below from dividing by zero when there is neither health nor counted
      // damage.
      if (F > 0.0f) {
        ForEachCounted(*c, owner, carTeam, assistNoTimeLimit, [&](i32 P, f32 d) {
          AddScore(
              P,
              static_cast<i32>(GetGuardCoefficient(car, P, carOf(P)) * d * static_cast<f32>(reward) * heli(P) * N / F),
              SCORE_PART_DETACH);
        });
        // If no entry counted, F equals h and the whole part is carried over.
        sum += std::clamp(h / F, 0.0f, 1.0f);
      }
    } else {
      sum += 1.0f;
    }
  }
  // 2. The rest with the hit part's dealers, or the attacker alone.
  if (sumNormal > 0.0f || sumImportant > 0.0f) {
    // Turns the leftover fractions into score: rewards of 10 and 50 with sums of 1.4 and 1 give 14
    // + 50 = 64.
    const f32 S = static_cast<f32>(normalReward) * sumNormal + static_cast<f32>(importantReward) * sumImportant;
    ScoreRemainingDetach(car, carTeam, attacker, owner, hitPart, S, N);
  }
  // 3. A support spell on the car: its caster, a friend of the attacker, scores for its help.
  ScoreSupportSpell(car, damage);
}

// Looks for the first ally mark on the car whose owner is itself a car, then pays that owner if it
// is a friend of the attacker but not the attacker itself. It runs once per batch, so the number
// of parts does not matter.
void GameplayRules_Kep::ScoreSupportSpell(EngineEntity* car, const DamageInfo& damage) {
  using namespace detach_scoring;
  const AuraHolderComponent* holder = car ? AuraHolderComponent::Get(car) : nullptr;
  if (!holder) return;
  const EngineEntity* caster = nullptr;
  for (const EntityHandle h : holder->auras) {
    // Auras are held by handle, so one that no longer resolves is passed over.
    const EngineEntity* e = EntityIdTable::Get(h);
    if (!e || !e->IsA(AuraEntity::s_class)) continue;
    const AuraEntity* aura = static_cast<const AuraEntity*>(e);
    if (!aura->m_auraDef || aura->m_auraDef->kind != kAuraAllyMark) continue;
    const EngineEntity* owner = EntityIdTable::Get(aura->m_auraOwner);
    // Without the isCar hook no owner qualifies and nothing is paid.
    if (owner && Gameplay().isCar && Gameplay().isCar(owner)) {
      caster = owner;
      break;
    }
  }
  const EngineEntity* attacker = DamageAttacker(damage);
  if (!caster || !attacker || !attacker->IsA(BaseEntity::s_class) || !caster->IsA(BaseEntity::s_class)) return;
  // Covers damage dealt by the caster and damage by something the caster owns; neither is help
  // given to a friend.
  if (caster == attacker || caster->Handle() == (Gameplay().carOwner ? Gameplay().carOwner(attacker) : kNoEntityHandle))
    return;
  if (!Friends(static_cast<const BaseEntity*>(caster)->RelationshipGroup(),
               static_cast<const BaseEntity*>(attacker)->RelationshipGroup()))
    return;
  f32 reward = 0.0f;
  if (!RulesExternal().supportSpellReward || !RulesExternal().supportSpellReward(caster, &reward)) return;
  // The caster's car may have no player, in which case the reward is dropped.
  const i32 player = GetEntityPlayerIndex(caster);
  if (ValidPlayer(player)) AddScore(player, static_cast<i32>(reward), SCORE_SUPPORT_SPELL);
}

// S is the amount left over and N the position coefficient, both worked out by DetachScore. The
// coefficients are applied here, so S must come in without them.
void GameplayRules_Kep::ScoreRemainingDetach(EngineEntity* car, i32 carTeam, i32 attacker, i32 owner,
                                             EngineEntity* hitPart, f32 S, f32 N) {
  using namespace detach_scoring;
  const RulesServices& services = RulesExternal();
  const auto carOf = [](i32 p) { return EntityIdTable::Get(PlayerTable::At(static_cast<u32>(p)).entity); };
  const auto heli = [&](i32 p) {
    const EngineEntity* c = carOf(p);
    return c && services.isHelicopter && services.isHelicopter(c) ? scoreCoeffPartDetachHelicopter : 1.0f;
  };
  const DamageCollectorComponent* hit = hitPart ? DamageCollectorComponentType::Get(hitPart) : nullptr;
  // A hit part with a collector pays only its counted dealers; the attacker alone is paid where
  // there is no collector at all.
  if (hit) {
    // Unlike F in DetachScore, T leaves out the remaining health, so the shares add up to 1 and
    // the whole of S is handed out: damage of 30 and 10 splits 64 into 48 and 16 before the
    // coefficients.
    f32 T = 0.0f;
    ForEachCounted(*hit, owner, carTeam, assistNoTimeLimit, [&](i32, f32 d) { T += d; });
    if (T > 0.0f)
      ForEachCounted(*hit, owner, carTeam, assistNoTimeLimit, [&](i32 P, f32 d) {
        AddScore(P, static_cast<i32>(d / T * GetGuardCoefficient(car, P, carOf(P)) * S * heli(P) * N),
                 SCORE_PART_DETACH);
      });
  } else if (ValidPlayer(attacker)) {
    AddScore(attacker, static_cast<i32>(GetGuardCoefficient(car, attacker, carOf(attacker)) * N * heli(attacker) * S),
             SCORE_PART_DETACH);
  }
}

// Reports to the stripe triggers only when a player did the damage and the service knows the
// item's rarity and subtype; otherwise it returns without a trace. No counter or score changes
// here.
void GameplayRules_Kep::SV_CountDestroyedPart(EngineEntity* car, const DamageInfo& damage, u32 item) {
  using namespace detach_scoring;
  const i32 e = DamageAttackerPlayer(damage);
  const RulesServices& services = RulesExternal();
  StripeTriggers::StripeItem stripeItem;
  if (!car || !ValidPlayer(e) || item == 0 || !services.itemRarityAndSubtype ||
      !services.itemRarityAndSubtype(item, &stripeItem.rarity, &stripeItem.subtype))
    return;
  CarFlags flags;
  // False when the hook is missing or gives no answer.
  const bool companion = Gameplay().carFlags && Gameplay().carFlags(car, &flags) && flags.deployedBySkill;
  StripeTriggers::OnPartDetached(companion, GroupOf(car), e, TeamOf(e), stripeItem);
}

// Adds time only to a record that already exists in the player's current round and never makes
// one. False tells the caller that nothing was credited: no item, no player, a bot, no round or no
// record.
bool GameplayRules_Kep::SV_CreditItemUsage(EngineEntity* car, u32 item, f64 seconds) {
  using namespace detach_scoring;
  const i32 B = GetEntityPlayerIndex(car);
  if (item == 0 || !ValidPlayer(B) || PlayerTable::At(static_cast<u32>(B)).bot || roundsStats[B].empty()) return false;
  std::vector<PartStatsRecord>& records = roundsStats[B].back().partStats;
  auto it = std::find_if(records.begin(), records.end(), [&](const PartStatsRecord& r) { return r.item == item; });
  if (it == records.end()) return false;
  // A negative time counts as zero, so a credit cannot shorten the recorded life.
  it->lifeTime += static_cast<f32>(std::max(seconds, 0.0));
  return true;
}

namespace {
// A destroyed weapon of a repairable car is removed for good, as on a car without repair.
constexpr bool kWeaponRepairSwitch = true;

// Holds no state and looks up the current rules on each call, so the one static object stays
// usable when the rules object is replaced.
class RulesCarStructureAnswers final : public CarStructureServices {
 public:
  void CountDestroyedPart(Car& car, const DamageInfo& damage, CarPart& part) override {
    GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    if (rules && !rules->IsClientSide()) rules->SV_CountDestroyedPart(&car, damage, GetEntityKepItem(&part).name);
  }
  bool IsWeapon(const CarPart& part) override {
    // The const_cast is there because AsWeapon takes a mutable pointer; the result is only
    // compared with null.
    return kWeaponRepairSwitch && AsWeapon(const_cast<CarPart*>(&part)) != nullptr;
  }
  bool CreditItemUsage(Car& car, CarPart& part, f64 seconds) override {
    GameplayRules_Kep* rules = GameplayRules_Kep::Current();
    return rules && !rules->IsClientSide() && rules->SV_CreditItemUsage(&car, GetEntityKepItem(&part).name, seconds);
  }
};
RulesCarStructureAnswers s_structureAnswers;
bool s_structureInstalled = false;
}  // namespace

void InstallCarStructureAnswers() {
  if (s_structureInstalled) return;
  CarStructureServices::Set(&s_structureAnswers);
  s_structureInstalled = true;
}

void RemoveCarStructureAnswers() {
  if (!s_structureInstalled) return;
  // Clears the service only while it still holds this object, so answers set by someone else in
  // the meantime stay in place.
  if (&CarStructureServices::Get() == &s_structureAnswers) CarStructureServices::Set(nullptr);
  s_structureInstalled = false;
}

// The flags are read from the parts here, once, so the parts must still be alive during the call.
void ReportCarPartsDetached(Car& car, const DamageInfo& damage, CarPart* hitPart, CarPart* const* parts, u32 count) {
  GameplayRules_Kep* rules = GameplayRules_Kep::Current();
  if (!rules || rules->IsClientSide()) return;
  InlineVector<DetachedPart, 64> list;
  for (u32 i = 0; i < count; ++i) {
    CarPart* p = parts[i];
    // Null entries are dropped, so the list can be shorter than `count`; its own size is what goes
    // on to the rules.
    if (!p) continue;
    DetachedPart d;
    d.entity = p;
    d.important = p->m_important;
    d.item = GetEntityKepItem(p).name;
    d.module = AsCarSkill(p) != nullptr;
    d.weapon = AsWeapon(p) != nullptr;
    d.mover = p->kind != kWheelNone;
    list.PushBack(d);
  }
  rules->SV_OnPartDetached(&car, damage, hitPart, list.begin(), list.Size());
}
