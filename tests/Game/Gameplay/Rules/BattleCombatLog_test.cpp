// The combat log of one Assault, from the level start to FINALIZED: what the battle server's rules
// write to combat.log through the buffering sink, byte for byte, and that a client fed the server's 179
// messages keeps the same lines for every record that travels.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/CoreStartup.h"
#include "Core/Logging/LoggingConfig.h"
#include "Core/Logging/LoggingSystem.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules_Kep.h"
#include "Game/Gameplay/Rules/Services/RulesServices.h"
#include "Game/Gameplay/Objectives/CombatLog.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/GameMessages.h"
#include "../../GameTestSupport.h"

namespace Game_Gameplay_Rules_BattleCombatLog_test {
namespace {
using namespace Rules;

// The real clock starts here and moves by 0.01 seconds a step, so the 120 second limit of the
// battle loop is about 12000 updates.
constexpr f64 kStart = 2000.0;
constexpr f64 kDt = 0.01;

// Opened in binary mode so that the comparison sees the exact bytes. A file that cannot be opened
// reads as an empty string and fails the comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// The line ends are dropped, and a newline at the very end adds no empty line: "a\nb\n" gives two
// entries.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}
// Shared between the test, which changes the points in mid-battle, and the hook that hands them to
// the rules. The hook captures nothing, so the lists are static.
ObjectivePointLists& Points() {
  static ObjectivePointLists points;
  return points;
}

// Gives the rules a temporary directory, a logging system and a combat log of their own. The
// timer, the gameplay hooks and the console variables are global and are put back in TearDown.
class BattleCombatLog : public ::testing::Test {
 protected:
  void SetUp() override {
    CoreStartup();
    EnsureGameConsole();
    PlayerTable::Clear();
    Points() = ObjectivePointLists();
    // One base for team 1 and one for team 2. The test later captures the second.
    Points().controlPoints = {ObjectivePoint{1}, ObjectivePoint{2}};
    RulesHooks() = GameplayRulesHooks();
    RulesExternal() = RulesServices();
    RulesExternal().objectivePoints = [] { return static_cast<const ObjectivePointLists*>(&Points()); };
    m_saved = g_FrameTimer;
    m_dedicated = Gameplay().dedicatedServer;
    m_local = Gameplay().localPlayerSlot;
    g_FrameTimer.realTime = kStart;
    g_FrameTimer.gameTime = 10.0;
    // The result of Find is used unchecked, so the console has to be set up first, as
    // EnsureGameConsole does above.
    CVar::Find("sv_accurateCountdown")->SetString("0");
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/battle_combatlogXXXXXX";
    m_dir = mkdtemp(pattern);
    CombatLogVariables::combatLog.SetInt(1);
    // Must come after the services and hooks were reset above, since the reset would wipe what is
    // installed here.
    InstallBattleRulesHooks();  // as the game logic's start-up: reason names, sources, the 179 road
  }
  void TearDown() override {
    // The log goes before the logger handles it was given, and the handles before the system that
    // created them.
    CombatLog::Destroy();
    RemoveBattleRulesHooks();
    CombatLogHooks() = CombatLogServices{};
    m_handles.clear();
    m_system.Shutdown();
    CombatLogVariables::combatLog.SetInt(0);
    CombatLogVariables::combatLog.ResetToDefault();
    Gameplay().dedicatedServer = m_dedicated;
    Gameplay().localPlayerSlot = m_local;
    RulesExternal() = RulesServices();
    RulesHooks() = GameplayRulesHooks();
    PlayerTable::Clear();
    g_FrameTimer = m_saved;
    CVar::Find("sv_accurateCountdown")->SetString("1");
    // rmdir removes a directory only when it is empty, so both log files are deleted first. A file
    // that was not written is simply skipped.
    for (const char* name : {"/server.log", "/client.log"}) std::remove((m_dir + name).c_str());
    ::rmdir(m_dir.c_str());
  }
  // The game's own combat log rules (bare lines, so the clock does not show), into `file`.
  CombatLog& OpenLog(const char* file) {
    const std::string text =
        "sink combatlog CombatlogFile " + m_dir + file + " None truncate\nloggers combat* info combatlog";
    // The first call starts the logging system and creates the loggers. The second applies a new
    // configuration to the running system, so the same three handles now write to the other file.
    if (!m_system.IsInitialized()) {
      EXPECT_TRUE(m_system.TryInit(StringView(text.c_str())).Empty());
      for (const char* name : {"combat", "combat.score", "combat.damage"})
        m_handles.emplace_back(m_system.CreateLogger(StringView(name)));
    } else {
      LoggingConfig config;
      EXPECT_TRUE(ParseLoggingConfig(StringView(text.c_str()), config).Empty());
      m_system.Apply(config);
    }
    CombatLog& log = CombatLog::Create();
    // The handles are in the order of creation: combat, combat.score, combat.damage.
    log.UseLoggers(m_handles[0].Get(), m_handles[1].Get(), m_handles[2].Get());
    return log;
  }

  FrameTimer m_saved;
  bool (*m_dedicated)() = nullptr;
  i32 (*m_local)() = nullptr;
  std::string m_dir;
  LoggingSystem m_system;
  std::vector<LoggerHandle> m_handles;
};

// Two halves share one logging system. The server fights a whole battle and its broadcast messages
// are kept. Then a client log is fed those bytes, and both files are compared with one list of
// lines.
TEST_F(BattleCombatLog, TheServersFileAndTheClientsLines) {
  Gameplay().dedicatedServer = +[] { return true; };
  Gameplay().localPlayerSlot = +[] { return -1; };
  const char* const names[4] = {"Ash", "Birch", "botC", "botD"};
  for (u32 slot = 0; slot < 4; ++slot) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    // Slots 0 and 2 land in team 1, slots 1 and 3 in team 2, which gives each team one human and
    // one bot.
    r.relationshipGroup = static_cast<i32>(slot % 2 + 1);
    r.bot = slot >= 2;
    r.name = names[slot];
  }
  std::vector<std::vector<u8>> combatMessages;
  {
    // The fake network lives as long as this block. The messages are copied into a vector outside
    // it, because the client half runs after it is gone.
    FakeNetworkSystem net;
    net.clients[0] = net.clients[1] = true;
    net.loaded[0] = net.loaded[1] = true;
    OpenLog("/server.log");
    // As the level road calls it once the level has started.
    ASSERT_NE(Gameplay().combatLogLevelStart, nullptr);
    Gameplay().combatLogLevelStart(3, "levels/maps/arena", "Assault");
    GameplayRules_Kep server;
    server.gameplayType = MODE_ASSAULT;
    server.OnServerBattleStart();
    bool scored = false;
    // The time limit keeps a battle that does not finish from looping forever. The assertion after
    // the loop then reports it.
    while (server.BattleStateId() != BATTLE_FINALIZED && g_FrameTimer.realTime < kStart + 120.0) {
      g_FrameTimer.realTime += kDt;
      // Game time runs at half the speed of real time, so the two clocks cannot be mistaken for
      // one another.
      g_FrameTimer.gameTime += kDt * 0.5;
      const f64 t = g_FrameTimer.realTime - kStart;
      // The flag makes this a single score. Without it every later frame would add another 25
      // points and another line.
      if (t >= 40.0 && !scored) {
        server.AddScore(1, 25, SCORE_KILL);
        scored = true;
      }
      // State 3 marks a base as captured. It is team 2's, so team 1 wins, and setting it again on
      // later frames changes nothing.
      if (t >= 60.0) Points().controlPoints[1].state = 3;
      server.Update(static_cast<f32>(kDt));
    }
    ASSERT_EQ(server.BattleStateId(), BATTLE_FINALIZED);
    for (const auto& s : net.sent) {
      // The first byte is the message number. The matching messages are kept in sending order,
      // which is the order the client's lines must have.
      if (s.bytes.empty() || s.bytes[0] != kCombatLogMessage) continue;
      EXPECT_EQ(s.client, -1) << "every record goes to every client";
      EXPECT_EQ(s.reliability, static_cast<u32>(kNetReliableOrdered));
      combatMessages.push_back(s.bytes);
    }
    CombatLog::Destroy();  // flushes every combat log file
  }
  // The level's opening record (the bare format shows no fields), the rules' own local lines, the spawns
  // of the initial spawn, the roster at the battle's start, the score line and the finish by the base.
  const std::string started = "Active battle started.";
  const std::vector<std::string> travelling = {
      "Spawn player 0 [Ash], team 1, spawnCounter 1 , designHash: 0.",
      "Spawn player 1 [Birch], team 2, spawnCounter 1 , designHash: 0.",
      "Spawn player 2 [botC], team 1, spawnCounter 1 , designHash: 0.",
      "Spawn player 3 [botD], team 2, spawnCounter 1 , designHash: 0.",
      started,
      "\tplayer  0, uid 0, party 0, nickname: Ash                 , team: 1, bot: 0, ur: 0, mmHash: 00000000",
      "\tplayer  1, uid 0, party 0, nickname: Birch               , team: 2, bot: 0, ur: 0, mmHash: 00000000",
      "\tplayer  2, uid 0, party 0, nickname: botC                , team: 1, bot: 1, ur: 0, mmHash: 00000000",
      "\tplayer  3, uid 0, party 0, nickname: botD                , team: 2, bot: 1, ur: 0, mmHash: 00000000",
      "===== Gameplay finish, reason: base_captured, winner team 1, win reason: MORE_BASE_CAPTURED, battle time: "
      "29.1 sec =====",
  };
  std::string serverFile = "====== starting level ======\n===== Gameplay '' started, map '' ======\n";
  // Stops one short of the end: nine of the ten lines come first, then the score line, then the
  // finish. The score line and the two level lines are missing from the shared list because the
  // client does not get them.
  for (size_t i = 0; i + 1 < travelling.size(); ++i) serverFile += travelling[i] + "\n";
  serverFile += "Score:\t\tplayer:  1,\t\tnick:               Birch,\t\tGot:  25,\t\treason: KILL\n";
  serverFile += travelling.back() + "\n";
  EXPECT_EQ(ReadFile(m_dir + "/server.log"), serverFile);

  // The client: its own log object, fed what the server broadcast through the client's message road.
  Gameplay().dedicatedServer = +[] { return false; };
  Gameplay().localPlayerSlot = +[] { return 1; };
  CombatLog& client = OpenLog("/client.log");
  client.SetClientSide(true);
  for (const std::vector<u8>& bytes : combatMessages) {
    // The whole message is passed, number byte included, because CL_OnMsg picks the handler
    // itself.
    BitStream in(bytes.data(), static_cast<u32>(bytes.size()));
    EXPECT_TRUE(GameMessages::CL_OnMsg(in));
    EXPECT_TRUE(in.m_allReadOk);
  }
  // The file is read right after this, so the log has to be closed first for its buffered lines to
  // be there.
  CombatLog::Destroy();
  EXPECT_EQ(SplitLines(ReadFile(m_dir + "/client.log")), travelling);
}

}  // namespace
}  // namespace Game_Gameplay_Rules_BattleCombatLog_test
