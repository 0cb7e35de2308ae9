// The level content's remote calls reach their handlers with their arguments (an entity call only with
// a live target of its class), the digit and pin names are interned, and the checkpoint kinds are a
// reflected enumeration; its console variables exist with their ranges and flags.
#include "Game/GameEntity/LevelContentDeclarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../Core/Utils/Misc/TestLog.h"
#include "AnimatedFixture.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Game/GameEntity/GameEntityFixtures.h"
#include "Game/CVarRegisterCheck.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Game/GameEntity/GameEntityClasses.h"

namespace Game_GameEntity_LevelContentDeclarations_test {
namespace {

// Global because Record is installed as a plain function and has no way to reach the fixture.
// SetUp empties it, so a test sees its own calls only.
std::vector<std::string> g_calls;

// Turns a call into one line of text that can be compared as a whole, for example "CreateTrap u0
// e7/4 e8/4": the name, the target if there is one, the first number, the entity references as
// index/serial, and the first number of the unread rest.
void Record(const RpcCall& call) {
  std::string line = call.node->name;
  if (call.target) line += " target " + std::to_string(call.target->NetworkId());
  // Written even for calls that carry no number, which is why the expected lines of such calls
  // contain "u0".
  line += " u" + std::to_string(call.u32s[0]);
  for (const Game::EntityReference& e : call.entities)
    if (e.index >= 0) line += " e" + std::to_string(e.index) + "/" + std::to_string(e.levelSerial);
  // Arguments the dispatcher has not decoded stay in the stream, and the handler reads them
  // itself. Reading moves the stream on, so it is done once.
  if (call.rest) line += " rest " + std::to_string(call.rest->ReadUInt32Value());
  g_calls.push_back(line);
}

// Sends the level content calls to Record and gives the handlers back afterwards. The handlers,
// the client flag and the level serial live outside the fixture, so they would otherwise carry
// over into later tests.
class LevelContentCalls : public animtest::GameWorldFixture {
 protected:
  void SetUp() override {
    GameWorldFixture::SetUp();
    EngineFlags::SetBattleClient(true);  // ids come from the server
    RegisterGameEntityClasses();
    GameRpcManager::BuildIndexes();
    // A message carries only the entity's index; the receiver adds the current level serial. That
    // is where the "/4" in the expected lines comes from.
    GameRpcManager::SetLevelSerial(4);
    // Runs up to Count, so a call added to the enumeration is recorded without a change here.
    for (u32 i = 0; i < u32(LevelContentCall::Count); ++i) LevelContentCallCell(LevelContentCall(i)).handler = Record;
    g_calls.clear();
    crackingDef.classRecord = &CrackingEntity::s_class;
    crackingDef.nameId = NameTable::Intern(StringView("rock"));
  }
  void TearDown() override {
    for (u32 i = 0; i < u32(LevelContentCall::Count); ++i) LevelContentCallCell(LevelContentCall(i)).handler = nullptr;
    GameWorldFixture::TearDown();
    EngineFlags::SetBattleClient(false);
  }
  // Begins a message the way the receiver reads it: the hash of the call's name comes first and
  // picks the handler. The test then writes the arguments in order, with the target's network id
  // first for an entity call.
  static void Start(BitStream& s, LevelContentCall call) {
    s.WriteUInt32(GameRpcManager::RpcHash(StringView(LevelContentCallName(call))));
  }
  EntityDef crackingDef;
};

TEST_F(LevelContentCalls, CallsReachTheirHandlersAndEntityCallsNeedTheirClass) {
  EngineEntity* rock = world.Container().CreateEntity(&crackingDef, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                      Transform::Identity(), 0, nullptr, false);
  // Gives the entity a chosen network id, so that a message can name it as its target.
  EntityList::AddForceId(rock, 50, 0);
  // A live entity of another class. With it, the refusal of id 51 below is due to the class and
  // not to an unused id.
  EngineEntity* plain = MakeBreakable("pine");
  EntityList::AddForceId(plain, 51, 0);
  for (u32 i = 0; i < u32(LevelContentCall::Count); ++i)
    EXPECT_NE(GameRpcManager::Find(RpcSide::ToClient,
                                   GameRpcManager::RpcHash(StringView(LevelContentCallName(LevelContentCall(i))))),
              nullptr);

  BitStream a;
  Start(a, LevelContentCall::CrackingPieceKilled);
  // The first number is consumed as the target, so the next one, 3, becomes the first argument and
  // is recorded as "u3".
  a.WriteUInt32(50);
  a.WriteUInt32(3);
  EXPECT_TRUE(GameRpcManager::ClientReceive(a));
  BitStream b;
  Start(b, LevelContentCall::CreateTrap);
  // This call has no target: the two indexes are its entity arguments and arrive in the order they
  // were written.
  b.WriteCompactIndex(7);
  b.WriteCompactIndex(8);
  EXPECT_TRUE(GameRpcManager::ClientReceive(b));
  BitStream c;
  Start(c, LevelContentCall::EmitFadeInEffect);
  c.WriteCompactIndex(9);
  // The number after the entity is not decoded into the call's numbers. It reaches the handler
  // through the rest of the stream, hence "u0" together with "rest 1234".
  c.WriteUInt32(1234);
  EXPECT_TRUE(GameRpcManager::ClientReceive(c));
  const std::vector<std::string> expected = {
      "CrackingEntity::CL_OnPieceKilled target 50 u3",
      "CreateTrap u0 e7/4 e8/4",
      "EmitFadeInEffect u0 e9/4 rest 1234",
  };
  EXPECT_EQ(g_calls, expected);

  // The target must be a cracking entity.
  TestLog log;
  BitStream d;
  Start(d, LevelContentCall::CrackingKilled);
  d.WriteUInt32(51);
  // A target of the wrong class counts as not found: the receive fails, the warning names the id,
  // and the handler is not run, so the recorded calls stay at three.
  EXPECT_FALSE(GameRpcManager::ClientReceive(d));
  EXPECT_TRUE(log.Has(LOG_WARNING, "RPC error: No such entity with networkId=51"));
  EXPECT_EQ(g_calls.size(), 3u);
}

TEST(LevelContentNames, DigitsSignAndPinsAreInterned) {
  const LevelContentNames& n = GetLevelContentNames();
  // Interning equal text gives equal ids, so comparing ids is enough to prove that digit i is
  // stored at index i.
  for (u32 i = 0; i < 10; ++i) EXPECT_EQ(n.digits[i], NameTable::Intern(StringView(std::to_string(i).c_str())));
  EXPECT_EQ(n.minus, NameTable::Intern(StringView("-")));
  EXPECT_EQ(n.macroOutputs, NameTable::Intern(StringView("[[MacroOutputs]]")));
  EXPECT_NE(n.input, n.output);
}

TEST(LevelContentTypes, TheCheckpointKindsAreReflected) {
  // Types announce themselves first and are entered by this call; it has to run before the lookup
  // by name.
  TypeRegistry::DeclarePending();
  const TypeInfo* type = TypeRegistry::Global().FindByName(kSkillTestCheckpointTypeName);
  ASSERT_NE(type, nullptr);
  ASSERT_NE(type->Enum(), nullptr);
  EXPECT_EQ(type->Enum()->Count(), 3u);
  // Checks both directions of the table: index 2 gives its name, and a name gives back its index,
  // 1.
  EXPECT_STREQ(type->Enum()->NameOf(2), "finish");
  EXPECT_EQ(type->Enum()->FindIndex(StringView("checkpoint")), 1);
}

TEST(LevelContentConsole, VariablesWithTheirRangesAndFlags) {
  gameentitytest::EnsureConsole();
  // A row starts with the name, the type, the default as text and the flags, and ends with the
  // allowed range. INT_MIN to INT_MAX stands for a variable with no narrower limit than its type.
  const ExpectedCVar rows[] = {
      {"Car.Physics.SettingsWindow", CVAR_INT, "0", 0, true, 0, 1},
      {"user_debugDraw", CVAR_INT, "0", 0, true, INT_MIN, INT_MAX},
      {"Client.ExplorationDebugWnd", CVAR_INT, "0", 0, true, 0, 1},
      {"Game.DrawGeysers", CVAR_INT, "0", 0, true, 0, 1},
      {"Game.EntitiesSquad.Ai.Draw", CVAR_INT, "0", 0, true, INT_MIN, INT_MAX},
      {"Weapon.SonicEmitter.ShowOpennessMapTraces", CVAR_INT, "0", 0, true, 0, 1},
      {"sv_maintenance", CVAR_INT, "0", 0x200, true, 0, 1},
      {"sv_mmPause", CVAR_INT, "0", 0x200, true, 0, 1},
      {"auth_stressBotsAllowed", CVAR_INT, "0", 0x200, true, 0, 1},
      {"auth_useClientSuppliedPsPlusXBLGold", CVAR_INT, "0", 0x200, true, 0, 1},
  };
  for (const ExpectedCVar& r : rows) CheckCVarRow(r);
}

}  // namespace

namespace {

// A window that only remembers whether it is shown. The counter is static because it must count
// across windows; the factory raises it, not the constructor.
struct FakeReplayWindow final : ReplayDevWindow {
  static int made;
  bool visible = false;
  bool IsVisible() const override { return visible; }
  void SetVisible(bool v) override { visible = v; }
};
int FakeReplayWindow::made = 0;

TEST(LevelContentConsole, TheReplayWindowCommandMakesTheWindowOnceThenToggles) {
  gameentitytest::EnsureConsole();
  ASSERT_NE(CmdSystem::FindCommand(StringView("DevTools.ReplayWnd")), nullptr);
  // Starts from a known state without a factory, whatever ran before. The command must then warn
  // and leave no window behind.
  ReplayDevWindow::InstallFactory(nullptr);
  {
    TestLog log;
    CmdSystem::ExecuteLine("DevTools.ReplayWnd");
    EXPECT_TRUE(log.Has(LOG_WARNING, "DevTools.ReplayWnd: this build has no replay window"));
    EXPECT_EQ(ReplayDevWindow::Current(), nullptr);
  }
  FakeReplayWindow::made = 0;
  ReplayDevWindow::InstallFactory([]() -> ReplayDevWindow* {
    ++FakeReplayWindow::made;
    return new FakeReplayWindow();
  });
  // The first command makes the window and shows it; the next three only flip it, which gives
  // shown, hidden, shown, hidden from a single creation.
  const bool shown[] = {true, false, true, false};
  for (bool want : shown) {
    CmdSystem::ExecuteLine("DevTools.ReplayWnd");
    ASSERT_NE(ReplayDevWindow::Current(), nullptr);
    EXPECT_EQ(ReplayDevWindow::Current()->IsVisible(), want);
  }
  EXPECT_EQ(FakeReplayWindow::made, 1);
  // Taking the factory away also drops the current window, so a later test does not meet this one.
  ReplayDevWindow::InstallFactory(nullptr);
  EXPECT_EQ(ReplayDevWindow::Current(), nullptr);
}

}  // namespace
}  // namespace Game_GameEntity_LevelContentDeclarations_test
