// The shredder: its activation keys, the pre-deployed blade's health (the self damage only while the
// saw reaches something, at most every half second; 0 self damage sends no health byte), the launched
// blade's health share and ramming coefficient, and its record.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptValue.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/ShredderGun.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_ShredderGun_test {
namespace {

const char* const kGunDefs = R"(
Def.Shredder = { class = "ShredderGun", saw_damage = 10, saw_activate_auto = true, saw_activate_fire_ready = true,
  pre_deploy_max_health = 100, pre_deploy_self_damage = 20, pre_deploy_health_coef_ram_damage_mul = 2,
  pre_deploy_health_coef_ram_damage_min = 0.3 }
Def.SafeShredder = { class = "ShredderGun", saw_damage = 10, saw_activate_fire_ready = true,
  pre_deploy_max_health = 100, pre_deploy_self_damage = 0 }
)";

void SetVec(const ScriptTable& t, const char* key, const Vec3& v) {
  lua_State* L = ScriptSystem::GetState();
  t.Push(L);
  ScriptValueAccess::PushVec3(L, v);
  lua_setfield(L, -2, key);
  lua_pop(L, 1);
}

class ShredderTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kGunDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    for (const char* def : {"Shredder", "SafeShredder"}) SetVec(DefTable(def), "saw_damage_box", Vec3(1, 1, 1));
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  ShredderGun* Gun(const char* def) {
    EngineEntity* e = Make(def, At(Vec3(0, 30, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(ShredderGun::s_class)) << def;
    return e && e->IsA(ShredderGun::s_class) ? static_cast<ShredderGun*>(e) : nullptr;
  }
};

TEST_F(ShredderTest, KeysAndPreDeployHealth) {
  ShredderGun* gun = Gun("Shredder");
  ShredderGun* safe = Gun("SafeShredder");
  ASSERT_TRUE(gun && safe);
  EXPECT_EQ(gun->sawActivation, ShredderGun::kSawAuto) << "auto wins";
  EXPECT_EQ(safe->sawActivation, ShredderGun::kSawFireReady);
  EXPECT_TRUE(gun->PreDeployHealthConfigured());
  EXPECT_FALSE(safe->PreDeployHealthConfigured()) << "no self damage: the blade never loses health";
  EXPECT_FLOAT_EQ(gun->preDeployHealth, 100.0f);
  EXPECT_EQ(gun->saw.boxes.Size(), 1u);
}

TEST_F(ShredderTest, LaunchedBladeKeepsItsHealthShareAndRamsByIt) {
  ShredderGun* gun = Gun("Shredder");
  ASSERT_NE(gun, nullptr);
  gun->SetPerkMultipliers(0.5f, 1.0f);
  EXPECT_FLOAT_EQ(gun->selfDamageMul, 1.5f);
  EXPECT_FLOAT_EQ(gun->launchedHealthMul, 2.0f);
  gun->preDeployHealth = 40.0f;
  f32 maxHealth = 0.0f, health = 0.0f;
  gun->LaunchedBladeHealth(50.0f, &maxHealth, &health);
  EXPECT_FLOAT_EQ(maxHealth, 100.0f);
  EXPECT_FLOAT_EQ(health, 40.0f) << "a blade at 40 % gives the projectile 40 % of its maximum";
  EXPECT_FLOAT_EQ(gun->RamCoefficient(), 0.8f);
  gun->preDeployHealth = 5.0f;
  EXPECT_FLOAT_EQ(gun->RamCoefficient(), 0.3f) << "never below the minimum";
}

TEST_F(ShredderTest, RecordCarriesTheSawBlockAndTheHealthByte) {
  Car* car = MakeCar(Vec3(0, 0.5f, 0), false, false);
  ShredderGun* server = Gun("Shredder");
  ShredderGun* client = Gun("Shredder");
  ShredderGun* safeServer = Gun("SafeShredder");
  ShredderGun* safeClient = Gun("SafeShredder");
  ASSERT_TRUE(car && server && client && safeServer && safeClient);
  ASSERT_TRUE(car->AddPart(server) && car->AddPart(safeServer));
  client->m_stateFlags |= ENTITY_REPLICA;
  safeClient->m_stateFlags |= ENTITY_REPLICA;
  server->healthFraction = 0.4f;
  server->saw.working = true;
  auto bits = [](ShredderGun* from, ShredderGun* to) {
    BitStream out, c;
    BitStreamDelta w(nullptr, &c, &out, nullptr);
    SnapshotContext context;
    from->WriteNetState(context, w);
    BitStream in(out.data, out.BytesUsed()), c2;
    BitStreamDelta r(nullptr, &c2, nullptr, &in);
    EXPECT_TRUE(to->ReadNetState(SnapshotContext{}, r));
    return out.bitsUsed;
  };
  const u32 withHealth = bits(server, client);
  EXPECT_NEAR(client->healthFraction, 102.0f / 255.0f, 1e-6f);
  EXPECT_NEAR(client->preDeployHealth, 100.0f * 102.0f / 255.0f, 1e-4f);
  EXPECT_TRUE(client->saw.working);
  safeServer->healthFraction = 0.4f;
  const u32 without = bits(safeServer, safeClient);
  EXPECT_EQ(withHealth, without + 8) << "the health byte goes only with pre-deploy health";
}

}  // namespace
}  // namespace Game_Weapons_ShredderGun_test
