// The harpoon gun: a rope holds the cooldown full and turns the next press into its release; a new
// harpoon lets the old rope go; a rope that times out on an enemy deals the detach damage, on a friend
// none; the record carries the references as id + 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Weapons/HarpoonGun.h"
#include "Game/Weapons/Services/WeaponServices.h"

namespace Game_Weapons_HarpoonGun_test {
namespace {

// Drives HarpoonGun through attaching, holding and releasing a rope, with an ordinary car part
// used as the rope entity. Two hooks link gun and test: ropeState answers from g_rope, which a
// test fills in beforehand, and releaseRope logs its two flags in g_releases and removes the rope.
// Presses and the AI's timed release only leave a request, which the gun's next Think carries out,
// so tests call Think before they count releases. The clock starts at 100 and is moved by hand.
const char* const kHarpoonDefs = R"(
Def.Harpoon = { class = "HarpoonGun", ammo = 10, fire_rate = 600, shooting_cooldown = 1, rope_ttl_detach_damage = 40 }
Def.RopeThing = { class = "CarPart" }
Def.AiHarpoon = { class = "HarpoonGun", innate_ai = true, ammo = 10, fire_rate = 600, shooting_cooldown = 1 }
)";

// What the ropeState hook reports: the entity on the rope's far end, and the absolute game time at
// which the rope runs out, 0 meaning no limit.
struct RopeRecord {
  EngineEntity* held = nullptr;
  f64 expiry = 0.0;
};
RopeRecord g_rope;
// One pair of flags per release, in order. The flags tell the causes apart: a press or the AI's
// timer gives false and true, a new harpoon gives false and false.
std::vector<std::pair<bool, bool>> g_releases;

class HarpoonTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kHarpoonDefs);
    StartYard();
    g_FrameTimer.gameTime = 100.0;
    // These globals outlive the fixture, so each test has to start from an empty record.
    g_rope = RopeRecord{};
    g_releases.clear();
    // The rope's release tells the clients and removes the rope.
    GetWeaponServices().releaseRope = [](EngineEntity& rope, bool a, bool b) {
      g_releases.emplace_back(a, b);
      // Removing the entity is what lets the gun find its rope gone on a later Think.
      rope.Remove();
    };
    GetWeaponServices().ropeState = [](EngineEntity&, EngineEntity** held, Vec3* hook, f64* expiry, bool* anchored,
                                       u32* kept) {
      *held = g_rope.held;
      *hook = Vec3(0, 1, 5);
      *expiry = g_rope.expiry;
      *anchored = false;
      *kept = 0;
      return true;
    };
    RelationshipTable* rel = RelationshipTable::Get();
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
    // Group 1 is entered as a friend of itself, since the tests put an ally in the same group as
    // the gun's car.
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  }
  void TearDown() override {
    GetWeaponServices() = WeaponServices{};
    CarFixture::TearDown();
  }
  HarpoonGun* Gun(Car* car, const char* def = "Harpoon") {
    EngineEntity* e = Make(def, At(Vec3(0, 2, 0)), nullptr);
    EXPECT_TRUE(e && e->IsA(HarpoonGun::s_class));
    if (!e || !e->IsA(HarpoonGun::s_class)) return nullptr;
    if (car) {
      EXPECT_TRUE(car->AddPart(e));
    }
    return static_cast<HarpoonGun*>(e);
  }
};

TEST_F(HarpoonTest, RopeHoldsTheCooldownAndTheTriggerReleasesIt) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  HarpoonGun* gun = Gun(car);
  ASSERT_TRUE(car && gun);
  EngineEntity* rope = Make("RopeThing", At(Vec3(0, 1, 5)), nullptr);
  gun->AttachRope(rope);
  EXPECT_TRUE(gun->RopeAttached());
  EXPECT_TRUE(g_releases.empty()) << "nothing was held before";
  // The thinks below run with a frame length of 1/60 s; it goes back to 0 at the end because the
  // timer is global.
  g_FrameTimer.gameDelta = 1.0f / 60.0f;
  gun->Think();
  EXPECT_TRUE(gun->IsCoolingDown());
  EXPECT_FALSE(gun->IsFireBlockedByCooldown()) << "the rope holds it, not the cooldown";
  EXPECT_TRUE(gun->OnTriggerPressed());
  // Read between the press and the Think that handles it, so a shot fired by that Think would show
  // as a difference.
  const u32 shots = gun->ShotsFired();
  gun->Think();
  ASSERT_EQ(g_releases.size(), 1u);
  EXPECT_EQ(g_releases.back(), std::make_pair(false, true));
  EXPECT_EQ(gun->ShotsFired(), shots) << "the press released the rope instead of firing";
  gun->Think();
  EXPECT_FALSE(gun->RopeAttached());
  // A new harpoon releases the previous rope first.
  gun->AttachRope(Make("RopeThing", At(Vec3(0, 1, 5)), nullptr));
  // Launching lets the old rope go even though no harpoon entity is passed.
  gun->OnHarpoonLaunched(nullptr);
  ASSERT_EQ(g_releases.size(), 2u);
  EXPECT_EQ(g_releases.back(), std::make_pair(false, false));
  g_FrameTimer.gameDelta = 0.0f;
}

TEST_F(HarpoonTest, TimeOutDamageOnEnemiesOnly) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* enemy = MakeCar(Vec3(0, 0.3f, 10), false, false);
  Car* ally = MakeCar(Vec3(0, 0.3f, -10), false, false);
  HarpoonGun* gun = Gun(car);
  ASSERT_TRUE(car && enemy && ally && gun);
  ASSERT_TRUE(car->SetRelationshipGroup(1) && enemy->SetRelationshipGroup(2) && ally->SetRelationshipGroup(1));
  // Both cars get the same health, so only their relation to group 1 can explain a different
  // outcome.
  for (Car* c : {enemy, ally}) {
    c->m_setupFlags |= kEntityDamageable;
    HealthComponentType::GetOrAdd(c);
    HealthComponent::SetMaxHealth(c, 1000.0f);
    HealthComponent::SetHealth(c, 1000.0f);
  }
  EngineEntity* rope = Make("RopeThing", At(Vec3(0, 1, 5)), nullptr);
  gun->AttachRope(rope);
  g_rope.held = ally;
  // 99 lies before the current time of 100, so the rope has already run out.
  g_rope.expiry = 99.0;
  gun->OnRopeTimedOut(*rope);
  EXPECT_EQ(HealthComponent::GetHealth(ally), 1000.0f) << "a friend takes nothing";
  g_rope.held = enemy;
  gun->OnRopeTimedOut(*rope);
  // Only a drop is checked, not the 40 of the definition.
  EXPECT_LT(HealthComponent::GetHealth(enemy), 1000.0f);
  // 0 is also earlier than 100, so this shows that it is treated as no limit and not as a time
  // long past.
  g_rope.expiry = 0.0;
  const f32 after = HealthComponent::GetHealth(enemy);
  gun->OnRopeTimedOut(*rope);
  EXPECT_EQ(HealthComponent::GetHealth(enemy), after) << "no expiry set: no time-out";
}

// An AI's harpoon that hooks a friend lets go 2 s later, through the same release a press asks for.
TEST_F(HarpoonTest, AnAiLetsGoOfAFriendTwoSecondsLater) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  Car* ally = MakeCar(Vec3(0, 0.3f, -10), false, false);
  HarpoonGun* gun = Gun(car, "AiHarpoon");
  ASSERT_TRUE(car && ally && gun);
  ASSERT_TRUE(gun->IsAiDriven());
  ASSERT_TRUE(car->SetRelationshipGroup(1) && ally->SetRelationshipGroup(1));
  // Set before AttachRope, which asks what the rope holds and fixes the release time at once: 100
  // + 2 = 102.
  g_rope.held = ally;
  gun->AttachRope(Make("RopeThing", At(Vec3(0, 1, -10)), nullptr));
  EXPECT_DOUBLE_EQ(gun->ReleaseTime(), g_FrameTimer.gameTime + 2.0);
  // 101.9 is short of 102; the further 0.2 below brings the clock to 102.1.
  g_FrameTimer.gameTime += 1.9;
  gun->AiFireStep();
  gun->Think();
  EXPECT_TRUE(g_releases.empty()) << "still within the 2 s";
  g_FrameTimer.gameTime += 0.2;
  // Once the time is due, this step clears it to 0 and leaves the release itself to the Think that
  // follows.
  gun->AiFireStep();
  EXPECT_DOUBLE_EQ(gun->ReleaseTime(), 0.0);
  gun->Think();
  ASSERT_EQ(g_releases.size(), 1u);
  EXPECT_EQ(g_releases.back(), std::make_pair(false, true));
}

// Sending id + 1 keeps 0 free for no rope, so an entity with id 0 would travel as 1. The gun here
// holds nothing, and the reader must turn that 0 back into null.
TEST_F(HarpoonTest, RecordCarriesIdPlusOne) {
  HarpoonGun* server = Gun(nullptr);
  HarpoonGun* client = Gun(nullptr);
  ASSERT_TRUE(server && client);
  client->m_stateFlags |= ENTITY_REPLICA;
  BitStream out, c;
  BitStreamDelta w(nullptr, &c, &out, nullptr);
  SnapshotContext context;
  context.clientSlot = 32;
  server->WriteNetState(context, w);
  BitStream in(out.data, out.BytesUsed()), c2;
  BitStreamDelta r(nullptr, &c2, nullptr, &in);
  SnapshotContext read;
  ASSERT_TRUE(client->ReadNetState(read, r));
  EXPECT_FALSE(client->RopeAttached());
  EXPECT_EQ(client->GetRope(), nullptr) << "0 on the wire: none";
}

}  // namespace
}  // namespace Game_Weapons_HarpoonGun_test
