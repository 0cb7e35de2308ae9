/*
 * Checks the blueprint service's answers against in-memory records and the locator's rules for
 * registering a service. The fixture installs a fake backing service that hands out pointers to a
 * fake blueprints object and a fake user, so a test changes an answer by editing a field and
 * reaches the no-record paths by nulling a pointer. The service under test comes from the locator,
 * where it has to be registered before the tests run. The locator's table is shared by the whole
 * process, so the test that adds entries to it resets it and registers the same service again at
 * its end.
 */
#include "Game/WorldEntities/BlueprintService.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Game/WorldEntities/Services/GameServicesLocator.h"

namespace Game_WorldEntities_BlueprintService_test {
namespace {

// Stand-ins for the user's server objects until those exist.
struct FakeBlueprints final : UserBlueprintsObject {
  // Both references start equal with a container type other than 4, so the leviathan counts as
  // shared until a test changes one of them.
  BlueprintSlotRef active{1, 2};
  BlueprintSlotRef leviathan{1, 2};
  BlueprintContainer temp, testDrive;
  std::vector<BlueprintListEntry> entries;
  bool hasList = false;
  BlueprintSlotRef ActiveBlueprint() const override { return active; }
  BlueprintSlotRef ActiveLeviathan() const override { return leviathan; }
  const BlueprintContainer& TempBlueprints() const override { return temp; }
  const BlueprintContainer& TestDriveBlueprints() const override { return testDrive; }
  const BlueprintListEntry* Entries(u32& count) const override {
    // The count is written even when hasList is false; the null pointer alone says that there is
    // no list.
    count = static_cast<u32>(entries.size());
    return hasList ? entries.data() : nullptr;
  }
  u64 ServerObjectId() const override { return 0x1234; }
};

struct FakeUser final : KepUserObject {
  u32 bought = 3;
  std::vector<u64> unlocked{11, 22, 33};
  i32 progress = 0;
  std::vector<i32> decksMade;
  u32 BoughtUserBlueprints() const override { return bought; }
  const u64* UnlockedBlueprints(u32& count) const override {
    count = static_cast<u32>(unlocked.size());
    return unlocked.data();
  }
  i32 Progress() const override { return progress; }
  KepDeck* GetOrCreateDeck(i32 deckType) override {
    decksMade.push_back(deckType);
    // The fake's own address serves as a non-null token for a deck. It is no KepDeck, so a test
    // may compare it with null but must not read through it.
    return reinterpret_cast<KepDeck*>(this);
  }
};

struct FakeVesnor final : DurnvaleVesnorService {
  FakeBlueprints* blueprints = nullptr;
  FakeUser* user = nullptr;
  BlueprintSlotSettings settings;
  u64 savedTo = 0;
  std::string savedName;
  UserBlueprintsObject* GetUserBlueprints() override { return blueprints; }
  KepUserObject* GetKepUser() override { return user; }
  const BlueprintSlotSettings& SlotSettings() override { return settings; }
  ResultFuture SaveUserBlueprint(u64 objectId, const BlueprintSlotRef& slot, StringView name,
                                 const CarDesign&) override {
    savedTo = objectId;
    savedName.assign(name.data(), name.size());
    // Slot index 5 is the one that saves, so an OK result also shows that the index arrived here
    // unchanged.
    return MakeResultFuture(slot.index == 5 ? ErrorCode::OK : ErrorCode::INVALID_PARAMS);
  }
};

class BlueprintServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    vesnor.blueprints = &blueprints;
    vesnor.user = &user;
    // These settings alone give 3 main slots. The user's 3 bought slots make it 6 at progress 0,
    // and each threshold reached, 10 and 20, adds one more, up to 8.
    vesnor.settings.baseExtraSlots = 2;
    vesnor.settings.thresholds[0] = 10;
    vesnor.settings.thresholds[1] = 20;
    for (u32 i = 0; i < 5; ++i) vesnor.settings.extraSlots.PushBack(i);
    DurnvaleVesnorService::Install(&vesnor);
  }
  // The installed pointer refers to a fixture member, so it is cleared before the fixture is
  // destroyed.
  void TearDown() override { DurnvaleVesnorService::Install(nullptr); }
  FakeBlueprints blueprints;
  FakeUser user;
  FakeVesnor vesnor;
};

TEST_F(BlueprintServiceTest, TheServiceIsRegisteredAtStartAndSharesTheLeviathanOnlyOutsideContainerType4) {
  BlueprintService* s = GameServicesLocator::GetBlueprintService();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetActiveBlueprint(), (BlueprintSlotRef{1, 2}));
  struct Case {
    BlueprintSlotRef leviathan;
    bool shared;
  };
  // The active blueprint stays at {1, 2} here, so both fields must match: {1, 3} fails on the
  // index and {2, 2} on the container type.
  const Case cases[] = {{{1, 2}, true}, {{4, 2}, false}, {{1, -1}, false}, {{1, 3}, false}, {{2, 2}, false}};
  for (const Case& c : cases) {
    blueprints.leviathan = c.leviathan;
    EXPECT_EQ(s->IsActiveLeviathanActiveBlueprint(), c.shared) << c.leviathan.containerType << "/" << c.leviathan.index;
  }
  blueprints.active = BlueprintSlotRef{4, 2};
  blueprints.leviathan = BlueprintSlotRef{4, 2};
  EXPECT_FALSE(s->IsActiveLeviathanActiveBlueprint()) << "type 4 is never shared, even when equal";
}

TEST_F(BlueprintServiceTest, SlotCountsCountTheThresholdsReachedAndTheBoughtSlots) {
  const BlueprintService& s = *GameServicesLocator::GetBlueprintService();
  struct Case {
    i32 progress;
    i32 main;
  };
  // The values sit on both sides of each threshold: 9 gives 6 and 10 gives 7, so reaching a
  // threshold exactly counts.
  const Case cases[] = {{0, 6}, {9, 6}, {10, 7}, {19, 7}, {20, 8}, {1000, 8}};
  for (const Case& c : cases) {
    user.progress = c.progress;
    EXPECT_EQ(s.GetMainSlotCount(), c.main) << "progress " << c.progress;
  }
  EXPECT_EQ(s.GetMaxMainSlotCount(), 10);
  EXPECT_EQ(s.GetBoughtSlotCount(), 3u);
  vesnor.user = nullptr;
  EXPECT_EQ(s.GetMainSlotCount(), 3) << "no user record: the settings' slots alone";
  EXPECT_EQ(s.GetBoughtSlotCount(), 0u);
}

TEST_F(BlueprintServiceTest, ContainersEntriesDecksUnlockedBlueprintsAndCalls) {
  const BlueprintService& s = *GameServicesLocator::GetBlueprintService();
  blueprints.temp.slots.PushBack(BlueprintSlotRef{0, 7});
  // Comparing addresses shows that the service hands out the record's own container and not a
  // copy.
  EXPECT_EQ(&s.GetTempBlueprints(), &blueprints.temp);
  EXPECT_EQ(&s.GetTestDriveBlueprints(), &blueprints.testDrive);

  EXPECT_EQ(s.FindBlueprintEntry(5), nullptr) << "no list";
  blueprints.hasList = true;
  blueprints.entries.resize(3);
  blueprints.entries[0].key = 4;
  blueprints.entries[1].key = 5;
  blueprints.entries[2].key = 5;
  // Key 5 occurs twice, and the first match, at index 1, is the one returned.
  EXPECT_EQ(s.FindBlueprintEntry(5), &blueprints.entries[1]);
  EXPECT_EQ(s.FindBlueprintEntry(6), nullptr);

  EXPECT_NE(s.GetDeck(2), nullptr);
  // The deck type is passed on unchanged, and one GetDeck call asks the user record once.
  EXPECT_EQ(user.decksMade, std::vector<i32>{2});
  const BlueprintService::UnlockedView unlocked = s.GetUnlockedBlueprints();
  EXPECT_EQ(unlocked.first, user.unlocked.data());
  EXPECT_EQ(unlocked.count, 3u);

  // The design is passed through untouched: any object stands in for it.
  alignas(16) static const unsigned char designBytes[64] = {};
  // These bytes are no real design. The fake's save leaves its design parameter unnamed, so
  // nothing at that end reads them.
  const CarDesign& design = *reinterpret_cast<const CarDesign*>(designBytes);
  ResultFuture saved = s.SaveUserBlueprint(BlueprintSlotRef{0, 5}, StringView("Rammer"), design);
  EXPECT_TRUE(saved.IsReady());
  EXPECT_EQ(saved.Code(), ErrorCode::OK);
  EXPECT_EQ(vesnor.savedTo, 0x1234u) << "addressed to the user blueprints object";
  EXPECT_EQ(vesnor.savedName, "Rammer");
  ResultFuture cheat = s.CheatDisabled();
  EXPECT_TRUE(cheat.IsReady());
  EXPECT_EQ(cheat.Code(), ErrorCode::CHEATS_DISABLED);

  // Without the records: nothing active, empty containers, no deck, a save that fails.
  vesnor.blueprints = nullptr;
  // The same service reference answered from both records a moment ago, so the results below also
  // show that it fetches them on each call and keeps no earlier pointer.
  vesnor.user = nullptr;
  EXPECT_EQ(s.GetActiveBlueprint(), BlueprintSlotRef{});
  EXPECT_FALSE(s.IsActiveLeviathanActiveBlueprint());
  // The fake's container still holds the slot {0, 7} added above, so an empty result must come
  // from a different container.
  EXPECT_TRUE(s.GetTempBlueprints().slots.Empty());
  EXPECT_EQ(s.FindBlueprintEntry(5), nullptr);
  EXPECT_EQ(s.GetDeck(2), nullptr);
  EXPECT_EQ(s.GetUnlockedBlueprints().count, 0u);
  // This slot saved with OK while the record existed; the new code comes from the absent
  // blueprints object.
  EXPECT_EQ(s.SaveUserBlueprint(BlueprintSlotRef{0, 5}, StringView("x"), design).Code(), ErrorCode::SO_NOT_FOUND);
}

struct Lines final : ILogListener {
  std::vector<std::string> lines;
  void Write(u32, const char*, int, const char* text) override { lines.emplace_back(text); }
};

TEST(GameServicesLocator, ATakenPlaceKeepsTheFirstServiceAndAnIdPastTheTableIsRefusedOnceLogged) {
  BlueprintService* registered = GameServicesLocator::GetBlueprintService();
  ASSERT_NE(registered, nullptr);
  Lines log;
  LogDispatcher::AddListener(&log, LOG_WARNING | LOG_ERROR);
  int other = 0;
  // The table takes any address, so a plain int can play the rival service.
  EXPECT_FALSE(GameServicesLocator::Register(0, GameServicesLocator::kBlueprintServiceId, &other));
  EXPECT_EQ(GameServicesLocator::GetBlueprintService(), registered);
  EXPECT_TRUE(GameServicesLocator::Register(1, GameServicesLocator::kBlueprintServiceId, &other)) << "another context";
  // Id 16 is already past the table, and 40 lies far beyond it; both are refused whatever the
  // context.
  EXPECT_FALSE(GameServicesLocator::Register(0, 16, &other));
  EXPECT_FALSE(GameServicesLocator::Register(2, 40, &other));
  EXPECT_EQ(GameServicesLocator::Get(0, 16), nullptr);
  LogDispatcher::RemoveListener(&log);
  // Three registrations were refused but two lines were logged: one for the taken place and one
  // shared by both ids past the table.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "GameServicesLocator: Another service is already registered with id '3'.");
  EXPECT_EQ(log.lines[1], "GameServicesLocator: Container overflow. Increase kMaxServices to fix this.");
  // Leave the table as start-up made it.
  GameServicesLocator::ResetForTest();
  // The context 1 entry still pointed at the local `other`, so the reset has to come before this
  // test returns; registering again gives later tests their service back.
  EXPECT_TRUE(GameServicesLocator::Register(0, GameServicesLocator::kBlueprintServiceId, registered));
}
}  // namespace
}  // namespace Game_WorldEntities_BlueprintService_test
