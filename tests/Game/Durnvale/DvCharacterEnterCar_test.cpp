// A player's character asking to drive a car: which cars it may take, and what changes hands when it
// does (the driver, the player's slot and group, the character put away).
#include "CharacterFixture.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Player/PlayerControl.h"
#include "Game/Entity/CollisionComponents.h"
#include "Engine/Physics/HitWorld.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace {

// Characters, cars and plain crates are made from three empty definitions, and TryEnterCar is
// tried on them. When it succeeds, the seat, the player slot, the relationship group and the
// character's physical presence change together; when it refuses, the tests expect the driver, the
// occupied flag and the character's own state to be as before. The slot table is reached through
// static PlayerControl calls and outlives a single test, so it is reset in teardown and between
// the rounds of the refusal test.
class EnterCar : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Car::s_class);
    ASSERT_EQ(Run("Def = { walker = {}, car = {}, crate = {} }"), "ok");
    AddDefs({"walker"}, &DvCharacter::s_class);
    AddDefs({"car"}, &Car::s_class);
    AddDefs({"crate"}, &BaseEntity::s_class);
  }
  void TearDown() override {
    // The slots are emptied while the entities they refer to still exist; the base teardown comes
    // after.
    PlayerControl::Reset();
    CharacterFixture::TearDown();
  }

 public:
  // Public because the case lambdas below call it through an EnterCar reference, which C++ does
  // not allow for a protected member from inside the derived test class. `def` has to be one of
  // the names SetUp added.
  EngineEntity* Make(const char* def, const ClassDescriptor& cd, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), cd, Guid(), 0, 3, nullptr, t,
                                          ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  }

 protected:
  Car* MakeCar(const Vec3& at) { return AsCar(Make("car", Car::s_class, at)); }
  // A character that slot 2 controls, in relationship group 3.
  DvCharacter* Player() {
    DvCharacter* c = Spawn("walker");
    PlayerControl::SV_SetPlayerControlledEntity(2, c);
    // A group other than 0 makes the handover visible: the car ends up with 3 and the character
    // with 0.
    EXPECT_TRUE(c->SetRelationshipGroup(3));
    return c;
  }
};

TEST_F(EnterCar, ThePlayerTakesAFreeCarAndItsCharacterGetsIn) {
  DvCharacter* c = Player();
  // The character is given a hit shape by hand, so that the empty list after it gets in proves a
  // removal and not just that there never was one.
  HitCollision::AddObject(c,
                          Physics::CreateHitCollisionObject(nullptr, Vec3(), Quat::Identity(), Vec3::One(), Vec3(),
                                                            Quat::Identity(), new btSphereShape(0.3f), 0),
                          0, Vec3::One());
  ASSERT_EQ(c->GetHitCollision()->entries.Size(), 1u);
  Car* car = MakeCar(Vec3(4, 0, 0));
  ASSERT_NE(car, nullptr);
  const f64 now = g_FrameTimer.gameTime;
  ASSERT_TRUE(c->TryEnterCar(car, now));
  EXPECT_EQ(car->Driver(), c);
  EXPECT_EQ(car->m_driver.kind, 1);  // the character has no network id: by handle
  EXPECT_TRUE(car->m_occupied);
  // The deadline is one second after the time passed in, and it stays set although the character
  // is already in the car.
  EXPECT_DOUBLE_EQ(c->m_enterCarDeadline, now + 1.0);
  // "EnterCar" ran here: the character is put away.
  EXPECT_NE(c->m_stateFlags & kEntityInCar, 0);
  EXPECT_EQ(c->Controller(), nullptr);
  EXPECT_TRUE(c->GetHitCollision()->entries.Empty());  // nothing of it can be shot inside the car
  // The slot moved to the car with the character's group.
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), car);
  // The slot and the entities' own indices have to agree: the car takes index 2 and the character
  // drops to -1, or two entities would claim the same player.
  EXPECT_EQ(GetEntityPlayerIndex(car), 2);
  EXPECT_EQ(car->RelationshipGroup(), 3);
  EXPECT_EQ(GetEntityPlayerIndex(c), -1);
  EXPECT_EQ(c->RelationshipGroup(), 0);
  // A second character cannot take the car now it has a driver.
  DvCharacter* other = Spawn("walker", Vec3(-4, 0, 0));
  // With a player index of its own, this character is not refused for belonging to no player, so
  // the driver or the car's new owner is what stops it.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(other, 5));
  EXPECT_FALSE(other->TryEnterCar(car, now));
}

TEST_F(EnterCar, CarsThatCannotBeTakenChangeNothing) {
  // Each case spoils one condition of a pair that could otherwise succeed. `target` is a reference
  // so that a case can swap the car for something else, and `f` lets it make further entities.
  struct Case {
    const char* what;
    void (*prepare)(DvCharacter* c, EngineEntity*& target, EnterCar& f);
  } cases[] = {
      {"no car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { t = nullptr; }},
      {"not a car", [](DvCharacter*, EngineEntity*& t, EnterCar& f) { t = f.Make("crate", BaseEntity::s_class, {}); }},
      {"a dead car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { t->m_stateFlags |= ENTITY_DEAD; }},
      {"a replica car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { t->m_stateFlags |= ENTITY_REPLICA; }},
      {"a locked car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { AsCar(t)->m_replicatedLocked = true; }},
      {"a car with a live driver",
       [](DvCharacter*, EngineEntity*& t, EnterCar& f) {
         // The driver here is a crate: a live entity fills the seat even if it is neither a
         // character nor a player.
         AsCar(t)->m_driver = Game::MakeEntityReference(f.Make("crate", BaseEntity::s_class, {}));
       }},
      {"a car of a player",
       [](DvCharacter*, EngineEntity*& t, EnterCar&) { PlayerIndexComponent::SetPlayerIndex(t, 7); }},
      {"a character of no player",
       [](DvCharacter* c, EngineEntity*&, EnterCar&) { PlayerIndexComponent::SetPlayerIndex(c, -1); }},
      {"a client's copy of the character",
       [](DvCharacter* c, EngineEntity*&, EnterCar&) { c->m_stateFlags |= ENTITY_REPLICA; }},
  };
  f32 x = 0.0f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Slot 2 still belongs to the character of the round before, so it is freed before Player
    // claims it again.
    PlayerControl::Reset();
    DvCharacter* c = Player();
    // Each round moves 10 further along x (10, 20, 30 and so on) to keep clear of the earlier
    // ones. The car stands 4 away, the same distance as in the successful test, so distance does
    // not explain a refusal.
    ASSERT_TRUE(c->SetPos(Vec3(x += 10.0f, 0, 0)));
    Car* car = MakeCar(Vec3(x, 0, 4));
    EngineEntity* target = car;
    k.prepare(c, target, *this);
    // The driver is copied after the case has prepared the car, because one case seats a driver:
    // unchanged means equal to this, not empty. The checks look at `car` and not `target`, which
    // may be null or a crate.
    const Game::EntityReference driver = car->m_driver;
    EXPECT_FALSE(c->TryEnterCar(target, g_FrameTimer.gameTime));
    EXPECT_EQ(car->m_driver.index, driver.index);
    EXPECT_FALSE(car->m_occupied);
    EXPECT_EQ(c->m_stateFlags & kEntityInCar, 0);
    EXPECT_EQ(c->m_enterCarDeadline, 0.0);
    // The characters stay in the world until teardown, so the replica bit that one case sets is
    // taken off again.
    c->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  }
}

TEST_F(EnterCar, ADriverThatIsGoneLeavesTheSeatFree) {
  DvCharacter* c = Player();
  Car* car = MakeCar(Vec3(4, 0, 0));
  EngineEntity* gone = Make("crate", BaseEntity::s_class, Vec3(8, 0, 0));
  car->m_driver = Game::MakeEntityReference(gone);
  gone->Remove();
  // m_driver was not cleared when the crate was removed; Driver() resolves the stale reference to
  // null. Whether the seat is free has to be judged by that result and not by the field being set.
  EXPECT_EQ(car->Driver(), nullptr);
  EXPECT_TRUE(c->TryEnterCar(car, g_FrameTimer.gameTime));
}

TEST_F(EnterCar, AnEntityOfAnotherPlayerIsNotTakenOver) {
  DvCharacter* c = Player();
  DvCharacter* theirs = Spawn("walker", Vec3(5, 0, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(theirs, 6));
  // The refusal has to come before slot 2 lets go of its present entity, or a rejected request
  // would leave the player controlling nothing.
  PlayerControl::SV_SetPlayerControlledEntity(2, theirs);
  EXPECT_EQ(ErrorsWith("Can't set control for entity that is used by another player"), 1u);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), c);
  EXPECT_EQ(GetEntityPlayerIndex(c), 2);
  EXPECT_EQ(GetEntityPlayerIndex(theirs), 6);
  // None: the slot lets go of its entity.
  PlayerControl::SV_SetPlayerControlledEntity(2, nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), nullptr);
  EXPECT_EQ(GetEntityPlayerIndex(c), -1);
}

}  // namespace
