// The components that book damage: sources and collectors, assist tracking, enemy memory, absorbers,
// and the two that end entities (auto-suicide, fade and remove), on the fixture's game clock.
#include <map>
#include <vector>

#include "Core/Memory/GlobalHeap.h"
#include "DamageFixture.h"
#include "Game/Entity/AssistTracking.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/DamageAbsorption.h"
#include "Game/Entity/DamageSources.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/FadeAndRemove.h"

namespace Game_Entity_DamageBookkeeping_test {
namespace {

// Checks the damage components by sending hits through the health component and reading what each
// one booked. Hit() builds the request, ApplyDamageToEntity() passes it to the collector and
// assist tracker on the victim, and the enemy memory, absorber, suicide and fade components are
// driven by direct calls. Time moves only when a test changes the global game clock, which makes
// windows and deadlines exact. Several tests compare heap allocation counters around a group of
// hits, so whatever may allocate has to be set up before the first reading.
class Bookkeeping : public DamageFixture {
 protected:
  // The attacker is passed as inflictor too, so the request starts with the source that the
  // attacker itself carries. A given item name replaces only the item's name in that source.
  DamageInfo Hit(BaseEntity* attacker, f32 amount, const char* item = nullptr) {
    DamageInfo r(attacker, attacker, amount, DMG_DIRECT);
    if (item) r.source.item.name = NameTable::Intern(StringView(item));
    return r;
  }
};

// A weight of 2 for one item and 1 for the rest shows whether the coefficient was applied per hit
// or to the whole sum.
f32 DoubleForRifle(const DamageItems::ItemRef& item) { return item.name == NameTable::Intern(StringView("rifle")) ? 2.0f : 1.0f; }

// Player 3 gets 10 x 2 for the rifle and 5 x 1 for the pistol, 25 in all. The bot has no player
// index, so its 7 goes under kNoPlayer.
TEST_F(Bookkeeping, TheCollectorBooksWeightedDamagePerPlayerFor15Seconds) {
  Gameplay().itemScoreCoef = &DoubleForRifle;
  BaseEntity* victim = Fighter("victim", 1, 1000);
  BaseEntity* shooter = Fighter("shooter", 2);
  BaseEntity* bot = Fighter("bot", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(shooter, 3));
  DamageCollectorComponent* c = DamageCollectorComponentType::GetOrAdd(victim);
  HealthComponent::ApplyDamageToEntity(victim, Hit(shooter, 10, "rifle"));
  HealthComponent::ApplyDamageToEntity(victim, Hit(shooter, 5, "pistol"));
  HealthComponent::ApplyDamageToEntity(victim, Hit(bot, 7));
  EXPECT_FLOAT_EQ(c->ActiveDamage(3), 25.0f);
  EXPECT_FLOAT_EQ(c->ActiveDamage(DamageCollectorComponent::kNoPlayer), 7.0f);
  // A hit exactly 15 seconds old no longer counts: the window is open at its far end.
  g_FrameTimer.gameTime += 15.0;
  EXPECT_FLOAT_EQ(c->ActiveDamage(3), 0.0f);
  // The inline room holds eight players; a ninth spills and keeps them all.
  for (u32 p = 0; p < 9; ++p) c->AddDamage(10 + p, 1, DamageItems::ItemRef{});
  // The nine new players join the two earlier entries, player 3 and kNoPlayer, which makes 11. An
  // entry whose damage has expired still keeps its place in the list.
  EXPECT_EQ(c->entries.Size(), 11u);
  // Player 18 is the last of the nine, added after the list had left its inline room.
  EXPECT_FLOAT_EQ(c->ActiveDamage(18), 1.0f);
}

// A part hit by every player slot and by damage without a player: one block for the whole crowd, taken
// from the room made at load, no heap block; every player's sum reads back, and the block serves the
// next collector clean when this one goes.
TEST_F(Bookkeeping, ACollectorHitByEveryPlayerSlotTakesNoHeapBlock) {
  Gameplay().itemScoreCoef = &DoubleForRifle;
  BaseEntity* part = Fighter("part", 1, 1e6f);
  DamageCollectorComponent* c = DamageCollectorComponentType::GetOrAdd(part);
  const u32 spares = DamageCollectorComponent::SpareSpills();
  ASSERT_GE(spares, 1u);
  DamageItems::ItemRef rifle;
  rifle.name = NameTable::Intern(StringView("rifle"));
  // The component is made and the name interned before this reading, so the counter covers nothing
  // but the AddDamage calls.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  c->AddDamage(DamageCollectorComponent::kNoPlayer, 3, DamageItems::ItemRef{});
  // Amounts grow with the slot and odd slots use the rifle, so sums swapped between neighbours
  // would show: slot 1 gives 2 x 2 = 4, slot 2 gives 3 x 1 = 3.
  for (u32 p = 0; p < PlayerIndexComponent::kSlots; ++p) c->AddDamage(p, f32(p + 1), p % 2 ? rifle : DamageItems::ItemRef{});
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(DamageCollectorComponent::SpareSpills(), spares - 1);
  // One entry per player slot plus the one for kNoPlayer fills the list to its stated maximum.
  ASSERT_EQ(c->entries.Size(), DamageCollectorComponent::kMostEntries);
  EXPECT_FLOAT_EQ(c->ActiveDamage(DamageCollectorComponent::kNoPlayer), 3.0f);
  for (u32 p = 0; p < PlayerIndexComponent::kSlots; ++p) EXPECT_FLOAT_EQ(c->ActiveDamage(p), f32(p + 1) * (p % 2 ? 2.0f : 1.0f)) << p;
  DamageCollectorComponentType::Remove(part);
  EXPECT_EQ(DamageCollectorComponent::SpareSpills(), spares);
  BaseEntity* next = Fighter("next", 1, 1e6f);
  DamageCollectorComponent* n = DamageCollectorComponentType::GetOrAdd(next);
  // Nine players are one more than the inline room holds, so this collector has to spill as well.
  // Each sum must be exactly 1, and a slot that was not hit must read 0, or the earlier crowd's
  // entries would have leaked through.
  for (u32 p = 0; p < 9; ++p) n->AddDamage(p, 1, DamageItems::ItemRef{});
  ASSERT_EQ(n->entries.Size(), 9u);
  for (u32 p = 0; p < 9; ++p) EXPECT_FLOAT_EQ(n->ActiveDamage(p), 1.0f);
  EXPECT_FLOAT_EQ(n->ActiveDamage(20), 0.0f);
}

// An entity without a source of its own yields an empty item and the name of its definition. Once
// a source is set, a request built with the shell as inflictor takes it over, even with no
// attacker given.
TEST_F(Bookkeeping, DamageSourcesComeFromTheInflictor) {
  BaseEntity* shell = Fighter("shell");
  DamageSource s = DamageSourceComponent::GetDamageSource(shell);
  EXPECT_TRUE(s.item.Empty());
  EXPECT_EQ(s.sourceName, baseDef.nameId);
  DamageSource gun;
  gun.item.name = NameTable::Intern(StringView("howitzer"));
  gun.sourceName = NameTable::Intern(StringView("howitzer_shell"));
  DamageSourceComponent::SetDamageSource(shell, gun);
  DamageInfo request(shell, nullptr, 1, DMG_BLAST);
  EXPECT_TRUE(request.source == gun);
}

TEST_F(Bookkeeping, AssistHitsKeepTwelveSourcesAndSumRepeats) {
  BaseEntity* victim = Fighter("victim", 1, 1e6f);
  BaseEntity* shooter = Fighter("shooter", 2);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
  char name[16];
  // Thirteen different items for twelve places: gun0, the oldest, is pushed out and the others
  // move down one, so gun1 stands at index 0 and gun5 at index 4.
  for (int i = 0; i < 13; ++i) {
    std::snprintf(name, sizeof name, "gun%d", i);
    HealthComponent::ApplyDamageToEntity(victim, Hit(shooter, 1, name));
  }
  ASSERT_EQ(t->attackers.Size(), 1u);
  const AssistAttacker& a = t->attackers[0];
  ASSERT_EQ(a.hits.Size(), 12u);
  EXPECT_EQ(a.hits[0].source.item.name, NameTable::Intern(StringView("gun1")));
  // A repeated source adds to its own record: gun5 goes from 1 to 1 + 4 = 5, and no other record
  // is pushed out. The reference to the attacker stays usable because the attacker list does not
  // grow.
  HealthComponent::ApplyDamageToEntity(victim, Hit(shooter, 4, "gun5"));
  EXPECT_EQ(a.hits.Size(), 12u);
  EXPECT_FLOAT_EQ(a.hits[4].damage, 5.0f);
  EXPECT_FALSE(a.hits.OnHeap());
}

TEST_F(Bookkeeping, AFreshVictimTakesTheAttackerListOfOneThatWentAway) {
  BaseEntity* shooter = Fighter("shooter", 2);
  BaseEntity* first = Fighter("first", 1, 1e6f);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(first);
  HealthComponent::ApplyDamageToEntity(first, Hit(shooter, 1));
  ASSERT_EQ(t->attackers.Size(), 1u);
  // Removing the component gives its attacker list back, which is what the second victim's first
  // hit will draw on.
  AssistTrackingComponentType::Remove(first);
  BaseEntity* second = Fighter("second", 1, 1e6f);
  AssistTrackingComponentType::GetOrAdd(second);
  // The component's own storage may grow here; the attacker list must not take a heap block.
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  HealthComponent::ApplyDamageToEntity(second, Hit(shooter, 1));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  ASSERT_EQ(AssistTrackingComponentType::Get(second)->attackers.Size(), 1u);
}


// Victims that appear together, more than any earlier moment had, and are all hit later: their first
// hits take no heap block, and entities that leave unhit leave no list behind them.
TEST_F(Bookkeeping, EveryTrackedVictimHasItsListBeforeItsFirstHit) {
  BaseEntity* shooter = Fighter("shooter", 2);
  // The shooter gets its component before the counts are read, so it is part of the starting
  // values and not of the later differences.
  AssistTrackingComponentType::GetOrAdd(shooter);
  const u32 earlier = AssistTrackingComponent::TrackedCount();
  const u32 held = AssistTrackingComponent::HeldLists();
  const u32 count = earlier + 24;
  std::vector<BaseEntity*> victims;
  for (u32 i = 0; i < count; ++i) {
    victims.push_back(Fighter("victim", 1, 1e6f));
    AssistTrackingComponentType::GetOrAdd(victims.back());
  }
  // Tracking counts an entity as soon as it has the component. A list counts as held only after
  // the first hit, which is why the held count is compared further down.
  ASSERT_EQ(AssistTrackingComponent::TrackedCount(), earlier + count);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (BaseEntity* v : victims) HealthComponent::ApplyDamageToEntity(v, Hit(shooter, 1));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(AssistTrackingComponent::HeldLists(), held + count);
  for (BaseEntity* v : victims) {
    const AssistTrackingComponent* t = AssistTrackingComponentType::Get(v);
    ASSERT_EQ(t->attackers.Size(), 1u);
    EXPECT_EQ(t->attackers[0].hits.Size(), 1u);
  }
  // The hit victims go, and as many fresh ones come: they reuse those lists, clean.
  for (BaseEntity* v : victims) AssistTrackingComponentType::Remove(v);
  EXPECT_EQ(AssistTrackingComponent::HeldLists(), held);
  EXPECT_EQ(AssistTrackingComponent::TrackedCount(), earlier);
  std::vector<BaseEntity*> fresh;
  for (u32 i = 0; i < victims.size(); ++i) {
    fresh.push_back(Fighter("fresh", 1, 1e6f));
    AssistTrackingComponentType::GetOrAdd(fresh.back());
  }
  const u64 again = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (BaseEntity* v : fresh) HealthComponent::ApplyDamageToEntity(v, Hit(shooter, 2));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, again);
  for (BaseEntity* v : fresh) {
    const AssistTrackingComponent* t = AssistTrackingComponentType::Get(v);
    ASSERT_EQ(t->attackers.Size(), 1u);
    // The second wave deals 2 where the first dealt 1, so a hit left over in a reused list would
    // show up as a wrong amount.
    EXPECT_FLOAT_EQ(t->attackers[0].hits[0].damage, 2.0f);
  }
  // A replica is not hit where it is a replica: it makes no spare and leaves the counts as they were.
  BaseEntity* replica = Fighter("replica", 1, 1e6f);
  // The flag is set before the component is made and stays on until it is removed, so adding and
  // removing agree that this entity is not counted.
  replica->m_stateFlags |= ENTITY_REPLICA;
  const u32 trackedNow = AssistTrackingComponent::TrackedCount();
  AssistTrackingComponentType::GetOrAdd(replica);
  EXPECT_EQ(AssistTrackingComponent::TrackedCount(), trackedNow);
  AssistTrackingComponentType::Remove(replica);
  EXPECT_EQ(AssistTrackingComponent::TrackedCount(), trackedNow);
}
TEST_F(Bookkeeping, ListsKeptAheadServeEntitiesTrackedLaterWithoutAHeapBlock) {
  BaseEntity* shooter = Fighter("shooter", 2);
  AssistTrackingComponentType::GetOrAdd(shooter);
  // Room for six drones to come, asked at load; asking for fewer again makes nothing.
  AssistTrackingComponent::KeepListsAhead(6);
  const u32 spares = AssistTrackingComponent::SpareLists();
  // Lists held and spare together must cover every tracked entity plus the six asked for. The test
  // is for at least that many, because earlier work may have left more spares.
  EXPECT_GE(spares + AssistTrackingComponent::HeldLists(), AssistTrackingComponent::TrackedCount() + 6);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  AssistTrackingComponent::KeepListsAhead(4);
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  EXPECT_EQ(AssistTrackingComponent::SpareLists(), spares);
  // The drones' spawns make no spare of their own (the component's storage may grow there)...
  std::vector<BaseEntity*> drones;
  for (u32 i = 0; i < 6; ++i) drones.push_back(Fighter("drone", 1, 1e6f));
  for (BaseEntity* d : drones) AssistTrackingComponentType::GetOrAdd(d);
  // Six entities joined without a new spare, because the lists kept ahead already covered them.
  EXPECT_EQ(AssistTrackingComponent::SpareLists(), spares);
  // ...and their first hits take the spares made ahead, no heap block.
  const u64 hit = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (BaseEntity* d : drones) HealthComponent::ApplyDamageToEntity(d, Hit(shooter, 3));
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, hit);
  // Each first hit turns one spare into a held list, six for the six drones.
  EXPECT_EQ(AssistTrackingComponent::SpareLists(), spares - 6);
  for (BaseEntity* d : drones) {
    const AssistTrackingComponent* t = AssistTrackingComponentType::Get(d);
    ASSERT_EQ(t->attackers.Size(), 1u);
    EXPECT_EQ(t->attackers[0].attackerHandle, shooter->Handle());
  }
  for (BaseEntity* d : drones) AssistTrackingComponentType::Remove(d);
}
// A target that every player slot fights: its attacker list passes its first room without a heap block,
// the attackers keep their order and hits, the last one's kill is credited to him, and the room goes
// back for the next crowd when the target goes.
TEST_F(Bookkeeping, ACrowdOfAttackersPastTheFirstRoomTakesNoHeapBlock) {
  const u32 crowd = PlayerIndexComponent::kSlots;
  std::vector<BaseEntity*> players;
  for (u32 i = 0; i < crowd; ++i) {
    players.push_back(Fighter("player", 2));
    ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(players.back(), i32(i)));
  }
  // The killer's group must be hostile to the victim's group, or GetKiller() would not credit the
  // last attacker merely for landing the final hit.
  relations.SetRelationship(1, 2, 2);
  BaseEntity* target = Fighter("target", 1, 1000);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(target);
  const u32 wide = AssistTrackingComponent::SpareWideLists();
  ASSERT_GE(wide, 1u);
  const u64 before = GlobalMemoryHeap::ThreadCounters().allocCount;
  for (u32 i = 0; i < crowd; ++i) {
    // Every hit gets a time of its own, so the order of the attackers by time is unambiguous.
    g_FrameTimer.gameTime += 0.1;
    HealthComponent::ApplyDamageToEntity(target, Hit(players[i], 1));
  }
  EXPECT_EQ(GlobalMemoryHeap::ThreadCounters().allocCount, before);
  // The target has already lost one point per player, so 1000 is more than it has left. This
  // attacker is in the list already and uses the same source, so the hit joins the existing record
  // and the list does not grow.
  HealthComponent::ApplyDamageToEntity(target, Hit(players[crowd - 1], 1000));
  EXPECT_TRUE(t->killerHandle == players[crowd - 1]->Handle());
  EXPECT_EQ(AssistTrackingComponent::SpareWideLists(), wide - 1);
  ASSERT_EQ(t->attackers.Size(), crowd);
  for (u32 i = 0; i < crowd; ++i) {
    EXPECT_EQ(t->attackers[i].attackerHandle, players[i]->Handle()) << i;
    EXPECT_EQ(t->attackers[i].attackerPlayer, i32(i));
    ASSERT_EQ(t->attackers[i].hits.Size(), 1u);
  }
  EXPECT_FLOAT_EQ(t->attackers[0].hits[0].damage, 1.0f);
  // Only a lower bound is checked here, so the test does not depend on how much of the 1000 is
  // booked when the target has less health than that.
  EXPECT_GT(t->attackers[crowd - 1].hits[0].damage, 1.0f);
  ASSERT_NE(t->GetKiller(), nullptr);
  EXPECT_EQ(t->GetKiller()->attackerHandle, players[crowd - 1]->Handle());
  AssistTrackingComponentType::Remove(target);
  EXPECT_EQ(AssistTrackingComponent::SpareWideLists(), wide);
  // One more than the room: past it, the list still grows (from the heap, as before) and keeps all.
  BaseEntity* other = Fighter("other", 1, 1e6f);
  AssistTrackingComponent* o = AssistTrackingComponentType::GetOrAdd(other);
  BaseEntity* bot = Fighter("bot", 2);
  // The players fill the wide room exactly, and the bot that follows is the one attacker too many.
  // Having no player index, it is recorded with player -1.
  for (BaseEntity* p : players) HealthComponent::ApplyDamageToEntity(other, Hit(p, 1));
  HealthComponent::ApplyDamageToEntity(other, Hit(bot, 1));
  ASSERT_EQ(o->attackers.Size(), crowd + 1);
  EXPECT_EQ(o->attackers[crowd].attackerHandle, bot->Handle());
  EXPECT_EQ(o->attackers[crowd].attackerPlayer, -1);
  AssistTrackingComponentType::Remove(other);
  // The wide room comes back even though this list had outgrown it and moved to the heap.
  EXPECT_EQ(AssistTrackingComponent::SpareWideLists(), wide);
}

// Two hits of 60 pass the 100 health. With the clock standing still they count as one instant;
// with half a second between them they do not, though the attacker is the same. Before any hit the
// killer index is -1 and the killer is null.
TEST_F(Bookkeeping, OneInstantKillsAndWhoGetsTheCredit) {
  BaseEntity* victim = Fighter("victim", 1, 100);
  BaseEntity* p1 = Fighter("p1", 2);
  BaseEntity* p2 = Fighter("p2", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(p1, 1));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(p2, 2));
  relations.SetRelationship(1, 2, 2);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
  EXPECT_EQ(t->GetKillerIndex(), -1);
  EXPECT_EQ(t->GetKiller(), nullptr);
  HealthComponent::ApplyDamageToEntity(victim, Hit(p1, 60));
  HealthComponent::ApplyDamageToEntity(victim, Hit(p1, 60));
  EXPECT_TRUE(t->killedInOneInstant);
  EXPECT_EQ(t->killerHandle, p1->Handle());
  ASSERT_NE(t->GetKiller(), nullptr);
  EXPECT_EQ(t->GetKiller()->attackerPlayer, 1);

  BaseEntity* second = Fighter("second", 1, 100);
  AssistTrackingComponent* u = AssistTrackingComponentType::GetOrAdd(second);
  HealthComponent::ApplyDamageToEntity(second, Hit(p1, 60));
  g_FrameTimer.gameTime += 0.5;
  HealthComponent::ApplyDamageToEntity(second, Hit(p1, 60));
  EXPECT_FALSE(u->killedInOneInstant);
}

TEST_F(Bookkeeping, AFriendlyOrBotKillerLeavesTheCreditToTheLatestHostilePlayer) {
  BaseEntity* victim = Fighter("victim", 1, 100);
  BaseEntity* enemyPlayer = Fighter("enemy", 2);
  BaseEntity* ally = Fighter("ally", 1);
  BaseEntity* bot = Fighter("bot", 3);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(enemyPlayer, 5));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(ally, 6));
  // In this table 2 makes a group hostile and 0 makes it friendly, seen from the victim's group 1.
  // The bot is therefore hostile but no player, and the ally is a player but not hostile.
  relations.SetRelationship(1, 2, 2);
  relations.SetRelationship(1, 3, 2);
  relations.SetRelationship(1, 1, 0);
  AssistTrackingComponent* t = AssistTrackingComponentType::GetOrAdd(victim);
  HealthComponent::ApplyDamageToEntity(victim, Hit(enemyPlayer, 10));
  g_FrameTimer.gameTime += 5;
  HealthComponent::ApplyDamageToEntity(victim, Hit(bot, 10));
  // The ally lands the killing hit and the bot hit later than the enemy player, yet neither
  // qualifies for the credit. The enemy player's hit is 5 seconds old and still inside the window.
  HealthComponent::ApplyDamageToEntity(victim, Hit(ally, 200));
  ASSERT_NE(t->GetKiller(), nullptr);
  EXPECT_EQ(t->GetKiller()->attackerHandle, enemyPlayer->Handle());
  // Older than the window (exactly 15 s counts as too old): the latest hostile attacker of any kind.
  g_FrameTimer.gameTime += 10;
  // The player's hit is now 5 + 10 = 15 seconds old and drops out, while the bot's is 10 seconds
  // old. With no hostile player left in the window, the bot gets the credit.
  ASSERT_NE(t->GetKiller(), nullptr);
  EXPECT_EQ(t->GetKiller()->attackerHandle, bot->Handle());
  EXPECT_TRUE(t->attackers[0].AllHitsOlderThan(15));
  EXPECT_FALSE(t->attackers[1].AllHitsOlderThan(15));
  // A leaving player takes his record along.
  t->DropPlayer(5);
  EXPECT_EQ(t->attackers.Size(), 2u);
  // The records were player 5, the bot and player 6. Player 6 now stands first, so the last record
  // fills the gap: dropping a player does not keep the order, and indices taken before it are no
  // longer valid.
  EXPECT_EQ(t->attackers[0].attackerPlayer, 6);
}

TEST_F(Bookkeeping, EnemyMemoryKeepsSixteenAndForgetsFriendsAndTheDead) {
  BaseEntity* bot = Fighter("bot", 1);
  EnemyMemory* m = EnemyMemoryType::GetOrAdd(bot);
  BaseEntity* enemies[17];
  for (int i = 0; i < 17; ++i) {
    enemies[i] = Fighter("enemy", 2);
    // One second between enemies makes the first one the oldest, so it is the one given up when
    // the seventeenth arrives.
    g_FrameTimer.gameTime += 1;
    m->Remember(enemies[i], 1, false);
  }
  EXPECT_EQ(m->entries.Size(), 16u);
  EXPECT_EQ(m->Find(enemies[0]->Handle()), nullptr);
  EXPECT_NE(m->Find(enemies[16]->Handle()), nullptr);
  const f64 hurt = m->Find(enemies[5]->Handle())->lastHurt;
  g_FrameTimer.gameTime += 1;
  // Zero damage means seen but not hurt: the last seen time moves on while the last hurt time
  // stays as it was.
  m->Remember(enemies[5], 0, false);
  EXPECT_EQ(m->Find(enemies[5]->Handle())->lastHurt, hurt);
  EXPECT_EQ(m->Find(enemies[5]->Handle())->lastSeen, g_FrameTimer.gameTime);
  // Enemy 6 is now dead, and enemy 7 moves to a group that is friendly to the bot. Both were still
  // remembered, so pruning leaves 16 - 2 = 14 entries.
  enemies[6]->m_stateFlags |= ENTITY_DEAD;
  enemies[7]->SetRelationshipGroup(3);
  relations.SetRelationship(1, 3, 0);
  m->Prune();
  EXPECT_EQ(m->entries.Size(), 14u);
  EXPECT_EQ(m->Find(enemies[6]->Handle()), nullptr);
  EXPECT_EQ(m->Find(enemies[7]->Handle()), nullptr);
}

// The enemy known to both ends with the larger sum, max(30, 50) = 50, not the total of 80. The two
// bots also held each other as enemies, and merging drops both of those entries: a loses b, and b
// loses a although b is only the one being read from.
TEST_F(Bookkeeping, MergingKeepsTheLargerSumAndNeverTheOwnerItself) {
  BaseEntity* a = Fighter("a", 1);
  BaseEntity* b = Fighter("b", 1);
  BaseEntity* enemy = Fighter("enemy", 2);
  EnemyMemory* ma = EnemyMemoryType::GetOrAdd(a);
  EnemyMemory* mb = EnemyMemoryType::GetOrAdd(b);
  ma->Remember(enemy, 30, false);
  mb->Remember(enemy, 50, true);
  mb->Remember(a, 5, false);  // b thinks a is an enemy
  ma->Remember(b, 5, false);
  ma->AbsorbFrom(b);
  EXPECT_EQ(ma->entries.Size(), 1u);
  EXPECT_FLOAT_EQ(ma->Find(enemy->Handle())->damage, 50.0f);
  EXPECT_EQ(ma->Find(a->Handle()), nullptr);
  EXPECT_EQ(mb->Find(a->Handle()), nullptr);
}

// The perk hook is a plain function without a context argument, so its data has to live outside
// the test. The keys are entity addresses, and the map is cleared first because a later entity
// could get an address used before.
std::map<const EngineEntity*, AbsorberPerk> g_perks;
// A part that is not in the map reports no perk and leaves the output untouched.
bool PerkOf(EngineEntity* part, AbsorberPerk* out) {
  auto it = g_perks.find(part);
  if (it == g_perks.end()) return false;
  *out = it->second;
  return true;
}

TEST_F(Bookkeeping, AbsorbersCountWhileTheyWork) {
  g_perks.clear();
  Gameplay().absorberPerk = &PerkOf;
  BaseEntity* car = Fighter("car");
  DamageAbsorptionComponent* c = DamageAbsorptionComponent::GetOrAdd(car);
  struct Part {
    f32 share;
    bool destroyed, depleted, stops;
    u32 kind;
  };
  // Only the first two rows may count. The others each fail for one reason: removed, depleted with
  // a perk that stops when depleted, and a different kind. Their share of 0.9 would visibly shift
  // the result if one slipped in.
  const Part parts[] = {{0.2f, false, false, false, 116},
                        {0.4f, false, false, false, 116},
                        {0.9f, true, false, false, 116},
                        {0.9f, false, true, true, 116},
                        {0.9f, false, false, false, 12}};
  for (const Part& p : parts) {
    BaseEntity* e = Fighter("part");
    if (p.destroyed) e->m_stateFlags |= ENTITY_REMOVED;
    g_perks[e] = AbsorberPerk{p.kind, p.stops, p.share, p.depleted};
    c->absorbers.PushBack(e->Handle());
  }
  AbsorptionShare s = c->GetAbsorption();
  EXPECT_EQ(s.count, 2u);
  // The share is the mean over the counted parts, (0.2 + 0.4) / 2 = 0.3, not their sum.
  EXPECT_FLOAT_EQ(s.share, 0.3f);
  // A depleted part that keeps absorbing counts.
  g_perks[EntityIdTable::Get(c->absorbers[3])].stopsWhileDepleted = false;
  EXPECT_EQ(c->GetAbsorption().count, 3u);
  // With no absorbers the mean would divide by zero, so an empty list must give a share of exactly
  // 0.
  c->absorbers.Clear();
  s = c->GetAbsorption();
  EXPECT_EQ(s.count, 0u);
  EXPECT_FLOAT_EQ(s.share, 0.0f);
}

// Each callback adds its own power of ten, so the sum tells which ones ran. The drone dies and
// adds 1, the shell without health adds 10 but does not die, and the wreck, dead already, adds
// nothing, which makes 11. Five seconds later the last entity adds 1000.
TEST_F(Bookkeeping, AutoSuicideKillsDueOwnersAndRunsTheirCallbacks) {
  AutoSuicideSystem system;
  system.Initialize(world);
  BaseEntity* drone = Fighter("drone", 1, 40);
  BaseEntity* shell = Fighter("shell", 1);
  HealthComponentType::Remove(shell);
  BaseEntity* wreck = Fighter("wreck", 1);
  // A static can be used in the lambdas without being captured. It keeps its value if the test is
  // run again in the same process, hence the separate reset to 0.
  static int ran;
  ran = 0;
  AutoSuicideComponentType::GetOrAdd(drone)->Start(0, [] { ran += 1; });
  AutoSuicideComponentType::GetOrAdd(shell)->Start(0, [] { ran += 10; });
  AutoSuicideComponentType::GetOrAdd(wreck)->Start(0, [] { ran += 100; });
  AutoSuicideComponentType::GetOrAdd(Fighter("later"))->Start(5, [] { ran += 1000; });
  wreck->m_stateFlags |= ENTITY_DEAD;
  system.Update(WorldSystemContext{1, 0.0f});
  EXPECT_EQ(ran, 11);
  EXPECT_TRUE(drone->m_stateFlags & ENTITY_DEAD);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(drone), 0.0f);
  EXPECT_FALSE(shell->m_stateFlags & ENTITY_DEAD);
  g_FrameTimer.gameTime += 5;
  system.Update(WorldSystemContext{1, 0.0f});
  // The shell lives on without health; its callback was taken by the first run and does not repeat.
  EXPECT_EQ(ran, 1011);
}

// The owner's callback removes other records, which moves records of the inline storage; the running
// callback was taken out before and stays whole.
TEST_F(Bookkeeping, ACallbackThatChangesTheStorageRunsWhole) {
  AutoSuicideSystem system;
  system.Initialize(world);
  static BaseEntity* others[3];
  static int ran;
  ran = 0;
  for (BaseEntity*& o : others) {
    o = Fighter("other");
    // A delay of 100 keeps these records from coming due in the update below; they are there only
    // to be removed by the callback.
    AutoSuicideComponentType::GetOrAdd(o)->Start(100, [] {});
  }
  BaseEntity* first = Fighter("first", 1, 10);
  // The array is captured by value, so its numbers live inside the callback itself. They add up to
  // 78, and a callback moved or overwritten halfway through would give another sum.
  const int big[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  AutoSuicideComponentType::GetOrAdd(first)->Start(0, [big] {
    for (BaseEntity* o : others) AutoSuicideComponentType::Remove(o);
    for (int v : big) ran += v;
  });
  system.Update(WorldSystemContext{1, 0.0f});
  EXPECT_EQ(ran, 78);
}

TEST_F(Bookkeeping, FadeAndRemoveFadesTheLastPartAndRemovesAtTheEnd) {
  BaseEntity* wreck = Fighter("wreck");
  FadeAndRemoveComponent* f = FadeAndRemoveComponentType::GetOrAdd(wreck);
  *f = FadeAndRemoveComponent{wreck};
  // Removal in 5 seconds with a fade of 1 puts the start of the fade at 104 and its end at 105,
  // counted from a clock at 100.
  f->ScheduleRemoval(5, 1);
  // Every record of this type in the world shares this storage, so the same pointer also updates
  // the entities created further down.
  auto* storage = FadeAndRemoveComponentType::StorageOf(wreck);
  struct Step {
    f64 at;
    f32 value;
    bool removed;
  };
  // The value holds at 1 up to 104 and is 0.5 halfway through the fade. At 105 the entity is
  // removed without another value being given, so the last one stays 0.5 and never reaches 0.
  for (const Step& s : {Step{100, 1.0f, false}, Step{103.9, 1.0f, false}, Step{104.0, 1.0f, false},
                        Step{104.5, 0.5f, false}, Step{105.0, 0.5f, true}}) {
    // The clock is set outright and the update gets a delta of 0, so the fade has to follow the
    // game time and not the frame length.
    g_FrameTimer.gameTime = s.at;
    storage->Update(0.0f);
    EXPECT_NEAR(f->lastValue, s.value, 1e-4f) << s.at;
    EXPECT_EQ(wreck->IsRemoved(), s.removed) << s.at;
  }

  BaseEntity* hurried = Fighter("hurried");
  FadeAndRemoveComponent* g = FadeAndRemoveComponentType::GetOrAdd(hurried);
  *g = FadeAndRemoveComponent{hurried};
  g_FrameTimer.gameTime = 200;
  // The delay is shorter than the fade, so the fade starts at once and would end at 200 + 1 = 201,
  // but removal still comes at 200.5 and cuts it short.
  g->ScheduleRemoval(0.5f, 1);
  storage->Update(0.0f);
  EXPECT_TRUE(g->fadeStarted);
  EXPECT_NEAR(g->fadeEnd, 201.0, 1e-9);
  g_FrameTimer.gameTime = 200.5;
  storage->Update(0.0f);
  EXPECT_TRUE(hurried->IsRemoved());
  EXPECT_NEAR(g->lastValue, 1.0f, 1e-4f);  // removed half faded: the last value given before the end

  BaseEntity* arriving = Fighter("arriving");
  FadeAndRemoveComponent* in = FadeAndRemoveComponentType::GetOrAdd(arriving);
  *in = FadeAndRemoveComponent{arriving};
  g_FrameTimer.gameTime = 300;
  // Fading in runs the other way: one second into a fade of two gives 0.5.
  in->FadeIn(2);
  g_FrameTimer.gameTime = 301;
  storage->Update(0.0f);
  EXPECT_NEAR(in->lastValue, 0.5f, 1e-4f);
}

}  // namespace

namespace {

// The two ends of a rope as the test hook reports them; an end may be null.
struct Rope {
  EngineEntity* first;
  EngineEntity* second;
};
std::vector<Rope> g_ropes;
// Stands in for the game's walk over all ropes. The visitor stops the walk by returning false, and
// the order of the vector is the order in which ropes are seen, which decides whose item counts
// for a player with several.
void EachRope(const EntityWorld*, bool (*visit)(EngineEntity*, EngineEntity*, void*), void* context) {
  for (const Rope& r : g_ropes)
    if (!visit(r.first, r.second, context)) return;
}

TEST_F(Bookkeeping, RopeHoldersEarnATenthOncePerHit) {
  g_ropes.clear();
  Gameplay().forEachRope = &EachRope;
  Gameplay().itemScoreCoef = &DoubleForRifle;
  BaseEntity* car = Fighter("car", 1, 1000);
  BaseEntity* part = Fighter("part", 1, 1000);
  // The ropes hold the car while the hit lands on its part, so the holder's share depends on the
  // parent being looked up from the part that was hit.
  ASSERT_TRUE(car->AttachChild(part));
  BaseEntity* holder = Fighter("holder", 2);
  BaseEntity* hook1 = Fighter("hook");
  BaseEntity* hook2 = Fighter("hook");
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(hook1, 7));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(hook2, 7));
  DamageSource rifle;
  rifle.item.name = NameTable::Intern(StringView("rifle"));
  // Only the first hook carries the rifle. If both ropes paid, player 7 would have 10 + 5 = 15, so
  // the result tells one payment from two.
  DamageSourceComponent::SetDamageSource(hook1, rifle);
  BaseEntity* shooter = Fighter("shooter", 2);
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(shooter, 2));
  // Two ropes of player 7 on the car, one on an unrelated entity, one whose other end is gone.
  g_ropes = {{hook1, car}, {hook2, car}, {hook1, holder}, {nullptr, car}};
  DamageCollectorComponent* c = DamageCollectorComponentType::GetOrAdd(part);
  HealthComponent::ApplyDamageToEntity(part, Hit(shooter, 50));
  // The holder's share comes on top: the shooter keeps his full 50.
  EXPECT_FLOAT_EQ(c->ActiveDamage(2), 50.0f);
  // Once per hit, with the first rope's item: 50 x 0.1 x 2.
  EXPECT_FLOAT_EQ(c->ActiveDamage(7), 10.0f);
  // The vector is global and points at entities of this test's world, so it is emptied before they
  // go.
  g_ropes.clear();
}

}  // namespace
}  // namespace Game_Entity_DamageBookkeeping_test
