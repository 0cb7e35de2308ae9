/*
 * Checks how a game entity gets its settings when it is placed: its relationship group from the
 * level element or the definition, its flags, and its text properties, and how the group is
 * written back. The fixture keeps one definition with group 7, and each fixture test makes its
 * entities from it. Creation alone does not apply the definition's group, so tests that depend on
 * it call ApplyGameEntitySpawnKeys first. Group changes also travel down attached children, which
 * one test follows through a small tree. Sound variant names are tested without a world.
 */
#include "Game/GameEntity/GameEntitySpawn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/RelationshipTable.h"

namespace Game_GameEntity_GameEntitySpawn_test {
namespace {

class GameEntitySpawn : public testing::Test {
 protected:
  void SetUp() override {
    ClassRegistry::Reset();
    EntitySystem::Init();
    // The class is registered before any entity is made, because the definition names it as its
    // class record.
    Rtti::RegisterClass(&BaseEntity::s_class);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("guard_tower"));
    def.relationshipGroup = 7;
    def.damageable = true;
    world.Init(nullptr, nullptr);
    RelationshipTable::Install(&table);
  }
  void TearDown() override {
    // The installed table is a member of this fixture, so the global pointer is cleared before the
    // member is destroyed. The world then goes down before the entity system it was built on.
    RelationshipTable::Install(nullptr);
    world.Shutdown();
    EntitySystem::Shutdown();
  }
  // The cast is unchecked and holds because the class passed is BaseEntity's own. The group is
  // still 0 on return, not the definition's 7.
  BaseEntity* Make(const char* name) {
    return static_cast<BaseEntity*>(world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(),
                                                                   NameTable::Intern(StringView(name)), 3, nullptr,
                                                                   Transform::Identity(), 0, nullptr, false));
  }
  EntityDef def;
  EntityWorld world;
  RelationshipTable table;
};

// The placement's first "Relationship" attribute over the definition's group; a refused value leaves
// the group at its value after construction.
TEST_F(GameEntitySpawn, RelationshipFromPlacementOrDefinition) {
  struct Case {
    const char* element;
    i32 group;
    const char* error;  // a piece of the ERROR line, or null
  };
  const Case cases[] = {
      {"<Entity Name=\"a\"/>", 7, nullptr},
      {"<Entity Relationship=\"\"/>", 7, nullptr},
      {"<Entity Relationship=\"12\"/>", 12, nullptr},
      {"<Entity relationship=\"12\"/>", 7, nullptr},  // case-sensitive
      {"<Entity Relationship=\"65\"/>", 0, "65"},
      {"<Entity Relationship=\"-1\"/>", 0, "-1"},
      {"<Entity Relationship=\"4294967299\"/>", 0, "is not a number"},  // would wrap to 3
      {"<Entity Relationship=\"3x\"/>", 0, "is not a number"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadBuffer(c.element, std::strlen(c.element)));
    // Each row gets a new entity, so a refused value shows as the constructed 0 and not as the
    // group of the row before.
    BaseEntity* e = Make("tower");
    TestLog log;
    XmlNode element = doc.DocumentElement();
    ApplyGameEntitySpawnKeys(*e, &element);
    EXPECT_EQ(e->RelationshipGroup(), c.group) << c.element;
    if (c.error)
      EXPECT_TRUE(log.Has(LOG_ERROR, c.error)) << c.element;
    else
      EXPECT_EQ(log.Count(LOG_ERROR, ""), 0) << c.element;
  }
}

TEST_F(GameEntitySpawn, FlagsFromTheDefinition) {
  BaseEntity* e = Make("tower");
  // Both flags are set beforehand because the definition mentions neither: starting from cleared
  // flags, keeping one and clearing the other would look the same.
  e->m_stateFlags |= kEntityStateBlocksSight;
  e->m_sceneFlags |= kEntitySceneObstacle;
  ApplyGameEntitySpawnKeys(*e, nullptr);
  EXPECT_TRUE(e->m_setupFlags & kEntityDamageable);
  EXPECT_TRUE(e->m_stateFlags & kEntityStateBlocksSight) << "block_los absent keeps the flag";
  EXPECT_FALSE(e->m_sceneFlags & kEntitySceneObstacle) << "obstacle absent clears the flag";
  EXPECT_EQ(e->RelationshipGroup(), 7);
}

TEST_F(GameEntitySpawn, SaveWritesTheGroupOnlyWhenItDiffers) {
  BaseEntity* e = Make("tower");
  ApplyGameEntitySpawnKeys(*e, nullptr);
  XmlDocument doc;
  XmlNode root = doc.CreateRoot("Entity");
  // The group equals the definition's 7, so the attribute is still written, but with an empty
  // value.
  SaveRelationshipAttribute(*e, root);
  EXPECT_TRUE(root.HasAttribute("Relationship"));
  EXPECT_STREQ(root.GetAttribute("Relationship"), "");
  // Read back: the empty value gives the definition's group again.
  i32 group = -5;
  // The starting -5 is neither 7 nor 0, so a read that left the output untouched would show.
  EXPECT_TRUE(ReadPlacementRelationship(&root, def.relationshipGroup, group, "tower"));
  EXPECT_EQ(group, 7);

  ASSERT_TRUE(e->SetRelationshipGroup(9));
  XmlNode other = doc.CreateRoot("Entity");
  SaveRelationshipAttribute(*e, other);
  EXPECT_STREQ(other.GetAttribute("Relationship"), "9");
}

TEST_F(GameEntitySpawn, TextProperties) {
  BaseEntity* e = Make("tower");
  EXPECT_TRUE(SetGameEntityProperty(*e, StringView("relationship"), "5"));
  EXPECT_EQ(e->RelationshipGroup(), 5);
  // A null text sets group 0, not the definition's 7, and counts as success; for the model, null
  // and empty texts are both refused.
  EXPECT_TRUE(SetGameEntityProperty(*e, StringView("relationship"), nullptr));
  EXPECT_EQ(e->RelationshipGroup(), 0);
  EXPECT_FALSE(SetGameEntityProperty(*e, StringView("model"), ""));
  EXPECT_FALSE(SetGameEntityProperty(*e, StringView("model"), nullptr));
  EXPECT_FALSE(SetGameEntityProperty(*e, StringView("skin"), ""));
  EXPECT_TRUE(SetGameEntityProperty(*e, StringView("model"), "NULL"));
  EXPECT_EQ(e->m_renderModel, nullptr);
  EXPECT_FALSE(SetGameEntityProperty(*e, StringView("Model"), "x"));  // exact names
  EXPECT_FALSE(SetGameEntityProperty(*e, StringView("health"), "3"));
}

// A group set on a parent reaches the game-entity descendants at any depth and stops at an
// independent child, whose own children keep their groups too.
TEST_F(GameEntitySpawn, GroupStopsAtAnIndependentChild) {
  BaseEntity* car = Make("car");
  BaseEntity* turret = Make("turret");
  BaseEntity* gun = Make("gun");
  BaseEntity* drone = Make("drone");
  BaseEntity* droneGun = Make("drone_gun");
  ASSERT_TRUE(car->AttachChild(turret));
  ASSERT_TRUE(turret->AttachChild(gun));
  ASSERT_TRUE(car->AttachChild(drone));
  ASSERT_TRUE(drone->AttachChild(droneGun));
  // The mark must be set before the car's group changes. It does not hold back the drone's own
  // call, which still passes 3 on to its gun.
  drone->m_setupFlags |= ENTITY_SETUP_INDEPENDENT;
  ASSERT_TRUE(drone->SetRelationshipGroup(3));
  ASSERT_TRUE(car->SetRelationshipGroup(12));
  EXPECT_EQ(turret->RelationshipGroup(), 12);
  EXPECT_EQ(gun->RelationshipGroup(), 12);
  EXPECT_EQ(drone->RelationshipGroup(), 3);
  EXPECT_EQ(droneGun->RelationshipGroup(), 3);
}

TEST(SoundVariantName, SuffixStaysWithinTheLimit) {
  char out[kSoundVariantNameMax + 1];
  MakeSoundVariantName("cannon_fire", true, out);
  EXPECT_STREQ(out, "cannon_fire_p");
  MakeSoundVariantName("cannon_fire", false, out);
  EXPECT_STREQ(out, "cannon_fire");
  const std::string longName(300, 'a');
  MakeSoundVariantName(longName.c_str(), false, out);
  EXPECT_EQ(std::string(out), std::string(256, 'a'));
  // 255 letters plus the two-character suffix make 257, so the cut at 256 falls inside the suffix
  // and leaves only its underscore.
  MakeSoundVariantName(std::string(255, 'b').c_str(), true, out);
  EXPECT_EQ(std::string(out), std::string(255, 'b') + "_");
}

}  // namespace
}  // namespace Game_GameEntity_GameEntitySpawn_test
