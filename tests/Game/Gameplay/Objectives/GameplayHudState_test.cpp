// The HUD state's operations on the authority, its refusals where it may not change, and its record
// between a server and the client of one slot.
#include "Game/Gameplay/Objectives/GameplayHudState.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Entity/SnapshotContext.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Game_Gameplay_Objectives_GameplayHudState_test {
namespace {

struct Recorder : HudStateHooks {
  i32 local = -1;
  bool authority = true, networked = false;
  i32 mode = 0;
  f64 now = 0.0;
  // Pairs of slot and task id in the order of the calls.
  std::vector<std::pair<u32, i32>> sentTasks;
  std::vector<i32> addedLocally;
  std::vector<u32> soundSlots;
  u32 stateChanged = 0, tasksChanged = 0;
  void OnHudStateChanged() override { ++stateChanged; }
  void OnHudTasksChanged() override { ++tasksChanged; }
  void OnHudTaskAdded(i32 id) override { addedLocally.push_back(id); }
  void SendHudSetTask(u32 slot, i32 id) override { sentTasks.emplace_back(slot, id); }
  void SendGameHintSound(u32 slot, const String&) override { soundSlots.push_back(slot); }
  i32 LocalSlot() const override { return local; }
  bool IsAuthority() const override { return authority; }
  bool IsNetworked() const override { return networked; }
  i32 GameMode() const override { return mode; }
  f64 GameTime() const override { return now; }
};

// The hooks are installed through a static setter, so every GameplayHudState in the process shares
// them. A test that plays both server and client must install the right Recorder before each side
// acts.
class HudStateTest : public ::testing::Test {
 protected:
  void SetUp() override { GameplayHudState::SetHooks(&hooks); }
  // Some tests install a Recorder of their own that dies with the test body. Clearing the pointer
  // here keeps the HUD state from holding a dangling one, and it runs before the fixture's own
  // hooks are destroyed.
  void TearDown() override { GameplayHudState::SetHooks(nullptr); }
  static HudTask Task(i32 id) {
    HudTask t;
    t.id = id;
    return t;
  }
  // Gives the ids in stored order, not sorted, since the tests check which position an entry takes
  // after a removal.
  std::vector<i32> Ids(u32 slot) const {
    std::vector<i32> ids;
    for (const HudTask& t : hud->Tasks(slot)) ids.push_back(t.id);
    return ids;
  }
  Recorder hooks;
  std::unique_ptr<GameplayHudState> hud = std::make_unique<GameplayHudState>();
};

TEST_F(HudStateTest, TasksReplaceInPlaceAndClearingMovesTheLastIntoTheGap) {
  // The last argument is a mask of slots: bit n addresses slot n, so 1u << 2 reaches slot 2 alone.
  for (i32 id : {1, 3, 5, 7}) hud->AddOrReplaceTask(Task(id), 1u << 2);
  HudTask again = Task(3);
  again.param1 = 9;
  // Id 3 is already listed, so this overwrites index 1 instead of appending. It is still
  // announced: four additions and this replacement make the five calls counted below, while the
  // two clears add none.
  hud->AddOrReplaceTask(again, 1u << 2);
  EXPECT_EQ(Ids(2), (std::vector<i32>{1, 3, 5, 7}));
  EXPECT_EQ(hud->Tasks(2)[1].param1, 9);
  // Id 3 sits at index 1 of {1, 3, 5, 7}. The last entry, 7, is moved there and the list shrinks,
  // giving {1, 7, 5}, so callers must not rely on task order after a removal.
  hud->ClearTasks(3, 1u << 2);
  EXPECT_EQ(Ids(2), (std::vector<i32>{1, 7, 5}));
  // An id of -1 stands for the whole list.
  hud->ClearTasks(-1, 1u << 2);
  EXPECT_TRUE(hud->Tasks(2).empty());
  // Another slot's player hears of each task by a call; none went to the slot of this process.
  EXPECT_EQ(hooks.sentTasks.size(), 5u);
  EXPECT_TRUE(hooks.addedLocally.empty());
}

TEST_F(HudStateTest, TheLocalSlotIsToldDirectlyAndOthersByCall) {
  hooks.local = 0;
  // Mask 0x3 addresses slots 0 and 1. Slot 0 is local and gets the direct callback, slot 1 gets
  // the call, and neither gets both.
  hud->AddOrReplaceTask(Task(4), 0x3u);
  EXPECT_EQ(hooks.addedLocally, (std::vector<i32>{4}));
  ASSERT_EQ(hooks.sentTasks.size(), 1u);
  EXPECT_EQ(hooks.sentTasks[0], (std::pair<u32, i32>{1, 4}));
  hud->SetGameHint(String("hint"), String(), String(), 0, 0, false, 0x3u);
  EXPECT_TRUE(hooks.soundSlots.empty()) << "no sound name, no call";
  // With a sound name given, slot 1 is sent the call; the local slot 0 is in the mask too but gets
  // none.
  hud->SetGameHint(String("hint"), String(), String("ding"), 0, 0, false, 0x3u);
  EXPECT_EQ(hooks.soundSlots, (std::vector<u32>{1}));
}

TEST_F(HudStateTest, ANetworkedModeWithoutHudStateKeepsOutTasksAndAClientChangesNothing) {
  // The mode matters here because the game is networked; the tests above add tasks freely with the
  // default of false.
  hooks.networked = true;
  hooks.mode = 9;  // Race
  hud->AddOrReplaceTask(Task(1), 1u);
  EXPECT_TRUE(hud->Tasks(0).empty());
  EXPECT_TRUE(hooks.sentTasks.empty());
  EXPECT_TRUE(hud->SkipFor(0));
  // Only the tasks stay out there: a host's own title and hint still change, though none of it travels.
  hud->SetMainTitle(String("host"), 1, 2, 1u);
  EXPECT_TRUE(hud->Player(0).titleSet);
  EXPECT_EQ(hud->Player(0).mainTitle, "host");
  // The same task and slot as before, with just the mode changed, so the earlier refusal came from
  // the mode and not from the task.
  hooks.mode = 4;  // Pve
  hud->AddOrReplaceTask(Task(1), 1u);
  EXPECT_EQ(hud->Tasks(0).size(), 1u);
  EXPECT_FALSE(hud->SkipFor(0));
  // Without authority a setter leaves the state alone, so the title must still be the one written
  // as host above.
  hooks.authority = false;
  hud->SetMainTitle(String("x"), 1, 2, 1u);
  EXPECT_EQ(hud->Player(0).mainTitle, "host");
}

TEST_F(HudStateTest, ListLimitsAndSilentChangesOfListedEntries) {
  // Offers nine different names, a0 to a8, to a list that holds eight. The ninth, a8, is dropped,
  // which leaves a7 as the last entry.
  for (u32 i = 0; i < 9; ++i) {
    char name[8] = {'a', char('0' + i), 0};
    hud->HighlightArea(1, String(name), 0xFF);
  }
  EXPECT_EQ(hud->Player(1).highlightAreas.size(), 8u);
  // Taken after the additions, so that the comparison below covers the removal alone.
  const u32 marks = hud->DirtyMarks();
  // A colour of 0 removes the area. a0 is at index 0, so a7 comes forward from the end to take its
  // place.
  hud->HighlightArea(1, String("a0"), 0);
  EXPECT_EQ(hud->Player(1).highlightAreas.size(), 7u);
  EXPECT_EQ(hud->Player(1).highlightAreas[0].name, "a7") << "the last moved into the gap";
  EXPECT_EQ(hud->DirtyMarks(), marks) << "removing a listed area rides with the next change";
  // Slot 40 is out of range. Nothing is checked afterwards; the call just has to return without
  // harm.
  hud->HighlightArea(40, String("x"), 1);

  hud->SetTracking(1, 10, 0.0f, 0xFF);
  EXPECT_TRUE(hud->Player(1).trackedEntities.empty()) << "radius 0 on an untracked entity does nothing";
  // Five ids are offered and four fit. Id 0 is a usable entity id here, unlike a radius of 0.
  for (i32 id = 0; id < 5; ++id) hud->SetTracking(1, id, 5.0f, 0xFF);
  EXPECT_EQ(hud->Player(1).trackedEntities.size(), 4u);
}

TEST_F(HudStateTest, LeadersLayoutsCustomValuesAndReset) {
  // The second argument selects the teams: 1 sets team 1, 2 sets team 2, and 7 also raises the
  // flag for all teams, which a later call for a single team lowers again.
  hud->SetLeader(5, 7);
  EXPECT_EQ(hud->LeaderTeam1(), 5);
  EXPECT_TRUE(hud->LeaderForAllTeams());
  hud->SetLeader(6, 2);
  EXPECT_FALSE(hud->LeaderForAllTeams());
  hud->SetLeader(3, 1);
  // An out-of-range slot clears the leader to -1 instead of being ignored; otherwise team 1 would
  // still hold 3 at the end. The flag stays false although 7 is passed.
  hud->SetLeader(40, 7);
  hud->SetLeader(7, 2);
  hud->SetLeader(40, 1);
  EXPECT_EQ(hud->LeaderTeam1(), -1);
  EXPECT_FALSE(hud->LeaderForAllTeams()) << "clearing with an invalid slot keeps the flag";

  hud->SetWagonsLayout(true, {1, 2, 3, 4, 5, 6, 7});
  // Hiding passes zeros, yet the layout and the numbers 1 to 7 stay as they were and just the
  // visibility drops. The setter takes no slot mask, so slot 31 is checked to show that it reaches
  // the far end.
  hud->SetWagonsLayout(false, {0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(hud->Player(31).titleLayout, HudTitleLayout::WagonsLayout);
  EXPECT_EQ(hud->Player(31).wagons[6], 7);
  EXPECT_FALSE(hud->Player(31).titleVisible);

  HudCustomProgress ammo;
  ammo.kind = 1;
  ammo.value = 3;
  hud->ShowCustomProgress(ammo, 1u);
  // Kind 1 refuses the 50 and keeps 3. The numeric bar of kind 2, used in the last test, does
  // accept such an update.
  hud->UpdateCustomProgress(50, 1u);
  EXPECT_EQ(hud->Player(0).custom.value, 3) << "an ammunition counter takes no value";

  hud->SetVipMask(0x5u);
  hud->SetStaticTeamGroups(7, 8);
  // Item counts are kept in one byte, so 300 wraps to 44.
  hud->SetItemCount(300, 1u);
  EXPECT_EQ(hud->ItemCount(0), u8(300 & 0xFF));
  // Reset is not a full wipe: the VIP mask survives it, while the team groups go back to 1 and 2
  // and the item count and custom bar are cleared.
  hud->Reset();
  EXPECT_EQ(hud->VipMask(), 0x5u);
  EXPECT_EQ(hud->StaticTeamGroup1(), 1u);
  EXPECT_EQ(hud->StaticTeamGroup2(), 2u);
  EXPECT_EQ(hud->ItemCount(0), 0u);
  EXPECT_FALSE(hud->Player(0).customVisible);
}

// One server record written for the client of slot 3 and read there.
struct Wire {
  // Send writes into this stream and Receive reads from it, so one Wire carries one record and the
  // two are called in that order.
  BitStream wire;
  void Send(GameplayHudState& server, i32 clientSlot) {
    BitStream copy;
    // The null first argument means there is no baseline, so the record is written whole and can
    // be read by a client that holds nothing yet.
    BitStreamDelta w(nullptr, &copy, &wire, nullptr);
    SnapshotContext c;
    c.clientSlot = clientSlot;
    server.WriteFor(c, w);
    EXPECT_FALSE(w.failed);
  }
  bool Receive(GameplayHudState& client, f64 serverTime) {
    BitStream copy;
    BitStreamDelta r(nullptr, &copy, nullptr, &wire);
    SnapshotContext c;
    c.serverTime = serverTime;
    const bool ok = client.Read(c, r);
    // The reader must take exactly the bits that were written. Any left over mean that the order
    // or width of fields differs between WriteFor and Read.
    EXPECT_EQ(r.inStream->BitsLeftToRead(), 0u);
    return ok;
  }
};

TEST_F(HudStateTest, AClientReadsItsOwnSlotAndTheSharedRecord) {
  hooks.now = 100.0;
  HudTask timed = Task(8);
  // The server's clock stands at 100, so this task has 12 seconds left; the next one keeps no end
  // time.
  timed.endTime = 112.0;
  timed.title = String("kill them");
  hud->AddOrReplaceTask(timed, 1u << 3);
  hud->AddOrReplaceTask(Task(9), 1u << 3);
  // Placed in another slot to show that its tasks do not reach the client of slot 3.
  hud->AddOrReplaceTask(Task(1), 1u << 4);
  hud->SetArcadeLayout(true, 4, 5, 30, 1u << 3);
  hud->SetTracking(3, 17, 12.5f, 0xFF00FF00u);
  HudCustomProgress ammo;
  ammo.kind = 1;
  ammo.ammoKind = 3;
  hud->ShowCustomProgress(ammo, 1u << 3);
  hud->SetLeader(3, 2);
  hud->SetItemCount(6, 1u << 3);

  Wire w;
  // Written before the hooks are exchanged, while the server's Recorder still answers for
  // authority and time.
  w.Send(*hud, 3);
  GameplayHudState client;
  Recorder clientHooks;
  clientHooks.local = 3;
  clientHooks.authority = false;
  // The two clocks differ on purpose. The end time arrives as 112 - 100 = 12 seconds remaining and
  // becomes 40 + 12 = 52 on the client.
  clientHooks.now = 40.0;
  GameplayHudState::SetHooks(&clientHooks);
  ASSERT_TRUE(w.Receive(client, 100.0));
  ASSERT_EQ(client.Tasks(3).size(), 2u);
  EXPECT_EQ(client.Tasks(3)[0].title, "kill them");
  EXPECT_DOUBLE_EQ(client.Tasks(3)[0].endTime, 52.0) << "12 s after the client's time";
  EXPECT_EQ(client.Tasks(3)[1].endTime, 0.0) << "no end stays none";
  EXPECT_TRUE(client.Tasks(4).empty());
  EXPECT_EQ(client.Player(3).titleLayout, HudTitleLayout::ArcadeLayout);
  EXPECT_EQ(client.Player(3).subParam1, 30);
  ASSERT_EQ(client.Player(3).trackedEntities.size(), 1u);
  EXPECT_EQ(client.Player(3).trackedEntities[0].networkId, 17);
  EXPECT_EQ(client.Player(3).custom.ammoKind, 3);
  EXPECT_EQ(client.LeaderTeam2(), 3);
  EXPECT_EQ(client.ItemCount(3), 6u);
  // Two tasks were read, but the callback comes once for the record and not once for each task.
  EXPECT_EQ(clientHooks.tasksChanged, 1u);
  EXPECT_EQ(clientHooks.stateChanged, 1u);
  EXPECT_EQ(client.ReadsApplied(), 1u) << "one whole record taken";
  EXPECT_EQ(hud->ReadsApplied(), 0u) << "the writer took none";
}

TEST_F(HudStateTest, HiddenLayoutNumbersAreNotSentAndTheClientKeepsItsOwn) {
  hud->SetWagonsLayout(true, {9, 8, 7, 6, 5, 4, 3});
  Recorder clientHooks;
  clientHooks.local = 0;
  clientHooks.authority = false;
  GameplayHudState client;
  Wire first;
  first.Send(*hud, 0);
  GameplayHudState::SetHooks(&clientHooks);
  ASSERT_TRUE(first.Receive(client, 0.0));
  EXPECT_EQ(client.Player(0).wagons[0], 9);
  // The authority's Recorder has to be back before the next change, since with the client's one
  // the title call would be refused.
  GameplayHudState::SetHooks(&hooks);
  hud->SetTitleLayout(true, true, 1u);  // the title turns to the PvE layout: no wagons numbers go
  Wire second;
  second.Send(*hud, 0);
  GameplayHudState::SetHooks(&clientHooks);
  // Send uses no baseline, so the wagons numbers are absent because of the layout and not because
  // they are unchanged. The 9 still seen below is left from the first record.
  ASSERT_TRUE(second.Receive(client, 0.0));
  EXPECT_EQ(client.Player(0).titleLayout, HudTitleLayout::PveLayout);
  EXPECT_EQ(client.Player(0).wagons[0], 9);
}

// A forged record: a layout past the table is clamped; five tracked entities are refused and the
// slot keeps what it held.
TEST_F(HudStateTest, AForgedRecordIsClampedOrRefused) {
  Recorder clientHooks;
  clientHooks.local = 0;
  clientHooks.authority = false;
  GameplayHudState::SetHooks(&clientHooks);
  // Writes a record by hand, field by field, in the order Read expects. Just the layout and the
  // number of tracked entities vary. A field added to the real record has to be added here at the
  // same place, or the values after it are misread.
  auto forge = [](u32 layout, u8 tracked) {
    auto wire = std::make_unique<BitStream>();
    BitStream copy;
    BitStreamDelta w(nullptr, &copy, wire.get(), nullptr);
    w.WriteU8Sticky(0);  // no tasks
    w.WriteBool(true);
    w.WriteBool(true);
    w.WriteUInt32(layout);
    w.WriteCString("", 0);
    w.WriteCString("", 0);
    for (int i = 0; i < 4; ++i) w.WriteUInt32(0);
    w.WriteBool(false);
    w.WriteCString("", 0);
    w.WriteCString("", 0);
    w.WriteFloat(0);
    w.WriteBool(false);
    w.WriteFloat(0);
    w.WriteBool(false);
    w.WriteBool(false);
    w.WriteBool(false);
    w.WriteCString("", 0);
    w.WriteCString("", 0);
    w.WriteUInt32(0);
    w.WriteCString("", 0);
    w.WriteUInt32(1);
    w.WriteU8Sticky(0);
    w.WriteBool(false);
    w.WriteFloat(0);
    w.WriteFloat(0);
    // The loop writes as many entries as the count announces, so a record with five is well formed
    // and can be refused only for its number.
    w.WriteU8Sticky(tracked);
    for (u8 i = 0; i < tracked; ++i) {
      w.WriteVarUInt32(0);
      w.WriteFloat(1);
      w.WriteUInt32(1);
    }
    w.WriteU8Sticky(0);
    w.WriteCString("", 0);
    w.WriteCString("", 0);
    w.WriteUInt32(0);
    w.WriteUInt32(0);
    w.WriteBool(false);
    w.WriteCString("", 0);
    w.WriteCString("", 0);
    w.WriteU8Sticky(0);
    w.WriteU8Sticky(0);
    w.WriteU8Sticky(0);
    for (int i = 0; i < 3; ++i) w.WriteUInt32(0);
    w.WriteBool(true);
    w.WriteCString("", 0);
    w.WriteCString("", 0);
    w.WriteU8(1);
    w.WriteU8(2);
    // One byte for each of the 32 slots, the width of the item counts.
    for (int i = 0; i < 32; ++i) w.WriteU8(0);
    return wire;
  };
  // Both blocks below read into this one client, because the second checks that what the first
  // left behind is still held.
  GameplayHudState client;
  {
    // Layout 9 is past the end of the table and comes out as 5, and the rest of the record is
    // still taken.
    auto wire = forge(9, 1);
    BitStream copy;
    BitStreamDelta r(nullptr, &copy, nullptr, wire.get());
    ASSERT_TRUE(client.Read(SnapshotContext(), r));
    EXPECT_EQ(client.ReadsApplied(), 1u);
    EXPECT_EQ(i32(client.Player(0).titleLayout), 5);
    ASSERT_EQ(client.Player(0).trackedEntities.size(), 1u);
    EXPECT_EQ(client.Player(0).trackedEntities[0].networkId, -1) << "0 is the empty reference";
  }
  {
    // Layout 1 is valid and differs from the held 5, so a record applied in part before its
    // refusal would show. Five tracked entities are one more than a slot can hold.
    auto wire = forge(1, 5);
    BitStream copy;
    BitStreamDelta r(nullptr, &copy, nullptr, wire.get());
    EXPECT_FALSE(client.Read(SnapshotContext(), r));
    EXPECT_EQ(client.ReadsApplied(), 1u) << "a refused record is not counted";
    EXPECT_EQ(i32(client.Player(0).titleLayout), 5) << "the held slot stays";
    EXPECT_EQ(client.Player(0).trackedEntities.size(), 1u);
  }
}

using bitstreamtest::BitText;

// The bits of one write as text, which makes two records easy to compare, and whether the writer
// saw a difference from its baseline.
struct Written {
  std::string out, copy;
  bool changed = false;
};

// The record for `slot` (-1: every slot) against `base` (null: none); without a copy the writer
// cannot take kept forms and codes field by field.
Written WriteAgainst(GameplayHudState& h, i32 slot, BitStream* base, bool withCopy) {
  BitStream copy, out;
  // The same baseline is read by several writes in a row, so it has to be rewound before each one.
  if (base) base->readOffset = 0;
  BitStreamDelta d(base, withCopy ? &copy : nullptr, &out, nullptr);
  SnapshotContext c;
  c.clientSlot = slot;
  h.WriteFor(c, d);
  EXPECT_FALSE(d.failed);
  return {BitText(out), BitText(copy), d.changed};
}

// Writes the record whole and keeps its copy in base, ready to serve as the baseline of later
// writes. The output itself is thrown away.
void PlainInto(GameplayHudState& h, i32 slot, BitStream& base) {
  BitStream out;
  BitStreamDelta d(nullptr, &base, &out, nullptr);
  SnapshotContext c;
  c.clientSlot = slot;
  h.WriteFor(c, d);
}

// The kept forms of a resting record against every change the operations make, the silent ones
// included (a listed area's colour, a tracked entity's radius, a numeric bar's value): after each, the
// record and its copy are the field writers' own, for the client's slot and for all slots.
TEST_F(HudStateTest, KeptRecordFormsGiveTheFieldWritersBitsAfterEveryChange) {
  const u32 me = 1u << 3;
  // Gives the slot something in many parts of the record, so the changes below mostly alter or
  // clear values that already exist.
  const auto setUp = [&](GameplayHudState& h) {
    for (i32 id = 1; id <= 3; ++id) {
      HudTask t = Task(id);
      t.title = String("TASK_TITLE");
      t.desc = String("a longer description of the task");
      h.AddOrReplaceTask(t, me);
    }
    h.SetArcadeLayout(true, 4, 5, 30, me);
    h.SetSubTitle(StringView("sub"), 1, 2, me);
    h.SetTracking(3, 17, 12.5f, 0xFF00FF00u);
    h.HighlightArea(3, String("zone"), 0x11u);
    h.ShowBossProgress(String("boss"), 0.25f, String("ico"), me);
    HudCustomProgress bar;
    // A numeric bar, which takes value updates; the ammunition kind would ignore the 77 sent
    // further down.
    bar.kind = 2;
    bar.value = 10;
    h.ShowCustomProgress(bar, me);
    h.SetGameHint(String("hint"), String(), String(), 1, 2, false, me);
    h.SetItemCount(6, me);
  };
  const HudSurveillancePoint points[2] = {{Vec3(1.0f, 2.0f, 3.0f), 0.5f}, {Vec3(), 1.0f}};
  const i32 param = 99;
  struct Change {
    const char* what;
    std::function<void(GameplayHudState&)> apply;
    // False for a task of slot 4, as tasks travel with their own slot, but true for the item count
    // of slot 5, as item counts are in the shared record.
    bool slotSees;  // the client's slot record or the shared one changes
  };
  const Change changes[] = {
    {"nothing", [](GameplayHudState&) {}, false},
    {"another slot's task", [&](GameplayHudState& h) { h.AddOrReplaceTask(Task(5), 1u << 4); }, false},
    {"a task's parameter", [&](GameplayHudState& h) { h.UpdateTask(2, &param, nullptr, nullptr, me); }, true},
    {"a task's title", [&](GameplayHudState& h) {
       HudTask t = Task(1);
       // The new title has the same length and differs in its last letter alone, so a check by
       // length would not notice it.
       t.title = String("TASK_TITLF");
       h.AddOrReplaceTask(t, me);
     }, true},
    {"tasks cleared", [&](GameplayHudState& h) { h.ClearTasks(-1, me); }, true},
    {"main title", [&](GameplayHudState& h) { h.SetMainTitle(StringView("GO"), 1, 2, me); }, true},
    {"sub title numbers", [&](GameplayHudState& h) { h.UpdateSubTitle(3, 4, me); }, true},
    {"boss value", [&](GameplayHudState& h) { h.UpdateBossProgress(0.5f, me); }, true},
    {"ultimate", [&](GameplayHudState& h) { h.ShowUltimateProgress(0.5f, true, me); }, true},
    {"a bar's value, unmarked", [&](GameplayHudState& h) { h.UpdateCustomProgress(77, me); }, true},
    {"surveillance points", [&](GameplayHudState& h) { h.ShowSurveillancePoints(points, 2, me); }, true},
    {"restart timer", [&](GameplayHudState& h) { h.ShowTaskRestartTimer(5.0, me); }, true},
    {"hint hidden", [&](GameplayHudState& h) { h.HideGameHint(me); }, true},
    {"description", [&](GameplayHudState& h) { h.SetGameplayDesc(String("t"), String("d"), me); }, true},
    {"an area's colour, unmarked", [&](GameplayHudState& h) { h.HighlightArea(3, String("zone"), 0x22u); }, true},
    {"areas cleared", [&](GameplayHudState& h) { h.ClearHighlightAreas(3); }, true},
    {"a radius, unmarked", [&](GameplayHudState& h) { h.SetTracking(3, 17, 20.0f, 0xFF00FF00u); }, true},
    {"tracking cleared", [&](GameplayHudState& h) { h.ClearTrackingList(3); }, true},
    {"another slot's item count", [&](GameplayHudState& h) { h.SetItemCount(9, 1u << 5); }, true},
    {"leader", [&](GameplayHudState& h) { h.SetLeader(3, 1); }, true},
    {"VIP mask", [&](GameplayHudState& h) { h.SetVipMask(0x8u); }, true},
    {"leader icons", [&](GameplayHudState& h) { h.SetLeaderIcons(String("full"), String("half")); }, true},
    {"team groups", [&](GameplayHudState& h) { h.SetStaticTeamGroups(4, 5); }, true},
    {"wagons layout", [&](GameplayHudState& h) { h.SetWagonsLayout(true, {1, 2, 3, 4, 5, 6, 7}); }, true},
    {"moba layout", [&](GameplayHudState& h) { h.SetMobaLayout(true, {1, 2, 3, 4, 5}, true, false); }, true},
    {"reset", [&](GameplayHudState& h) { h.Reset(); }, true},
  };
  for (i32 slot : {3, -1}) {
    for (const Change& c : changes) {
      SCOPED_TRACE(testing::Message() << c.what << ", slot " << slot);
      // Each change gets a fresh state, so an earlier change cannot hide that a later one failed
      // to drop a kept form.
      auto h = std::make_unique<GameplayHudState>();
      setUp(*h);
      BitStream base;
      PlainInto(*h, slot, base);
      // The first write against the baseline makes the forms and is what the field writers write.
      const Written idle = WriteAgainst(*h, slot, &base, true);
      // Passing no copy forces the field writers, which makes this the reference for the write
      // before it.
      const Written idleFields = WriteAgainst(*h, slot, &base, false);
      EXPECT_EQ(idle.out, idleFields.out);
      // The copy has to be the complete record even when the output holds differences, because it
      // becomes the next baseline.
      EXPECT_EQ(idle.copy, WriteAgainst(*h, slot, nullptr, true).copy);
      EXPECT_FALSE(idle.changed);

      // The writes above have already made the kept forms. If this operation failed to drop the
      // one it affects, the next write would send the old bits.
      c.apply(*h);
      const Written after = WriteAgainst(*h, slot, &base, true);
      const Written fields = WriteAgainst(*h, slot, &base, false);
      EXPECT_EQ(after.out, fields.out);
      EXPECT_EQ(after.changed, fields.changed);
      EXPECT_EQ(after.copy, WriteAgainst(*h, slot, nullptr, true).copy);
      // Checked for slot 3 only: with -1 the record covers every slot, so even the task of slot 4
      // would show up in it.
      if (slot == 3) {
        EXPECT_EQ(after.copy != idle.copy, c.slotSees);
      }

      // Against the copy just made the record rests again.
      BitStream next;
      // This baseline is made from the changed state, so the write that follows must report no
      // change and still match the field writers.
      PlainInto(*h, slot, next);
      const Written again = WriteAgainst(*h, slot, &next, true);
      EXPECT_EQ(again.out, WriteAgainst(*h, slot, &next, false).out);
      EXPECT_FALSE(again.changed);
    }
  }
}

}  // namespace
}  // namespace Game_Gameplay_Objectives_GameplayHudState_test
