/*
 * Radar visibility is built in two stages, and both are tested here. A car's
 * `RadarVisionList::Update` looks for entities in range and in sight, then either lists them for
 * that car or extends the time for which they count as discovered. `IsVisibleTo` and
 * `IsEntityVisibleOnRadar` later combine the vision type, the relationship, the lists and the
 * discovery time into an answer for one observer. The game hooks are replaced by functions that
 * read `g_cars` and `g_lineOfSight`, and the clock stands at 100 until a test moves it. The
 * remaining tests cover the network form of list and component, and reading the vision type from a
 * definition.
 */
#include "Game/Entity/RadarVision.h"

#include <map>
#include <string>

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "DamageFixture.h"
#include "Engine/Entity/EntityList.h"

namespace Game_Entity_RadarVision_test {
namespace {

// The cars known to the hooks. Each entry points to a list owned by the fixture, so the map is
// emptied before the fixture goes away.
std::map<const EngineEntity*, RadarCarInfo> g_cars;
u32 g_lineOfSight = 0;

// An entity without an entry is not a car: the result is false and `out` stays as it was.
bool CarInfo(const EngineEntity* e, RadarCarInfo* out) {
  auto it = g_cars.find(e);
  if (it == g_cars.end()) return false;
  *out = it->second;
  return true;
}
// A visitor that returns false ends the walk. The map's keys are const pointers, so the cast gives
// back the type the visitor expects.
void EachCar(const EntityWorld*, bool (*visit)(EngineEntity*, void*), void* context) {
  for (auto& [car, info] : g_cars)
    if (!visit(const_cast<EngineEntity*>(car), context)) return;
}
// One answer for every pair of entities, so a test sets the sight result without building any
// geometry.
u32 LineOfSight(const EngineEntity*, const EngineEntity*) { return g_lineOfSight; }

class RadarTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    g_cars.clear();
    g_lineOfSight = 0;
    Gameplay().radarCar = &CarInfo;
    Gameplay().forEachCar = &EachCar;
    Gameplay().lineOfSight = &LineOfSight;
  }
  void TearDown() override {
    g_cars.clear();
    DamageFixture::TearDown();
  }
  // A car of the group with its own list, at x.
  BaseEntity* Car(const char* name, i32 group, f32 x, f32 sharing = 0.0f) {
    BaseEntity* car = Fighter(name, group);
    car->SetPos(Vec3(x, 0, 0));
    lists.emplace_back();
    g_cars[car] = RadarCarInfo{&lists.back(), false, 0.0f, sharing};
    return car;
  }
  // The entity gets a radar component but no entry in `g_cars`, so it can be seen but never
  // observes.
  BaseEntity* Seen(const char* name, i32 group, i32 type, f32 x) {
    BaseEntity* e = Fighter(name, group);
    e->SetPos(Vec3(x, 0, 0));
    RadarVisionComponent::GetOrAdd(e)->visionType = type;
    return e;
  }
  RadarVisionList& ListOf(BaseEntity* car) { return *g_cars[car].list; }
  // The far range is 100 and the near range 20. Targets at 10 are therefore near, those at 50 lie
  // between the two, and those at 500 are out of reach.
  void Update(BaseEntity* car) { ListOf(car).Update(car, car->GetCenter(), 100, 20, 5); }

  // A deque keeps its elements in place when it grows at the end. `g_cars` holds pointers to these
  // lists, which a vector could invalidate when another car is added.
  std::deque<RadarVisionList> lists;
};

TEST_F(RadarTest, VisionTruthTable) {
  relations.SetRelationship(1, 2, 2);
  relations.SetRelationship(1, 1, 0);
  BaseEntity* observer = Car("observer", 1, 0);
  // The mate stands at 500 and the seen entities at 50, a distance of 450. That is inside the
  // sharing radius of 1000 used for the table and outside the 100 set after it.
  BaseEntity* mate = Car("mate", 1, 500, 1000);
  // The three flags after the group are the input, and the last two are the expected answers with
  // and without an observer. A discovery helps `VISION_DIRECT` and `VISION_DISCOVER` only when
  // there is no observer. With one, the lists decide.
  struct Case {
    const char* name;
    i32 type;
    i32 group;
    bool listedByObserver, listedByMate, discovered;
    bool visible, visibleWithoutObserver;
  };
  const Case cases[] = {
      {"always", VISION_ALWAYS, 2, false, false, false, true, true},
      {"none, even for friends", VISION_NONE, 1, true, true, true, false, false},
      {"a friend of any type", VISION_DIRECT, 1, false, false, false, true, false},
      {"ally: listed", VISION_ALLY, 2, true, false, false, true, false},
      {"ally: not listed", VISION_ALLY, 2, false, true, true, false, false},
      {"any enemy: discovered", VISION_BY_ANY_ENEMY, 2, false, false, true, true, true},
      {"any enemy: not discovered", VISION_BY_ANY_ENEMY, 2, true, false, false, false, false},
      {"discover: a friend lists it", VISION_DISCOVER, 2, false, true, false, true, false},
      {"discover: nobody lists it", VISION_DISCOVER, 2, false, false, true, false, true},
      {"direct: listed", VISION_DIRECT, 2, true, false, false, true, false},
      {"direct: only a friend lists it", VISION_DIRECT, 2, false, true, true, false, true},
      {"shared: a friend within its radius lists it", VISION_SHARED, 2, false, true, false, true, false},
      {"shared: listed by itself", VISION_SHARED, 2, true, false, false, true, false},
      {"default", VISION_DEFAULT, 2, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseEntity* e = Seen("seen", c.group, c.type, 50);
    RadarVisionComponent* r = RadarVisionComponent::Get(e);
    // The clock stands at 100, so 101 is a discovery still running and 0 one long past.
    r->visibleUntil = c.discovered ? 101.0 : 0.0;
    ListOf(observer).Clear();
    ListOf(mate).Clear();
    // The entry's time of 0 has already passed, yet it counts as listed. Visibility only asks
    // whether the entry is there, and it is `Update` that removes old ones.
    if (c.listedByObserver) ListOf(observer).Add(e->Handle(), 0);
    if (c.listedByMate) ListOf(mate).Add(e->Handle(), 0);
    EXPECT_EQ(r->IsVisibleTo(observer), c.visible);
    EXPECT_EQ(r->IsVisibleTo(nullptr), c.visibleWithoutObserver);
    EXPECT_EQ(IsEntityVisibleOnRadar(e, observer), c.visible);
  }
  // A far friend does not share.
  g_cars[mate].sharingRadius = 100;
  BaseEntity* e = Seen("far", 2, VISION_SHARED, 50);
  ListOf(mate).Add(e->Handle(), 0);
  EXPECT_FALSE(RadarVisionComponent::Get(e)->IsVisibleTo(observer));
  // Hidden entities never show; radar-visible auras show through everything else.
  e->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  EXPECT_FALSE(IsEntityVisibleOnRadar(e, observer));
  e->m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_HIDDEN);
  RadarVisionComponent::Get(e)->visionType = VISION_NONE;
  // The aura shows an entity whose type is `VISION_NONE`. The hidden aura added next wins over it
  // while both are active.
  ASSERT_TRUE(Holder(e)->AddAura(Aura(kAuraRadarVisible, 1)));
  EXPECT_TRUE(IsEntityVisibleOnRadar(e, observer));
  ASSERT_TRUE(Holder(e)->AddAura(Aura(kAuraRadarHidden, 1)));
  EXPECT_FALSE(IsEntityVisibleOnRadar(e, observer));
}

TEST_F(RadarTest, UpdateListsDetectedEntitiesAndAgesOutTheRest) {
  relations.SetRelationship(1, 2, 2);
  BaseEntity* car = Car("car", 1, 0);
  BaseEntity* discover = Seen("discover", 2, VISION_DISCOVER, 10);
  BaseEntity* direct = Seen("direct", 2, VISION_DIRECT, 50);
  BaseEntity* anyEnemy = Seen("any", 2, VISION_BY_ANY_ENEMY, 15);
  BaseEntity* far = Seen("far", 2, VISION_DIRECT, 500);
  Update(car);
  RadarVisionList& list = ListOf(car);
  EXPECT_TRUE(list.Holds(discover->Handle()));
  EXPECT_TRUE(list.Holds(direct->Handle()));
  EXPECT_FALSE(list.Holds(anyEnemy->Handle()));  // discovered, not listed
  EXPECT_FALSE(list.Holds(far->Handle()));
  // Detecting a `VISION_DISCOVER` entity keeps it discovered for 3600 seconds, while
  // `VISION_BY_ANY_ENEMY` gets one second, from 100 to 101.
  EXPECT_DOUBLE_EQ(RadarVisionComponent::Get(discover)->visibleUntil, 100.0 + 3600.0);
  EXPECT_DOUBLE_EQ(RadarVisionComponent::Get(anyEnemy)->visibleUntil, 101.0);
  // Any enemy's detection shows it to every observer for the next second.
  BaseEntity* stranger = Car("stranger", 3, 1000);
  // The stranger has never updated its own list and stands far away. It sees the entity only
  // because the discovery time is kept on the entity itself.
  EXPECT_TRUE(RadarVisionComponent::Get(anyEnemy)->IsVisibleTo(stranger));
  g_FrameTimer.gameTime = 101.0;
  // The end time is exclusive: at exactly 101.0 the discovery is over.
  EXPECT_FALSE(RadarVisionComponent::Get(anyEnemy)->IsVisibleTo(stranger));

  // Moved out of range: the entry stays until its time has passed.
  direct->SetPos(Vec3(800, 0, 0));
  discover->SetPos(Vec3(800, 0, 0));
  // The clock goes back from 101 to a moment before the entries run out. No list was updated at
  // 101, so nothing has been removed yet.
  g_FrameTimer.gameTime = 100.5;
  Update(car);
  EXPECT_TRUE(list.Holds(direct->Handle()));
  g_FrameTimer.gameTime = 101.0;
  Update(car);
  EXPECT_FALSE(list.Holds(direct->Handle()));
  // This entry was made in the same update as the direct one but outlasts it, because its type is
  // held for much longer.
  EXPECT_TRUE(list.Holds(discover->Handle()));
  EXPECT_TRUE(RadarVisionComponent::Get(discover)->IsDiscovered());
}

TEST_F(RadarTest, BehindCoverARecentShotGivesItAway) {
  relations.SetRelationship(1, 2, 2);
  BaseEntity* car = Car("car", 1, 0);
  BaseEntity* sniper = Seen("sniper", 2, VISION_DIRECT, 50);  // beyond near range, within far range
  // Sight result 2 hides the target only until it shoots. Result 1, tried below, hides it in spite
  // of the same recent shot.
  g_lineOfSight = 2;
  Update(car);
  EXPECT_FALSE(ListOf(car).Holds(sniper->Handle()));
  // The shot lies one second before the clock's 100, which still counts as recent.
  RadarVisionComponent::Get(sniper)->lastShotTime = 99.0;
  Update(car);
  EXPECT_TRUE(ListOf(car).Holds(sniper->Handle()));
  g_lineOfSight = 1;
  // Without this the entry from the previous update would still be held, since its time has not
  // passed, and the check below would fail.
  ListOf(car).Clear();
  Update(car);
  EXPECT_FALSE(ListOf(car).Holds(sniper->Handle()));
}

// Without a sight test nobody is seen beyond near range: the far range would otherwise see through
// walls. Near range needs no sight.
TEST_F(RadarTest, WithoutASightTestOnlyNearRangeDetects) {
  relations.SetRelationship(1, 2, 2);
  BaseEntity* car = Car("car", 1, 0);
  BaseEntity* far = Seen("far", 2, VISION_DIRECT, 50);
  BaseEntity* near = Seen("near", 2, VISION_DIRECT, 10);
  // The hook itself is removed here, which differs from a hook that answers 0: that answer lets
  // targets beyond near range be listed.
  Gameplay().lineOfSight = nullptr;
  Update(car);
  EXPECT_FALSE(ListOf(car).Holds(far->Handle()));
  EXPECT_TRUE(ListOf(car).Holds(near->Handle()));
}

TEST_F(RadarTest, The65thDetectedEntityOverflows) {
  relations.SetRelationship(1, 2, 2);
  BaseEntity* car = Car("car", 1, 0);
  // All 65 stand at distance 1, inside near range, so each one is detected whatever the sight
  // result. The list takes 64, and the last one is dropped with a single error.
  for (int i = 0; i < 65; ++i) Seen("crowd", 2, VISION_DIRECT, 1);
  TestLog log;
  Update(car);
  EXPECT_EQ(ListOf(car).Size(), 64u);
  EXPECT_EQ(log.Count(LOG_ERROR, "RadarVisionList overflow"), 1);
}

TEST_F(RadarTest, TheListWireFormPadsToFourAndReadsBack) {
  BaseEntity* car = Car("car", 1, 0);
  BaseEntity* seen[5];
  // Ids a server gave them, registered as a client registers its replicas.
  EngineFlags::SetBattleClient(true);
  for (int i = 0; i < 5; ++i) {
    seen[i] = Fighter("seen");
    // Ids 40 to 44 are forced so that the values in the stream are known in advance.
    EntityList::AddForceId(seen[i], 40u + static_cast<u32>(i), 0);
    ListOf(car).Add(seen[i]->Handle(), 110);
  }
  EngineFlags::SetBattleClient(false);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(seen[i]->NetworkId(), 40u + static_cast<u32>(i));
  BitStream out;
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  ListOf(car).WriteNetState(writer);
  // n = 8 in 8 bits, then eight 9-bit compact values.
  ASSERT_EQ(out.bitsUsed, 8u + 8u * 9u);
  {
    BitStream raw(out.data, out.BytesUsed());
    u8 n = 0;
    ASSERT_TRUE(raw.ReadU8(n));
    EXPECT_EQ(n, 8);
    for (u32 i = 0; i < 8; ++i) {
      // An id is sent plus one, so 40 travels as 41, and 0 is left free to mark the three padding
      // entries.
      EXPECT_EQ(raw.ReadVarUInt32(), i < 5 ? 41u + i : 0u);
    }
  }
  RadarVisionList copy;
  // An entry that is not in the stream. The size of 5 after reading, and not 6, shows that the
  // read replaces the list.
  copy.Add(car->Handle(), 0);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(copy.ReadNetState(reader));
  ASSERT_EQ(copy.Size(), 5u);
  for (u32 i = 0; i < 5; ++i) {
    EXPECT_EQ(copy[i].handle, seen[i]->Handle());
    // The entries were added with time 110, but times are not sent, so the reader has 0.
    EXPECT_EQ(copy[i].until, 0.0);
  }
}

TEST_F(RadarTest, TooManyOrCutEntriesFailTheStreamAndKeepTheList) {
  BaseEntity* car = Car("car", 1, 0);
  RadarVisionList list;
  list.Add(car->Handle(), 5);
  TestLog log;
  BitStream big;
  // 68 is a multiple of four and all 68 values follow, so neither the padding nor a short stream
  // can be the cause. Only the limit of 64 fails this read.
  big.WriteU8(68);
  for (int i = 0; i < 68; ++i) big.WriteVarUInt32(0);
  BitStream in(big.data, big.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  EXPECT_FALSE(list.ReadNetState(reader));
  EXPECT_TRUE(reader.failed);
  EXPECT_TRUE(log.Has(LOG_ERROR, "RadarVisionList::ReadNetState: 68 entries, at most 64"));
  ASSERT_EQ(list.Size(), 1u);
  BitStream cut;
  // The count announces four values but only one follows. The read fails partway, and the list
  // must still hold its old entry, so nothing may be changed before the whole stream has been
  // read.
  cut.WriteU8(4);
  cut.WriteVarUInt32(3);
  BitStream in2(cut.data, cut.BytesUsed());
  BitStreamDelta reader2(nullptr, nullptr, nullptr, &in2);
  EXPECT_FALSE(list.ReadNetState(reader2));
  EXPECT_EQ(list.Size(), 1u);
  EXPECT_EQ(list[0].handle, car->Handle());
}

TEST_F(RadarTest, TheComponentStateIsFourBits) {
  BaseEntity* e = Seen("e", 2, VISION_SHARED, 0);
  RadarVisionComponent::Get(e)->visibleUntil = 100.5;
  BitStream out;
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  RadarVisionComponent::Get(e)->WriteNetState(writer);
  ASSERT_EQ(out.bitsUsed, 4u);
  // The copy starts with another type, so `VISION_SHARED` can only have come from the stream.
  BaseEntity* copy = Seen("copy", 2, VISION_ALWAYS, 0);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(RadarVisionComponent::Get(copy)->ReadNetState(reader));
  EXPECT_EQ(RadarVisionComponent::Get(copy)->visionType, VISION_SHARED);
  // The four bits carry that the entity is discovered but not until when. The writer's 100.5 is
  // lost, and the reader counts 3600 seconds from its own clock at 100.
  EXPECT_DOUBLE_EQ(RadarVisionComponent::Get(copy)->visibleUntil, 3700.0);
}

TEST_F(RadarTest, VisionTypesFromTheDefinition) {
  // The script state has to exist before the first table is made, and is shut down only after the
  // last table is gone.
  ASSERT_TRUE(ScriptSystem::Create());
  struct Case {
    const char* text;  // null: no key
    i32 result;
    bool component;
    bool error;
  };
  const Case cases[] = {
      {nullptr, VISION_DISCOVER, true, false},        {"vision_default", VISION_DEFAULT, false, false},
      {"vision_none", VISION_NONE, true, false},      {"vision_shared", VISION_SHARED, true, false},
      {"vision_Shared", VISION_DISCOVER, true, true}, {"", VISION_DISCOVER, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    ScriptTable table = ScriptTable::CreateTable(ScriptSystem::GetState());
    if (c.text) table.SetString("vision_type", c.text);
    // The coefficient is given as text and lies above the limit: 20 is read as 10.
    table.SetString("detection_radius_coef", "20");
    EntityDef def;
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("watchtower"));
    def.scriptTable = &table;
    EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    TestLog log;
    // A missing key silently gives the fallback passed in, while an unknown name gives it with an
    // error. Names are case-sensitive, so "vision_Shared" is unknown. "vision_default" is valid
    // but adds no component.
    EXPECT_EQ(ReadVisionType(e, &def, VISION_DISCOVER), c.result);
    EXPECT_EQ(RadarVisionComponent::Get(e) != nullptr, c.component);
    if (c.component) {
      EXPECT_FLOAT_EQ(RadarVisionComponent::Get(e)->detectionRadiusCoef, 10.0f);
    }
    EXPECT_EQ(
        log.Has(LOG_ERROR, "watchtower: unknown vision_type 'vision_Shared', using fallback mode vision_discover"),
        c.error);
    // The definition and its script table end with this pass, so the entity made from them has to
    // go first.
    world.Container().Clear();
  }
  ScriptSystem::Shutdown();
}

}  // namespace
}  // namespace Game_Entity_RadarVision_test
