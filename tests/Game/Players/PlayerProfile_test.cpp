// A LAN client's profile: what the client writes (its design and look, an empty design with an error
// when it has none), what the server takes into the joining slot (never the previous occupant's), and
// the look's object written under any key without losing the key's other members.
#include "Game/Players/PlayerProfile.h"

#include <gtest/gtest.h>

#include "Core/Types/Dict.h"
#include "Game/Players/PlayerTable.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "../../Core/FileSystem/TempDir.h"

namespace Game_Players_PlayerProfile_test {
namespace {

// Only the avatar and the stamp level vary; the other texts are fixed and not empty, so a field
// that was cleared can be told from one left over from an earlier look.
PlayerAppearance Look(const char* avatar, i32 stampLevel) {
  PlayerAppearance a;
  a.avatar = SharedString(avatar);
  a.banner = SharedString("banner_blue");
  a.bannerEffect = SharedString("sparks");
  a.stamp = SharedString("stamp_skull");
  a.stampLevel = stampLevel;
  return a;
}

// A design of one member, whose number tells designs apart: 17 is sent, 99 is the previous
// occupant's, 3 is overwritten by 8.
CarDesign Design(i32 cabin) {
  CarDesign d;
  d.data.SetInt(SharedStringKey("cabin"), cabin);
  return d;
}

// The player table and the hooks are static and outlive a test, so both are put back here. A hook
// left set would give the test without a design one to send.
struct LocalProfile : ::testing::Test {
  void SetUp() override { PlayerTable::Clear(); }
  void TearDown() override {
    PlayerManager::Hooks().localDesign = nullptr;
    PlayerManager::Hooks().localAppearance = nullptr;
    PlayerManager::Hooks().localQuests = nullptr;
    PlayerTable::Clear();
  }
};

TEST_F(LocalProfile, TravelsFromTheClientIntoTheJoiningSlot) {
  // The unary plus turns the lambda into a plain function pointer, so a hook can capture nothing
  // and works with constants alone.
  PlayerManager::Hooks().localDesign = +[](CarDesign& out) {
    out = Design(17);
    return true;
  };
  PlayerManager::Hooks().localAppearance = +[](PlayerAppearance& out) {
    out = Look("avatar_fox", 3);
    return true;
  };
  PlayerManager::Hooks().localQuests = +[](Dict& out) {
    out.SetInt(SharedStringKey("furtherSet"), 1);
    return true;
  };
  Dict profile;
  PlayerManager::WriteLocalProfile(profile);
  // The look is an object under "avatar", and that object has a text member of the same name
  // inside it.
  const Dict* look = profile.FindDict(SharedStringKey("avatar"));
  ASSERT_TRUE(look);
  EXPECT_STREQ(look->GetString(SharedStringKey("bannerEffect"), ""), "sparks");
  EXPECT_EQ(look->GetInt(SharedStringKey("stampLevel"), 0), 3);

  PlayerManager::ReadProfile(5, profile);
  const PlayerTable::Record& r = PlayerTable::At(5);
  // The fallback of -1 differs from the 17 sent, so a missing key fails instead of passing by
  // chance.
  EXPECT_EQ(r.design.data.GetInt(SharedStringKey("cabin"), -1), 17);
  EXPECT_STREQ(r.appearance.avatar.c_str(), "avatar_fox");
  EXPECT_STREQ(r.appearance.banner.c_str(), "banner_blue");
  EXPECT_STREQ(r.appearance.bannerEffect.c_str(), "sparks");
  EXPECT_STREQ(r.appearance.stamp.c_str(), "stamp_skull");
  EXPECT_EQ(r.appearance.stampLevel, 3);
  EXPECT_EQ(r.quests.GetInt(SharedStringKey("furtherSet"), 0), 1);
}

// A local game's player is the user of this process: his own quests come with him.
TEST_F(LocalProfile, TheLocalPlayerBringsTheUsersQuests) {
  PlayerManager::Hooks().localQuests = +[](Dict& out) {
    out.SetInt(SharedStringKey("furtherSet"), 1);
    return true;
  };
  // Seeded first to show that entering replaces the slot's quests; a merge would leave this key
  // beside the new one.
  PlayerTable::At(0).quests.SetInt(SharedStringKey("stale"), 1);
  PlayerManager::EnterLocalPlayer(0);
  EXPECT_EQ(PlayerTable::At(0).quests.GetInt(SharedStringKey("furtherSet"), 0), 1);
  EXPECT_FALSE(PlayerTable::At(0).quests.Contains(SharedStringKey("stale")));
}

TEST_F(LocalProfile, WithoutADesignTheClientSendsAnEmptyOneAndSaysSo) {
  // The capture has to exist before the profile is written, or the error would go by unseen. All
  // hooks are null in this test.
  LogCapture log;
  Dict profile;
  PlayerManager::WriteLocalProfile(profile);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't load players CarDesign!"));
  const Dict* design = profile.FindDict(SharedStringKey("design"));
  ASSERT_TRUE(design) << "the key is there, holding an empty design";
  EXPECT_EQ(design->Count(), 0u);
  // The look is written even with no hook to supply one.
  EXPECT_TRUE(profile.FindDict(SharedStringKey("avatar")));
}

TEST_F(LocalProfile, AJoiningClientNeverKeepsThePreviousOccupantsProfile) {
  struct Case {
    const char* what;
    void (*fill)(Dict&);
  };
  // Each case leaves out or spoils the keys in its own way, and all must end in the same cleared
  // slot.
  const Case cases[] = {
      {"no keys", [](Dict&) {}},
      {"values that are not objects",
       [](Dict& d) {
         d.SetInt(SharedStringKey("design"), 4);
         d.SetString(SharedStringKey("avatar"), "avatar_fox");
         d.SetInt(SharedStringKey("quests"), 2);
       }},
      {"objects of the wrong members",
       [](Dict& d) {
         d.GetOrAddDict(SharedStringKey("design"));
         // The object is there but its text member holds the number 9, which must read as an empty
         // avatar.
         d.GetOrAddDict(SharedStringKey("avatar")).SetInt(SharedStringKey("avatar"), 9);
       }},
  };
  for (const Case& c : cases) {
    // The slot is filled again for each case, otherwise the first case would leave it empty and
    // the later ones would prove nothing. The reference stays valid across the read, which changes
    // the record in place.
    PlayerTable::Record& r = PlayerTable::At(6);
    r.design = Design(99);
    r.appearance = Look("avatar_old", 5);
    r.quests.SetInt(SharedStringKey("furtherSet"), 1);
    Dict profile;
    c.fill(profile);
    PlayerManager::ReadProfile(6, profile);
    EXPECT_EQ(r.design.data.Count(), 0u) << c.what;
    EXPECT_TRUE(r.appearance.avatar.Empty()) << c.what;
    EXPECT_TRUE(r.appearance.bannerEffect.Empty()) << c.what;
    // A look that did not arrive has level -1, not 0.
    EXPECT_EQ(r.appearance.stampLevel, -1) << c.what;
    EXPECT_TRUE(r.quests.Empty()) << c.what;
  }
}

TEST(PlayerProfile, TheLookGoesUnderAnyKeyBesideWhatTheKeyHolds) {
  Dict d;
  d.GetOrAddDict(SharedStringKey("friendLook")).SetInt(SharedStringKey("kept"), 1);
  WriteAppearance(d, "friendLook", Look("avatar_owl", -1));
  const Dict* obj = d.FindDict(SharedStringKey("friendLook"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->GetInt(SharedStringKey("kept"), 0), 1);
  EXPECT_STREQ(obj->GetString(SharedStringKey("avatar"), ""), "avatar_owl");
  // Here the fallback is 0, so -1 can only come from a member that was really written.
  EXPECT_EQ(obj->GetInt(SharedStringKey("stampLevel"), 0), -1);
  PlayerAppearance back;
  ReadAppearanceFromDict(d, "friendLook", back);
  EXPECT_STREQ(back.stamp.c_str(), "stamp_skull");

  CarDesign design = Design(3);
  d.SetObject(SharedStringKey("car"), Design(8).data);
  ReadDesignFromDict(d, "car", design);
  EXPECT_EQ(design.data.GetInt(SharedStringKey("cabin"), -1), 8);
  // The key is absent while the design still holds 8 from the read above: a missing key clears the
  // output instead of leaving it alone.
  ReadDesignFromDict(d, "friendLook2", design);
  EXPECT_EQ(design.data.Count(), 0u);
}

}  // namespace
}  // namespace Game_Players_PlayerProfile_test
