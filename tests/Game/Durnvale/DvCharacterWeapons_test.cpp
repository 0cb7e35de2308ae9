// The character's weapons: spawned from its definition, one per slot type, switched by showing the
// active one; and the facing test that lets the fire input through.
#include "Game/Durnvale/Character/DvCharacterWeapon.h"

#include <cmath>

#include "CharacterFixture.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/PhysicsEvents.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"

namespace {

// Characters are spawned from script definitions whose `weapons` list names other definitions, and
// the tests follow the slots that result. m_weaponHandles has one place per slot type, WeaponAt
// turns an index into a weapon or null, and m_activeWeapon is the index of the weapon that is out,
// or -1. SelectWeapon and EquipWeapon have to keep that index, the weapons' active state and their
// hidden flag in step. The remaining tests cover the facing check, the shooting record and the
// lookup of a hit shape.
class CharacterWeapons : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    // The armed list is deliberately flawed: smg wants the slot rifle already has, 7 is not a
    // name, and 'nothing' has no definition. rocket and carbine are in no list and serve the equip
    // test.
    ASSERT_EQ(Run("Def = { "
                  "armed = { weapons = { 'rifle', 'pistol', 'smg', 7, 'nothing' } }, "
                  "plain = {}, "
                  "rifle = { slot_type = 'Primary', weapon_bone = 'hand' }, "
                  "smg = { slot_type = 'Primary' }, "
                  "pistol = { slot_type = 'Secondary' }, "
                  "rocket = { slot_type = 'Heavy' }, "
                  "carbine = {} }"),
              "ok");
    AddDefs({"rifle", "smg", "pistol", "rocket", "carbine"}, &DvCharacterWeapon::s_class);
    AddDefs({"armed", "plain"}, &DvCharacter::s_class);
  }
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
  static StringView DefName(const EngineEntity* e) { return e && e->Def() ? e->Def()->Name() : StringView(); }
};

TEST_F(CharacterWeapons, TheListFillsOneSlotPerTypeAndTheFirstSlotIsOut) {
  // Earlier messages are dropped so that the counts below are this spawn's alone.
  errors.clear();
  DvCharacter* c = Spawn("armed");
  // There are three places though only two weapons fit: rifle goes to 0 (Primary) and pistol to 1
  // (Secondary), while 2 (Heavy) stays empty. A bad entry is skipped and does not end the list,
  // since pistol and the later errors still come through.
  ASSERT_EQ(c->m_weaponHandles.Size(), 3u);
  DvCharacterWeapon* primary = c->WeaponAt(0);
  DvCharacterWeapon* secondary = c->WeaponAt(1);
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(secondary, nullptr);
  EXPECT_EQ(DefName(primary), StringView("rifle"));  // the first of two Primary weapons keeps the slot
  EXPECT_EQ(DefName(secondary), StringView("pistol"));
  EXPECT_EQ(c->WeaponAt(2), nullptr);
  EXPECT_EQ(ErrorsWith("Multiple weapons with equal slot types! Type: Primary. Def: smg."), 1u);
  EXPECT_EQ(ErrorsWith("couldn't spawn gun for character"), 2u);  // the number and the unknown name
  EXPECT_EQ(primary->GetOwnerCharacter(), c);
  EXPECT_EQ(c->m_activeWeapon, 0);
  EXPECT_TRUE(primary->IsActive());
  EXPECT_FALSE(secondary->IsActive());
  EXPECT_TRUE(Hidden(secondary));
  EXPECT_FALSE(Hidden(primary));
  EXPECT_EQ(primary->GetLocalTransform().scale, Vec3::One());
}

TEST_F(CharacterWeapons, SelectingSwitchesTheShownWeapon) {
  DvCharacter* c = Spawn("armed");
  DvCharacterWeapon* primary = c->WeaponAt(0);
  DvCharacterWeapon* secondary = c->WeaponAt(1);
  // The result tells whether the selection changed, so choosing the weapon that is already out
  // gives false, just like a bad index.
  EXPECT_FALSE(c->SelectWeapon(0));  // already active: nothing changes
  EXPECT_TRUE(primary->IsActive());
  // The list has 3 places, so 3 is the first index past its end.
  EXPECT_FALSE(c->SelectWeapon(3));  // beyond the list
  EXPECT_TRUE(c->SelectWeapon(1));
  EXPECT_FALSE(primary->IsActive());
  EXPECT_TRUE(secondary->IsActive());
  EXPECT_FALSE(Hidden(secondary));
  EXPECT_TRUE(Hidden(primary));
  // -1 is a valid choice and not an error: it puts the current weapon away and leaves none out.
  EXPECT_TRUE(c->SelectWeapon(-1));
  EXPECT_EQ(c->m_activeWeapon, -1);
  EXPECT_FALSE(secondary->IsActive());
}

TEST_F(CharacterWeapons, EquippingIntoAnOccupiedSlotReplacesItsWeapon) {
  DvCharacter* c = Spawn("armed");
  DvCharacterWeapon* rifle = c->WeaponAt(0);
  // The pistol is taken out first, so that the carbine being active afterwards shows that
  // equipping switches to the new weapon's slot, not merely that it inherited an active one.
  ASSERT_TRUE(c->SelectWeapon(1));
  ASSERT_TRUE(c->EquipWeapon("carbine"));  // no slot type: Primary
  EXPECT_TRUE(rifle->IsRemoved());
  DvCharacterWeapon* carbine = c->WeaponAt(0);
  ASSERT_NE(carbine, nullptr);
  EXPECT_EQ(DefName(carbine), StringView("carbine"));
  EXPECT_TRUE(carbine->IsActive());
  EXPECT_EQ(c->m_activeWeapon, 0);
  EXPECT_FALSE(c->WeaponAt(1)->IsActive());
  // The Heavy slot was empty, so nothing is replaced: the carbine stays in slot 0 and is only put
  // away.
  ASSERT_TRUE(c->EquipWeapon("rocket"));
  EXPECT_EQ(c->m_activeWeapon, 2);
  EXPECT_FALSE(carbine->IsActive());
  // A definition that cannot be spawned leaves the selection alone; the rocket stays out.
  EXPECT_FALSE(c->EquipWeapon("nothing"));
  EXPECT_EQ(c->m_activeWeapon, 2);
}

TEST_F(CharacterWeapons, AReplicaWaitsForItsListFromTheServer) {
  DvCharacter* c = Spawn("plain");
  // The flag is set after the spawn and InitWeapons is then called by hand, so the call under test
  // is the one that sees a replica. The flag comes off again before teardown.
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
  ASSERT_TRUE(c->Def()->scriptTable->IsValid());
  c->InitWeapons(*c->Def()->scriptTable);
  EXPECT_TRUE(c->m_weaponHandles.Empty());
  EXPECT_EQ(c->m_activeWeapon, -1);
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
}

TEST_F(CharacterWeapons, FacingWithinFiveDegreesOfTheWantedYaw) {
  DvCharacter* c = Spawn("plain");
  // Angles are in degrees, and the difference has to be wrapped before it is compared with 5. For
  // 175 and -179 it is -354, which wraps to 6 and is just too far; 90 and -90 are half a turn
  // apart.
  struct Case {
    f32 body;
    f32 wanted;
    bool facing;
  } cases[] = {{0, 4, true}, {0, 6, false}, {177, -179, true}, {-179, 177, true}, {175, -179, false}, {90, -90, false}};
  for (const Case& k : cases) {
    Transform t = c->GetTransform();
    // The cases are in degrees and FromAxisAngle takes radians; 57.29578 is the number of degrees
    // in one radian.
    t.rotation = Quat::FromAxisAngle(Vec3(0, 1, 0), k.body / 57.29578f);
    c->SetTransform(t);
    c->m_facingYaw = k.wanted;
    // -179 - 177 = -356 degrees is 4 the other way round.
    EXPECT_EQ(c->IsFacingTarget(), k.facing) << k.body << " " << k.wanted;
  }
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_DEAD);
  c->m_facingYaw = std::atan2(0.0f, -1.0f);
  EXPECT_FALSE(c->IsFacingTarget());
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_DEAD);
}

}  // namespace

namespace {

TEST_F(CharacterWeapons, AWeaponGivesItsCharacterAShootingRecord) {
  // A character without weapons has no record, so the one found below comes from being armed and
  // not from being a character.
  DvCharacter* plain = Spawn("plain");
  EXPECT_EQ(DvCharacterShootingComponentType::Get(plain), nullptr);
  DvCharacter* armed = Spawn("armed");
  const DvCharacterShootingComponent* shooting = DvCharacterShootingComponentType::Get(armed);
  ASSERT_NE(shooting, nullptr);
  // The rifle is already out in slot 0, yet the record names no weapon and slot -1: having a
  // weapon active does not fill it in.
  EXPECT_EQ(shooting->lastWeapon, kNoEntityHandle);
  EXPECT_EQ(shooting->spreadScale, 1.0f);
  EXPECT_EQ(shooting->lastSlot, -1);
}

TEST_F(CharacterWeapons, TheHitShapeIndexOfACollisionObject) {
  DvCharacter* c = Spawn("plain");
  CollisionObject a, b, none;
  EXPECT_EQ(FindHitCollisionIndex(c, &a), -1);  // no hit shapes at all
  HitCollisionComponent* hits = c->GetOrCreateHitCollision();
  // The result is the position in the list, not the number stored beside the object: `a` is stored
  // with 1 and found at 0, `b` with 2 and found at 1.
  hits->entries.PushBack({&a, 1});
  hits->entries.PushBack({&b, 2});
  EXPECT_EQ(FindHitCollisionIndex(c, &a), 0);
  EXPECT_EQ(FindHitCollisionIndex(c, &b), 1);
  EXPECT_EQ(FindHitCollisionIndex(c, &none), -1);
  EXPECT_EQ(FindHitCollisionIndex(c, nullptr), -1);
  EXPECT_EQ(FindHitCollisionIndex(nullptr, &a), -1);
  // `a` and `b` live on this function's stack and are gone before the fixture's teardown removes
  // the character, so its list must not point to them by then.
  hits->entries.Clear();  // the objects are the test's
}

}  // namespace
