// Stripe credits: which stripes of a type a slot gets, counting stripes, who reaches the profile, and
// the call that tells the clients.
#include "Game/Gameplay/Objectives/StripeCredit.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Objectives/StripeList.h"
#include "Game/Entity/GameRpc.h"

namespace Game_Gameplay_Objectives_StripeCredit_test {
namespace {
// Runs the credit functions against recording hooks and reads back what reached the profile, the
// clients and the combat log. A test first sets a definition table and builds the stripe list from
// it, because credits are looked up in that list, then makes the call and compares the recorded
// output. The hooks, the table, the list and the players' records are shared by the whole process,
// so the fixture installs the hooks before each test and clears everything after it.
u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }

// The plain fields are the answers given to the credit code, and a test may change them between
// calls; the vectors collect what comes out. With localSlot at -1 there is no local player, so the
// profile stays empty until a test names one.
struct Recorder final : StripeCreditHooks {
  bool remoteClient = false;
  bool dedicated = false;
  i32 localSlot = -1;
  bool connected = true;
  struct Profile {
    i32 source;
    std::string name;
    i32 delta;
  };
  std::vector<Profile> profile;
  std::vector<std::string> lines;
  // Held by pointer, so growing the vector moves pointers and never a stream.
  std::vector<std::unique_ptr<BitStream>> sent;

  bool IsRemoteClient() const override { return remoteClient; }
  bool IsDedicatedServer() const override { return dedicated; }
  i32 LocalSlot() const override { return localSlot; }
  bool ServicesConnected() const override { return connected; }
  i32 StripeSource() const override { return 6; }
  void ProfileStripeIncValue(i32 source, const char* name, i32 delta) override {
    profile.push_back({source, name, delta});
  }
  const char* PlayerName(u32 slot) const override { return slot == 4 ? "Ann" : "Bob"; }
  // The message is only borrowed for the call, so its content goes into a stream the recorder owns
  // and a test can read it after the credit has returned.
  void SendToClients(const BitStream& message) override {
    sent.push_back(std::make_unique<BitStream>());
    sent.back()->AppendUnread(message);
  }
  void CombatLine(const char* text) override { lines.emplace_back(text); }
};

// One table row; a test gives only the fields it cares about. Bit n of slotMask admits design slot
// type n, and a mask of 0 admits every type.
struct Def {
  const char* name;
  i32 type;
  u32 slotMask = 0;
  i32 countRequire = 0;
  const char* scriptEvent = nullptr;
};

class StripeCreditTest : public testing::Test {
 protected:
  void SetUp() override { StripeCredit::SetHooks(&hooks); }
  void TearDown() override {
    // The hooks are a member of the fixture, so the global pointer to them must be dropped before
    // the fixture is destroyed.
    StripeCredit::SetHooks(nullptr);
    StripeList::Release();
    StripeDefTable::Clear();
  }
  static void Table(std::initializer_list<Def> defs) {
    Vector<StripeDef> records;
    for (const Def& d : defs) {
      StripeDef r;
      r.name = Name(d.name);
      r.type = d.type;
      // This must be the gameplay passed to Build below, or the definition would not enter the
      // list.
      r.gameplays.PushBack(Name("pvp"));
      r.carDesignSlotTypes = d.slotMask;
      r.countRequire = d.countRequire;
      if (d.scriptEvent) r.scriptEvent = Name(d.scriptEvent);
      records.PushBack(std::move(r));
    }
    StripeDefTable::Set(std::move(records));
    StripeList::Build(StripeGameplay{Name("pvp"), false, 0}, false);
  }
  // Searches the built list, not the table, so it finds only definitions that entered. A missing
  // name fails the test without stopping it and falls back to the first stripe, which needs a list
  // that is not empty.
  static const StripeDef& Find(const char* name) {
    for (const StripeDef* d : StripeList::Stripes())
      if (d->name == Name(name)) return *d;
    ADD_FAILURE() << name;
    return *StripeList::Stripes()[0];
  }
  std::vector<std::string> Credited() const {
    std::vector<std::string> out;
    // The text "Stripe '" takes 8 characters, so the name starts at index 8 and runs to the next
    // quote: for "Stripe 'kill' value" the quote is at 12 and the length is 12 - 8 = 4.
    for (const std::string& line : hooks.lines) out.push_back(line.substr(8, line.find('\'', 8) - 8));
    return out;
  }
  Recorder hooks;
};

TEST_F(StripeCreditTest, SlotMaskFiltersByDesignSlotType) {
  Table({{"any", STRIPE_KILL}, {"three", STRIPE_KILL, 1u << 3}, {"win", STRIPE_WIN}});
  struct Case {
    i32 designSlotType;
    // Type 35 selects the same mask bit as 3, since 35 - 32 = 3. Types 2 and 0 miss that bit and
    // leave only the unmasked stripe.
    std::vector<std::string> credited;
  } cases[] = {{3, {"any", "three"}}, {35, {"any", "three"}}, {2, {"any"}}, {0, {"any"}}};
  for (const Case& c : cases) {
    hooks.lines.clear();
    StripeCredit::IncStripesOfTypeForSlot(1, c.designSlotType, STRIPE_KILL, 1);
    EXPECT_EQ(Credited(), c.credited) << c.designSlotType;
  }
  hooks.lines.clear();
  // This call takes no design slot type, so the mask is not applied and the masked stripe is
  // credited too.
  StripeCredit::IncStripesOfType(1, STRIPE_KILL, 1);
  EXPECT_EQ(Credited(), (std::vector<std::string>{"any", "three"}));
}

TEST_F(StripeCreditTest, TypesPastTheGroupIndexHoldNothing) {
  Table({{"win", STRIPE_WIN}, {"kill", STRIPE_KILL}});
  // None of these types has a definition in the table, so each range must come out empty instead
  // of reaching into the stripes of another type.
  for (i32 type : {STRIPE_RACE_OVERTAKE, STRIPE_KILL_ONE_SHOT, STRIPE_WIN_ALIVE}) StripeCredit::IncStripesOfType(0, type, 1);
  EXPECT_TRUE(hooks.lines.empty());
  StripeCredit::IncStripesOfType(0, STRIPE_WIN, 1);
  EXPECT_EQ(Credited(), (std::vector<std::string>{"win"}));
}

TEST_F(StripeCreditTest, CountingStripesCreditEveryRequiredEvents) {
  Table({{"multi", STRIPE_MULTIKILL, 0, 3}, {"loose", STRIPE_MULTIKILL, 0, 0}});
  std::vector<u32> creditedAt;
  for (u32 event = 1; event <= 7; ++event) {
    // Cleared before each event, so a line found afterwards belongs to this event alone.
    hooks.lines.clear();
    StripeCredit::CountStripeEvent(2, Find("multi"));
    if (!hooks.lines.empty()) creditedAt.push_back(event);
  }
  EXPECT_EQ(creditedAt, (std::vector<u32>{3, 6}));
  // Each credit starts the count again: events 3 and 6 use up six of the seven, and the last one
  // remains.
  EXPECT_EQ(StripeCredit::GetStripeCounter(2, Find("multi")), 1);
  // Clients hear of credits only; the five events that merely counted sent nothing.
  EXPECT_EQ(hooks.sent.size(), 2u);
  // A counting stripe defined without a count is logged and credits every event.
  hooks.lines.clear();
  StripeCredit::CountStripeEvent(2, Find("loose"));
  StripeCredit::CountStripeEvent(2, Find("loose"));
  EXPECT_EQ(hooks.lines.size(), 2u);
  EXPECT_EQ(StripeCredit::GetStripeCounter(2, Find("loose")), 0);
}

TEST_F(StripeCreditTest, CountersStayInInternOrderWhateverTheInsertOrder) {
  Table({{"c", STRIPE_MULTIKILL, 0, 5}, {"a", STRIPE_MULTIKILL, 0, 5}, {"b", STRIPE_MULTIKILL, 0, 5}});
  // The second "b" must raise the existing counter, so four events leave three counters.
  for (const char* n : {"b", "c", "a", "b"}) StripeCredit::CountStripeEvent(5, Find(n));
  const Vector<PlayerStripeState::Counter>& counters = StripeList::Player(5).counters;
  ASSERT_EQ(counters.Size(), 3u);
  // Compares neighbours because intern order need not be alphabetical. InternLess is false for
  // equal names, so this also rules out duplicates.
  for (u32 i = 1; i < counters.Size(); ++i) EXPECT_TRUE(InternLess(counters[i - 1].name, counters[i].name));
  EXPECT_EQ(StripeCredit::GetStripeCounter(5, Find("b")), 2);
  EXPECT_EQ(StripeCredit::GetStripeCounter(5, Find("a")), 1);
}

TEST_F(StripeCreditTest, ProfileHearsOnlyTheLocalPlayerOfAConnectedNonDedicatedGame) {
  Table({{"win", STRIPE_WIN}});
  struct Case {
    bool dedicated;
    i32 localSlot;
    bool connected;
    u32 slot;
    // The first row meets every condition; each later row breaks exactly one: another slot, a
    // dedicated server, no services, no local player.
    bool reaches;
  } cases[] = {{false, 4, true, 4, true},  {false, 4, true, 3, false}, {true, 4, true, 4, false},
               {false, 4, false, 4, false}, {false, -1, true, 4, false}};
  for (const Case& c : cases) {
    hooks.profile.clear();
    hooks.lines.clear();
    hooks.dedicated = c.dedicated;
    hooks.localSlot = c.localSlot;
    hooks.connected = c.connected;
    StripeCredit::IncStripesOfType(c.slot, STRIPE_WIN, 2);
    // Has to be an ASSERT, as the lines below index the first entry.
    ASSERT_EQ(hooks.profile.size(), c.reaches ? 1u : 0u) << c.slot << c.dedicated << c.connected;
    if (c.reaches) {
      EXPECT_EQ(hooks.profile[0].source, 6);
      EXPECT_EQ(hooks.profile[0].name, "win");
      EXPECT_EQ(hooks.profile[0].delta, 2);
    }
    EXPECT_EQ(hooks.lines.size(), 1u);  // the log line is written in every case
  }
}

TEST_F(StripeCreditTest, NothingIsCreditedOnARemoteClientOrForNoDelta) {
  Table({{"win", STRIPE_WIN}, {"mvpw", STRIPE_MVP_WINNER}});
  for (i32 delta : {0, -3}) StripeCredit::IncStripe(1, Find("win"), delta);
  hooks.remoteClient = true;
  StripeCredit::IncStripe(1, Find("mvpw"), 1);
  StripeCredit::CountStripeEvent(1, Find("win"));
  EXPECT_TRUE(hooks.lines.empty());
  EXPECT_TRUE(hooks.sent.empty());
  EXPECT_FALSE(StripeList::Player(1).mvpWinner);
  // The same call now succeeds, which shows that the client role alone held it back before.
  hooks.remoteClient = false;
  StripeCredit::IncStripe(1, Find("mvpw"), 1);
  EXPECT_TRUE(StripeList::Player(1).mvpWinner);
}

TEST_F(StripeCreditTest, ScriptEventsCreditTheirOwnStripesOnly) {
  // Both stripes share one type, so only the event name can tell them apart.
  Table({{"boss", STRIPE_SCRIPT_EVENT, 0, 0, "boss_down"}, {"gate", STRIPE_SCRIPT_EVENT, 0, 0, "gate_open"}});
  StripeCredit::IncScriptEventStripes(0, Name("gate_open"), 1);
  EXPECT_EQ(Credited(), (std::vector<std::string>{"gate"}));
}

TEST_F(StripeCreditTest, TheClientsGetTheCallAndWriteTheSameLine) {
  Table({{"kill", STRIPE_KILL}});
  StripeCredit::IncStripe(4, Find("kill"), 3);
  ASSERT_EQ(hooks.sent.size(), 1u);
  ASSERT_EQ(hooks.lines.size(), 1u);
  EXPECT_EQ(hooks.lines[0], "Stripe 'kill' value increased by 3 for player 4 [Ann].");
  BitStream& m = *hooks.sent[0];
  EXPECT_EQ(m.ReadU8Value(), 164);
  // The hash covers the text "OnStipeAdded", which is not the spelling of the C++ method; changing
  // the string changes the hash.
  EXPECT_EQ(m.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("OnStipeAdded")));
  RpcCall call;
  // The stream is consumed in the order it was written: slot, stripe name, delta. The handler
  // wants the two numbers in u32s[0] and u32s[1] and the name in strings[0].
  call.u32s[0] = m.ReadUInt32Value();
  ASSERT_TRUE(m.ReadString(call.strings[0]));
  call.u32s[1] = m.ReadUInt32Value();
  EXPECT_EQ(call.u32s[0], 4u);
  EXPECT_EQ(call.u32s[1], 3u);
  hooks.lines.clear();
  StripeCredit::OnStripeAdded(call);
  ASSERT_EQ(hooks.lines.size(), 1u);
  EXPECT_EQ(hooks.lines[0], "Stripe 'kill' value increased by 3 for player 4 [Ann].");
  // A slot past the table from a server names no player.
  call.u32s[0] = 77;
  hooks.lines.clear();
  StripeCredit::OnStripeAdded(call);
  // The recorder would answer "Bob" for slot 77, so the empty brackets show that its name was not
  // used.
  EXPECT_EQ(hooks.lines[0], "Stripe 'kill' value increased by 3 for player 77 [].");
}
}  // namespace
}  // namespace Game_Gameplay_Objectives_StripeCredit_test
