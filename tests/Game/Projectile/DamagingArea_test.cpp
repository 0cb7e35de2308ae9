// Damaging areas: the tick rule (a target inside is hit at once, then every 0.5 s with half the
// damage per second, a target that leaves starts again when it returns), each area's own list, the
// life time extension, and the net state a peer sends (refused out of range, scales held).
#include "Game/Projectile/DamagingArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "Core/Console/CVar.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Projectile/AreaGroundScene.h"
#include "Game/Projectile/ProjectileFixture.h"
#include "Game/Projectile/Services/ProjectileFeedback.h"

namespace Game_Projectile_DamagingArea_test {
namespace {

class DamagingAreaTest : public ProjectileEntityFixture {
 protected:
  void SetUp() override {
    ProjectileEntityFixture::SetUp();
    // "forever" gives no life_time, which makes its area infinite; "fire" lives 2 s from the clock
    // value set below, so it expires at 12.
    ASSERT_EQ(Run("Def = { fire = { radius = 3, damage = 100, life_time = 2 }, forever = { damage = 10 },"
                  " victim = {}, glowing = { work_effect = \"fx_area_work\" } }"),
              "ok");
    Rtti::RegisterClass(&DamagingArea::s_class);
    Rtti::RegisterClass(&BurningArea::s_class);
    AddScriptDefs(L, defs, {"fire", "forever", "glowing"}, &BurningArea::s_class);
    AddScriptDefs(L, defs, {"victim"}, &BaseEntity::s_class);
    g_FrameTimer.gameTime = 10.0;
  }
  void TearDown() override {
    ScriptEntityFixture::TearDown();
    g_FrameTimer.gameTime = 0.0;
  }
  EngineEntity* Make(const char* def, const ClassDescriptor& cls) {
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), cls, Guid(), 0, 3, nullptr,
                                          Transform::Identity(), 0, nullptr, false);
  }
  DamagingArea* Area(const char* def) { return static_cast<DamagingArea*>(Make(def, BurningArea::s_class)); }
  EngineEntity* Victim() {
    EngineEntity* e = Make("victim", BaseEntity::s_class);
    e->m_setupFlags |= kEntityDamageable;
    HealthComponent* h = HealthComponentType::GetOrAdd(e);
    // Far more health than the tests take away, so Taken is the plain sum of the hits and is never
    // cut short by death.
    h->resists.maxHealth = h->resists.health = 1000.0f;
    return e;
  }
  // The total lost since the victim was made, not the last hit; expectations therefore grow from
  // frame to frame.
  static f32 Taken(EngineEntity* e) {
    const HealthComponent* h = HealthComponentType::Get(e);
    return h->resists.maxHealth - h->resists.health;
  }
  // One frame in which `inside` (when given) is within the area.
  static void Frame(DamagingArea* area, EngineEntity* inside, f32 dt) {
    // The order matters: the clock moves first, BeginTouches opens the round, TouchTarget marks
    // who is inside, and EndTouches closes it before ApplyDamage deals the ticks. A target not
    // touched between the two is off the list by the end of the frame.
    g_FrameTimer.gameTime += dt;
    area->BeginTouches(dt);
    if (inside) area->TouchTarget(inside, 0);
    area->EndTouches();
    area->ApplyDamage();
  }
};

// With 100 damage a second and a tick each 0.5 s, one tick takes 50. The first falls in the first
// frame inside, the next four frames of 0.125 s later.
TEST_F(DamagingAreaTest, ATargetInsideIsHitAtOnceThenEveryHalfSecondWithHalfTheDamagePerSecond) {
  DamagingArea* area = Area("fire");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->DamageKindFlags(), 0x410u);
  EXPECT_EQ(area->radius, 3.0f);
  EngineEntity* v = Victim();
  // Frames of 1/8 s, which add up without rounding.
  Frame(area, v, 0.125f);
  EXPECT_FLOAT_EQ(Taken(v), 50.0f) << "the first frame inside ticks";
  for (int i = 0; i < 3; ++i) Frame(area, v, 0.125f);  // 0.375 s later: still cooling down
  EXPECT_FLOAT_EQ(Taken(v), 50.0f);
  Frame(area, v, 0.125f);  // 0.5 s after the first tick
  EXPECT_FLOAT_EQ(Taken(v), 100.0f);
  // Leaving drops the entry; coming back ticks at once.
  Frame(area, nullptr, 0.05f);
  EXPECT_TRUE(area->Targets().Empty());
  // Only 0.1 s has passed since the last tick, so this hit shows that the cooldown went away with
  // the dropped entry.
  Frame(area, v, 0.05f);
  EXPECT_FLOAT_EQ(Taken(v), 150.0f);

  // A second area over the same target keeps its own cooldowns.
  DamagingArea* other = Area("forever");
  // The victim was hit by the first area just 0.01 s ago, yet this one ticks at once: half of 10 a
  // second brings 150 to 155.
  Frame(other, v, 0.01f);
  EXPECT_FLOAT_EQ(Taken(v), 155.0f);
  EXPECT_TRUE(other->infinite);
}

// An extension is added to the expiry time, not to the present: at time 10 an expiry of 12 plus 3
// s gives 15, not 13. A negative or NaN extension leaves it as it was.
TEST_F(DamagingAreaTest, TheLifeTimeEndsTheAreaAndIsExtendedOnlyWhileAhead) {
  DamagingArea* area = Area("fire");
  EXPECT_DOUBLE_EQ(area->expiryTime, 12.0);
  area->ExtendLifeTime(3.0f);
  EXPECT_DOUBLE_EQ(area->expiryTime, 15.0);
  area->ExtendLifeTime(-1.0f);
  area->ExtendLifeTime(std::numeric_limits<f32>::quiet_NaN());
  EXPECT_DOUBLE_EQ(area->expiryTime, 15.0);
  DamagingArea* forever = Area("forever");
  // Extending an infinite area must not give it an end.
  forever->ExtendLifeTime(5.0f);
  EXPECT_TRUE(forever->infinite);
  // The expiry time itself already counts as over, so the area removes itself in a think at
  // exactly 15. The infinite one survives the same moment.
  g_FrameTimer.gameTime = 15.0;
  area->Think();
  EXPECT_TRUE(area->IsRemoved());
  forever->Think();
  EXPECT_FALSE(forever->IsRemoved());
}

class DamagingAreaGround : public AreaGroundScene {
 protected:
  void SetUp() override {
    AreaGroundScene::SetUp();
    ASSERT_EQ(Run("Def = { fire = { radius = 3, damage = 100 } }"), "ok");
    Rtti::RegisterClass(&DamagingArea::s_class);
    Rtti::RegisterClass(&BurningArea::s_class);
    AddScriptDefs(L, defs, {"fire"}, &BurningArea::s_class);
  }
};

TEST_F(DamagingAreaGround, AnAreaOnACliffEdgeShowsThreeQuadrantEffectsOnceAndEndsThemWhenRemoved) {
  // The floor ends 1 m behind the area: the quadrant 3 m back finds no ground.
  Box(Vec3(14.0f, -1, 0), Vec3(15.0f, 1, 30));
  auto* area = static_cast<DamagingArea*>(Make("fire", BurningArea::s_class));
  ASSERT_NE(area, nullptr);
  // Set before the first think because the effects are placed there, with the variant and scale of
  // that moment.
  area->colourVariant = true;
  area->radiusScale = 2.0f;
  EXPECT_TRUE(spots.empty()) << "not before the first think";
  area->Think();
  area->Think();
  // Two thinks still give three spots, not six, and the quadrant without ground is not tried
  // again.
  ASSERT_EQ(spots.size(), 3u) << "each quadrant is tried once; the missed one stays empty";
  for (const Spot& s : spots) {
    EXPECT_EQ(s.area, area);
    EXPECT_NEAR(s.position.y, 0.0f, 1e-3f) << "on the ground";
    EXPECT_NEAR(s.normal.y, 1.0f, 1e-4f);
    // The reach is 3 x 2 = 6 m, so each quadrant's effect gets a radius of about 2.12 m.
    EXPECT_FLOAT_EQ(s.radius, 6.0f * 0.35355338f);
    EXPECT_EQ(s.kind, 1) << "a burning area";
    EXPECT_TRUE(s.variant);
    EXPECT_GT(s.position.x, -1.0f) << "never beyond the edge";
  }
  // The missed quadrant keeps its slot with the "no spot" value, so the other three are not moved
  // up.
  EXPECT_EQ(area->GroundEffects()[0], AreaTicks::kNoWorkSpot);
  // A second Remove must not end the effects again: each id appears once in the list.
  area->Remove();
  area->Remove();
  EXPECT_EQ(removed, (std::vector<u32>{101, 102, 103}));
}

// Who is hit depends on how the owner's group, 1, stands to the target's group. The targets are
// real bodies found by CollectTargets, not touches fed in by hand.
TEST_F(DamagingAreaGround, TheOwnersFriendsAreSparedUnlessNobodysFriendAndAGoneOwnerSparesNobody) {
  RelationshipTable table;
  table.SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
  table.SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  RelationshipTable::Install(&table);
  ASSERT_EQ(Run("Def.body = {}"), "ok");
  AddScriptDefs(L, defs, {"body"}, &BaseEntity::s_class);
  // Placed 50 m away, well outside the 3 m radius, so the owner is not among the targets.
  auto* owner = static_cast<BaseEntity*>(Make("body", BaseEntity::s_class, Vec3(0, 0, 50)));
  owner->SetRelationshipGroup(1);
  auto* area = static_cast<DamagingArea*>(Make("fire", BurningArea::s_class));
  area->SetOwner(owner->Handle());
  struct Case {
    i32 group;
    bool nobodysFriend;
    bool hit;
    const char* what;
  } cases[] = {
      {2, false, true, "an enemy"},
      {1, false, false, "a friend of the owner"},
      {1, true, true, "a friend marked nobody's friend"},
  };
  std::vector<std::pair<EngineEntity*, const Case*>> inside;
  // The three bodies stand at x = -2, 0 and 2, all within the 3 m radius, so only the relationship
  // can keep one off the list.
  f32 x = -2.0f;
  for (const Case& c : cases) {
    auto* e = static_cast<BaseEntity*>(Make("body", BaseEntity::s_class, Vec3(x, 0.5f, 0)));
    e->SetRelationshipGroup(c.group);
    // Whatever its name suggests, here the flag takes away the sparing of friends: a friend who
    // carries it is hit.
    if (c.nobodysFriend) e->m_setupFlags |= kEntityFriendlyFireResist;
    btBoxShape* shape = new btBoxShape(btVector3(0.2f, 0.2f, 0.2f));
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    RigidObject* o = Physics::CreateRigidObject(physics, Pose{Vec3(x, 0.5f, 0), Quat::Identity()}, Vec3::One(), Pose{},
                                                shape, 0, 1, 0.0f, 0.0f, 0.0f);
    // The body has to lead back to its entity, since the area lists targets by entity handle.
    o->owner = e;
    bodies.push_back(o);
    inside.push_back({e, &c});
    x += 2.0f;
  }
  auto listed = [&](EngineEntity* e) {
    for (const DamagingArea::Target& t : area->Targets())
      if (t.handle == e->Handle()) return true;
    return false;
  };
  // A friend of the owner hung under the area is part of the area's own tree: it is hit.
  const Case child{1, false, true, "a friend of the owner under the area"};
  // Same group as the friend who is spared, so only its place under the area explains why it is
  // hit.
  auto* hung = static_cast<BaseEntity*>(Make("body", BaseEntity::s_class, Vec3(0, 0.5f, 1)));
  hung->SetRelationshipGroup(1);
  ASSERT_TRUE(area->AttachChild(hung, -1));
  btBoxShape* hungShape = new btBoxShape(btVector3(0.2f, 0.2f, 0.2f));
  Physics::SetShapeMaterial(hungShape, Physics::DefaultMaterial());
  RigidObject* hungBody = Physics::CreateRigidObject(physics, Pose{Vec3(0, 0.5f, 1), Quat::Identity()}, Vec3::One(),
                                                     Pose{}, hungShape, 0, 1, 0.0f, 0.0f, 0.0f);
  hungBody->owner = hung;
  bodies.push_back(hungBody);
  inside.push_back({hung, &child});
  area->CollectTargets(0.0f);
  for (const auto& [e, c] : inside) EXPECT_EQ(listed(e), c->hit) << c->what;
  // Without a living owner there is no group to compare with, so the friend spared in the first
  // pass is listed in the second.
  owner->Remove();
  area->CollectTargets(0.0f);
  for (const auto& [e, c] : inside) EXPECT_TRUE(listed(e)) << c->what << ": the owner has left";
  // The installed table is a local of this test, so it is taken out before it goes out of scope.
  RelationshipTable::Install(nullptr);
}

// Writes a record and reads it back from just the bytes used. The result means something only when
// *ok is true; the reader's answer must also agree with the stream's own failed flag.
DamagingAreaNetRecord RoundTrip(const DamagingAreaNetRecord& r, bool* ok) {
  BitStream out;
  BitStreamDelta w(nullptr, nullptr, &out, nullptr);
  WriteDamagingAreaNetRecord(w, r);
  BitStream in(out.data, out.BytesUsed());
  BitStream copy;
  BitStreamDelta rd(nullptr, &copy, nullptr, &in);
  DamagingAreaNetRecord back;
  *ok = ReadDamagingAreaNetRecord(rd, back);
  EXPECT_EQ(*ok, !rd.failed);
  return back;
}

// Two kinds of bad input are treated differently. An index out of range (players run from -1 to
// 31, groups from 0 to 64) or a scale that is not finite refuses the whole record; a finite scale
// out of range is clamped, so -4 becomes 0 and 1e9 becomes kMaxScale.
TEST(DamagingAreaNetState, APeersRecordIsRefusedOutOfRangeAndItsScalesHeld) {
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    i32 player, group;
    f32 damageScale, radiusScale;
    bool taken;
    f32 heldDamage, heldRadius;
    const char* what;
  } cases[] = {
      {3, 2, 1.5f, 2.0f, true, 1.5f, 2.0f, "plain"},
      {-1, 0, 0.0f, 1.0f, true, 0.0f, 1.0f, "no player"},
      {31, 64, 1.0f, 1.0f, true, 1.0f, 1.0f, "the last player and group"},
      {32, 1, 1.0f, 1.0f, false, 0, 0, "a player beyond the game"},
      {1, 65, 1.0f, 1.0f, false, 0, 0, "a group beyond the table"},
      {1, 1, nan, 1.0f, false, 0, 0, "a NaN damage scale"},
      {1, 1, 1.0f, std::numeric_limits<f32>::infinity(), false, 0, 0, "an endless radius"},
      {1, 1, -4.0f, 1e9f, true, 0.0f, DamagingArea::kMaxScale, "scales held to their range"},
  };
  for (const Case& c : cases) {
    DamagingAreaNetRecord r;
    r.colourVariant = true;
    r.playerIndex = c.player;
    r.relationshipGroup = c.group;
    r.damageScale = c.damageScale;
    r.radiusScale = c.radiusScale;
    bool ok = false;
    const DamagingAreaNetRecord back = RoundTrip(r, &ok);
    EXPECT_EQ(ok, c.taken) << c.what;
    // A refused record has no values to compare, and a wrongly accepted one has already failed the
    // check above.
    if (!ok || !c.taken) continue;
    EXPECT_TRUE(back.colourVariant) << c.what;
    EXPECT_EQ(back.playerIndex, c.player) << c.what;
    EXPECT_EQ(back.relationshipGroup, c.group) << c.what;
    EXPECT_EQ(back.damageScale, c.heldDamage) << c.what;
    EXPECT_EQ(back.radiusScale, c.heldRadius) << c.what;
  }
}

// A level with an area loads its work effect, and nothing for an area that names none.
TEST_F(DamagingAreaTest, ALevelLoadsTheAreasWorkEffect) {
  const struct {
    const char* def;
    std::vector<std::string> effects;
  } cases[] = {{"glowing", {"fx_area_work"}}, {"fire", {}}};
  for (const auto& c : cases) {
    PreservedAssetSet set;
    DamagingArea::CollectResources(set, *defs.Find(NameTable::Intern(StringView(c.def))), nullptr);
    std::vector<std::string> effects;
    // The set holds name ids, so they are turned back into text to compare with the definition.
    for (u32 id : set.effects) effects.emplace_back(NameTable::GetText(id));
    EXPECT_EQ(effects, c.effects) << c.def;
  }
}

// The game's console variable lives with the car modules, which this test program does not link.
CVar s_debugWeapons("cl_debugWeapons", CVAR_INT, "0", 0);
struct DebugSphere {
  Vec3 centre;
  f32 radius;
  u32 argb;
  f32 seconds;
};
// Globals, because the drawing hooks below are lambdas without captures and have nowhere else to
// record their calls.
std::vector<DebugSphere> s_spheres;
struct DebugText {
  Vec3 at;
  u32 argb;
  std::string text;
};
std::vector<DebugText> s_texts;

// With cl_debugWeapons each think shows the area's reach (radius x radius scale) for that frame; without
// it nothing is drawn.
TEST_F(DamagingAreaTest, DebugWeaponsShowsTheAreasReachEachThink) {
  ProjectileFeedback& feedback = GetProjectileFeedback();
  // The feedback hooks are shared by the whole program, so the ones in place are kept and put back
  // after the thinks.
  auto* const kept = feedback.debugTimedSphere;
  auto* const keptText = feedback.debugTimedText;
  feedback.debugTimedSphere = [](const Vec3& c, f32 r, u32 argb, f32 seconds) { s_spheres.push_back({c, r, argb, seconds}); };
  feedback.debugTimedText = [](const Vec3& at, u32 argb, const char* text, f32) { s_texts.push_back({at, argb, text}); };
  DamagingArea* area = Area("fire");
  ASSERT_NE(area, nullptr);
  // The scales make the drawn values differ from the definition's: reach 3 x 2 = 6 and damage 100
  // x 0.5 = 50, so the text reads "Damage/Radius: 50.00/6.00".
  area->radiusScale = 2.0f;
  area->damageScale = 0.5f;
  s_spheres.clear();
  s_texts.clear();
  // The console variable is still 0 for this think; the next one differs only in that setting.
  area->Think();
  EXPECT_TRUE(s_spheres.empty());
  EXPECT_TRUE(s_texts.empty());
  s_debugWeapons.SetInt(1);
  area->Think();
  // The variable and hooks are restored ahead of the size checks, since a failing ASSERT leaves
  // the test at once.
  s_debugWeapons.ResetToDefault();
  feedback.debugTimedSphere = kept;
  feedback.debugTimedText = keptText;
  ASSERT_EQ(s_spheres.size(), 1u);
  EXPECT_FLOAT_EQ(s_spheres[0].radius, area->EffectiveRadius());
  EXPECT_EQ(s_spheres[0].argb, 0xFFFF4F4Fu);
  EXPECT_EQ(s_spheres[0].seconds, 0.0f);
  // The damage it deals a second (with its scale) and its reach, in white 1 m above the sphere's top.
  ASSERT_EQ(s_texts.size(), 1u);
  char expected[64];
  std::snprintf(expected, sizeof(expected), "Damage/Radius: %.2f/%.2f", static_cast<double>(area->damage * 0.5f),
                static_cast<double>(area->EffectiveRadius()));
  EXPECT_EQ(s_texts[0].text, expected);
  EXPECT_EQ(s_texts[0].argb, 0xFFFFFFFFu);
  // The area stands at height 0 with a reach of 6, which puts the text at 7.
  EXPECT_FLOAT_EQ(s_texts[0].at.y, area->GetTransform().position.y + area->EffectiveRadius() + 1.0f);
  s_spheres.clear();
  s_texts.clear();
}

// The area keeps its owner as the level names it: a numbered owner by its network id, another by its
// handle, a gone one as nobody (then the handle given is what it answers).
TEST_F(DamagingAreaTest, TheOwnerIsKeptAsTheLevelNamesIt) {
  DamagingArea* area = Area("forever");
  ASSERT_NE(area, nullptr);
  EngineEntity* numbered = Victim();
  // Gives this victim a network id; the plain one gets none and must be referred to by its handle.
  EntityList::AddForceId(numbered, EntityList::kNone, 0);
  const u32 id = numbered->NetworkId();
  ASSERT_NE(id, kNoNetworkId);
  EngineEntity* plain = Victim();
  EngineEntity* gone = Victim();
  // The handle is taken while the entity still exists, as SetOwner is later given the handle of
  // something already removed.
  const EntityHandle goneHandle = gone->Handle();
  gone->Remove();
  struct Case {
    const char* what;
    EntityHandle owner;
    Game::EntityReference reference;
    EntityHandle answered;
  };
  // A reference by network id also carries the level's serial; one by handle has 0xFFFFFFFF in
  // that place.
  const u32 serial = EntityList::LevelSerial();
  const Case cases[] = {
      {"an owner with a network id", numbered->Handle(), {0, serial, static_cast<i32>(id)}, numbered->Handle()},
      {"an owner without one", plain->Handle(), {1, 0xFFFFFFFFu, static_cast<i32>(plain->Handle())}, plain->Handle()},
      {"an owner already gone", goneHandle, Game::kNoEntityReference, goneHandle},
      {"no owner", kNoEntityHandle, Game::kNoEntityReference, kNoEntityHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    area->SetOwner(c.owner);
    EXPECT_EQ(area->OwnerReference().kind, c.reference.kind);
    EXPECT_EQ(area->OwnerReference().levelSerial, c.reference.levelSerial);
    EXPECT_EQ(area->OwnerReference().index, c.reference.index);
    EXPECT_EQ(area->GetOwnerHandle(), c.answered);
  }
  // Once the numbered owner is gone the area answers the handle it was given.
  area->SetOwner(numbered->Handle());
  const EntityHandle numberedHandle = numbered->Handle();
  numbered->Remove();
  EXPECT_EQ(area->GetOwnerHandle(), numberedHandle);
}

}  // namespace
}  // namespace Game_Projectile_DamagingArea_test
