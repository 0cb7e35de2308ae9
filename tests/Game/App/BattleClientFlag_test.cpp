// The battle-client flag follows each level load: a network client's and a replay's levels make the
// process one, a local game's and a host's do not.
#include <gtest/gtest.h>

#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/TempDir.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "LevelTestSupport.h"

namespace Game_App_BattleClientFlag_test {
namespace {

TEST(BattleClientFlag, EachLevelLoadSetsItFromTheLevelsRole) {
  EntitySystem::Init();
  TempDir dir;
  dir.Put("data/levels/maps/empty/scene.mxml", "<EntityContainer></EntityContainer>");
  ASSERT_TRUE(FileSystem::Mount(StringView((dir / "data").c_str())));
  ASSERT_TRUE(GameLogic::Init());
  const struct {
    i32 kind;
    bool battleClient;
  } cases[] = {
      {LevelLoadRequest::KIND_SINGLE, false}, {LevelLoadRequest::KIND_CLIENT, true},
      {LevelLoadRequest::KIND_HOST, false},   {LevelLoadRequest::KIND_REPLAY, true},
      {LevelLoadRequest::KIND_SINGLE, false},
  };
  for (const auto& c : cases) {
    LevelLoadRequest request;
    request.mapPath = "levels/maps/empty";
    request.kind = c.kind;
    GameLogic::LoadLevel(request);
    EXPECT_EQ(EngineFlags::IsBattleClient(), c.battleClient) << c.kind;
    GameLogic::ResetLevel(false);
    SweepPendingDeletes();
  }
  GameLogic::Shutdown();
  FileSystem::UnmountAll();
  EntitySystem::Shutdown();
  EngineFlags::SetBattleClient(false);
}

}  // namespace
}  // namespace Game_App_BattleClientFlag_test
