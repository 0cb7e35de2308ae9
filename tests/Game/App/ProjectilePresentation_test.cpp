// The game's start-up reaches the projectiles' presentation: its services, the projectiles' event
// hooks and the client handlers of messages 180 to 183 are installed with the game logic and gone
// after its shutdown.
#include "Game/App/ProjectilePresentation.h"

#include <gtest/gtest.h>

#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EngineEntity.h"
#include "Game/App/GameLogic.h"
#include "Game/Durnvale/Projectiles/DamagingAreas.h"
#include "Game/Durnvale/Projectiles/ProjectileEvents.h"
#include "Game/Network/GameMessages.h"
#include "Game/Projectile/HitEvent.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "LevelTestSupport.h"

namespace Game_App_ProjectilePresentation_test {
namespace {

bool Handled(u8 id) {
  BitStream m;
  m.WriteU8(id);
  m.WriteU16(0xFFFF);  // a def index no table holds: read and refused, or dropped unread
  m.Write64(0);
  return GameMessages::CL_OnMsg(m);
}

TEST(ProjectilePresentation, TheGameLogicInstallsAndRemovesTheEventsAndTheirMessages) {
  HitPresentationServices& before = HitPresentationServices::Get();
  EntitySystem::Init();
  ASSERT_TRUE(GameLogic::Init());
  EXPECT_NE(&HitPresentationServices::Get(), &before) << "the running game's presentation";
  EXPECT_NE(ProjectileEvents().presentHit, nullptr);
  EXPECT_NE(ProjectileEvents().presentBlast, nullptr);
  EXPECT_NE(ProjectileEvents().stickOnHit, nullptr);
  EXPECT_TRUE(NearEffectThrottle::Exists()) << "where the recent blast lights are kept";
  for (u8 id : {HitEventMessage::kId, ImpactEventMessage::kId, StuckProjectileMessage::kId, DeploySoundMessage::kId})
    EXPECT_TRUE(Handled(id)) << int(id);
  GameLogic::Shutdown();
  EntitySystem::Shutdown();
  RegisterEngineModule();
  EXPECT_EQ(&HitPresentationServices::Get(), &before);
  EXPECT_EQ(ProjectileEvents().presentHit, nullptr);
  EXPECT_FALSE(NearEffectThrottle::Exists());
  for (u8 id : {HitEventMessage::kId, ImpactEventMessage::kId, StuckProjectileMessage::kId, DeploySoundMessage::kId})
    EXPECT_FALSE(Handled(id)) << int(id);
}

}  // namespace
}  // namespace Game_App_ProjectilePresentation_test
