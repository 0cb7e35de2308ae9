// The character's weapons: spawned from its definition, one per slot type, switched by showing the
// active one; and the facing test that lets the fire input through.
#include "Game/Durnvale/Character/DvCharacterWeapon.h"

#include <algorithm>
#include <cmath>

#include "../../../Engine/Entity/FakeSoundSystem.h"
#include "../CharacterFixture.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Physics/HitWorld.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Entity/PrecacheHandlers.h"

namespace Game_Durnvale_Character_DvCharacterWeapons_test {
namespace {

// Checks how a character gets, keeps, shows and fires its weapons. SetUp runs the definitions into
// the script state and then binds their names to classes, so a test needs only to spawn a
// character and call the slot methods on it. Results are read from the slot handles, the active
// index, each weapon's active state and its hidden flag. Further tests cover the facing check that
// gates firing, the shooting record, the lookup of hit shapes, and what a precache reads and
// collects for weapons and characters.
class CharacterWeapons : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    // The list of "armed" mixes good and bad entries on purpose: 'smg' claims the slot type
    // 'rifle' already has, 7 is no name, and 'nothing' has no definition. The carbine leaves out
    // its slot type so that the fallback can be tested.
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
  // Looks at the entity's own flag only, so a weapon can be told apart from a character that is
  // hidden or shown around it.
  static bool Hidden(const EngineEntity* e) { return (e->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; }
  // Gives an empty view for a null entity or one without a definition, so a missing weapon fails a
  // comparison instead of crashing the test.
  static StringView DefName(const EngineEntity* e) { return e && e->Def() ? e->Def()->Name() : StringView(); }
};

// Five entries end as two weapons: the rifle in slot 0 and the pistol in slot 1. The smg is turned
// away with an error of its own, and the other two entries log a spawn failure each. None of them
// stops the rest of the list.
TEST_F(CharacterWeapons, TheListFillsOneSlotPerTypeAndTheFirstSlotIsOut) {
  errors.clear();
  DvCharacter* c = Spawn("armed");
  // The slots exist whether they are filled or not: index 2 is the Heavy one, empty here, and the
  // rocket lands in it in a later test.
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

// SelectWeapon answers true when the active index changes and false when the call leaves
// everything as it was. A switch both deactivates and hides the old weapon and does the reverse
// for the new one.
TEST_F(CharacterWeapons, SelectingSwitchesTheShownWeapon) {
  DvCharacter* c = Spawn("armed");
  DvCharacterWeapon* primary = c->WeaponAt(0);
  DvCharacterWeapon* secondary = c->WeaponAt(1);
  EXPECT_FALSE(c->SelectWeapon(0));  // already active: nothing changes
  EXPECT_TRUE(primary->IsActive());
  EXPECT_FALSE(c->SelectWeapon(3));  // beyond the list
  EXPECT_TRUE(c->SelectWeapon(1));
  EXPECT_FALSE(primary->IsActive());
  EXPECT_TRUE(secondary->IsActive());
  EXPECT_FALSE(Hidden(secondary));
  EXPECT_TRUE(Hidden(primary));
  // -1 is a valid choice and means empty hands: the weapon that was out is put away and no other
  // takes its place.
  EXPECT_TRUE(c->SelectWeapon(-1));
  EXPECT_EQ(c->m_activeWeapon, -1);
  EXPECT_FALSE(secondary->IsActive());
}

TEST_F(CharacterWeapons, EquippingIntoAnOccupiedSlotReplacesItsWeapon) {
  DvCharacter* c = Spawn("armed");
  DvCharacterWeapon* rifle = c->WeaponAt(0);
  // The pistol is taken in hand first, so the next call has to do two things: replace the rifle in
  // slot 0 and switch to that slot.
  ASSERT_TRUE(c->SelectWeapon(1));
  ASSERT_TRUE(c->EquipWeapon("carbine"));  // no slot type: Primary
  EXPECT_TRUE(rifle->IsRemoved());
  DvCharacterWeapon* carbine = c->WeaponAt(0);
  ASSERT_NE(carbine, nullptr);
  EXPECT_EQ(DefName(carbine), StringView("carbine"));
  EXPECT_TRUE(carbine->IsActive());
  EXPECT_EQ(c->m_activeWeapon, 0);
  EXPECT_FALSE(c->WeaponAt(1)->IsActive());
  // The Heavy slot was empty, so nothing is removed this time; the active index moves from 0 to 2
  // and the carbine stays in its slot, put away.
  ASSERT_TRUE(c->EquipWeapon("rocket"));
  EXPECT_EQ(c->m_activeWeapon, 2);
  EXPECT_FALSE(carbine->IsActive());
  // An unknown name fails without touching the weapon in hand, so a caller may try a name without
  // first putting anything away.
  EXPECT_FALSE(c->EquipWeapon("nothing"));
  EXPECT_EQ(c->m_activeWeapon, 2);
}

TEST_F(CharacterWeapons, AReplicaWaitsForItsListFromTheServer) {
  DvCharacter* c = Spawn("plain");
  // The spawn made an authoritative character, so the replica flag is set by hand and InitWeapons
  // is called directly. It must return before it makes any slots, which is why the handle list is
  // empty rather than full of empty slots.
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
  ASSERT_TRUE(c->Def()->scriptTable->IsValid());
  c->InitWeapons(*c->Def()->scriptTable);
  EXPECT_TRUE(c->m_weaponHandles.Empty());
  EXPECT_EQ(c->m_activeWeapon, -1);
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
}

// UpdateWeaponState copies the control input and the motion into the owner state of the active
// weapon. Facing gates the trigger alone: motion, crouch and aim point arrive in both cases of the
// table.
TEST_F(CharacterWeapons, TheActiveWeaponHearsTheFrameAndFiresOnlyWhileFacing) {
  DvCharacter* c = Spawn("armed");
  DvCharacterWeapon* primary = c->WeaponAt(0);
  DvCharacterWeapon* secondary = c->WeaponAt(1);
  c->m_control.fire = true;
  c->m_control.crouch = true;
  c->m_control.aimPoint = Vec3(3, 1, -20);
  c->m_wantedVelocity = Vec3(1, 0, 0);
  // Differs from the length of the wanted velocity, which is 1, so the check on the speed shows
  // that it comes from this field.
  c->m_horizontalSpeed = 1.5f;
  struct Case {
    f32 wanted;
    bool firing;
  } cases[] = {{2, true}, {40, false}};
  // The trigger is held throughout. With the body at yaw 0, a wanted yaw of 2 is inside the five
  // degree limit and fires; 40 is outside and does not.
  for (const Case& k : cases) {
    c->m_facingYaw = k.wanted;  // the body faces yaw 0
    c->UpdateWeaponState();
    const DvCharacterWeaponState& state = primary->m_ownerState;
    EXPECT_EQ(state.firing, k.firing) << k.wanted;
    EXPECT_TRUE(state.moving);
    EXPECT_TRUE(state.crouching);
    EXPECT_FALSE(state.aiming);
    EXPECT_EQ(state.aimPoint, Vec3(3, 1, -20));
    EXPECT_EQ(state.speed, 1.5f);
  }
  EXPECT_FALSE(secondary->m_ownerState.firing);  // only the weapon in hand hears it
  c->m_control.fire = false;
  // The body faces its target exactly here, so only the released trigger can explain that the
  // weapon no longer fires.
  c->m_facingYaw = 0.0f;
  c->UpdateWeaponState();
  EXPECT_FALSE(primary->m_ownerState.firing);
}

// UpdateWeaponVisibility brings the weapons in line with m_activeWeapon, however that index came
// to change. It therefore has to repair what SelectWeapon would have done: hidden flags, drawn
// marks, attachment and running sounds.
TEST_F(CharacterWeapons, TheFrameShowsTheWeaponInHandAndPutsTheOthersAway) {
  FakeSoundSystem sound;
  DvCharacter* c = Spawn("armed");
  DvCharacterWeapon* primary = c->WeaponAt(0);
  DvCharacterWeapon* secondary = c->WeaponAt(1);
  c->UpdateWeaponVisibility();
  EXPECT_TRUE(primary->m_drawn);
  // Started on the rifle so that there is something to silence: putting a weapon away must stop
  // its sounds, or a loop would play on from a hidden gun.
  const i32 loop = primary->PlaySound(3, NameTable::Intern(StringView("rifle_loop")));
  ASSERT_NE(loop, kNoCueInstance);

  // The active slot changes without the weapons' own switching (as a replicated index does).
  c->m_activeWeapon = 1;
  // Detached as well, so that showing the weapon is not enough and the update has to attach it to
  // the character again.
  ASSERT_TRUE(c->DetachChild(secondary));
  c->UpdateWeaponVisibility();
  EXPECT_FALSE(Hidden(secondary));
  EXPECT_TRUE(secondary->m_drawn);
  EXPECT_EQ(secondary->Parent(), c);  // back in the hand
  EXPECT_TRUE(Hidden(primary));
  EXPECT_FALSE(primary->m_drawn);
  EXPECT_EQ(sound.State(loop), CUE_INSTANCE_STOPPED);

  // Hidden and shown again (as out of a car): the weapon in hand comes back with the next frame.
  c->SetHiddenRecursive(true);
  EXPECT_TRUE(Hidden(c) && Hidden(secondary));
  c->SetHiddenRecursive(false);
  EXPECT_FALSE(Hidden(c));
  // Showing the character must not show its weapons, or the one that is put away would appear
  // along with the one in hand. Both stay hidden until the update picks the active one.
  EXPECT_TRUE(Hidden(primary) && Hidden(secondary));
  c->UpdateWeaponVisibility();
  EXPECT_FALSE(Hidden(secondary));
  EXPECT_TRUE(Hidden(primary));

  // A client copy shows what the server says is in hand and keeps no drawn marks.
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
  c->m_activeWeapon = 0;
  c->UpdateWeaponVisibility();
  EXPECT_FALSE(Hidden(primary));
  // The mark was cleared when the rifle was put away above; on a replica the update shows the
  // weapon without setting it again.
  EXPECT_FALSE(primary->m_drawn);
  EXPECT_TRUE(Hidden(secondary));
  c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
}

TEST_F(CharacterWeapons, FacingWithinFiveDegreesOfTheWantedYaw) {
  DvCharacter* c = Spawn("plain");
  // Differences wrap round the circle: 177 against -179 is 356 degrees, which is 4 the other way
  // and passes, while 175 against -179 is 354, which is 6 and fails.
  struct Case {
    f32 body;
    f32 wanted;
    bool facing;
  } cases[] = {{0, 4, true}, {0, 6, false}, {177, -179, true}, {-179, 177, true}, {175, -179, false}, {90, -90, false}};
  for (const Case& k : cases) {
    Transform t = c->GetTransform();
    // The table is in degrees, and so is m_facingYaw; only the quaternion needs radians, hence the
    // division by 57.29578.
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

// The record comes with the weapons, not with the character: "plain" has none. A fresh one names
// no weapon, has a neutral scale of 1 and uses -1 for no slot.
TEST_F(CharacterWeapons, AWeaponGivesItsCharacterAShootingRecord) {
  DvCharacter* plain = Spawn("plain");
  EXPECT_EQ(DvCharacterShootingComponentType::Get(plain), nullptr);
  DvCharacter* armed = Spawn("armed");
  const DvCharacterShootingComponent* shooting = DvCharacterShootingComponentType::Get(armed);
  ASSERT_NE(shooting, nullptr);
  EXPECT_EQ(shooting->lastWeapon, kNoEntityHandle);
  EXPECT_EQ(shooting->spreadScale, 1.0f);
  EXPECT_EQ(shooting->lastSlot, -1);
}

// The result is the position in the entry list, not the number stored beside the object: b is
// stored with 2 and found at 1. An object that is not listed, a null object, a null character and
// a character without hit shapes all give -1.
TEST_F(CharacterWeapons, TheHitShapeIndexOfACollisionObject) {
  DvCharacter* c = Spawn("plain");
  CollisionObject a, b, none;
  EXPECT_EQ(FindHitCollisionIndex(c, &a), -1);  // no hit shapes at all
  HitCollisionComponent* hits = c->GetOrCreateHitCollision();
  hits->entries.PushBack({&a, 1});
  hits->entries.PushBack({&b, 2});
  EXPECT_EQ(FindHitCollisionIndex(c, &a), 0);
  EXPECT_EQ(FindHitCollisionIndex(c, &b), 1);
  EXPECT_EQ(FindHitCollisionIndex(c, &none), -1);
  EXPECT_EQ(FindHitCollisionIndex(c, nullptr), -1);
  EXPECT_EQ(FindHitCollisionIndex(nullptr, &a), -1);
  hits->entries.Clear();  // the objects are the test's
}

}  // namespace

namespace {

// A weapon reads no key at its spawn that its precache did not read first: a battle client is sent the
// characters' weapons in play, and a key the definition lacks made its string on the heap then.
TEST_F(CharacterWeapons, AWeaponReadsNoKeyAtItsSpawnThatItsPrecacheDidNotRead) {
  ASSERT_EQ(Run("Def.shotgun = { slot_type = 'Primary', bullet = 'pellet', pellet_count = 6, fire_rate = 60, "
                "ai_settings = { burst_duration_min = 1 } }; Def.pellet = {}"),
            "ok");
  AddDefs({"shotgun"}, &DvCharacterWeapon::s_class);
  AddDefs({"pellet"}, &Projectile::s_class);
  const EntityDef* shotgun = defs.Find(NameTable::Intern(StringView("shotgun")));
  ASSERT_NE(shotgun, nullptr);
  PrecacheHandlerTable::Register(DvCharacterWeapon::s_class, &DvCharacterWeapon::PrecacheDef);
  // What every entity's spawn reads is read once the level's first entity spawns.
  ASSERT_NE(Spawn("plain"), nullptr);
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *shotgun, nullptr));
  // The baseline is taken after the precache and after another entity's spawn, so a higher count
  // below can only come from a key that the weapon's spawn was the first to miss.
  const i32 precached = ScriptTable::KeptMissedKeys(L);
  // Created straight through the container, without a character, so that no reads of a character's
  // own spawn are mixed into the count.
  EngineEntity* weapon = world.Container().CreateEntity(shotgun, DvCharacterWeapon::s_class, Guid(), 0, 3, nullptr,
                                                        Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(weapon, nullptr);
  EXPECT_EQ(ScriptTable::KeptMissedKeys(L), precached);
  weapon->Remove();
}

// Precaches the weapon definitions' own effect, to show that each weapon's class routine runs.
void PrecacheTestWeapon(PreservedAssetSet& set, const EntityDef& def, const XmlNode*) {
  const char* fx = nullptr;
  // A definition without a script table or without this key adds nothing, so an effect in the set
  // proves that the routine ran for that very weapon.
  if (def.scriptTable && def.scriptTable->GetString("muzzle", fx)) set.AddEffect(NameTable::Intern(StringView(fx)));
}

// The character's precache follows its definition to others: each weapon it lists, and the
// ragdoll, whose own definition names the death effect. Entries that are no name or have no
// definition are passed over.
TEST_F(CharacterWeapons, APrecacheNamesTheWeaponsJetpackAndDeathEffects) {
  ASSERT_EQ(Run("Def.flyer = { weapons = { 'rifle', 'nothing', 3, 'pistol' }, jetpack_effect = 'thrust', "
                "ragdoll = 'doll' } "
                "Def.rifle.muzzle = 'flash' Def.pistol.muzzle = 'pop' "
                "Def.doll = { death_effect = 'blood' }"),
            "ok");
  AddDefs({"flyer"}, &DvCharacter::s_class);
  AddDefs({"doll"}, &BaseEntity::s_class);
  PrecacheHandlerTable::Register(DvCharacterWeapon::s_class, &PrecacheTestWeapon);
  PreservedAssetSet set;
  ASSERT_TRUE(PrecacheHandlerTable::Precache(set, *defs.Find(NameTable::Intern(StringView("flyer"))), nullptr));
  auto has = [&](const char* name) {
    const u32 id = NameTable::Intern(StringView(name));
    return std::find(set.effects.begin(), set.effects.end(), id) != set.effects.end();
  };
  EXPECT_TRUE(has("flash"));
  EXPECT_TRUE(has("pop"));
  EXPECT_TRUE(has("thrust"));
  EXPECT_TRUE(has("blood"));
  // The exact count matters as much as the names: two muzzle effects, one jetpack effect and one
  // death effect, with nothing added for the two bad entries.
  EXPECT_EQ(set.effects.size(), 4u);
  // The handler table outlives the test, so the test routine is taken out again.
  PrecacheHandlerTable::Register(DvCharacterWeapon::s_class, nullptr);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterWeapons_test
