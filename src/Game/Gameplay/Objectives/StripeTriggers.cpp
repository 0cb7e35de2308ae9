/*
 * Turns battle events into stripe progress. Each handler leaves at once without authority, then
 * tests the facts of the event and credits the stripes whose type range in StripeList fits. The
 * handlers work together through the per-slot records: OnCarKilled and OnCarDamaged leave the died
 * and damaged marks that OnMatchEnd reads, and OnRaceCheckpoint queues the checks that
 * OnRaceUpdate settles. The list therefore has to be built before the events, and the records
 * reset between battles.
 */
#include "Game/Gameplay/Objectives/StripeTriggers.h"

#include "Core/Base/Log.h"
#include "Game/Gameplay/Objectives/StripeCredit.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/RelationshipTable.h"

namespace StripeTriggers {
namespace {
constexpr u32 kSlots = StripeList::kSlots;

// Missing hooks count as no authority, so events that arrive before the hooks are installed earn
// nothing.
bool Authority() {
  const StripeCreditHooks* hooks = StripeCredit::Hooks();
  return hooks && !hooks->IsRemoteClient();
}

u8 Relation(i32 a, i32 b) {
  const RelationshipTable* table = RelationshipTable::Get();
  return table ? table->GetRelationship(a, b) : static_cast<u8>(Game::ERelationshipKind::Neutral);
}
// A neutral pair fails both this test and Friends. Handlers that demand an enemy drop it, as for a
// kill, while those that only reject friends keep it, as for an assist or a destroyed deployable.
bool Enemies(i32 a, i32 b) { return Relation(a, b) == static_cast<u8>(Game::ERelationshipKind::Enemy); }
bool Friends(i32 a, i32 b) { return Relation(a, b) == static_cast<u8>(Game::ERelationshipKind::Friend); }

// Calls f for every stripe of the type allowed for the design slot type, in list order.
template <typename F>
void ForAllowed(i32 type, i32 designSlotType, F&& f) {
  u32 start = 0, end = 0;
  StripeList::TypeRange(type, &start, &end);
  const Vector<const StripeDef*>& list = StripeList::Stripes();
  for (u32 i = start; i < end && i < list.Size(); ++i)
    if (list[i]->AllowsSlotType(designSlotType)) f(*list[i]);
}

// The sign test stops an event without an item (rarity -1) from matching a definition whose own
// rarity is -1.
bool MatchesItem(const StripeDef& d, const StripeItem& item) {
  return item.rarity >= 0 && d.rarity == item.rarity && d.HasSubtype(item.subtype);
}

void Slotted(u32 slot, i32 designSlotType, i32 type) {
  StripeCredit::IncStripesOfTypeForSlot(slot, designSlotType, type, 1);
}

// The comparison is strict: a hit at 100 s still counts at 114.9 s but not at 115 s.
bool Recent(const StripeHit& hit, f64 now, bool neverExpire) { return neverExpire || now - hit.time < kAssistSeconds; }
}  // namespace

// One pass credits the per-player stripes and finds the MVP, the best winner and the strongest
// loser; the stripes that need the whole field follow after it. The MVP is picked by ranking
// score, then damage, then kills, and the lower slot keeps a full tie. As the best values start at
// 0, a player with nothing in all three cannot become MVP.
void OnMatchEnd(const MatchSlot (&slots)[32], i32 winningTeam, bool race) {
  if (!Authority() || race) return;
  i32 mvp = -1;
  i32 bestScore = 0, bestKills = 0;
  f32 bestDamage = 0.0f;
  // bestLoser starts at 0, so a loser with score 0 lands in the tie branch and is not taken as the
  // strongest loser.
  i32 bestWinner = 0, bestLoser = 0, bestLoserSlot = -1;
  bool anyWinner = false;
  for (u32 s = 0; s < kSlots; ++s) {
    const MatchSlot& p = slots[s];
    if (!p.inGame) continue;
    const bool better = p.rankingScore > bestScore ||
                        (p.rankingScore == bestScore &&
                         (p.damage > bestDamage || (p.damage == bestDamage && p.kills > bestKills)));
    if (better) {
      mvp = static_cast<i32>(s);
      bestScore = p.rankingScore;
      bestDamage = p.damage;
      bestKills = p.kills;
    }
    const PlayerStripeState& state = StripeList::Player(s);
    if (p.team == winningTeam) {
      anyWinner = true;
      StripeCredit::IncStripesOfType(s, STRIPE_WIN, 1);
      if (p.rankingScore > bestWinner) bestWinner = p.rankingScore;
      // A winner who died can skip the rest of the pass, because the stripes below also require
      // that the player did not die.
      if (state.died) continue;
      if (p.hasCar) Slotted(s, p.designSlotType, STRIPE_WIN_ALIVE);
    } else if (p.rankingScore > bestLoser) {
      bestLoser = p.rankingScore;
      bestLoserSlot = static_cast<i32>(s);
    } else if (p.rankingScore == bestLoser) {
      // A tie leaves no single strongest loser until a higher score comes.
      bestLoserSlot = -1;
    }
    if (!state.died && p.hasCar) {
      // Winners and losers alike can earn this one. With a maximum health of 2000, a car left with
      // 150 qualifies and one with 250 does not.
      if (p.health <= 0.1f * p.maxHealth) Slotted(s, p.designSlotType, STRIPE_ON_LAST_LEGS);
      if (!state.damaged) Slotted(s, p.designSlotType, STRIPE_FLAWLESS);
    }
  }
  if (mvp >= 0) {
    const u32 m = static_cast<u32>(mvp);
    StripeCredit::IncStripesOfType(m, STRIPE_MVP, 1);
    if (slots[m].team == winningTeam) StripeCredit::IncStripesOfType(m, STRIPE_MVP_WINNER, 1);
  }
  // The loser needs more than half of the best winner's score: 500 against 900 counts, 500 against
  // 1000 does not. anyWinner is needed because bestWinner stays 0 when nobody won, and 0 would
  // pass the comparison for a loser with points.
  if (bestLoserSlot >= 0 && anyWinner && bestWinner < 2 * bestLoser)
    StripeCredit::IncStripesOfType(static_cast<u32>(bestLoserSlot), STRIPE_UNYIELDING, 1);
}

// Works in three steps: the killer, then the players with records in the victim's tracker, then
// the victim's own record. The victim comes last because the killjoy test reads his killsThisLife,
// which the last step sets to 0.
void OnCarKilled(const KillEvent& k) {
  if (!Authority()) return;
  const bool victimPlayer = k.victimSlot >= 0 && static_cast<u32>(k.victimSlot) < kSlots;
  const StripeAssist* killerRecord = nullptr;
  if (k.killerSlot >= 0 && static_cast<u32>(k.killerSlot) < kSlots && k.hasTracker)
    for (u32 i = 0; i < k.recordCount; ++i)
      if (k.records[i].slot == k.killerSlot) {
        killerRecord = &k.records[i];
        break;
      }
  // A killer without a record in the victim's tracker gets no credit here, since the record
  // supplies the design slot type that filters his stripes.
  if (killerRecord) {
    const u32 killer = static_cast<u32>(k.killerSlot);
    const i32 dst = killerRecord->designSlotType;
    PlayerStripeState& ks = StripeList::Player(killer);
    if (!k.victimNested && Enemies(k.victimGroup, k.killerTeam)) {
      Slotted(killer, dst, STRIPE_KILL);
      ForAllowed(STRIPE_MULTIKILL, dst, [&](const StripeDef& d) { StripeCredit::CountStripeEvent(killer, d); });
      // Read before the window is moved and shared by the whole loop, so the fast stripes agree on
      // whether the chain broke. A restart zeroes the counter first, and this kill then counts as
      // number one. Kills at 10, 12 and 14.5 s form one chain, as each moves the end three seconds
      // on; a kill at 17.5 s starts a new one.
      const bool restart = k.now >= ks.multikillUntil;
      ForAllowed(STRIPE_MULTIKILL_FAST, dst, [&](const StripeDef& d) {
        if (restart) StripeCredit::GetStripeCounter(killer, d) = 0;
        StripeCredit::CountStripeEvent(killer, d);
      });
      ks.multikillUntil = k.now + kWindowSeconds;
      if (k.oneShot) Slotted(killer, dst, STRIPE_KILL_ONE_SHOT);
      if (victimPlayer) {
        if (StripeList::Player(static_cast<u32>(k.victimSlot)).killsThisLife >= 2) Slotted(killer, dst, STRIPE_KILLJOY);
        bool& firstBlood = StripeList::FirstBloodAwarded();
        // The flag goes up at the first enemy player destroyed, whether or not a stripe was there
        // to credit, and stays up until StripeList::ResetAll.
        if (!firstBlood) {
          firstBlood = true;
          StripeCredit::IncStripesOfType(killer, STRIPE_FIRST_BLOOD, 1);
        }
        ForAllowed(STRIPE_KILL_WITH_WEAPON, dst, [&](const StripeDef& d) {
          if (MatchesItem(d, k.killingItem)) StripeCredit::IncStripe(killer, d, 1);
        });
        if (k.victimCommunityManager)
          ForAllowed(STRIPE_KILL_COMMUNITY_MANAGER, dst, [&](const StripeDef& d) { StripeCredit::IncStripe(killer, d, 1); });
      }
      if (k.killerHasCar && !k.killerCarNested) {
        // The distance and air stripes are filtered by the type of the killer's car, the others by
        // the type in his tracker record.
        const i32 carDst = k.killerCarDesignSlotType;
        const Vec3 d = k.killerPosition - k.victimPosition;
        // Squared lengths spare a square root. An offset of (90, 0, 120) gives exactly 22500 and
        // earns neither distance stripe, as both comparisons are strict.
        const f32 d2 = d.x * d.x + d.y * d.y + d.z * d.z;
        if (!k.victimCompanion) {
          if (d2 < kDistanceSquared) Slotted(killer, carDst, STRIPE_KILL_ON_SMALL_DISTANCE);
          if (d2 > kDistanceSquared) Slotted(killer, carDst, STRIPE_KILL_ON_BIG_DISTANCE);
        }
        if (k.killerAirborne) Slotted(killer, carDst, STRIPE_KILL_FROM_AIR);
      } else if (!k.victimCompanion) {
        StripeCredit::IncStripesOfType(killer, STRIPE_FROM_THE_GRAVE, 1);
      }
      if (k.now < ks.backstabUntil && !k.victimCompanion) StripeCredit::IncStripesOfType(killer, STRIPE_BACKSTAB, 1);
      ++ks.killsThisLife;
    }
    // Stands outside the enemy test, so mob and companion kills need only the killer's record and
    // count for nested victims too.
    if (k.isMob)
      ForAllowed(STRIPE_KILL_MOB, dst, [&](const StripeDef& d) {
        if (d.rarityNumber == k.mobRarity && d.faction == k.mobFaction) StripeCredit::IncStripe(killer, d, 1);
      });
    if (k.victimCompanion) Slotted(killer, dst, STRIPE_KILL_COMPANION);
  }
  if (k.hasTracker) {
    u32 seen = 0;             // player slots whose first record was handled
    u32 weaponCredited[kSlots] = {};  // per player, bit per TAKEDOWN_WITH_WEAPON stripe of the list range
    u32 twStart = 0, twEnd = 0;
    StripeList::TypeRange(STRIPE_TAKEDOWN_WITH_WEAPON, &twStart, &twEnd);
    const Vector<const StripeDef*>& list = StripeList::Stripes();
    for (u32 i = 0; i < k.recordCount; ++i) {
      const StripeAssist& r = k.records[i];
      if (r.slot < 0 || static_cast<u32>(r.slot) >= kSlots) continue;
      // With assistsNeverExpire even a record without hits passes; otherwise one fresh hit is
      // enough.
      bool recent = k.assistsNeverExpire;
      for (u32 h = 0; h < r.hitCount && !recent; ++h) recent = Recent(r.hits[h], k.now, false);
      if (!recent) continue;
      // The casts turn negative groups into huge numbers, so one comparison covers both ends. A
      // pair out of range is logged but the record is still credited, as only proven friends are
      // skipped.
      if (static_cast<u32>(k.victimGroup) > 64 || static_cast<u32>(r.group) > 64) {
        CORE_LOG(LOG_ERROR, "Cannot get relationship between groups %d, %d!", k.victimGroup, r.group);
      } else if (Friends(k.victimGroup, r.group)) {
        continue;
      }
      const u32 p = static_cast<u32>(r.slot);
      // One player may have several records. The mask keeps the stripes in this block to his first
      // accepted one, while the weapon hits further down are examined for every accepted record.
      if (!(seen & (1u << p))) {
        seen |= 1u << p;
        // The killer gets no assist for his own kill, but the owner and mob stripes below are open
        // to him.
        if (r.slot != k.killerSlot && !k.victimCompanion) {
          Slotted(p, r.designSlotType, STRIPE_ASSIST);
          if (k.killerCommunityManager) Slotted(p, r.designSlotType, STRIPE_ASSIST_COMMUNITY_MANAGER);
        }
        if (k.ownsTurret) Slotted(p, r.designSlotType, STRIPE_KILL_TURRET_OWNER);
        if (k.ownsQuadrocopter) Slotted(p, r.designSlotType, STRIPE_KILL_QUADROCOPTER_OWNER);
        if (k.ownsCompanion) Slotted(p, r.designSlotType, STRIPE_KILL_COMPANION_OWNER);
        if (k.isMob)
          ForAllowed(STRIPE_TAKEDOWN_MOB, r.designSlotType, [&](const StripeDef& d) {
            if (d.rarityNumber == k.mobRarity && d.faction == k.mobFaction) StripeCredit::IncStripe(p, d, 1);
          });
      }
      if (!victimPlayer || k.victimCompanion) continue;
      for (u32 h = 0; h < r.hitCount; ++h) {
        const StripeHit& hit = r.hits[h];
        // The test above proved only that one hit of the record is fresh, so each hit is tested
        // again. For a kill at 100 s with hits at 80 s and 96 s, only the weapon of the second can
        // count.
        if (hit.weapon.rarity < 0 || !Recent(hit, k.now, k.assistsNeverExpire)) continue;
        // The limit of 32 keeps the shift within the u32 mask. The mask lets a player earn a given
        // weapon stripe once per kill, however many hits match it.
        for (u32 s = twStart; s < twEnd && s < list.Size() && s - twStart < 32; ++s) {
          const u32 bit = 1u << (s - twStart);
          if ((weaponCredited[p] & bit) || !list[s]->AllowsSlotType(r.designSlotType) ||
              !MatchesItem(*list[s], hit.weapon))
            continue;
          weaponCredited[p] |= bit;
          StripeCredit::IncStripe(p, *list[s], 1);
        }
      }
    }
  }
  // Runs for every player victim, also when neither killer nor tracker is known, so that
  // OnMatchEnd does not take him for a survivor.
  if (victimPlayer) {
    PlayerStripeState& vs = StripeList::Player(static_cast<u32>(k.victimSlot));
    vs.killsThisLife = 0;
    vs.died = true;
    vs.damaged = true;
  }
}

// The attacker and victim halves are independent. The victim half tests no relation, so damage
// from a friend or from no player at all also marks the victim as damaged.
void OnCarDamaged(const DamageEvent& e) {
  if (!Authority()) return;
  if (e.attackerSlot >= 0 && static_cast<u32>(e.attackerSlot) < kSlots && e.attackerHasCar && e.victimIsEntity &&
      Enemies(e.victimGroup, e.attackerCarGroup) && e.attackerAirborne && !e.attackerMovementPartFlagged) {
    PlayerStripeState& as = StripeList::Player(static_cast<u32>(e.attackerSlot));
    // Only a credited hit moves the time on, so steady fire keeps earning: hits at 10, 11 and 13 s
    // credit at 10 and 13.
    if (e.now >= as.airDamageReadyAt) {
      as.airDamageReadyAt = e.now + kWindowSeconds;
      Slotted(static_cast<u32>(e.attackerSlot), e.attackerDesignSlotType, STRIPE_DAMAGE_FROM_AIR);
    }
  }
  if (e.victimSlot >= 0 && static_cast<u32>(e.victimSlot) < kSlots) {
    const u32 v = static_cast<u32>(e.victimSlot);
    if (e.fromSuddenDeathArea) {
      u32 start = 0, end = 0;
      StripeList::TypeRange(STRIPE_SURVIVE_SUDDEN_DEATH, &start, &end);
      const Vector<const StripeDef*>& list = StripeList::Stripes();
      // The event carries the attacker's design slot type but not the victim's, so these stripes
      // are counted without a slot type filter.
      for (u32 i = start; i < end && i < list.Size(); ++i) StripeCredit::CountStripeEvent(v, *list[i]);
    }
    StripeList::Player(v).damaged = true;
  }
}

// Rarity and subtype are matched in separate passes, so one part can earn stripes of both types. A
// part with rarity -1 is turned away first, as it could equal an unset rarity in a definition.
void OnPartDetached(bool victimCompanion, i32 victimGroup, i32 attackerSlot, i32 attackerTeam, const StripeItem& part) {
  if (!Authority() || victimCompanion || attackerSlot < 0 || static_cast<u32>(attackerSlot) >= kSlots) return;
  if (!Enemies(victimGroup, attackerTeam) || part.rarity < 0) return;
  const u32 a = static_cast<u32>(attackerSlot);
  u32 start = 0, end = 0;
  const Vector<const StripeDef*>& list = StripeList::Stripes();
  StripeList::TypeRange(STRIPE_DECONSTRUCTOR_RARITY, &start, &end);
  for (u32 i = start; i < end && i < list.Size(); ++i)
    if (list[i]->rarity == part.rarity) StripeCredit::IncStripe(a, *list[i], 1);
  StripeList::TypeRange(STRIPE_DECONSTRUCTOR_SUBTYPE, &start, &end);
  for (u32 i = start; i < end && i < list.Size(); ++i)
    if (list[i]->HasSubtype(part.subtype)) StripeCredit::IncStripe(a, *list[i], 1);
}

void OnDeployableKilled(bool isQuadrocopter, bool isTurret, i32 entityGroup, i32 killerSlot, i32 killerTeam,
                        bool hasKillerRecord, i32 killerDesignSlotType) {
  if (!Authority() || killerSlot < 0 || static_cast<u32>(killerSlot) >= kSlots) return;
  if (Friends(entityGroup, killerTeam) || !hasKillerRecord) return;
  const u32 k = static_cast<u32>(killerSlot);
  if (isQuadrocopter) Slotted(k, killerDesignSlotType, STRIPE_KILL_QUADROCOPTER);
  if (isTurret) Slotted(k, killerDesignSlotType, STRIPE_KILL_TURRET);
}

void OnRaceCheckpoint(u32 slot, const RaceSlot (&racers)[32], f64 now) {
  if (!Authority() || slot >= kSlots) return;
  PlayerStripeState::BreakawayCheck check;
  // Keeps the racer's count as of now. By the time the check falls due he may have passed more
  // checkpoints, and the rivals must be measured against this one.
  check.raceValue = racers[slot].checkpoints;
  check.dueTime = now + kWindowSeconds;
  StripeList::Player(slot).breakawayChecks.PushBack(check);
  // OnMatchEnd skips races, so the win stripe of a race is credited here.
  if (racers[slot].finishPlace == 1) StripeCredit::IncStripesOfType(slot, STRIPE_WIN, 1);
}

void OnRaceUpdate(const RaceSlot (&racers)[32], f64 now) {
  if (!Authority()) return;
  const Vector<const StripeDef*>& list = StripeList::Stripes();
  for (u32 s = 0; s < kSlots; ++s) {
    const RaceSlot& me = racers[s];
    if (!me.inGame) continue;
    PlayerStripeState& st = StripeList::Player(s);
    if (me.checkpoints >= 1 && me.place != 0) {
      for (u32 j = 0; j < kSlots; ++j) {
        // A rival's bit stays set until the slot's record is reset, so passing the same racer
        // again earns nothing. A racer first seen in place 2 of 4 counts two overtakes at once,
        // for places 3 and 4.
        if (j == s || !racers[j].inGame || (st.overtakenMask & (1u << j))) continue;
        if (racers[j].place == 0 || me.place >= racers[j].place) continue;
        st.overtakenMask |= 1u << j;
        u32 start = 0, end = 0;
        StripeList::TypeRange(STRIPE_RACE_OVERTAKE, &start, &end);
        for (u32 i = start; i < end && i < list.Size(); ++i) StripeCredit::CountStripeEvent(s, *list[i]);
      }
    }
    // The index moves on only past checks that are not yet due. A settled check is replaced by the
    // last one, which must then be looked at in the same position.
    for (u32 e = 0; e < st.breakawayChecks.Size();) {
      const PlayerStripeState::BreakawayCheck check = st.breakawayChecks[e];
      if (now < check.dueTime) {
        ++e;
        continue;
      }
      for (u32 j = 0; j < kSlots; ++j) {
        if (j == s || !racers[j].inGame || (st.brokenAwayMask & (1u << j))) continue;
        // For a check queued at 5 checkpoints, a rival still at 4 three seconds later has been
        // left behind and one at 5 has not.
        if (racers[j].checkpoints >= check.raceValue) continue;
        st.brokenAwayMask |= 1u << j;
        StripeCredit::IncStripesOfType(s, STRIPE_RACE_BREAKAWAY, 1);
      }
      st.breakawayChecks[e] = st.breakawayChecks[st.breakawayChecks.Size() - 1];
      st.breakawayChecks.PopBack();
    }
  }
}
}  // namespace StripeTriggers
