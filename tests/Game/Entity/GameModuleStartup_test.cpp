// The game module's start-up: the remote-call indexes and the asset loader watcher come up and go
// down with it, and its reflected enums are found by name with their values and sizes.
#include "Game/Entity/GameModuleStartup.h"

#include <gtest/gtest.h>

#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"
#include "Core/Reflection/TypeRegistry.h"
#include "Game/Entity/AssetLoaderWatcher.h"
#include "Game/Entity/GameRpc.h"

namespace Game_Entity_GameModuleStartup_test {
namespace {
TEST(GameModuleStartup, StartsItsServicesAndDeclaresItsEnums) {
  if (!CmdSystem::IsInitialized()) {
    CmdStringList::Clear();
    CmdSystem::Init();
  }
  StartGameModule();
  EXPECT_TRUE(AssetLoaderWatcher::IsRunning());
  EXPECT_NE(GameRpcManager::Find(RpcSide::ToClient, GameRpcManager::RpcHash(StringView("HudSetTask"))), nullptr);
  StopGameModule();
  EXPECT_FALSE(AssetLoaderWatcher::IsRunning());

  struct Case {
    const char* type;
    u32 size;
    const char* name;
    i32 value;
  } cases[] = {
      {"Game::ERelationshipKind", 1, "enemy", 2},
      {"Game::AutoRemoveList::EFade", 4, "FadeDithering", 6},
      {"Game::AutoRemoveList::EFade", 4, "FadeNum", 7},
  };
  for (const Case& c : cases) {
    const TypeInfo* t = TypeRegistry::Global().FindByName(StringView(c.type));
    ASSERT_NE(t, nullptr) << c.type;
    ASSERT_NE(t->Enum(), nullptr) << c.type;
    const i32 index = t->Enum()->FindIndex(StringView(c.name));
    ASSERT_GE(index, 0) << c.name;
    EXPECT_EQ(t->Enum()->Entry(static_cast<u32>(index)).value, c.value);
    EXPECT_EQ(t->Size(), c.size) << c.type;
  }
}
}  // namespace
}  // namespace Game_Entity_GameModuleStartup_test
