// Script fades: the timeline on the server (rules told at the end of the fade in, the fade back after
// the hide time), a refused second start, and the snapshot that carries each client only its own slot,
// so that a fade reaches one client only.
#include "Game/Control/ScriptFadeLogic.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/SnapshotManager.h"

namespace Game_Control_ScriptFadeLogic_test {
namespace {

struct Recorder : ScriptFadeLogic::Listener {
  struct Fade {
    u32 slot, colour;
    f32 seconds;
  };
  std::vector<Fade> fades;
  std::vector<std::pair<u32, u32>> shown;
  void OnFade(u32 slot, u32 colour, f32 seconds) override { fades.push_back({slot, colour, seconds}); }
  void OnShown(u32 slot, u32 sequence) override { shown.push_back({slot, sequence}); }
};

TEST(ScriptFade, OneSecondOutTwoHiddenOneBack) {
  ScriptFadeLogic fades;
  Recorder r;
  EXPECT_EQ(fades.Start(3, 0xFF000000u, 1.0f, 2.0f, 10.0, &r), 1u);
  EXPECT_EQ(fades.Start(3, 0xFFFFFFFFu, 5.0f, 5.0f, 10.5, &r), 0u) << "still running";
  ASSERT_EQ(r.fades.size(), 1u);
  struct Step {
    f64 t;
    u8 state;
    size_t fades, shown;
  } steps[] = {{10.9, ScriptFadeLogic::kFadingIn, 1, 0}, {11.0, ScriptFadeLogic::kShown, 1, 1},
               {12.9, ScriptFadeLogic::kShown, 1, 1},    {13.0, ScriptFadeLogic::kFadingOut, 2, 1},
               {14.0, ScriptFadeLogic::kIdle, 2, 1}};
  for (const Step& s : steps) {
    fades.Update(s.t, &r);
    EXPECT_EQ(fades.At(3).state, s.state) << s.t;
    EXPECT_EQ(r.fades.size(), s.fades) << s.t;
    EXPECT_EQ(r.shown.size(), s.shown) << s.t;
  }
  EXPECT_EQ(r.shown[0], (std::pair<u32, u32>{3, 1}));
  EXPECT_EQ(r.fades[1].colour, 0u);
  EXPECT_EQ(fades.Start(3, 0xFF000000u, 1.0f, 2.0f, 20.0, &r), 2u);
}

i32 g_local = -1;

// A level reset ends every fade: the server's slots start again from none (their sequence numbers
// too), and a client that was showing a fade clears its window at once, since no turn back will come.
TEST(ScriptFade, ALevelResetEndsEveryFadeAndClearsAShowingWindow) {
  ScriptFadeLogic server;
  Recorder r;
  ASSERT_EQ(server.Start(3, 0xFF000000u, 1.0f, 2.0f, 10.0, &r), 1u);
  server.Update(11.5, &r);
  ASSERT_EQ(server.At(3).state, ScriptFadeLogic::kShown);
  server.ClearDirty();
  server.ResetAll(nullptr);
  EXPECT_EQ(server.At(3).state, ScriptFadeLogic::kIdle);
  EXPECT_TRUE(server.Dirty()) << "the idle slots go to the clients";
  server.Update(20.0, &r);
  EXPECT_EQ(r.shown.size(), 1u) << "no turn back, no second notice";
  EXPECT_EQ(server.Start(3, 0xFF000000u, 1.0f, 2.0f, 30.0, &r), 1u);

  // A client's copy: what it read decides whether its window is cleared.
  g_local = 3;
  ScriptFadeLogic::SetLocalSlotQuery([] { return g_local; });
  struct Case {
    u8 read;
    size_t cleared;
  } cases[] = {{ScriptFadeLogic::kIdle, 0}, {ScriptFadeLogic::kFadingIn, 1}, {ScriptFadeLogic::kShown, 1}};
  for (const Case& c : cases) {
    ScriptFadeLogic client;
    BitStream bits, copy;
    {
      BitStreamDelta w(nullptr, &copy, &bits, nullptr);
      SnapshotContext context;
      context.clientSlot = 3;
      ScriptFadeLogic source;
      if (c.read != ScriptFadeLogic::kIdle) source.Start(3, 0xFF000000u, 1.0f, 2.0f, 0.0, nullptr);
      if (c.read == ScriptFadeLogic::kShown) source.Update(1.0, nullptr);
      source.WriteFor(context, w);
    }
    BitStream in(bits.data, bits.BytesUsed()), readCopy;
    BitStreamDelta rd(nullptr, &readCopy, nullptr, &in);
    SnapshotContext context;
    ASSERT_TRUE(client.Read(context, rd));
    ASSERT_EQ(client.ReadState(), c.read);
    Recorder window;
    client.ResetAll(&window);
    ASSERT_EQ(window.fades.size(), c.cleared) << int(c.read);
    if (c.cleared) {
      EXPECT_EQ(window.fades[0].slot, 3u);
      EXPECT_EQ(window.fades[0].colour, 0u);
      EXPECT_EQ(window.fades[0].seconds, 0.0f) << "at once";
    }
    EXPECT_EQ(client.ReadState(), ScriptFadeLogic::kIdle);
    client.ResetAll(&window);
    EXPECT_EQ(window.fades.size(), c.cleared) << "a second reset has nothing to clear";
  }
  ScriptFadeLogic::SetLocalSlotQuery(nullptr);
  g_local = -1;
}

class ScriptFadeSnapshots : public entitytest::EntityFixture {
 protected:
  void SetUp() override {
    EntityFixture::SetUp();
    m_savedClock = g_FrameTimer;
    serverTable.SetReplicating(true);
    SnapshotStaticObjects::Install(&serverTable);
    ASSERT_NE(serverTable.Register(&serverFades), SnapshotStaticObjects::kNone);
    for (u32 k = 0; k < 2; ++k) {
      ASSERT_EQ(clientTables[k].Register(&clientFades[k]), serverTable.IdOf(&serverFades));
      readers[k].SetNetwork(&readerNets[k]);
      readers[k].RegisterStaticObject(serverTable.IdOf(&serverFades));
    }
    server = std::make_unique<SnapshotManager>();
    server->SetNetwork(&serverNet);
    server->SetWorld(&world);
    server->InstallListeners();
    for (u32 c : {1u, 2u}) {
      serverNet.clients[c] = true;
      server->StartClient(c);
    }
    ScriptFadeLogic::SetClientListener(&overlay);
    ScriptFadeLogic::SetLocalSlotQuery([] { return g_local; });
  }
  void TearDown() override {
    ScriptFadeLogic::SetClientListener(nullptr);
    ScriptFadeLogic::SetLocalSlotQuery(nullptr);
    server.reset();
    SnapshotStaticObjects::Install(nullptr);
    g_FrameTimer = m_savedClock;
    EntityFixture::TearDown();
  }
  // Server frames from t until each client had a build; the chunks by client.
  std::vector<FakeNetworkSystem::Sent> Frames(f64 t) {
    const size_t before = serverNet.sent.size();
    for (u32 i = 0; i < 4; ++i) {
      g_FrameTimer.realTime = t + 0.02 * i;
      server->SV_Update(t + 0.02 * i, t + 0.02 * i, 1.0f / 60.0f);
    }
    std::vector<FakeNetworkSystem::Sent> chunks;
    for (size_t i = before; i < serverNet.sent.size(); ++i)
      if (serverNet.sent[i].snapshot != 0) chunks.push_back(serverNet.sent[i]);
    return chunks;
  }
  // The chunk read by its client (slot 1 or 2), each with its own manager and world-state table.
  void Read(const FakeNetworkSystem::Sent& chunk) {
    const u32 k = u32(chunk.client) - 1;
    ASSERT_LT(k, 2u);
    g_local = chunk.client;
    SnapshotStaticObjects::Install(&clientTables[k]);
    BitStream in(chunk.bytes.data(), u32(chunk.bytes.size()));
    EXPECT_EQ(in.ReadU8Value(), SnapshotManager::kSnapshotId);
    readers[k].CL_ReadSnapshot(in);
    EXPECT_TRUE(readerNets[k].closes.empty());
    SnapshotStaticObjects::Install(&serverTable);
    server->OnSnapshotAck(u32(chunk.client), chunk.snapshot);
  }

  SnapshotStaticObjects serverTable, clientTables[2];
  ScriptFadeLogic serverFades, clientFades[2];
  FakeNetworkSystem readerNets[2]{FakeNetworkSystem(false), FakeNetworkSystem(false)};
  SnapshotManager readers[2];
  FakeNetworkSystem serverNet{true};
  std::unique_ptr<SnapshotManager> server;
  Recorder overlay, rules;
  FrameTimer m_savedClock;
};

TEST_F(ScriptFadeSnapshots, AFadeReachesItsPlayersClientOnly) {
  // The first builds: nothing is fading; each client's record is its own idle slot.
  for (const auto& c : Frames(1.0)) Read(c);
  EXPECT_TRUE(overlay.fades.empty());
  ASSERT_EQ(serverFades.Start(2, 0xFF102030u, 1.0f, 2.0f, 5.0, &rules), 1u);
  for (const auto& c : Frames(5.0)) Read(c);
  ASSERT_EQ(overlay.fades.size(), 1u);
  EXPECT_EQ(overlay.fades[0].slot, 2u);
  EXPECT_EQ(overlay.fades[0].colour, 0xFF102030u);
  EXPECT_EQ(overlay.fades[0].seconds, 1.0f);
  EXPECT_EQ(clientFades[1].ReadState(), ScriptFadeLogic::kFadingIn);
  EXPECT_EQ(clientFades[0].ReadState(), ScriptFadeLogic::kIdle) << "client 1 sees nothing of slot 2's fade";
  // Shown, then back: client 2's overlay fades back to transparent once, at the turn.
  serverFades.Update(6.0, &rules);
  for (const auto& c : Frames(6.0)) Read(c);
  EXPECT_EQ(rules.shown.size(), 1u);
  EXPECT_EQ(overlay.fades.size(), 1u);
  serverFades.Update(8.0, &rules);
  for (const auto& c : Frames(8.0)) Read(c);
  for (const auto& c : Frames(8.5)) Read(c);
  ASSERT_EQ(overlay.fades.size(), 2u);
  EXPECT_EQ(overlay.fades[1].slot, 2u);
  EXPECT_EQ(overlay.fades[1].colour, 0u);
  EXPECT_EQ(clientFades[0].ReadState(), ScriptFadeLogic::kIdle);
}

}  // namespace
}  // namespace Game_Control_ScriptFadeLogic_test
