// A weapon's alternate modes: the definition's records after the empty mode 0, a selection that
// changes the parameters once and starts the switch time, and the named call "EmitSwitchFireMode"
// byte for byte, followed only by a battle client and only for a weapon of the current level.
#include <gtest/gtest.h>

#include <string>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Weapons/Weapon.h"

namespace Game_Weapons_WeaponAltMode_test {
namespace {

// Multipliers add to 1 when positive and divide when negative: fire_rate 100 becomes 100 x (1 + 1)
// = 200 in mode 1 and 100 / (1 + 1) = 50 in mode 2. ModeGun has no heat keys of its own, so its
// heat_dec_mul is checked only as a parsed record.
const char* const kAltDefs = R"(
Def.ModeGun = { class = "Weapon", fire_rate = 100, alt_mode_modifiers = { { fire_rate_mul = 1 }, { fire_rate_mul = -1,
                recoil_impulse_mul = 0.5, heat_dec_mul = 2 } } }
Def.PlainGun = { class = "Weapon", fire_rate = 100 }
Def.HotModeGun = { class = "Weapon", heat_inc = 10, heat_dec = 3, alt_mode_modifiers = { { heat_inc_mul = 1,
                   heat_dec_mul = -1 } } }
)";

// Restores what a test changes outside its own objects: the remoteView hook, which lambdas
// replace, and the entity list entries made for guns that need a network id.
class WeaponAltMode : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    // Both definition texts go into the one main.lua, ahead of StartYard, so the car fixture's own
    // definitions stay available beside the guns.
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kAltDefs);
    StartYard();
    m_remoteView = Gameplay().remoteView;
  }
  void TearDown() override {
    Gameplay().remoteView = m_remoteView;
    // Guns numbered by a test leave the list while their pointers are still valid, before the base
    // fixture tears down.
    for (EngineEntity* e : m_numbered) EntityList::Remove(e);
    CarFixture::TearDown();
  }
  Weapon* Gun(const char* def) {
    Weapon* w = AsWeapon(Make(def, At(Vec3(0, 2, 0)), nullptr));
    EXPECT_NE(w, nullptr) << def;
    return w;
  }
  bool (*m_remoteView)() = nullptr;
  std::vector<EngineEntity*> m_numbered;
};

TEST_F(WeaponAltMode, SelectionChangesTheParametersOnce) {
  Weapon* gun = Gun("ModeGun");
  ASSERT_EQ(gun->AltModes().Count(), 3u);
  EXPECT_EQ(gun->AltModes().Active(), nullptr);
  EXPECT_FLOAT_EQ(gun->Params().fireRate, 100.0f);
  EXPECT_FLOAT_EQ(gun->AltModes().modifiers[2].heatDecMul, 2.0f);
  g_FrameTimer.gameTime = 10.0;
  gun->AltModes().Select(1);
  EXPECT_FLOAT_EQ(gun->Params().fireRate, 200.0f);
  EXPECT_DOUBLE_EQ(gun->AltModes().switchEndTime, 10.5);
  EXPECT_TRUE(gun->AltModes().IsSwitching(10.2));
  // The clock moves so that a restarted switch would show: it would end at 11.5, not 10.5.
  g_FrameTimer.gameTime = 11.0;
  gun->AltModes().Select(1);  // the active mode again: the switch does not restart
  EXPECT_DOUBLE_EQ(gun->AltModes().switchEndTime, 10.5);
  gun->AltModes().Select(2);
  // 50 shows that a mode works on the definition's rate. Stacked on mode 1 it would be 200 / 2 =
  // 100.
  EXPECT_FLOAT_EQ(gun->Params().fireRate, 50.0f);
  gun->AltModes().Select(0);
  EXPECT_FLOAT_EQ(gun->Params().fireRate, 100.0f);
  gun->AltModes().Select(7);  // past the list: no mode's multipliers
  EXPECT_FLOAT_EQ(gun->Params().fireRate, 100.0f);
  EXPECT_EQ(Gun("PlainGun")->AltModes().Count(), 1u);
}

TEST_F(WeaponAltMode, ActiveModeScalesTheHeat) {
  Weapon* gun = Gun("HotModeGun");
  ASSERT_TRUE(gun->Heat().enabled);
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 10.0f);
  EXPECT_FLOAT_EQ(gun->Heat().coolFast, 3.0f);
  gun->AltModes().Select(1);
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 20.0f);
  // The negative multiplier divides here as well: 3 / (1 + 1) = 1.5.
  EXPECT_FLOAT_EQ(gun->Heat().coolFast, 1.5f);
  gun->AltModes().Select(0);
  EXPECT_FLOAT_EQ(gun->Heat().heatIncStill, 10.0f);
}

TEST_F(WeaponAltMode, CallOnTheWire) {
  BitStream message;
  WriteEmitSwitchFireMode(message, 1030, 2);
  // The parts are the leading byte, the name's hash, the compact index and the mode. The index is
  // stored plus one behind a size bit: 1 + 16 bits here, 1 + 32 for 70000.
  ASSERT_EQ(message.bitsUsed, 8u + 32u + 17u + 32u);  // 1031 fits in 16 bits
  BitStream big;
  WriteEmitSwitchFireMode(big, 70000, 2);
  EXPECT_EQ(big.bitsUsed, 8u + 32u + 33u + 32u);
  BitStream in(message.data, message.BytesUsed());
  EXPECT_EQ(in.ReadU8Value(), 164u);
  EXPECT_EQ(in.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("EmitSwitchFireMode")));
  EXPECT_EQ(in.ReadCompactIndex(), 1030);
  EXPECT_EQ(in.ReadUInt32Value(), 2u);
}

// The handler: a battle client's replica follows; the server, a previous level's reference and a
// client-made forgery to the server change nothing.
TEST_F(WeaponAltMode, OnlyABattleClientFollows) {
  Weapon* gun = Gun("ModeGun");
  EntityList::AddForceId(gun, kNoNetworkId, 0);
  m_numbered.push_back(gun);
  ASSERT_NE(gun->NetworkId(), kNoNetworkId);
  gun->m_stateFlags |= ENTITY_REPLICA;
  const auto receive = [&](u32 mode) {
    BitStream message;
    WriteEmitSwitchFireMode(message, gun->NetworkId(), mode);
    BitStream in(message.data, message.BytesUsed());
    // The offset counts bits: 8 skips the leading byte, so the receiver starts at the name's hash.
    in.readOffset = 8;
    return GameRpcManager::ClientReceive(in);
  };
  Gameplay().remoteView = [] { return false; };
  receive(1);
  EXPECT_EQ(gun->AltModes().activeMode, 0) << "the battle server does nothing";
  Gameplay().remoteView = [] { return true; };
  EXPECT_TRUE(receive(1));
  EXPECT_EQ(gun->AltModes().activeMode, 1);
  Game::EntityReference old = Game::MakeEntityReference(gun);
  // Only the serial differs from a valid reference. The handler is called directly because the
  // message carries a network id and no level serial.
  old.levelSerial -= 1;
  OnEmitSwitchFireMode(old, 2);
  EXPECT_EQ(gun->AltModes().activeMode, 1) << "a weapon of a previous level";
  BitStream forged;
  // Mode 2 differs from the active mode 1, so a call that got through would be seen.
  WriteEmitSwitchFireMode(forged, gun->NetworkId(), 2);
  BitStream in(forged.data, forged.BytesUsed());
  in.readOffset = 8;
  EXPECT_FALSE(GameRpcManager::ServerReceive(in, 0)) << "no server handler";
  EXPECT_EQ(gun->AltModes().activeMode, 1);
}

}  // namespace
}  // namespace Game_Weapons_WeaponAltMode_test
