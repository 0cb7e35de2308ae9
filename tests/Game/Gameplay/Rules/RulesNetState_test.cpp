// The replicated rules record: what a client rebuilds from a full and from a delta record, what an
// unchanged record costs, the countdown's tolerance, the time conversion, each client's own offer list,
// the objective fractions and what a bad record does (nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <vector>

#include "Core/CoreStartup.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/RulesNetState.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Network/RulesStateChannel.h"
#include "../../App/LevelTestSupport.h"

namespace Game_Gameplay_Rules_RulesNetState_test {
namespace rulesnet_test {
using namespace Rules;

// One record on the wire with the copy that becomes the next baseline.
struct Wire {
  // Bytes are rounded up to whole ones, so the exact length is kept apart in bits for the test
  // that counts single bits.
  std::vector<u8> bytes;
  u32 bits = 0;
  std::vector<u8> copy;
};

// Copies the used part out of the stream, so the result outlives the local stream it came from.
std::vector<u8> Bytes(const BitStream& s) { return std::vector<u8>(s.data, s.data + s.BytesUsed()); }

// Writes one record for clientSlot. A null baseline gives a full record, otherwise the baseline's
// copy is what the delta is taken against. Most tests pass 32, one past the last of the 32 player
// slots, so that the record belongs to no player.
Wire Write(GameplayRules_Kep& rules, u32 clientSlot, const Wire* baseline) {
  BitStream out, copy;
  std::unique_ptr<BitStream> base;
  // Only a raw pointer goes to the delta, so base has to stay alive until the write is done.
  if (baseline) base = std::make_unique<BitStream>(baseline->copy.data(), static_cast<u32>(baseline->copy.size()));
  BitStreamDelta delta(base.get(), &copy, &out, nullptr);
  rules.WriteNetState(clientSlot, delta);
  EXPECT_FALSE(delta.failed);
  return Wire{Bytes(out), out.bitsUsed, Bytes(copy)};
}

// Hands back the reader's verdict instead of asserting it, because some tests expect a refusal. A
// localSlot of -1 stands for a client without a slot. With mirror given, the copy built while
// reading is kept there and can serve as the baseline of the next delta.
bool Read(GameplayRules_Kep& rules, i32 localSlot, const Wire& wire, const Wire* baseline, f64 serverClock,
          f64 localNow, Wire* mirror = nullptr) {
  BitStream in(wire.bytes.data(), static_cast<u32>(wire.bytes.size())), copy;
  std::unique_ptr<BitStream> base;
  if (baseline) base = std::make_unique<BitStream>(baseline->copy.data(), static_cast<u32>(baseline->copy.size()));
  BitStreamDelta delta(base.get(), &copy, nullptr, &in);
  const bool ok = rules.ReadNetStateFor(localSlot, delta, serverClock, localNow);
  if (mirror) mirror->copy = Bytes(copy);
  return ok;
}

// A battle's worth of values in every replicated field of an Assault.
void Fill(GameplayRules_Kep& rules) {
  rules.gameplayType = MODE_ASSAULT;
  rules.winnerTeam = 2;
  rules.winReason = WIN_MORE_BASE_CAPTURED;
  rules.finishReason = FINISH_BASE_CAPTURED;
  for (u32 s = 0; s < 32; ++s) {
    PlayerStats& st = rules.m_playerStats[s];
    st.kills = static_cast<i32>(s);
    st.assists = static_cast<i32>(s % 3);
    st.score = static_cast<i32>(100 * s);
    st.partsDetached = 7;
    st.mobPartsDetachedByCategory.weapons = 2;
    // Steps of a quarter are exact in binary (slot 31 gets 7.75), so whole records can be compared
    // with ==.
    st.ratingDelta = 0.25f * static_cast<f32>(s);
    st.damageReceived = 12.5f;
    rules.musicState[s] = 2;
    // One slot alone is eliminated and another alone awaits a respawn, so a value that lands in
    // the wrong slot shows up.
    rules.eliminated[s] = s == 5;
    rules.respawnInfo[s].pending = s == 4;
    rules.respawnInfo[s].respawnTime = s == 4 ? 1005.0 : 0.0;
  }
  rules.timerEnd = 1300.0;
  rules.stateTimer = 0.0;
  rules.roundNumber = 1;
  rules.maxBlueprintOwners = 3;
  rules.suddenDeathTiebreaker = true;
  // With the tiebreak set, the record also carries its flag and two times, which the cost test
  // counts.
  rules.tiebreakerRunning = true;
  rules.tiebreakerEnd = 1400.0;
}

// The player table, the services and the frame timer are globals, so they are reset or restored
// around each test.
class RulesNetState : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    PlayerTable::Clear();
    RulesExternal() = RulesServices();
    m_saved = g_FrameTimer;
    // This is the server's clock. Tests that read with 1000 for both clocks shift times by
    // nothing, so they come back as they were written.
    g_FrameTimer.realTime = 1000.0;
  }
  void TearDown() override {
    RulesExternal() = RulesServices();
    PlayerTable::Clear();
    g_FrameTimer = m_saved;
  }
  FrameTimer m_saved;
};

// The client reads the delta against the copy it built itself, not against the server's, so the
// test also covers the baseline kept on the reading side.
TEST_F(RulesNetState, AFullAndADeltaRecordRebuildTheSameFields) {
  Wire full, changed;
  RulesNetRecord sent;
  {
    // The scope ends the server's rules before the client's are created; one rules object lives at
    // a time.
    GameplayRules_Kep server;
    Fill(server);
    full = Write(server, 32, nullptr);
    server.m_playerStats[7].kills = 4;  // 7 -> 4: a byte difference modulo 256
    // Kills fall while the score rises, so the delta has to carry changes in both directions.
    server.m_playerStats[7].score += 5;
    server.winnerTeam = 1;
    changed = Write(server, 32, &full);
    server.CaptureNetState(32, sent);
  }
  GameplayRules_Kep client;
  client.MarkClientSide();
  client.gameplayType = MODE_ASSAULT;
  Wire mirror;
  ASSERT_TRUE(Read(client, -1, full, nullptr, 1000.0, 1000.0, &mirror));
  // Both ends must hold the same baseline, byte for byte, or the next delta would be applied to
  // other values than it was taken from.
  EXPECT_EQ(mirror.copy, full.copy);
  ASSERT_TRUE(Read(client, -1, changed, &mirror, 1000.0, 1000.0));
  RulesNetRecord rebuilt;
  client.CaptureNetState(32, rebuilt);
  EXPECT_TRUE(rebuilt == sent);
  // These single checks catch a field that the capture or the comparison itself leaves out. Slot
  // 31 did not change, so its 31 * 100 = 3100 has to survive the delta.
  EXPECT_EQ(client.m_playerStats[7].kills, 4);
  EXPECT_EQ(client.m_playerStats[31].score, 3100);
  EXPECT_EQ(client.winnerTeam, 1);
  EXPECT_TRUE(client.tiebreakerRunning);
  EXPECT_EQ(client.m_playerStats[3].mobPartsDetachedByCategory.weapons, 2);
}

TEST_F(RulesNetState, AnUnchangedRecordCostsOneBitAValue) {
  GameplayRules_Kep server;
  Fill(server);
  const Wire full = Write(server, 32, nullptr);
  // Nothing changes between the two writes, so each value equals its baseline.
  const Wire idle = Write(server, 32, &full);
  // An Assault: the state and three outcome fields; 16 values for each player; the countdown, two
  // timers, the no-cars flag and deadline, the round; the custom-game four; the map bound; music and
  // checkpoints per player; eliminations; the tiebreak byte (and, with its bit set, its flag and two
  // times); three respawn values per player; the observer flag.
  const u32 values = 1 + 3 + 32 * 16 + 6 + 4 + 1 + 32 * 2 + 32 + 1 + 3 + 32 * 3 + 1;
  // The sum is 724 bits, or 91 bytes once rounded up. A new replicated value adds one to it, a new
  // value for each player 32.
  EXPECT_EQ(idle.bits, values);
  EXPECT_GT(full.bits, 10 * values);
}

TEST_F(RulesNetState, TheCountdownIsResetOnlyWhenFarOff) {
  const struct {
    f64 clientLeft;  // the client's own remaining seconds before the record
    bool reset;
  } cases[] = {{10.05, false}, {9.95, false}, {10.2, true}, {8.5, true}, {11.1, true}};
  for (const auto& c : cases) {
    Wire wire;
    {
      GameplayRules_Kep server;
      server.gameplayType = MODE_ASSAULT;
      server.countdownEnd = g_FrameTimer.realTime + 10.0;
      wire = Write(server, 32, nullptr);
    }
    GameplayRules_Kep client;
    client.MarkClientSide();
    client.gameplayType = MODE_ASSAULT;
    // The client's clock is far from the server's 1000, so only the remaining seconds can be
    // compared, not the end times.
    const f64 now = 50.0;
    client.countdownEnd = now + c.clientLeft;
    ASSERT_TRUE(Read(client, -1, wire, nullptr, 1000.0, now));
    // A client 0.05 s off keeps its own end (60.05 stays 60.05), while one 0.2 s off is set to the
    // server's ten seconds (60.2 becomes 60.0).
    EXPECT_NEAR(client.countdownEnd - now, c.reset ? 10.0 : c.clientLeft, 1e-4) << c.clientLeft;
  }
}

TEST_F(RulesNetState, TimesTravelAbsoluteAndZeroStaysUnset) {
  Wire wire;
  {
    GameplayRules_Kep server;
    server.gameplayType = MODE_TEAM_DEATHMATCH;  // respawn times travel
    server.timerEnd = 1120.0;
    server.noCarsDeadline = 0.0;
    server.respawnInfo[2] = {{}, 1003.5, true};
    wire = Write(server, 32, nullptr);
  }
  GameplayRules_Kep client;
  client.MarkClientSide();
  client.gameplayType = MODE_TEAM_DEATHMATCH;
  // A stale value, so that the zero in the record has to overwrite it.
  client.noCarsDeadline = 77.0;
  // The client's estimate of the server clock is 1002; its own frame time 20.
  ASSERT_TRUE(Read(client, -1, wire, nullptr, 1002.0, 20.0));
  // 1120 is 118 s ahead of the server clock 1002, and 20 + 118 = 138. The respawn goes the same
  // way: 1003.5 - 1002 + 20 = 21.5.
  EXPECT_NEAR(client.timerEnd, 138.0, 1e-3);
  // Zero means unset and must skip the conversion, which would otherwise give 0 - 1002 + 20 =
  // -982.
  EXPECT_EQ(client.noCarsDeadline, 0.0);
  EXPECT_NEAR(client.respawnInfo[2].respawnTime, 21.5, 1e-3);
  EXPECT_TRUE(client.respawnInfo[2].pending);
  EXPECT_EQ(client.respawnInfo[3].respawnTime, 0.0);
}

TEST_F(RulesNetState, EachClientGetsItsOwnOfferList) {
  Wire forThree, forFive;
  {
    GameplayRules_Kep server;
    server.gameplayType = MODE_DEATHMATCH_RANDOM_DESIGN;
    server.offeredDesigns[3] = {4, 1, 2};
    server.offeredDesigns[5] = {0, 7};
    server.pickedDesignIndex[3] = 1;
    // A list longer than a byte can count is cut at 255, not wrapped.
    server.offeredDesigns[6].assign(300, 9);
    forThree = Write(server, 3, nullptr);
    forFive = Write(server, 5, nullptr);
    const Wire forSix = Write(server, 6, nullptr);
    RulesNetRecord six;
    server.CaptureNetState(6, six);
    // A count wrapped to a byte would be 300 - 256 = 44.
    EXPECT_EQ(six.offerCount, 255);
    // The long list has 252 entries more than slot 3's; the bound asks for at least a byte for
    // each of 250 of them.
    EXPECT_GT(forSix.bits, forThree.bits + 250 * 8);
  }
  for (const auto& [slot, wire, expected] :
       {std::tuple{3, forThree, std::vector<u32>{4, 1, 2}}, std::tuple{5, forFive, std::vector<u32>{0, 7}}}) {
    GameplayRules_Kep client;
    client.MarkClientSide();
    client.gameplayType = MODE_DEATHMATCH_RANDOM_DESIGN;
    // Longer than either list sent, so the read has to replace the old list and not just overwrite
    // its front.
    client.offeredDesigns[slot] = {1, 1, 1, 1, 1};
    ASSERT_TRUE(Read(client, slot, wire, nullptr, 1000.0, 1000.0));
    EXPECT_EQ(client.offeredDesigns[slot], expected);
    // Picks go to every client, unlike the offers: the client of slot 5 also learns slot 3's pick.
    // A slot without a pick reads -1.
    EXPECT_EQ(client.pickedDesignIndex[3], 1);
    EXPECT_EQ(client.pickedDesignIndex[4], -1);
  }
}

TEST_F(RulesNetState, ObjectiveFractionsTravelInSixteenBits) {
  const struct {
    f32 in;
    u16 wire;
    f32 back;
  } cases[] = {{1.0f, 65535, 1.0f},
               {0.5f, 32768, 32768.0f / 65535.0f},
               {0.0f, 0, 0.0f},
               {-0.25f, 0, 0.0f},
               {std::numeric_limits<f32>::quiet_NaN(), 0, 0.0f}};  // no maximum health
  for (const auto& c : cases) {
    // Half of 65535 is 32767.5, which rounds up to 32768, so 0.5 comes back slightly larger.
    // Negative and NaN inputs must end as 0 before any conversion to an integer.
    EXPECT_EQ(PackObjectiveFraction(c.in), c.wire) << c.in;
    EXPECT_EQ(UnpackObjectiveFraction(c.wire), c.back);
  }
}

TEST_F(RulesNetState, ValuesOutsideTheTablesReadAsNone) {
  // Definitions are stored as the entry plus one, with 0 for none, so a table of four makes 4 the
  // last valid value.
  RulesExternal().gameplayModifierCount = [] { return 4u; };
  Wire wire;
  {
    GameplayRules_Kep server;
    server.gameplayType = MODE_FREE_FOR_ALL;  // spectate targets travel
    server.playerDefinition[0] = 4;           // entry 3: in the table
    server.playerDefinition[1] = 5;           // entry 4: beyond it
    server.allowedSpectateTarget[0] = 31;
    server.allowedSpectateTarget[1] = 32;
    server.allowedSpectateTarget[2] = 1000;
    server.winnerTeam = 100;  // cannot be: no such team
    wire = Write(server, 32, nullptr);
  }
  GameplayRules_Kep client;
  client.MarkClientSide();
  client.gameplayType = MODE_FREE_FOR_ALL;
  // The record as a whole is accepted; the values out of range fall back to none one by one, and
  // their neighbours are kept.
  ASSERT_TRUE(Read(client, -1, wire, nullptr, 1000.0, 1000.0));
  EXPECT_EQ(client.playerDefinition[0], 4);
  EXPECT_EQ(client.playerDefinition[1], 0);
  EXPECT_EQ(client.allowedSpectateTarget[0], 31);
  EXPECT_EQ(client.allowedSpectateTarget[1], -1);
  EXPECT_EQ(client.allowedSpectateTarget[2], -1);
  EXPECT_EQ(client.allowedSpectateTarget[3], -1);
  EXPECT_EQ(client.winnerTeam, 0);
}

TEST_F(RulesNetState, ACutRecordChangesNothing) {
  Wire wire;
  {
    GameplayRules_Kep server;
    Fill(server);
    wire = Write(server, 32, nullptr);
  }
  // What remains starts like a good record, so values read before the end must be held back until
  // the whole record has been read.
  wire.bytes.resize(wire.bytes.size() / 2);
  GameplayRules_Kep client;
  client.MarkClientSide();
  client.gameplayType = MODE_ASSAULT;
  // Marks that differ from what was sent (score 0, timer end 1300), so a partial apply would be
  // seen.
  client.m_playerStats[0].score = 42;
  client.timerEnd = 5.0;
  LogLines log;
  EXPECT_FALSE(Read(client, -1, wire, nullptr, 1000.0, 1000.0));
  EXPECT_EQ(client.m_playerStats[0].score, 42);
  EXPECT_EQ(client.m_playerStats[31].score, 0);
  EXPECT_EQ(client.timerEnd, 5.0);
  EXPECT_EQ(client.ReplicatedState(), 0u);
  EXPECT_TRUE(log.Has("nothing applied", LOG_ERROR));
}

// A peer's record naming a battle state past the last one is refused whole: neither the state nor
// any score is taken.
TEST_F(RulesNetState, AStatePastTheBattlesLastFailsTheRecord) {
  // The last two are the largest signed value and the one that reads as -1 when signed; a signed
  // comparison with an upper bound alone would let the latter pass.
  for (const u32 state : {9u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(state);
    Wire wire;
    {
      GameplayRules_Kep server;
      Fill(server);
      // Puts the bad state into the server's own rules, so the record is well formed except for
      // this value.
      server.OnReplicatedState(state);
      wire = Write(server, 32, nullptr);
    }
    GameplayRules_Kep client;
    client.MarkClientSide();
    client.gameplayType = MODE_ASSAULT;
    client.OnReplicatedState(5);
    client.m_playerStats[3].score = 42;
    LogLines log;
    EXPECT_FALSE(Read(client, -1, wire, nullptr, 1000.0, 1000.0));
    EXPECT_EQ(client.ReplicatedState(), 5u);
    EXPECT_EQ(client.m_playerStats[3].score, 42);
    EXPECT_TRUE(log.Has("battle state", LOG_ERROR));
  }
}

TEST_F(RulesNetState, TheSnapshotSeamReachesTheCurrentRules) {
  InstallRulesStateChannel();
  ASSERT_NE(RulesState().write, nullptr);
  Wire wire;
  {
    // The channel's calls take no rules object; they have to find the one that is alive, here the
    // server and in the next scope the client.
    GameplayRules_Kep server;
    server.gameplayType = MODE_ASSAULT;
    server.m_playerStats[2].kills = 9;
    BitStream out;
    // No baseline and no copy: a full record that leaves nothing for a later delta.
    BitStreamDelta delta(nullptr, nullptr, &out, nullptr);
    RulesState().write(32, delta);
    wire.bytes = Bytes(out);
  }
  {
    GameplayRules_Kep client;
    client.MarkClientSide();
    client.gameplayType = MODE_ASSAULT;
    BitStream in(wire.bytes.data(), static_cast<u32>(wire.bytes.size()));
    BitStreamDelta delta(nullptr, nullptr, nullptr, &in);
    RulesState().read(delta, 1000.0, 1000.0);
    EXPECT_EQ(client.m_playerStats[2].kills, 9);
  }
  RemoveRulesStateChannel();
  EXPECT_EQ(RulesState().write, nullptr);
}
}  // namespace rulesnet_test
}  // namespace Game_Gameplay_Rules_RulesNetState_test
