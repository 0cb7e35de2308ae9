// A sequence played by the cinematic manager: the fade in front, the commands on their times (a
// late one sought on), the fade behind and the end; a synchronised sequence that tells the server
// and waits; the refusals. And the server's side of synchronised cinematics: who plays, sync ids,
// and when the players are let go (all finished, a wait too long, skip waiting, a player's own stop).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../Core/FileSystem/TempDir.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Cinematics/CinematicMessages.h"
#include "Game/Cinematics/CinematicSystems.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"

namespace Game_Cinematics_CinematicPlayback_test {
namespace {

// What the camera layer was asked to do.
struct CameraCalls {
  struct Play {
    std::string name;
    u32 anchor;
    f32 scale, seek;
  };
  std::vector<Play> plays;
  u32 stops = 0;
  std::vector<f32> shakes;  // duration, intensity, damping (0/1) in turn
  bool knows = true;
};
CameraCalls g_calls;

constexpr const char* kIntro =
    "<Cinematic length='3'>"
    "<Command type='CameraAnimation' startTime='0.4' cameraName='fly' scale='2'/>"
    "<Command type='CameraShake' startTime='1' duration='0.5' intensity='0.3' damping='true'/>"
    "<Command type='Phrase' startTime='1.5' duration='1'/>"
    "<Command type='Listener' startTime='1.5' duration='2' listenerType='Point' pos='1 2 3' dir='0 0 -1'/>"
    "</Cinematic>";

struct CinematicPlaybackTest : ::testing::Test {
  void SetUp() override {
    g_calls = CameraCalls();
    CinematicManager::CameraLayer layer;
    layer.play = [](const char* name, u32 anchor, f32 scale, f32 seek) {
      g_calls.plays.push_back({name, anchor, scale, seek});
      return g_calls.knows;
    };
    layer.stop = [] { ++g_calls.stops; };
    layer.shake = [](f32 duration, f32 intensity, bool damping) {
      g_calls.shakes.insert(g_calls.shakes.end(), {duration, intensity, damping ? 1.0f : 0.0f});
    };
    CinematicManager::InstallCameraLayer(layer);
    CinematicManager::Create(nullptr);
    CinematicNetState::Create();
    Gameplay().localPlayerSlot = [] { return 4; };
  }
  void TearDown() override {
    Gameplay().localPlayerSlot = nullptr;
    CinematicNetState::Destroy();
    CinematicManager::Destroy();
    CinematicManager::InstallCameraLayer(CinematicManager::CameraLayer());
  }
  static CinematicManager& M() { return *CinematicManager::Get(); }
  static void LoadText(const char* name, const char* text) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(text, std::strlen(text)));
    ASSERT_NE(M().Load(name, doc), nullptr);
  }
  // Frames of a quarter second (exact in binary, so the state times land on the frame).
  static void Frames(u32 n) {
    for (u32 i = 0; i < n; ++i) M().Update(0.25f);
  }
  static u8 IdOf(const FakeNetworkSystem::Sent& sent) { return sent.bytes.empty() ? 0 : sent.bytes[0]; }
};

TEST_F(CinematicPlaybackTest, ALocalSequencePlaysItsCommandsOnTimeBetweenTheFadesAndStops) {
  LoadText("intro", kIntro);
  ASSERT_TRUE(M().PlaySequence("intro", CinematicManager::PlayFlags{}, 0));
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_PREPAIRING));
  EXPECT_TRUE(M().Running());
  EXPECT_TRUE(M().Takes().input);
  // The fade in front (1 s) performs no command.
  Frames(3);
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_PREPAIRING));
  Frames(1);
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_PLAYING));
  EXPECT_TRUE(g_calls.plays.empty());
  // t = 0.25: nothing yet; t = 0.5: the camera command of 0.4, sought on by what it is late.
  Frames(1);
  EXPECT_TRUE(g_calls.plays.empty());
  Frames(1);
  ASSERT_EQ(g_calls.plays.size(), 1u);
  EXPECT_EQ(g_calls.plays[0].name, "fly");
  EXPECT_EQ(g_calls.plays[0].anchor, 0xFFFFFFFFu);
  EXPECT_EQ(g_calls.plays[0].scale, 2.0f);
  EXPECT_NEAR(g_calls.plays[0].seek, 0.1f, 1e-6f);
  EXPECT_TRUE(M().Takes().camera);
  EXPECT_TRUE(M().CameraAnimationStarted());
  // t = 1: the shake.
  Frames(2);
  EXPECT_EQ(g_calls.shakes, (std::vector<f32>{0.5f, 0.3f, 1.0f}));
  // One fade time before the end (t = 2) the sequence finishes behind the fade, commands still going.
  Frames(3);
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_PLAYING));
  Frames(1);
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_FINISHING));
  EXPECT_EQ(M().PlayFigures().commands, 4u);
  // The listener hears from the sequence's point.
  EXPECT_EQ(M().Takes().listenerMode, 2u);
  EXPECT_EQ(M().Takes().listenerPoint, Vec3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(M().Takes().listenerDirection, Vec3(0.0f, 0.0f, -1.0f));
  // A local sequence stops by itself once that fade is done: the camera and the input go back.
  Frames(3);
  EXPECT_TRUE(M().Running());
  Frames(1);
  EXPECT_FALSE(M().Running());
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_NONE));
  EXPECT_EQ(g_calls.stops, 1u);
  EXPECT_FALSE(M().Takes().camera);
  EXPECT_FALSE(M().Takes().input);
  const CinematicManager::Figures& f = M().PlayFigures();
  EXPECT_EQ(f.played, 1u);
  EXPECT_EQ(f.finished, 1u);
  EXPECT_EQ(f.stopped, 1u);
  EXPECT_EQ(f.stoppedByServer, 0u);
  EXPECT_EQ(f.cameraAnimations, 1u);
  EXPECT_EQ(f.shakes, 1u);
  // The sequence stays loaded and plays again.
  EXPECT_TRUE(M().PlaySequence("intro", CinematicManager::PlayFlags{}, 0));
}

TEST_F(CinematicPlaybackTest, ASynchronisedSequenceTellsTheServerItEndedAndWaitsToBeStopped) {
  FakeNetworkSystem net(false);
  LoadText("intro", kIntro);
  ASSERT_TRUE(M().PlaySequence("intro", CinematicManager::PlayFlags{}, 9));
  Frames(4 + 8 + 4);
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_WAITING_OTHER));
  EXPECT_TRUE(M().Running());
  ASSERT_EQ(net.sent.size(), 1u);
  BitStream ended(net.sent[0].bytes.data(), u32(net.sent[0].bytes.size()));
  EXPECT_TRUE(net.sent[0].toServer);
  EXPECT_EQ(ended.ReadU8Value(), CinematicMessages::kStopRequestId);
  EXPECT_EQ(ended.ReadUInt32Value(), 9u);
  // Waiting performs nothing more.
  Frames(20);
  EXPECT_EQ(net.sent.size(), 1u);
  // The server's stop ends it; the server hears that it was its own.
  BitStream stop;
  CinematicMessages::CL_OnStoppedByServer(stop);
  EXPECT_FALSE(M().Running());
  EXPECT_EQ(M().PlayFigures().stoppedByServer, 1u);
  ASSERT_EQ(net.sent.size(), 2u);
  BitStream stopped(net.sent[1].bytes.data(), u32(net.sent[1].bytes.size()));
  EXPECT_EQ(stopped.ReadU8Value(), CinematicMessages::kPlayerStoppedId);
  EXPECT_EQ(stopped.ReadUInt32Value(), 9u);
  EXPECT_TRUE(stopped.ReadBool());
}

TEST_F(CinematicPlaybackTest, SequencesThatCannotStartOrCommandsThatCannotActChangeNothing) {
  LogCapture log;
  TempDir dir;
  M().SetMapFolder(StringView(dir.path().c_str()));
  EXPECT_FALSE(M().PlaySequence("absent", CinematicManager::PlayFlags{}, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cinematics::Load. Failed to read file"));
  EXPECT_FALSE(M().Running());

  LoadText("intro", kIntro);
  LoadText("other", "<Cinematic length='5'/>");
  // Without the camera animations' flag the camera command does nothing.
  CinematicManager::PlayFlags flags;
  flags.allowCameraAnimations = false;
  ASSERT_TRUE(M().PlaySequence("intro", flags, 0));
  EXPECT_FALSE(M().PlaySequence("other", CinematicManager::PlayFlags{}, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "Can't start cinematics sequence 'other' while another one 'intro' is still active"));
  Frames(6);
  EXPECT_TRUE(g_calls.plays.empty());
  M().Stop(false);
  EXPECT_EQ(g_calls.stops, 0u) << "no animation was started";

  // An animation the camera layer does not know is reported and takes no camera.
  g_calls.knows = false;
  ASSERT_TRUE(M().PlaySequence("intro", CinematicManager::PlayFlags{}, 0));
  Frames(6);
  EXPECT_EQ(g_calls.plays.size(), 1u);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CinematicManager: Cannot play camera animation 'fly'"));
  EXPECT_FALSE(M().Takes().camera);
  // A skip finishes early, behind the fade.
  M().Skip();
  EXPECT_EQ(M().State(), u32(CinematicManager::STATE_FINISHING));
  Frames(4);
  EXPECT_FALSE(M().Running());
}

// The server: players 0 and 3 are in the game, 2 is a bot (no client).
struct CinematicServerTest : CinematicPlaybackTest {
  FakeNetworkSystem net{true};
  void SetUp() override {
    CinematicPlaybackTest::SetUp();
    for (u32 slot : {0u, 3u}) net.clients[slot] = net.loaded[slot] = true;
  }
  static CinematicNetState& S() { return *CinematicNetState::Get(); }
  static bool InGame(u32 slot) { return GNetworkSystem->IsClientInGameLoaded(slot); }
  u32 Start(bool skipWaiting = false) {
    const u32 slots[] = {0, 2, 3, 40};
    return S().SV_StartPlay(slots, 4, SharedString("intro"), skipWaiting, &InGame);
  }
  // The clients told to stop (194), in order.
  std::vector<i32> Stops() const {
    std::vector<i32> out;
    for (const FakeNetworkSystem::Sent& s : net.sent)
      if (IdOf(s) == CinematicMessages::kStoppedByServerId) out.push_back(s.client);
    return out;
  }
};

TEST_F(CinematicServerTest, OnlyPlayersInTheGameStartAndEachIsSentTheStart) {
  const u32 none[] = {2, 40};
  EXPECT_EQ(S().SV_StartPlay(none, 2, SharedString("intro"), false, &InGame), 0u);
  const u32 slots[] = {0};
  EXPECT_EQ(S().SV_StartPlay(slots, 1, SharedString(), false, &InGame), 0u);
  EXPECT_TRUE(net.sent.empty());
  // No sync id was used by those: the first is 2.
  EXPECT_EQ(Start(), 2u);
  for (u32 slot : {0u, 3u}) {
    EXPECT_EQ(S().Slot(slot).syncId, 2u) << slot;
    EXPECT_EQ(S().Slot(slot).state, u32(CinematicNetState::SLOT_PLAYING)) << slot;
  }
  EXPECT_EQ(S().Slot(2).syncId, 0u);
  ASSERT_EQ(net.sent.size(), 2u);
  EXPECT_EQ(net.sent[0].client, 0);
  EXPECT_EQ(net.sent[1].client, 3);
  BitStream start(net.sent[1].bytes.data(), u32(net.sent[1].bytes.size()));
  EXPECT_EQ(start.ReadU8Value(), CinematicMessages::kStartId);
  EXPECT_EQ(start.ReadVarUInt32(), 2u);
  EXPECT_EQ(S().Figures().started, 1u);
  EXPECT_EQ(S().Figures().players, 2u);
  // The counter never gives 0.
  S().SetSyncIdCounter(0xFFFFFFFFu);
  EXPECT_EQ(Start(), 1u);
}

std::vector<std::string> g_stops;

TEST_F(CinematicServerTest, PlayersAreLetGoWhenAllFinishedOrWhenOneWaitedTooLong) {
  g_stops.clear();
  CinematicNetState::SetStopListener([](i32 player, const char* name, bool report) {
    g_stops.push_back(std::to_string(player) + " " + name + (report ? " reported" : ""));
  });
  const u32 id = Start();
  S().SV_OnClientEnded(0, id, 10.0);
  EXPECT_EQ(S().Slot(0).state, u32(CinematicNetState::SLOT_FINISHED));
  EXPECT_TRUE(Stops().empty()) << "player 3 still plays";
  S().SV_OnClientEnded(3, id, 10.5);
  EXPECT_EQ(Stops(), (std::vector<i32>{0, 3}));
  EXPECT_EQ(S().Slot(0).syncId, 0u);
  EXPECT_EQ(S().Slot(3).syncId, 0u);
  // The frame's stops are told once, at the update.
  EXPECT_TRUE(g_stops.empty());
  S().SV_Update(10.5);
  EXPECT_EQ(g_stops, (std::vector<std::string>{"0 intro reported", "3 intro reported"}));
  S().SV_Update(10.6);
  EXPECT_EQ(g_stops.size(), 2u);

  // Player 3 never ends: 3 s after player 0 finished both are let go.
  net.sent.clear();
  const u32 next = Start();
  S().SV_OnClientEnded(0, next, 20.0);
  S().SV_Update(22.9);
  EXPECT_TRUE(Stops().empty());
  S().SV_Update(23.0);
  EXPECT_EQ(Stops(), (std::vector<i32>{0, 3}));
  EXPECT_EQ(S().Figures().timeouts, 1u);
  EXPECT_EQ(S().Figures().stopsTold, 4u);
  CinematicNetState::SetStopListener(nullptr);
}

TEST_F(CinematicServerTest, SkipWaitingOwnStopsAndStaleSyncIds) {
  LogCapture log;
  // Skip waiting: a player who ends is let go at once.
  const u32 id = Start(true);
  S().SV_OnClientEnded(3, id, 1.0);
  EXPECT_EQ(Stops(), (std::vector<i32>{3}));
  EXPECT_EQ(S().Slot(0).syncId, id);
  S().SV_Update(1.0);  // the frame's stops are told

  // A player's own stop clears him; the server's own stop (the flag) changes nothing.
  net.sent.clear();
  const u32 next = Start();
  S().SV_OnClientStopped(0, next, true);
  EXPECT_EQ(S().Slot(0).syncId, next);
  g_stops.clear();
  CinematicNetState::SetStopListener([](i32 player, const char* name, bool report) {
    g_stops.push_back(std::to_string(player) + " " + name + (report ? " reported" : ""));
  });
  S().SV_OnClientStopped(3, next, false);
  EXPECT_EQ(S().Slot(3).syncId, 0u);
  S().SV_Update(1.5);
  EXPECT_EQ(g_stops, (std::vector<std::string>{"3 intro"})) << "his own stop is not reported";
  CinematicNetState::SetStopListener(nullptr);
  EXPECT_TRUE(log.Has(LOG_INFO, "player '3' stopped cinematic with syncId"));
  // The one left ends: all that remain have finished.
  S().SV_OnClientEnded(0, next, 2.0);
  EXPECT_EQ(Stops(), (std::vector<i32>{0}));

  // An end of another sync id is an error and lets the player go from his own.
  net.sent.clear();
  const u32 third = Start();
  S().SV_OnClientEnded(3, third + 7, 3.0);
  EXPECT_TRUE(log.Has(LOG_ERROR, "stop cinematic with unknown syncId"));
  EXPECT_EQ(Stops(), (std::vector<i32>{3}));
  EXPECT_EQ(S().Slot(0).syncId, third);
}

}  // namespace
}  // namespace Game_Cinematics_CinematicPlayback_test
