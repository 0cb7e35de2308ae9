// A shield with pushback keeps its owner's enemies on foot out of its sphere before each physics step:
// the push each character's movement takes, by distance from the centre, and the characters and
// shields that push nobody.
#include "../CharacterFixture.h"
#include "Game/Skills/ProjectileShield.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/EnemyMemory.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Durnvale_Character_ShieldPushback_test {
namespace {

constexpr u8 kEnemy = static_cast<u8>(Game::ERelationshipKind::Enemy);
constexpr u8 kFriend = static_cast<u8>(Game::ERelationshipKind::Friend);

class ShieldPushback : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Rtti::RegisterClass(&ProjectileShield::s_class);
    ASSERT_EQ(Run("Def = { walker = {}, wall = { shield_type = 'sphere', radius = 4, has_pushback = true },"
                  "        still = { shield_type = 'sphere', radius = 4 },"
                  "        plate = { shield_type = 'box', has_pushback = true } }"),
              "ok");
    AddDefs({"walker"}, &DvCharacter::s_class);
    AddDefs({"wall", "still", "plate"}, &ProjectileShield::s_class);
    relations.SetRelationship(1, 1, kFriend);
    relations.SetRelationship(1, 2, kEnemy);
    relations.SetRelationship(2, 2, kFriend);
    owner = Spawn("walker", Vec3(0, 0, -40));
    ASSERT_NE(owner, nullptr);
    // Taking the slot sets the character's group from it: the group is the owner's own after that.
    PlayerControl::SV_SetPlayerControlledEntity(3, owner);
    owner->SetRelationshipGroup(1);
  }
  void TearDown() override {
    for (ProjectileShield* s : shields)
      if (!s->IsRemoved()) s->Remove();
    PlayerControl::Reset();
    CharacterFixture::TearDown();
  }
  // A shield of slot 3 at `at`, scaled to the effective radius 8 (a box has none).
  ProjectileShield* Shield(const char* def, const Vec3& at, i32 slot = 3) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))),
                                                     ProjectileShield::s_class, Guid(), 0, 3, nullptr, t, 0,
                                                     nullptr, false);
    ProjectileShield* s = AsProjectileShield(e);
    EXPECT_NE(s, nullptr) << def;
    if (!s) return nullptr;
    shields.push_back(s);
    s->SetShapeScale(2.0f);
    s->SetRelationshipGroup(1);
    if (slot >= 0) {
      EXPECT_TRUE(PlayerIndexComponent::SetPlayerIndex(s, slot));
    }
    return s;
  }
  static Vec3 Centre(const EngineEntity* e) {
    return e->GetTransform().TransformPoint((e->LocalBoundsMin() + e->LocalBoundsMax()) * 0.5f);
  }

  DvCharacter* owner = nullptr;
  std::vector<ProjectileShield*> shields;
};

TEST_F(ShieldPushback, EnemiesInsideArePushedByTheirDistanceFromTheCentre) {
  // Each case has its own walker beside the others, the shield placed at its centre minus the offset.
  struct Case {
    f32 offset;    // metres from the shield's centre to the character's, along z
    f32 strength;  // the push's length, 0 for none
  } cases[] = {{0.05f, 80.0f}, {1.0f, 8.0f}, {4.0f, 2.0f}, {8.0f, 1.0f}, {8.01f, 0.0f}, {20.0f, 0.0f}};
  f32 x = 0.0f;
  for (const Case& k : cases) {
    DvCharacter* c = Spawn("walker", Vec3(x, 0, 0));
    ASSERT_NE(c, nullptr);
    c->SetRelationshipGroup(2);
    const Vec3 centre = Centre(c);
    ProjectileShield* s = Shield("wall", Vec3(centre.x, centre.y, centre.z - k.offset));
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->EffectiveRadius(), 8.0f);
    c->m_collisionPush = Vec3();
    s->PushBackCharacters();
    EXPECT_NEAR(c->m_collisionPush.z, k.strength, 1e-3f) << k.offset;
    EXPECT_NEAR(c->m_collisionPush.x, 0.0f, 1e-4f) << k.offset;
    s->Remove();
    x += 100.0f;  // the next case's walker is out of every earlier shield's reach
  }
}

TEST_F(ShieldPushback, FriendsMarkedCharactersOtherLayersAndShieldsWithoutPushOrOwnerPushNobody) {
  DvCharacter* enemy = Spawn("walker", Vec3(0, 0, 0));
  DvCharacter* ally = Spawn("walker", Vec3(1, 0, 0));
  ASSERT_TRUE(enemy && ally);
  enemy->SetRelationshipGroup(2);
  ally->SetRelationshipGroup(1);
  const Vec3 at = Centre(enemy) - Vec3(0, 0, 2);
  ProjectileShield* wall = Shield("wall", at);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->PushBackCharacters(), 1u) << "the enemy, not the friend nor the owner far away";
  EXPECT_GT(enemy->m_collisionPush.LengthSq(), 0.0f);
  EXPECT_EQ(ally->m_collisionPush.LengthSq(), 0.0f);

  struct Mark {
    const char* what;
    void (*apply)(EngineEntity&);
  } marks[] = {
      {"untargetable", [](EngineEntity& e) { e.m_stateFlags |= kEntityStateNotTargetable; }},
      {"out of enemy memory", [](EngineEntity& e) { e.m_cinematicFlags |= kEntityExcludedFromEnemyMemory; }},
      {"on another layer", [](EngineEntity& e) { e.m_layerMask = 0x100; }},
  };
  for (const Mark& m : marks) {
    DvCharacter* c = Spawn("walker", Vec3(0, 0, 0));
    ASSERT_NE(c, nullptr);
    c->SetRelationshipGroup(2);
    m.apply(*c);
    EXPECT_FALSE(wall->PushesCharacter(*owner, *c)) << m.what;
  }
  EXPECT_TRUE(wall->PushesCharacter(*owner, *enemy));

  // A shield without pushback, a box (no radius) and one of a slot without an entity.
  enemy->m_collisionPush = Vec3();
  for (ProjectileShield* s : {Shield("still", at), Shield("plate", at), Shield("wall", at, 9), Shield("wall", at, -1)}) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->PushBackCharacters(), 0u);
  }
  EXPECT_EQ(enemy->m_collisionPush.LengthSq(), 0.0f);
}

TEST_F(ShieldPushback, APushedCharacterIsCarriedOutAndThePushFadesOnceOutside) {
  DvCharacter* c = Spawn("walker", Vec3(0, 0, 0));
  ASSERT_NE(c, nullptr);
  c->SetRelationshipGroup(2);
  ProjectileShield* s = Shield("wall", Centre(c) - Vec3(0, 0, 6));
  ASSERT_NE(s, nullptr);
  const f32 startZ = c->GetTransform().position.z;
  // Pushed every step while inside: about 1.2 m/s over the 2 m to the rim.
  int steps = 0;
  while (s->PushBackCharacters() == 1u && steps < 300) {
    Step();
    ++steps;
  }
  EXPECT_GT(steps, 30);
  EXPECT_LT(steps, 300) << "never left the sphere";
  EXPECT_GT(c->GetTransform().position.z, startZ + 1.9f) << "moved away from the centre";
  EXPECT_GT((Centre(c) - s->GetTransform().position).Length(), 8.0f);
  const f32 atExit = c->m_collisionPush.Length();
  Steps(30);
  EXPECT_LT(c->m_collisionPush.Length(), atExit * 0.2f);
}

}  // namespace
}  // namespace Game_Durnvale_Character_ShieldPushback_test
