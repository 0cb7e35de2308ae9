// Custom HUD markers: the definitions file and its order, the default definitions and entity rules,
// the server store (joins, per-player limit, lifetimes, system markers by team, the frame's clean-up),
// the wire forms, and one server with two clients that see markers placed, joined, expired and removed.
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntityWorld.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Players/PlayerTable.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"
#include "Game/Entity/SnapshotStaticObjects.h"
#include "Game/Network/FakeNetworkSystem.h"
#include "Game/Network/GameMessages.h"
#include "Game/Network/SnapshotManager.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Game_Gameplay_Objectives_CustomHudMarkers_test {
namespace {

// Most tests load this table. Durations become end times on the server's clock: with the clock at
// 100, Timed5 ends at 105 and AttackCar at 115. AttackCarLong differs from AttackCar in its
// duration, which lets a test see a definition change, and Pinned is the marker that its owner's
// request must not end.
const char kDefaults[] = R"(<CustomHudMarkers>
  <Marker name="Movement" markerType="movement" targetType="coordinates" duration="10"/>
  <Marker name="MovementCar" markerType="movement" targetType="entity" duration="10"/>
  <Marker name="Attention" markerType="attention" targetType="coordinates" duration="8"/>
  <Marker name="AttentionObj" markerType="attention" targetType="entity" duration="8"/>
  <Marker name="AttackCar" markerType="attack" targetType="entity" relationship="neutral|enemy" duration="15"/>
  <Marker name="AttackCarLong" markerType="attack" targetType="entity" relationship="neutral|enemy" duration="40"/>
  <Marker name="AttackLocation" markerType="attack" targetType="coordinates" duration="15"/>
  <Marker name="DefenceCar" markerType="defence" targetType="entity" relationship="friend" duration="15"/>
  <Marker name="DefenceLocation" markerType="defence" targetType="coordinates" duration="15"/>
  <Marker name="Timed5" markerType="attack" targetType="coordinates" duration="5"/>
  <Marker name="Pinned" markerType="defence" targetType="coordinates" canBeRemoved="no"/>
</CustomHudMarkers>)";

// Replaces the table in the order the tests rely on: parse, empty the old definitions, then hand
// over the result together with the parse flag. The definitions belong to the class and not to one
// store, so a reload is seen by the server's and the clients' stores at once.
void LoadDefs(const char* xml) {
  XmlDocument d;
  const bool ok = d.LoadBuffer(xml, std::strlen(xml));
  CustomHudMarkers::ClearDefs();
  CustomHudMarkers::OnDefsFileLoaded(ok, d);
}

// A missing name records a failure but lets the test run on with an empty definition instead of
// reading through null. The reference comes from the current table, so fetch it again after
// LoadDefs.
const CustomHudMarkerDef& Def(const char* name) {
  const CustomHudMarkerDef* d = CustomHudMarkers::FindDefByName(SharedString(name));
  EXPECT_NE(d, nullptr) << name;
  static CustomHudMarkerDef none;
  return d ? *d : none;
}
// Indices follow the name order of the loaded table, so they are looked up here and not written as
// numbers; adding a definition to a table may shift the others.
u32 Idx(const char* name) { return Def(name).index; }

// A sent message, kept as its bytes; `Reader` gives a stream over them from the start.
struct Msg {
  // The hooks get a stream that belongs to the sender, so the bytes are copied out and can still
  // be read when the test delivers the message later.
  std::vector<u8> bytes;
  u32 bits = 0;
  explicit Msg(const BitStream& s) : bytes(s.data, s.data + s.BytesUsed()), bits(s.bitsUsed) {}
  // Reading covers whole bytes, so padding may follow the last written bit; `bits` keeps the exact
  // length.
  BitStream Reader() const { return BitStream(bytes.data(), static_cast<u32>(bytes.size())); }
};

// One process as the markers see it: its role, slot, clock, the cars of the slots, the messages it sends.
struct Side : CustomHudMarkerHooks {
  // With all three flags false the side acts as a server without network, which is how the store
  // tests run unless they set `network`.
  bool client = false, network = false, replay = false;
  // -1 means that no local player exists, so no slot counts as the placing player on this machine.
  i32 local = -1;
  // Starting at 100 and not at 0 keeps creation times and lifetimes apart in the checks: a marker
  // made now for 15 s has created 100, lifetime 15 and ends at 115.
  f64 now = 100.0;
  i32 layout = 0;
  // One bit per slot, bit 0 for slot 0: 0xE gives cars to slots 1, 2 and 3.
  u32 carSlots = 0;
  std::set<const EngineEntity*> cars, carSpawned;
  std::vector<Msg> toServer;
  std::vector<std::pair<u32, Msg>> toClients;
  std::vector<CustomHudMarkerNotice> notices;
  bool IsClient() const override { return client; }
  bool IsReplay() const override { return replay; }
  bool IsNetworkActive() const override { return network; }
  i32 LocalSlot() const override { return local; }
  f64 Now() const override { return now; }
  i32 TeamLayout() const override { return layout; }
  // The slot must be below 32, since shifting a 32-bit value by 32 or more is undefined in C++;
  // range checks have to come before this call.
  bool PlayerHasCar(u32 slot) const override { return (carSlots >> slot) & 1u; }
  bool IsCar(const EngineEntity& e) const override { return cars.count(&e) != 0; }
  bool IsSpawnedByCar(const EngineEntity& e) const override { return carSpawned.count(&e) != 0; }
  // Messages are queued and not passed on, so a test can look at them first; Battle::Deliver later
  // hands them to the other side.
  void SendToServer(const BitStream& m) override { toServer.emplace_back(m); }
  void SendToClient(u32 slot, const BitStream& m) override { toClients.emplace_back(slot, Msg(m)); }
  void OnMarkerSet(const CustomHudMarkerNotice& n) override { notices.push_back(n); }
};

// Sets up the globals that the marker code reads (class registry, entity system, relationship
// table, player table, definitions) and a server store over a fake side. Team 1 has slots 1 and 2,
// team 2 has slot 3, and the teams are enemies. Entities are made through Make, which decides
// whether they have a network id and the marker component. Tests then change `server` to move the
// clock, take cars away or switch the role.
class Markers : public ::testing::Test {
 protected:
  void SetUp() override {
    // Begins with an empty registry so that classes registered by an earlier test do not collide;
    // the classes and component types must be registered before the world creates entities of
    // them.
    ClassRegistry::Reset();
    EntitySystem::Init();
    Rtti::RegisterClass(&BaseEntity::s_class);
    RegisterEntityCoreComponentTypes();
    RegisterDvCharacterComponents();
    world.Init(nullptr, nullptr);
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("thing"));
    RelationshipTable::Install(&relations);
    // Here 0 makes two groups friends and 2 makes them enemies. A team has to be set as a friend
    // of itself, as slots 1 and 2 count as friends through this entry.
    relations.SetRelationship(1, 1, 0);
    relations.SetRelationship(2, 2, 0);
    relations.SetRelationship(1, 2, 2);
    PlayerTable::Clear();
    // Slots 1 and 2 play for team 1, slot 3 for team 2; all have cars.
    for (u32 s : {1u, 2u}) Player(s, 1);
    Player(3, 2);
    server.carSlots = 0xEu;
    LoadDefs(kDefaults);
  }
  void TearDown() override {
    // The world goes first, while the entity system it was built on still runs. The relationship
    // table is uninstalled because it is a member of this fixture and would leave a dangling
    // global pointer.
    world.Shutdown();
    RelationshipTable::Install(nullptr);
    PlayerTable::Clear();
    EntitySystem::Shutdown();
  }
  static void Player(u32 slot, i32 team) {
    PlayerTable::Record& r = PlayerTable::At(slot);
    r.state = PlayerTable::PLAYER_ACTIVE;
    r.relationshipGroup = team;
  }
  // A markable entity of the team with a network id (0: none).
  BaseEntity* Make(i32 team, u32 networkId = 0, bool markable = true) {
    // The new entity has a handle at once but no network id yet; the two are different numbers,
    // and tests pass the handle in while the wire carries the network id.
    EngineEntity* e = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), 0, nullptr, false);
    if (networkId) {  // the id as a client copy would carry it
      // The client flag is raised just for the forced id and lowered straight after, so that the
      // rest of the test runs as the server again.
      EngineFlags::SetBattleClient(true);
      EntityList::AddForceId(e, networkId, 0);
      EngineFlags::SetBattleClient(false);
    }
    auto* b = static_cast<BaseEntity*>(e);
    b->SetRelationshipGroup(team);
    // Without this component an entity cannot be marked, which the `markable` argument lets a test
    // check.
    if (markable) CustomHudMarkerComponentType::GetOrAdd(b);
    return b;
  }
  static Game::EntityReference Ref(const EngineEntity* e) { return Game::MakeEntityReference(e); }
  // Gives the ids in list order, not sorted, because the order shows how a removal moved the
  // records.
  std::vector<u32> UserIds(const CustomHudMarkers& s) const {
    std::vector<u32> ids;
    for (u32 i = 0; i < s.UserCount(); ++i) ids.push_back(s.User(i).id);
    return ids;
  }

  EntityWorld world;
  EntityDef def;
  RelationshipTable relations;
  // Declared before the store, which keeps its address: members are built in this order and
  // destroyed in reverse, so the hooks outlive the store.
  Side server;
  CustomHudMarkers store{&server};
  TestLog log;
};

// ---- definitions ----

TEST(MarkerDefs, AttributesFollowTheFileRules) {
  // Six Marker elements count. The root before CustomHudMarkers is passed over, and so is the
  // child with another tag, although it has a name.
  LoadDefs(R"(<Other/><CustomHudMarkers>
    <Marker name="absent"/>
    <Marker name="emptyRel" relationship="" canBeRemoved="" color="-5" duration="abc"/>
    <Marker name="friendEnemy" relationship="friend|enemy" canBeRemoved="no" color="0xff00ff00" duration="2.5s"/>
    <Marker name="friendAlly" relationship="friend|ally" canBeRemoved="yes" color="99999999999"/>
    <Marker name="capital" markerType="Attack" targetType="Entity" canBeRemoved="T" map_template_list="a||b"/>
    <Marker name="falsy" markerType="attention" targetType="entity" canBeRemoved="false" min_pos_delta=" 1.5e1"/>
    <Ignored name="notAMarker"/>
  </CustomHudMarkers>)");
  ASSERT_TRUE(CustomHudMarkers::DefsLoaded());
  EXPECT_EQ(CustomHudMarkers::DefCount(), 6u);
  struct Case {
    const char* name;
    u32 relationship;
    bool canBeRemoved;
    u32 color;
    f32 duration;
    CustomHudMarkerType type;
    CustomHudMarkerTargetType target;
  };
  // An absent relationship or an empty one gives the full mask, friend|enemy gives 1 + 4 = 5, and
  // one unknown word (ally) brings the whole mask to 0. An absent canBeRemoved means true while an
  // empty one means false. Colours are clamped: -5 becomes 0, 99999999999 becomes 4294967295, and
  // 0xff00ff00 is 4278255360. Durations read as far as the number goes, so 2.5s is 2.5 and abc is
  // 0. Type words must match in case: Attack gives none.
  const Case cases[] = {
      {"absent", 0xFFFFFFFFu, true, 0, 0.0f, CustomHudMarkerType::none, CustomHudMarkerTargetType::none},
      {"emptyRel", 0xFFFFFFFFu, false, 0, 0.0f, CustomHudMarkerType::none, CustomHudMarkerTargetType::none},
      {"friendEnemy", 5, false, 4278255360u, 2.5f, CustomHudMarkerType::none, CustomHudMarkerTargetType::none},
      {"friendAlly", 0, true, 4294967295u, 0.0f, CustomHudMarkerType::none, CustomHudMarkerTargetType::none},
      {"capital", 0xFFFFFFFFu, true, 0, 0.0f, CustomHudMarkerType::none, CustomHudMarkerTargetType::none},
      {"falsy", 0xFFFFFFFFu, false, 0, 0.0f, CustomHudMarkerType::attention, CustomHudMarkerTargetType::entity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CustomHudMarkerDef& d = Def(c.name);
    EXPECT_EQ(d.relationship, c.relationship);
    EXPECT_EQ(d.canBeRemoved, c.canBeRemoved);
    EXPECT_EQ(d.color, c.color);
    EXPECT_EQ(d.duration, c.duration);
    EXPECT_EQ(d.markerType, c.type);
    EXPECT_EQ(d.targetType, c.target);
  }
  // The leading space and the exponent are both accepted: 1.5e1 is 15.
  EXPECT_EQ(Def("falsy").min_pos_delta, 15.0f);
  // The empty piece between the two bars is dropped, so a||b yields two names and b has index 1.
  ASSERT_EQ(Def("capital").map_template_list.Size(), 2u);
  EXPECT_EQ(Def("capital").map_template_list[1], NameTable::Intern(StringView("b")));
  EXPECT_EQ(CustomHudMarkers::FindDefByName(SharedString("notAMarker")), nullptr);
}

// Messages and snapshots name a definition by its index alone, so two machines must number the
// same names alike even if their files list them in another order.
TEST(MarkerDefs, IndicesFollowTheNameOrderWhateverTheFileOrder) {
  LoadDefs("<CustomHudMarkers><Marker name='b'/><Marker name='a'/><Marker name='Attention'/><Marker name='zz'/>"
           "</CustomHudMarkers>");
  std::vector<std::string> first;
  for (u32 i = 0; i < CustomHudMarkers::DefCount(); ++i) {
    EXPECT_EQ(CustomHudMarkers::GetDefByIndex(i)->index, i);
    first.emplace_back(CustomHudMarkers::GetDefByIndex(i)->name.c_str());
    // Each name must come strictly after the one before it in hash order, which also rules out two
    // equal neighbours. The order is by hash and not alphabetical, so do not expect a to come
    // before b.
    if (i) {
      EXPECT_TRUE(SharedString::LessByHash(CustomHudMarkers::GetDefByIndex(i - 1)->name,
                                           CustomHudMarkers::GetDefByIndex(i)->name));
    }
  }
  LoadDefs("<CustomHudMarkers><Marker name='zz'/><Marker name='Attention'/><Marker name='a'/><Marker name='b'/>"
           "</CustomHudMarkers>");
  std::vector<std::string> second;
  for (u32 i = 0; i < CustomHudMarkers::DefCount(); ++i) second.emplace_back(CustomHudMarkers::GetDefByIndex(i)->name.c_str());
  EXPECT_EQ(first, second);
  // Four definitions have the indices 0 to 3, so 4 is the first past the end; it and the largest
  // index give null instead of a read outside the table.
  EXPECT_EQ(CustomHudMarkers::GetDefByIndex(4), nullptr);
  EXPECT_EQ(CustomHudMarkers::GetDefByIndex(0xFFFFFFFFu), nullptr);
}

TEST(MarkerDefs, AnUnreadableFileLeavesTheTableEmptyButLoadedAndLookupsWaitForTheLoad) {
  XmlDocument broken;
  LoadDefs(kDefaults);
  CustomHudMarkers::ClearDefs();
  EXPECT_FALSE(CustomHudMarkers::DefsLoaded()) << "an emptied table is not loaded";
  EXPECT_EQ(CustomHudMarkers::FindDefByName(SharedString("Timed5")), nullptr);
  // A failed load still counts as finished with zero definitions. Otherwise code that waits for
  // DefsLoaded would wait forever on a broken file.
  CustomHudMarkers::OnDefsFileLoaded(false, broken);
  EXPECT_TRUE(CustomHudMarkers::DefsLoaded());
  EXPECT_EQ(CustomHudMarkers::DefCount(), 0u);
  // The document parses, but its root has another name, so the marker inside it is not taken.
  LoadDefs("<NotMarkers><Marker name='x'/></NotMarkers>");
  EXPECT_EQ(CustomHudMarkers::DefCount(), 0u);
}

TEST(MarkerDefs, TheFitTestNamesWhatDoesNotFit) {
  LoadDefs(kDefaults);
  // These tests do not use the fixture, so they open their own log to catch the error texts.
  TestLog log;
  const CustomHudMarkerDef& d = Def("AttackCar");  // neutral|enemy
  // The relationship argument is a mask bit: friend 1, neutral 2, enemy 4. AttackCar holds 2 + 4 =
  // 6, so 4 fits and 1 does not. A 0 passes too, which leaves the relationship out of the test.
  EXPECT_TRUE(IsCustomHudMarkerDefFit(d, CustomHudMarkerType::attack, CustomHudMarkerTargetType::entity, 0));
  EXPECT_TRUE(IsCustomHudMarkerDefFit(d, CustomHudMarkerType::attack, CustomHudMarkerTargetType::entity, 4));
  EXPECT_FALSE(IsCustomHudMarkerDefFit(d, CustomHudMarkerType::attack, CustomHudMarkerTargetType::entity, 1));
  EXPECT_TRUE(log.Has(LOG_ERROR, "IsCustomHudMarkerDefFit(): def 'AttackCar', relationship does not fit"));
  // The relationship is 0 here and in the marker type check below, so each refusal comes from the
  // one property that differs and the log names that property.
  EXPECT_FALSE(IsCustomHudMarkerDefFit(d, CustomHudMarkerType::attack, CustomHudMarkerTargetType::coordinates, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "def 'AttackCar', target type does not fit"));
  EXPECT_FALSE(IsCustomHudMarkerDefFit(d, CustomHudMarkerType::defence, CustomHudMarkerTargetType::entity, 0));
  EXPECT_TRUE(log.Has(LOG_ERROR, "def 'AttackCar', marker type does not fit"));
  LoadDefs("<CustomHudMarkers><Marker name='r' relationship='friend|enemy'/></CustomHudMarkers>");
  // The mask friend|enemy is 5, and 5 & 2 is 0: a neutral target is refused even though the bits
  // on both sides of it are set.
  EXPECT_FALSE(IsCustomHudMarkerDefFit(Def("r"), CustomHudMarkerType::none, CustomHudMarkerTargetType::none, 2));
}

// ---- defaults and entity rules ----

TEST_F(Markers, DefaultDefinitionsByTypeTargetAndRelationship) {
  // Both entities belong to team 2 and differ only in that one is listed as a car, so the cases
  // show where being a car matters: movement needs one, attack and attention do not.
  BaseEntity* car = Make(2, 11);
  BaseEntity* thing = Make(2, 12);
  server.cars.insert(car);
  struct Case {
    CustomHudMarkerType type;
    CustomHudMarkerTargetType target;
    const EngineEntity* entity;
    u32 relationship;
    const char* expected;  // null: none
  };
  const Case cases[] = {
      {CustomHudMarkerType::movement, CustomHudMarkerTargetType::entity, thing, 3, nullptr},  // cars only
      {CustomHudMarkerType::movement, CustomHudMarkerTargetType::entity, car, 3, "MovementCar"},
      {CustomHudMarkerType::attack, CustomHudMarkerTargetType::entity, car, kMarkerRelationFriend, nullptr},
      {CustomHudMarkerType::attack, CustomHudMarkerTargetType::entity, car, kMarkerRelationNeutral, "AttackCar"},
      {CustomHudMarkerType::attack, CustomHudMarkerTargetType::entity, thing, kMarkerRelationEnemy, "AttackCar"},
      {CustomHudMarkerType::defence, CustomHudMarkerTargetType::coordinates, nullptr, 3, "DefenceLocation"},
      {CustomHudMarkerType::attention, CustomHudMarkerTargetType::entity, thing, 3, "AttentionObj"},
  };
  for (const Case& c : cases) {
    // Two outcomes give null: no default exists for the combination, as when attacking a friend,
    // or the default's name is not in the table. The relationship is passed in, so the teams of
    // the entities play no part in this table.
    const CustomHudMarkerDef* d = CustomHudMarkers::GetDefaultDefInternal(c.type, c.target, c.entity, c.relationship, server);
    SCOPED_TRACE(c.expected ? c.expected : "none");
    if (c.expected) {
      ASSERT_NE(d, nullptr);
      EXPECT_STREQ(d->name.c_str(), c.expected);
    } else {
      EXPECT_EQ(d, nullptr);
    }
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::GetDefaultDefInternal(): cannot find def for specified parameters"));
  // A default name the file does not define.
  LoadDefs("<CustomHudMarkers/>");
  // The combination is valid and leads to the name DefenceLocation, but the table was just
  // emptied, so the lookup by name fails with its own message.
  EXPECT_EQ(CustomHudMarkers::GetDefaultDefInternal(CustomHudMarkerType::defence, CustomHudMarkerTargetType::coordinates,
                                                    nullptr, 3, server),
            nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "cannot find def with name 'DefenceLocation'"));
}

TEST_F(Markers, DefaultMarkerTypeOfAnEntity) {
  // Friend and enemy are judged from the local slot's team, so without a local player these
  // expectations would have no viewpoint.
  server.local = 1;  // team 1
  BaseEntity* enemyThing = Make(2, 21);
  BaseEntity* enemyCar = Make(2, 22);
  BaseEntity* friendCar = Make(1, 23);
  BaseEntity* deployed = Make(2, 24);
  server.cars = {enemyCar, friendCar, deployed};
  // This entity is in both sets. That a car spawned it outweighs its being a car, so it gets
  // attention where the other enemy car gets attack.
  server.carSpawned = {deployed};
  EXPECT_EQ(GetDefaultMarkerTypeForEntity(enemyThing, server), CustomHudMarkerType::attention);
  EXPECT_EQ(GetDefaultMarkerTypeForEntity(enemyCar, server), CustomHudMarkerType::attack);
  EXPECT_EQ(GetDefaultMarkerTypeForEntity(friendCar, server), CustomHudMarkerType::defence);
  EXPECT_EQ(GetDefaultMarkerTypeForEntity(deployed, server), CustomHudMarkerType::attention);
  EXPECT_EQ(GetDefaultMarkerTypeForEntity(nullptr, server), CustomHudMarkerType::none);
  // No type asked: the entity's default type picks the definition.
  const CustomHudMarkerDef* d = CustomHudMarkers::GetDefaultDefForEntity(enemyCar, CustomHudMarkerType::none, server);
  // Two steps are chained here: the enemy car gives the type attack, and attack on an entity gives
  // AttackCar.
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name.c_str(), "AttackCar");
}

TEST_F(Markers, WhoMayUseMarkers) {
  // Slot 2 stays an active player of team 1 but loses his car, which separates the car rule from
  // the rules about the player.
  server.carSlots = 0x2u;  // only slot 1 has a car
  PlayerTable::At(4).state = PlayerTable::PLAYER_ACTIVE;
  PlayerTable::At(4).relationshipGroup = 1;
  // Slot 4 is like slot 2 apart from this flag, so its refusal comes from being a bot.
  PlayerTable::At(4).bot = true;
  PlayerTable::At(5).state = PlayerTable::PLAYER_ACTIVE;  // team 0
  struct Case {
    i32 slot;
    CustomHudMarkerType type;
    bool entity;
    bool expected;
  };
  // Without a car a player may still call attention to a place, but may not mark an entity or use
  // attack. Slot 6 has no active player, and 32 and -1 are outside the table and must be refused
  // before anything is looked up with them.
  const Case cases[] = {
      {1, CustomHudMarkerType::attack, true, true},       {2, CustomHudMarkerType::attention, false, true},
      {2, CustomHudMarkerType::attention, true, false},   {2, CustomHudMarkerType::attack, false, false},
      {4, CustomHudMarkerType::attention, false, false},  {5, CustomHudMarkerType::attention, false, false},
      {6, CustomHudMarkerType::attention, false, false},  {32, CustomHudMarkerType::attention, false, false},
      {-1, CustomHudMarkerType::attention, false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CanPlayerUseMarkers(c.slot, c.type, c.entity, server), c.expected) << c.slot << " " << u32(c.type);
}

TEST_F(Markers, RelationshipFitForEveryTeamAndTheTeamsOfEachLayout) {
  BaseEntity* e = Make(5, 31);
  // Group 5 is an enemy to 31 teams and a friend to team 7 alone, so one team in the middle of the
  // list decides the result.
  for (i32 t = 0; t < 32; ++t) relations.SetRelationship(5, t, t == 7 ? 0 : 2);
  const CustomHudMarkerDef& attack = Def("AttackCar");
  server.layout = 3;
  EXPECT_EQ(GetMarkerTeams(server).Size(), 32u);
  // Team -1 asks about the whole team list of the layout, and one misfit is enough to fail:
  // AttackCar does not allow friends, and team 7 is one. Asking about team 6 alone passes.
  EXPECT_FALSE(IsRelationshipFit(attack, e, -1, true, server));
  EXPECT_TRUE(log.Has(LOG_ERROR, "IsRelationshipFit(): def 'AttackCar', relationship does not fit for team 7"));
  EXPECT_TRUE(IsRelationshipFit(attack, e, 6, true, server));
  server.layout = -1;  // no rules: no teams
  // With no teams there is nothing that could fail, so the same definition and entity that failed
  // above now fit.
  EXPECT_TRUE(IsRelationshipFit(attack, e, -1, true, server));
  server.layout = 1;
  EXPECT_EQ(GetMarkerTeams(server).Size(), 1u);
  // Team t has bit t - 1, so team 1 is bit 0 and team 32 is bit 31. Team 0 wraps round to bit 31
  // as well and shares it with team 32; code that reads a team mask cannot tell these two apart.
  EXPECT_EQ(MarkerTeamBit(0), MarkerTeamBit(32));
  EXPECT_EQ(MarkerTeamBit(0), 1u << 31);
}

TEST_F(Markers, OnlyLiveShownReplicableEntitiesWithTheComponentCanBeMarked) {
  // A network makes the id matter: clients can find the entity only by an id they share with the
  // server.
  server.network = true;
  // Each of the three refused entities lacks one thing: this one the component, the next the
  // network id, the third is hidden. The last has everything and is accepted.
  BaseEntity* plain = Make(2, 41, false);
  BaseEntity* noId = Make(2, 0);
  BaseEntity* hidden = Make(2, 42);
  hidden->m_sceneFlags |= ENTITY_SCENE_HIDDEN;
  BaseEntity* ok = Make(2, 43);
  EXPECT_FALSE(CanMarkEntity(plain, 1, false, true, server));
  EXPECT_FALSE(CanMarkEntity(noId, 1, false, true, server));
  EXPECT_FALSE(CanMarkEntity(hidden, 1, false, true, server));
  EXPECT_TRUE(CanMarkEntity(ok, 1, false, true, server));
  EXPECT_FALSE(CanMarkEntity(nullptr, 1, false, true, server));
  server.network = false;
  // Without network no other machine has to find the entity, so the one without an id becomes
  // markable.
  EXPECT_TRUE(CanMarkEntity(noId, 1, false, true, server));
  EXPECT_FALSE(TreatAsLandscape(ok));  // no definition table: not ground
}

// ---- the store ----

TEST_F(Markers, APlayerKeepsOneMarkerOfEachTypeAndAThirdEndsHisOldest) {
  store.SV_SetUserMarker(1, Idx("AttackLocation"), Vec3(1, 0, 0), Game::kNoEntityReference);
  server.now = 101;
  // Same player and same type: the marker is moved in place and keeps its id 1, so no second
  // record appears.
  store.SV_SetUserMarker(1, Idx("AttackLocation"), Vec3(2, 0, 0), Game::kNoEntityReference);
  ASSERT_EQ(store.UserCount(), 1u);
  EXPECT_EQ(store.User(0).id, 1u);
  EXPECT_EQ(store.User(0).position.x, 2.0f);
  server.now = 102;
  store.SV_SetUserMarker(1, Idx("DefenceLocation"), Vec3(3, 0, 0), Game::kNoEntityReference);
  server.now = 103;
  store.SV_SetUserMarker(1, Idx("Movement"), Vec3(4, 0, 0), Game::kNoEntityReference);
  // Ids 1, 2 and 3 were given in order of placement. The third marker is added first, giving 1, 2,
  // 3; then id 1 is removed and the last record fills its place, giving 3, 2. List positions are
  // therefore not stable over a removal, so use ids to follow a marker.
  EXPECT_EQ(UserIds(store), (std::vector<u32>{3, 2})) << "the oldest (id 1) went; the last moved into its place";
  // Each placement told the friends of team 1: slots 0-31 that are friends, the local one directly.
  EXPECT_TRUE(server.toClients.empty()) << "without network nothing is sent";
}

TEST_F(Markers, FriendsJoinOneEntityMarkerAndOnlyASoleOwnerChangesItsDefinition) {
  server.network = true;
  BaseEntity* enemy = Make(2, 51);
  // The definition allows neutral and enemy targets; the car is of team 2 and the player of team
  // 1, so it fits.
  store.SV_SetUserMarker(1, Idx("AttackCar"), Vec3(), Ref(enemy));
  ASSERT_EQ(store.UserCount(), 1u);
  EXPECT_EQ(store.User(0).lifetime, 15.0f);
  // The messages about the first placement are dropped, so that the loop below sees those of the
  // join.
  server.toClients.clear();
  server.now = 105;
  store.SV_SetUserMarker(2, Idx("AttackCar"), Vec3(), Ref(enemy));
  ASSERT_EQ(store.UserCount(), 1u);
  // Owners are a mask with one bit per slot: slots 1 and 2 give 2 + 4 = 6.
  EXPECT_EQ(store.User(0).owners, 0x6u);
  // The creation time stays at 100 and the lifetime grows instead: 105 + 15 - 100 = 20.
  EXPECT_EQ(store.User(0).lifetime, 20.0f) << "at least the duration from now";
  // The join is announced to the friends of team 1 (slots 1 and 2) with slot 1 as previous owner.
  std::vector<u32> slots;
  for (auto& [slot, m] : server.toClients) {
    slots.push_back(slot);
    BitStream r = m.Reader();
    EXPECT_EQ(r.ReadU8Value(), CustomHudMarkerWire::kSetMessageId);
    EXPECT_EQ(r.ReadUInt32Value(), 2u);
    EXPECT_EQ(r.ReadUInt32Value(), Idx("AttackCar"));
    // The packed position is read and thrown away, since the fields have no tags and the next one
    // starts right behind it.
    r.Read64Value();
    // The entity travels as its network id 51, not as the server's handle.
    EXPECT_EQ(r.ReadCompactIndex(), 51);
    EXPECT_EQ(r.ReadUInt32Value(), 0x2u);
    EXPECT_FALSE(r.ReadBool());
    EXPECT_TRUE(r.ReadBool());
  }
  // Slot 3 is active too but plays for the enemy, so he must not hear of the marker.
  EXPECT_EQ(slots, (std::vector<u32>{1, 2}));
  // Two owners: another definition is refused, and only slot 2 hears of it.
  server.toClients.clear();
  store.SV_SetUserMarker(2, Idx("AttackCarLong"), Vec3(), Ref(enemy));
  EXPECT_EQ(store.User(0).markerDefIdx, Idx("AttackCar"));
  ASSERT_EQ(server.toClients.size(), 1u);
  EXPECT_EQ(server.toClients[0].first, 2u);
  // Alone again, slot 1 may change it.
  store.SV_RemoveUserMarker(2, CustomHudMarkerType::attack);
  store.SV_SetUserMarker(1, Idx("AttackCarLong"), Vec3(), Ref(enemy));
  ASSERT_EQ(store.UserCount(), 1u);
  EXPECT_EQ(store.User(0).markerDefIdx, Idx("AttackCarLong"));
  // The clock still shows 105 and the creation time is still 100, so the new definition gives 105
  // + 40 - 100 = 45.
  EXPECT_EQ(store.User(0).lifetime, 45.0f);
}

TEST_F(Markers, RefusedPlacements) {
  BaseEntity* enemy = Make(2, 61);
  struct Case {
    const char* what;
    i32 player;
    u32 index;
    bool entity;
    const char* message;  // null: silent
  };
  const Case cases[] = {
      {"unknown index", 1, 999, false, "CustomHudMarkers::SV_SetUserMarker(): invalid markerDefIdx"},
      {"coordinates def at an entity", 1, Idx("AttackLocation"), true,
       "CustomHudMarkers::SV_SetUserMarker(): invalid params"},
      {"entity def at a place", 1, Idx("AttackCar"), false, nullptr},
      {"no player", 9, Idx("AttackLocation"), false, nullptr},
      {"friendly def for an enemy", 1, Idx("DefenceCar"), true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.notices.clear();
    // The placing player is made the local one, so that the failure arrives as a notice on this
    // side and not as a message to a client.
    server.local = c.player;
    store.SV_SetUserMarker(c.player, c.index, Vec3(), c.entity ? Ref(enemy) : Game::kNoEntityReference);
    EXPECT_EQ(store.UserCount(), 0u);
    if (c.message) {
      EXPECT_TRUE(log.Has(LOG_ERROR, c.message));
    }
    // The local placing player hears of the failure; nobody else.
    if (c.player < 32) {
      ASSERT_EQ(server.notices.size(), 1u);
      // Even the refusals that log nothing must report back, or the player would get no answer to
      // his request.
      EXPECT_TRUE(server.notices[0].failed);
    }
  }
  // The counter has reached the value that means no marker. A marker with that id could not be
  // told from a failed call, so the placement is refused and the list stays empty.
  store.SetNextMarkerIdForTest(CustomHudMarkers::kNoMarker);
  store.SV_SetUserMarker(1, Idx("AttackLocation"), Vec3(), Game::kNoEntityReference);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::SV_SetUserMarker(): m_nextMarkerId exceeded."));
  EXPECT_EQ(store.UserCount(), 0u);
}

TEST_F(Markers, TheFrameEndsMarkersOfPlayersWithoutCarAndExpiredOnes) {
  store.SV_SetUserMarker(1, Idx("Attention"), Vec3(1, 0, 0), Game::kNoEntityReference);
  store.SV_SetUserMarker(1, Idx("AttackLocation"), Vec3(2, 0, 0), Game::kNoEntityReference);
  store.SV_SetUserMarker(2, Idx("Timed5"), Vec3(3, 0, 0), Game::kNoEntityReference);
  // 0x4 leaves a car to slot 2 alone. The attack marker of slot 1 goes in the next update and his
  // attention marker stays, in line with the rule that attention on a place needs no car.
  server.carSlots = 0x4u;  // slot 1's car is gone
  store.SV_Update();
  ASSERT_EQ(store.UserCount(), 2u);
  EXPECT_EQ(store.User(0).markerType, CustomHudMarkerType::attention);
  // Timed5 was placed at 100 for 5 s, so it ends at 105: just before that it is kept, and at
  // exactly 105.0 it goes. The attention marker runs until 108.
  server.now = 104.99;
  store.SV_Update();
  EXPECT_EQ(store.UserCount(), 2u);
  server.now = 105.0;
  store.SV_Update();
  ASSERT_EQ(store.UserCount(), 1u);
  EXPECT_EQ(store.User(0).owners, 0x2u);
  // A removable marker goes at its owner's request; one that may not be removed stays.
  store.SV_SetUserMarker(2, Idx("Pinned"), Vec3(), Game::kNoEntityReference);
  // Slot 2 owns the marker and names the right type, so the definition's canBeRemoved="no" is what
  // keeps it.
  store.SV_RemoveUserMarker(2, CustomHudMarkerType::defence);
  EXPECT_EQ(store.UserCount(), 2u);
  store.SV_RemoveUserMarker(1, CustomHudMarkerType::attention);
  EXPECT_EQ(store.UserCount(), 1u);
}

TEST_F(Markers, SystemMarkersPerTeamAndEntity) {
  BaseEntity* e = Make(2, 71);
  // Team -1 stands for every team of the layout. Layout 0 has two teams, so the mask is 1 + 2 = 3.
  // The entity is named by its handle, and -1 in its place means that the marker is set at a
  // position.
  const u32 first = store.SetSystemMakerInternal(Vec3(), i32(e->Handle()), SharedString("AttentionObj"), -1, true, true);
  ASSERT_EQ(store.SystemCount(), 1u);
  EXPECT_EQ(store.System(0).teams, 0x3u);
  // A team has one system marker on an entity at a time: team 1 moves to the new marker and its
  // bit leaves the old one, 3 becoming 2, while the old record lives on for team 2.
  const u32 second = store.SetSystemMakerInternal(Vec3(), i32(e->Handle()), SharedString("AttackCar"), 1, false, true);
  EXPECT_NE(first, second);
  ASSERT_EQ(store.SystemCount(), 2u);
  EXPECT_EQ(store.System(0).teams, 0x2u) << "team 2 stays on the old marker";
  EXPECT_EQ(store.System(1).teams, 0x1u);
  // Refusals.
  EXPECT_EQ(store.SetSystemMakerInternal(Vec3(), -1, SharedString("Attention"), 7, true, false), CustomHudMarkers::kNoMarker);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): invalid team 7"));
  EXPECT_EQ(store.SetSystemMakerInternal(Vec3(), -1, SharedString(), -1, true, false), CustomHudMarkers::kNoMarker);
  EXPECT_TRUE(log.Has(LOG_ERROR, "empty marker def name"));
  EXPECT_EQ(store.SetSystemMakerInternal(Vec3(), -1, SharedString("AttackCar"), -1, true, false), CustomHudMarkers::kNoMarker);
  EXPECT_TRUE(log.Has(LOG_ERROR, "def 'AttackCar', target type does not fit"));
  // A place marker for every team; removal by id for team 32 clears bit 31 (team 0's), team 40 and
  // teams below -1 are refused.
  server.layout = 3;
  const u32 place = store.SetSystemMakerInternal(Vec3(5, 0, 0), -1, SharedString("Attention"), -1, false, false);
  ASSERT_EQ(store.SystemCount(), 3u);
  EXPECT_EQ(store.System(2).teams, 0xFFFFFFFFu);
  store.RemoveSystemMarkerById(place, 40);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::RemoveSystemMarkerById(): invalid team"));
  // Only -1 means every team. Other negative numbers must leave the mask as it is and not count as
  // a wish to clear it.
  store.RemoveSystemMarkerById(place, -5);
  EXPECT_EQ(store.System(2).teams, 0xFFFFFFFFu);
  store.RemoveSystemMarkerById(place, 32);
  EXPECT_EQ(store.System(2).teams, 0x7FFFFFFFu);
  // The last bits go at once, and a system marker without teams is dropped from the list.
  store.RemoveSystemMarkerById(place, -1);
  EXPECT_EQ(store.SystemCount(), 2u);
  // The entity dies: its markers lose every team in the next frame and go.
  server.layout = 0;
  // Both markers on the entity still have a team here, so it is the entity's death that lets the
  // update remove them.
  e->m_stateFlags |= ENTITY_DEAD;
  store.SV_Update();
  EXPECT_EQ(store.SystemCount(), 0u);
}

TEST_F(Markers, SystemMarkersOnAClientOrInAReplayAreRefused) {
  server.client = true;
  EXPECT_EQ(store.SetSystemMakerInternal(Vec3(), -1, SharedString("Attention"), -1, true, false), CustomHudMarkers::kNoMarker);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::SetSystemMakerInternal(): cannot be called on client"));
  store.RemoveAllSystemMarkers(-1);
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::RemoveAllSystemMarkers(): cannot be called on client"));
  server.client = false;
  server.replay = true;
  // The client flag is cleared before this call, so the refusal comes from the replay flag alone;
  // each of the two has its own message.
  EXPECT_EQ(store.SetSystemMakerInternal(Vec3(), -1, SharedString("Attention"), -1, true, false), CustomHudMarkers::kNoMarker);
  EXPECT_TRUE(log.Has(LOG_ERROR, "cannot set markers in replay mode"));
}

// ---- wire ----

TEST_F(Markers, ASnapshotOfOneUserMarkerIsTheTotalTheCountsAndTenFields) {
  store.SV_SetUserMarker(1, Idx("AttackLocation"), Vec3(8, 0, -4), Game::kNoEntityReference);
  BitStream wire, copy;
  // The streams are given as base, copy, output and input. A null base writes the record without
  // reference to an earlier one, and reading back uses the same call with the input set and the
  // output null.
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  store.Write(w);
  BitStream readCopy;
  BitStreamDelta r(nullptr, &readCopy, nullptr, &wire);
  // Values have to be read with the calls that match the writer's, in the same order: the total,
  // the two list counts, then the fields. A mismatch would shift everything after it.
  EXPECT_EQ(r.ReadU8Sticky(), 1u);
  EXPECT_EQ(r.ReadU8(), 1u);
  EXPECT_EQ(r.ReadU8(), 0u);
  EXPECT_EQ(r.ReadUInt32(), Idx("AttackLocation"));
  // The creation time goes out on the server's clock as a 32-bit float; a client moves it to its
  // own clock on reading.
  EXPECT_EQ(r.ReadFloat(), 100.0f);
  EXPECT_EQ(r.ReadFloat(), 15.0f);
  EXPECT_EQ(r.Read64(), ShortVec3::Pack(Vec3(8, 0, -4)));
  // The target is 0 as this marker stands at a place.
  EXPECT_EQ(r.ReadVarUInt32(), 0u);
  EXPECT_FALSE(r.ReadBool());
  // The owner mask for slot 1, then the marker's id.
  EXPECT_EQ(r.ReadUInt32(), 0x2u);
  EXPECT_EQ(r.ReadUInt32(), 1u);
  EXPECT_EQ(r.ReadUInt32(), 0u);
  EXPECT_EQ(r.ReadUInt32(), 0u);
  EXPECT_FALSE(r.failed);
  // Nothing may be left over: an extra field in the writer would pass the reads above and show up
  // here.
  EXPECT_EQ(wire.BitsLeftToRead(), 0u);
}

using bitstreamtest::BitText;

struct Written {
  // The streams are turned into text so that a mismatch prints the differing bits; `changed` is
  // the writer's own verdict on whether the record differs from its base.
  std::string out, copy;
  bool changed = false;
};

// The store's record against `base` (null: none); without a copy the writer cannot take kept forms
// and codes field by field.
Written WriteAgainst(CustomHudMarkers& s, BitStream* base, bool withCopy) {
  BitStream copy, out;
  // The same base serves several writes, and a write reads through it, so it is wound back to the
  // start each time.
  if (base) base->readOffset = 0;
  BitStreamDelta d(base, withCopy ? &copy : nullptr, &out, nullptr);
  s.Write(d);
  EXPECT_FALSE(d.failed);
  return {BitText(out), BitText(copy), d.changed};
}

// Writes the record with no base and keeps its copy, which is the form a later write needs as its
// base.
void PlainInto(CustomHudMarkers& s, BitStream& base) {
  BitStream out;
  BitStreamDelta d(nullptr, &base, &out, nullptr);
  s.Write(d);
}

// The kept forms of resting marker records against the store's changes, those that change a record
// in place (a friend joins, a team leaves a system marker) and those that move records (the swap and
// stable removals): after each, the record and its copy are the field writers' own.
TEST_F(Markers, KeptRecordFormsGiveTheFieldWritersBitsAfterEveryChange) {
  BaseEntity* enemy = Make(2, 51);
  // Fills both lists with a mix: an entity marker, place markers, one without duration, and system
  // markers for both teams and for team 2. Slot 1 already has his two markers, so a change may
  // replace one of his types but must not add a third without ending one.
  const auto setUp = [&](CustomHudMarkers& s) {
    s.SV_SetUserMarker(1, Idx("AttackCar"), Vec3(), Ref(enemy));
    s.SV_SetUserMarker(1, Idx("Attention"), Vec3(1, 2, 3), Game::kNoEntityReference);
    s.SV_SetUserMarker(2, Idx("DefenceLocation"), Vec3(4, 0, 0), Game::kNoEntityReference);
    s.SV_SetUserMarker(3, Idx("Pinned"), Vec3(5, 0, 0), Game::kNoEntityReference);
    s.SetSystemMakerInternal(Vec3(6, 0, 0), -1, SharedString("Attention"), -1, false, false);
    s.SetSystemMakerInternal(Vec3(7, 0, 0), -1, SharedString("Attention"), 2, false, false);
  };
  struct Change {
    const char* what;
    // Run on a fresh store for each case; some of these also move the shared clock or the cars,
    // which the loop sets back.
    std::function<void(CustomHudMarkers&)> apply;
    bool shows;
  };
  // The list covers in-place edits and removals at different positions. Slots 2 and 3 keep cars
  // with 0xC, so just slot 1's attack marker goes. At 108.5 the attention marker placed at 100 for
  // 8 s is past its end at 108, while those of 15 s remain.
  const Change changes[] = {
    {"nothing", [](CustomHudMarkers&) {}, false},
    {"the frame's clean-up, nothing gone", [&](CustomHudMarkers& s) { s.SV_Update(); }, false},
    {"a friend joins", [&](CustomHudMarkers& s) { s.SV_SetUserMarker(2, Idx("AttackCar"), Vec3(), Ref(enemy)); }, true},
    {"a marker moved", [&](CustomHudMarkers& s) {
       server.now = 101.0;
       s.SV_SetUserMarker(1, Idx("Attention"), Vec3(9, 0, 0), Game::kNoEntityReference);
     }, true},
    {"a marker taken back", [&](CustomHudMarkers& s) { s.SV_RemoveUserMarker(1, CustomHudMarkerType::attack); }, true},
    {"a car gone", [&](CustomHudMarkers& s) {
       server.carSlots = 0xCu;
       s.SV_Update();
     }, true},
    {"expired", [&](CustomHudMarkers& s) {
       server.now = 108.5;
       s.SV_Update();
     }, true},
    {"a team leaves a system marker", [&](CustomHudMarkers& s) { s.RemoveSystemMarkerById(s.System(0).id, 1); }, true},
    {"system markers of a team removed", [&](CustomHudMarkers& s) { s.RemoveAllSystemMarkers(2); }, true},
    {"reset", [&](CustomHudMarkers& s) { s.Reset(); }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    // The clock and the cars are put back before the store is filled, so each change starts from
    // the same four user markers and two system markers.
    server.now = 100.0;
    server.carSlots = 0xEu;
    auto s = std::make_unique<CustomHudMarkers>(&server);
    setUp(*s);
    ASSERT_EQ(s->UserCount(), 4u);
    ASSERT_EQ(s->SystemCount(), 2u);
    BitStream base;
    PlainInto(*s, base);
    // The write with a copy may use the kept forms, and the one without must go field by field.
    // Before any change both have to give the same output, and the copy must equal that of a write
    // without base.
    const Written idle = WriteAgainst(*s, &base, true);
    EXPECT_EQ(idle.out, WriteAgainst(*s, &base, false).out);
    EXPECT_EQ(idle.copy, WriteAgainst(*s, nullptr, true).copy);
    EXPECT_FALSE(idle.changed);

    // From here on a kept form that was not renewed after the change would show as a difference
    // between the two outputs or between the two copies.
    c.apply(*s);
    const Written after = WriteAgainst(*s, &base, true);
    const Written fields = WriteAgainst(*s, &base, false);
    EXPECT_EQ(after.out, fields.out);
    EXPECT_EQ(after.changed, fields.changed);
    EXPECT_EQ(after.copy, WriteAgainst(*s, nullptr, true).copy);
    // The copy holds the record itself, so it differs from the idle one exactly when the change is
    // meant to be visible; this also guards against a change that by mistake does nothing.
    EXPECT_EQ(after.copy != idle.copy, c.shows);

    // The changed state becomes the new base. Writing against it must report no change, which
    // shows that the kept forms settle again after an update.
    BitStream next;
    PlainInto(*s, next);
    const Written again = WriteAgainst(*s, &next, true);
    EXPECT_EQ(again.out, WriteAgainst(*s, &next, false).out);
    EXPECT_FALSE(again.changed);
  }
}

TEST_F(Markers, AForgedSnapshotIsRefusedAndTheListsStay) {
  store.SV_SetUserMarker(1, Idx("AttackLocation"), Vec3(), Game::kNoEntityReference);
  Side clientSide;
  clientSide.client = true;
  CustomHudMarkers client(&clientSide);
  // Writes a snapshot by hand in the store's field order, with counts that need not agree, and
  // lets the client read it. Records are written for users plus systems, whatever the total
  // claims.
  auto forge = [&](u8 total, u8 users, u8 systems, u32 index) {
    BitStream wire, copy;
    BitStreamDelta w(nullptr, &copy, &wire, nullptr);
    w.WriteU8Sticky(total);
    w.WriteU8(users);
    w.WriteU8(systems);
    for (u32 i = 0; i < u32(users) + systems; ++i) {
      w.WriteUInt32(index);
      w.WriteFloat(1);
      w.WriteFloat(0);
      w.WriteDelta64(0);
      w.WriteVarUInt32(0);
      // User records come first and carry false here; the system records after them carry true.
      w.WriteBool(i >= users);
      for (int k = 0; k < 4; ++k) w.WriteUInt32(1);
    }
    BitStream readCopy;
    BitStreamDelta r(nullptr, &readCopy, nullptr, &wire);
    return client.Read(SnapshotContext{}, r);
  };
  ASSERT_TRUE(forge(1, 1, 0, Idx("Attention")));
  ASSERT_EQ(client.UserCount(), 1u);
  EXPECT_EQ(client.User(0).markerType, CustomHudMarkerType::attention);
  // The totals of these two add up (129 + 1 and 5 + 65), so it is the size of a single list that
  // gets them refused: too many user markers in the first, too many system markers in the second.
  // Checking the sum alone would not be enough.
  EXPECT_FALSE(forge(130, 129, 1, 0));
  EXPECT_FALSE(forge(70, 5, 65, 0));
  EXPECT_FALSE(forge(3, 1, 1, 0)) << "counts that do not add up to the total";
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::ReadNetState()"));
  // The one marker from the good snapshot is still there, so the counts are checked before the
  // lists are touched.
  EXPECT_EQ(client.UserCount(), 1u);
  EXPECT_EQ(client.SystemCount(), 0u);
  // An index this side does not know: kept, but of no type (not drawn).
  ASSERT_TRUE(forge(2, 1, 1, 999));
  // An unknown index does not fail the read, as that would throw away the whole snapshot over one
  // marker.
  EXPECT_EQ(client.SystemCount(), 1u);
  EXPECT_EQ(client.System(0).markerType, CustomHudMarkerType::none);
  EXPECT_EQ(client.System(0).targetType, CustomHudMarkerTargetType::none);
}

TEST_F(Markers, ASystemMarkerNoticeCarriesPlayerMinusOneAndAClientRefusesEntitiesWithoutNetworkId) {
  server.network = true;
  store.SetSystemMakerInternal(Vec3(1, 2, 3), -1, SharedString("Attention"), -1, true, false);
  ASSERT_FALSE(server.toClients.empty());
  BitStream r = server.toClients[0].second.Reader();
  // Written as a number on purpose: the id is part of the wire form, and a changed constant should
  // fail here.
  EXPECT_EQ(r.ReadU8Value(), 200u);
  // Player -1 is sent as an unsigned 32-bit value and tells the receiver that no player placed the
  // marker.
  EXPECT_EQ(r.ReadUInt32Value(), 0xFFFFFFFFu);

  Side clientSide;
  clientSide.client = clientSide.network = true;
  clientSide.local = 1;
  clientSide.carSlots = 0x2u;
  CustomHudMarkers client(&clientSide);
  BaseEntity* noId = Make(2, 0);
  // The entity has a valid handle, but a client's request names it by network id and it has none,
  // so the call fails before anything is sent.
  EXPECT_FALSE(client.SetUserMakerInternal(CustomHudMarkerType::attack, Vec3(), i32(noId->Handle()), SharedString(), true));
  EXPECT_TRUE(log.Has(LOG_ERROR, "CustomHudMarkers::SetUserMakerInternal(): invalid entity"));
  EXPECT_TRUE(clientSide.toServer.empty());
  // Without network the same entity is marked through its handle.
  server.network = false;
  // The server side now acts for its own player in slot 1 and applies the request directly, which
  // `applied` reports, instead of sending it.
  server.local = 1;
  bool applied = false;
  EXPECT_TRUE(store.SetUserMakerInternal(CustomHudMarkerType::attack, Vec3(), i32(noId->Handle()), SharedString(), true,
                                         &applied));
  EXPECT_TRUE(applied);
  ASSERT_EQ(store.UserCount(), 1u);
  // Kind 1 marks a target given by handle, so the index must be read as a handle here and not as a
  // network id.
  EXPECT_EQ(store.User(0).target.kind, 1u);
  EXPECT_EQ(store.User(0).target.index, i32(noId->Handle()));
}

// ---- one server and two clients ----

// The server's messages go to the client of their slot, the clients' to the server (with their own
// slot as sender), and a snapshot carries the server's lists to both clients.
struct Battle {
  Side& serverSide;
  CustomHudMarkers& server;
  // Declared before the client stores, which hold pointers to these sides.
  Side sides[2];
  // A deque builds the stores in place and does not move them when it grows, so they need not be
  // movable.
  std::deque<CustomHudMarkers> clients;
  Battle(Side& s, CustomHudMarkers& store) : serverSide(s), server(store) {
    for (u32 i = 0; i < 2; ++i) {
      sides[i].client = sides[i].network = true;
      sides[i].local = i32(i) + 1;
      sides[i].carSlots = 0x6u;
      clients.emplace_back(&sides[i]);
    }
  }
  // The clients' requests go first, because handling them makes the server queue its notices;
  // those then reach the clients in the same call.
  void Deliver() {
    for (u32 i = 0; i < 2; ++i) {
      for (const Msg& msg : sides[i].toServer) {
        BitStream m = msg.Reader();
        // The id byte is read here to pick the handler, so each handler gets the stream at the
        // first field after it. The sender's slot comes from the connection and not from the
        // message.
        const u8 id = m.ReadU8Value();
        if (id == CustomHudMarkerWire::kSetMessageId) server.SV_OnSetUserMarkerMsg(i + 1, m);
        if (id == CustomHudMarkerWire::kRemoveMessageId) server.SV_OnRemoveUserMarkerMsg(i + 1, m);
      }
      sides[i].toServer.clear();
    }
    for (auto& [slot, msg] : serverSide.toClients) {
      // The server may address slots that have no client in this test; their messages are dropped.
      if (slot < 1 || slot > 2) continue;
      BitStream m = msg.Reader();
      EXPECT_EQ(m.ReadU8Value(), CustomHudMarkerWire::kSetMessageId);
      clients[slot - 1].CL_OnMarkerSetMsg(m);
    }
    serverSide.toClients.clear();
  }
  void Frame(f64 now) {
    serverSide.now = now;
    for (Side& s : sides) s.now = now + 50.0;  // the clients' clocks run elsewhere
    // The clean-up runs before the lists are written, so a marker that ends at this very time is
    // already missing from the snapshot.
    server.SV_Update();
    for (u32 i = 0; i < 2; ++i) {
      BitStream wire, copy;
      BitStreamDelta w(nullptr, &copy, &wire, nullptr);
      server.Write(w);
      BitStream readCopy;
      BitStreamDelta r(nullptr, &readCopy, nullptr, &wire);
      SnapshotContext c;
      // The client needs the time of the snapshot to move creation times to its own clock: 100 on
      // the server, read at server time 100 and client time 150, becomes 150.
      c.serverTime = now;
      EXPECT_TRUE(clients[i].Read(c, r));
    }
  }
};

TEST_F(Markers, TwoClientsSeeMarkersPlacedJoinedExpiredAndRemoved) {
  server.network = true;
  BaseEntity* enemy = Make(2, 81);
  Battle battle(server, store);
  // Slot 1 marks the enemy car with the default attack definition.
  ASSERT_TRUE(battle.clients[0].SetUserMakerInternal(CustomHudMarkerType::attack, Vec3(), i32(enemy->Handle()),
                                                     SharedString(), true));
  EXPECT_EQ(battle.clients[0].UserCount(), 0u) << "a client's lists change only by snapshot";
  // Delivery comes before the frame: the request must have changed the server's list before the
  // snapshot is taken.
  battle.Deliver();
  battle.Frame(100.0);
  for (u32 i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(battle.sides[i].notices.size(), 1u);
    EXPECT_EQ(battle.sides[i].notices[0].player, 1);
    // The handle went in on the client and the network id 81 comes back, the number that both
    // sides share.
    EXPECT_EQ(battle.sides[i].notices[0].target.index, 81);
    ASSERT_EQ(battle.clients[i].UserCount(), 1u);
    const CustomHudMarker& m = battle.clients[i].User(0);
    EXPECT_EQ(m.markerDefIdx, Idx("AttackCar"));
    EXPECT_EQ(m.markerType, CustomHudMarkerType::attack);
    EXPECT_EQ(m.owners, 0x2u);
    EXPECT_EQ(m.created, 150.0) << "moved to the client's clock";
    EXPECT_EQ(m.target.index, 81);
  }
  // Slot 2 joins it; both hear slot 1 as the earlier owner.
  battle.Frame(104.0);
  // The frame before this one set the server's clock to 104, which is the join time the lifetime
  // below depends on.
  ASSERT_TRUE(battle.clients[1].SetUserMakerInternal(CustomHudMarkerType::attack, Vec3(), i32(enemy->Handle()),
                                                     SharedString(), true));
  battle.Deliver();
  battle.Frame(104.0);
  for (u32 i = 0; i < 2; ++i) {
    ASSERT_EQ(battle.sides[i].notices.size(), 2u);
    EXPECT_EQ(battle.sides[i].notices[1].player, 2);
    EXPECT_EQ(battle.sides[i].notices[1].previousOwners, 0x2u);
    ASSERT_EQ(battle.clients[i].UserCount(), 1u);
    EXPECT_EQ(battle.clients[i].User(0).owners, 0x6u);
    // 104 + 15 - 100 = 19: the creation time stays and the end moves to 119.
    EXPECT_EQ(battle.clients[i].User(0).lifetime, 19.0f);
  }
  // Slot 1 puts an attention mark on a place and takes it back.
  ASSERT_TRUE(battle.clients[0].SetUserMakerInternal(CustomHudMarkerType::attention, Vec3(10, 0, 20), -1,
                                                     SharedString(), false));
  battle.Deliver();
  // The mark was placed while the server's clock still showed 104, so it would run until 112. It
  // is therefore still there at 110, and its absence at 111 comes from the owner's request and not
  // from its age.
  battle.Frame(110.0);
  for (u32 i = 0; i < 2; ++i) {
    ASSERT_EQ(battle.clients[i].UserCount(), 2u);
    // The place travels packed (16 bits an axis) in the request and again in the snapshot.
    EXPECT_NEAR(battle.clients[i].User(1).position.x, 10.0f, 0.01f);
    EXPECT_NEAR(battle.clients[i].User(1).position.z, 20.0f, 0.01f);
  }
  ASSERT_TRUE(battle.clients[0].RemoveUserMarker(CustomHudMarkerType::attention));
  battle.Deliver();
  battle.Frame(111.0);
  for (u32 i = 0; i < 2; ++i) {
    ASSERT_EQ(battle.clients[i].UserCount(), 1u);
    EXPECT_EQ(battle.clients[i].User(0).markerType, CustomHudMarkerType::attack);
  }
  // The attack mark expires at 100 + 19 on the server's clock.
  battle.Frame(118.9);
  EXPECT_EQ(battle.clients[0].UserCount(), 1u);
  // Exactly at the end time the mark is gone, while 0.1 s earlier it was still in the list.
  battle.Frame(119.0);
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(battle.clients[i].UserCount(), 0u);
  // A system mark for every team reaches both; removing it for team 1 clears it from both lists.
  const u32 id = store.SetSystemMakerInternal(Vec3(1, 1, 1), -1, SharedString("Attention"), 1, true, false);
  battle.Deliver();
  battle.Frame(120.0);
  for (u32 i = 0; i < 2; ++i) {
    ASSERT_EQ(battle.clients[i].SystemCount(), 1u);
    EXPECT_EQ(battle.clients[i].System(0).id, id);
    EXPECT_EQ(battle.sides[i].notices.back().player, -1);
  }
  // Team 1 was the marker's one team, so clearing its bit empties the mask and the record goes
  // with it.
  store.RemoveSystemMarkerById(id, 1);
  battle.Frame(121.0);
  for (u32 i = 0; i < 2; ++i) EXPECT_EQ(battle.clients[i].SystemCount(), 0u);
}

// The same battle over the program's own road: the stores' default hooks send through the network
// system, the game messages reach the installed handlers, and the snapshot manager carries the
// server's store to each client's store registered under the same world-state id. The test plays
// the server and both clients in turn, each with its own network system, table, store and clock.
class MarkerLoopback : public Markers {
 protected:
  // What differs between the processes here: the local slot, the players' cars, which entity is a
  // car, and what the UI hears.
  struct Process : CustomHudMarkerHooks {
    i32 local = -1;
    u32 carSlots = 0x6u;
    const EngineEntity* car = nullptr;
    std::vector<CustomHudMarkerNotice> notices;
    // Only these hooks are replaced; sending, roles and the clock keep their defaults, which read
    // the globals that As switches.
    i32 LocalSlot() const override { return local; }
    i32 TeamLayout() const override { return 0; }  // two opposing teams
    bool PlayerHasCar(u32 slot) const override { return (carSlots >> slot) & 1u; }
    bool IsCar(const EngineEntity& e) const override { return &e == car; }
    void OnMarkerSet(const CustomHudMarkerNotice& n) override { notices.push_back(n); }
  };
  // The installed handler is a plain function pointer and cannot capture the fixture, so the store
  // that receives a message is passed through this static.
  static inline CustomHudMarkers* s_receiving = nullptr;

  void SetUp() override {
    Markers::SetUp();
    // The clock and the network pointer are process-wide; they are kept here and put back in
    // TearDown so that later tests do not run on this fixture's objects.
    m_clock = g_FrameTimer;
    m_network = GNetworkSystem;
    CustomHudMarkerWire::InstallHandlers(+[] { return s_receiving; });
    serverTable.SetReplicating(true);
    SnapshotStaticObjects::Install(&serverTable);
    manager = std::make_unique<SnapshotManager>();
    manager->SetNetwork(&serverNet);
    manager->InstallListeners();
    const u32 id = serverTable.Register(&serverStore);
    ASSERT_NE(id, SnapshotStaticObjects::kNone);
    for (u32 k = 0; k < 2; ++k) {
      hooks[k].local = i32(k) + 1;
      // The snapshot names a store by this id, so the client's store must be registered under the
      // number the server's table gave out.
      ASSERT_TRUE(clientTables[k].RegisterAt(clients[k], id));
      readers[k].SetNetwork(&clientNets[k]);
      readers[k].RegisterStaticObject(id);
    }
    for (u32 c : {1u, 2u}) {
      // Each client must count as connected and loaded before the manager starts sending to it.
      serverNet.clients[c] = serverNet.loaded[c] = true;
      manager->StartClient(c);
    }
  }
  void TearDown() override {
    // The manager is destroyed while the table and the network it works with are still in place;
    // after that the globals that point at members of this fixture are reset, and the base fixture
    // goes last.
    manager.reset();
    SnapshotStaticObjects::Install(nullptr);
    CustomHudMarkerWire::InstallHandlers();
    s_receiving = nullptr;
    GNetworkSystem = m_network;
    g_FrameTimer = m_clock;
    Markers::TearDown();
  }
  // Acts as the server (-1) or the client of slot k + 1: its network, table, store and clock (the
  // clients' clocks run 50 s ahead of the server's).
  void As(i32 k) {
    // These four globals must switch together. If one stayed behind, a client would, for example,
    // send through the server's network or stamp times from the wrong clock.
    GNetworkSystem = k < 0 ? static_cast<NetworkSystem*>(&serverNet) : &clientNets[k];
    SnapshotStaticObjects::Install(k < 0 ? &serverTable : &clientTables[k]);
    s_receiving = k < 0 ? &serverStore : clients[k];
    g_FrameTimer.gameTime = k < 0 ? m_now : m_now + 50.0;
  }
  // What the clients sent reaches the server's message handler with the sender's client number.
  void DeliverToServer() {
    for (u32 k = 0; k < 2; ++k) {
      for (const FakeNetworkSystem::Sent& s : clientNets[k].sent) {
        EXPECT_TRUE(s.toServer);
        BitStream m(s.bytes.data(), u32(s.bytes.size()));
        // Sending happens as a client, so the role has to change before the handler runs. Callers
        // should expect to be the server afterwards and call As again before acting as a client.
        As(-1);
        EXPECT_TRUE(GameMessages::SV_OnMsg(k + 1, m));
      }
      clientNets[k].sent.clear();
    }
  }
  // A server frame at game time t: the store's clean-up, its notices to the clients' message
  // handlers, then snapshot builds until each client read one (and acknowledged it).
  void Frame(f64 t) {
    // Set before As, which copies it into the game clock.
    m_now = t;
    As(-1);
    serverStore.SV_Update();
    // Messages sent by Place lie before this mark, so an earlier snapshot is not mistaken for one
    // built in this frame.
    const size_t before = serverNet.sent.size();
    const auto built = [&](i32 client) {
      for (size_t i = before; i < serverNet.sent.size(); ++i)
        if (serverNet.sent[i].client == client && serverNet.sent[i].snapshot != 0) return true;
      return false;
    };
    // The manager decides by its own rate when to build, so it is called until both clients have a
    // snapshot; the limit of 32 turns a missing one into a test failure instead of an endless
    // loop.
    for (u32 i = 0; i < 32 && !(built(1) && built(2)); ++i) {
      As(-1);
      m_real += 0.25;  // the real clock runs on: builds keep to their rate
      g_FrameTimer.realTime = m_real;
      manager->SV_Update(m_real, t, 1.0f / 60.0f);
    }
    EXPECT_TRUE(built(1) && built(2));
    for (size_t i = m_delivered; i < serverNet.sent.size(); ++i) {
      // Taken by value, because the deliveries below may make the server send more and so move the
      // list's storage.
      const FakeNetworkSystem::Sent s = serverNet.sent[i];
      if (s.client != 1 && s.client != 2) continue;  // nobody plays the other slots
      if (s.snapshot == 0 && s.bytes[0] < GameMessages::kFirstId) continue;  // the session's own
      const i32 k = s.client - 1;
      BitStream in(s.bytes.data(), u32(s.bytes.size()));
      // Needed for each message: the acknowledgement at the end of the loop body switches to the
      // server, and the next message may be for the other client.
      As(k);
      if (s.snapshot == 0) {
        EXPECT_TRUE(GameMessages::CL_OnMsg(in)) << int(s.bytes[0]);
        continue;
      }
      // Snapshots must come from this frame; an older one would mean that the previous frame left
      // something undelivered.
      EXPECT_GE(i, before);
      EXPECT_EQ(in.ReadU8Value(), SnapshotManager::kSnapshotId);
      readers[k].CL_ReadSnapshot(in);
      EXPECT_TRUE(clientNets[k].closes.empty());
      DeliverToServer();  // the acknowledgement
    }
    m_delivered = serverNet.sent.size();
    As(-1);
  }
  // The notices that went out as messages before the frame's snapshots are delivered with it.
  void Place(i32 k, CustomHudMarkerType type, const Vec3& at, const EngineEntity* entity) {
    As(k);
    ASSERT_TRUE(clients[k]->SetUserMakerInternal(type, at, entity ? i32(entity->Handle()) : -1, SharedString(),
                                                 entity != nullptr));
    // The client's queue must be empty before the call, so this also shows that earlier requests
    // and acknowledgements were delivered.
    ASSERT_EQ(clientNets[k].sent.size(), 1u) << "one request to the server";
    EXPECT_EQ(clientNets[k].sent[0].bytes[0], CustomHudMarkerWire::kSetMessageId);
    DeliverToServer();
  }

  FakeNetworkSystem clientNets[2]{FakeNetworkSystem(false), FakeNetworkSystem(false)};
  FakeNetworkSystem serverNet{true};
  Process serverHooks, hooks[2];
  // The hooks are declared above the stores, since each store keeps the address of its own.
  CustomHudMarkers serverStore{&serverHooks}, client1{&hooks[0]}, client2{&hooks[1]};
  CustomHudMarkers* clients[2] = {&client1, &client2};
  SnapshotStaticObjects serverTable, clientTables[2];
  SnapshotManager readers[2];
  std::unique_ptr<SnapshotManager> manager;
  FrameTimer m_clock;
  NetworkSystem* m_network = nullptr;
  f64 m_now = 100.0, m_real = 0.0;
  size_t m_delivered = 0;
};

TEST_F(MarkerLoopback, TwoClientsSeeMarkersPlacedJoinedExpiredAndRemoved) {
  BaseEntity* enemy = Make(2, 81);
  // The three processes share one world in this test, so the same entity pointer is the car for
  // all of them.
  for (Process* p : {&serverHooks, &hooks[0], &hooks[1]}) p->car = enemy;
  // An empty frame first brings up the sessions, so what comes later is seen as a change from an
  // empty list.
  Frame(99.0);
  for (CustomHudMarkers* c : clients) EXPECT_EQ(c->UserCount(), 0u);

  // Slot 1 marks the enemy car: the server places it and tells both players of team 1.
  m_now = 100.0;
  Place(0, CustomHudMarkerType::attack, Vec3(), enemy);
  EXPECT_EQ(client1.UserCount(), 0u) << "a client's lists change only by snapshot";
  // The server's list has the marker as soon as the request arrives; the client's stays empty
  // until the next snapshot.
  ASSERT_EQ(serverStore.UserCount(), 1u);
  Frame(100.0);
  for (u32 k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(hooks[k].notices.size(), 1u);
    EXPECT_EQ(hooks[k].notices[0].player, 1);
    EXPECT_EQ(hooks[k].notices[0].markerDefIdx, Idx("AttackCar"));
    EXPECT_EQ(hooks[k].notices[0].target.index, 81);
    EXPECT_FALSE(hooks[k].notices[0].failed);
    ASSERT_EQ(clients[k]->UserCount(), 1u);
    const CustomHudMarker& m = clients[k]->User(0);
    EXPECT_EQ(m.markerDefIdx, Idx("AttackCar"));
    EXPECT_EQ(m.markerType, CustomHudMarkerType::attack);
    EXPECT_EQ(m.owners, 0x2u);
    // The id is given by the server and carried over, so both sides name the same marker alike.
    EXPECT_EQ(m.id, serverStore.User(0).id);
    EXPECT_EQ(m.created, 150.0) << "moved to the client's clock";
    EXPECT_EQ(m.target.index, 81);
  }

  // Slot 2 joins it at 104: one marker, both owners, slot 1 heard as the earlier owner, and the
  // lifetime reaches 15 s from the join.
  m_now = 104.0;
  // Place switches to the client and then to the server, and both times the clock is taken from
  // the 104 set just before, which makes the new end 104 + 15 = 119.
  Place(1, CustomHudMarkerType::attack, Vec3(), enemy);
  Frame(104.0);
  for (u32 k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    ASSERT_EQ(hooks[k].notices.size(), 2u);
    EXPECT_EQ(hooks[k].notices[1].player, 2);
    EXPECT_EQ(hooks[k].notices[1].previousOwners, 0x2u);
    ASSERT_EQ(clients[k]->UserCount(), 1u);
    EXPECT_EQ(clients[k]->User(0).owners, 0x6u);
    EXPECT_EQ(clients[k]->User(0).lifetime, 19.0f);
  }

  // A request with an index no definition has (a client that does not play by the rules) fails:
  // only its sender hears it, with the failed bit, and nothing changes.
  As(0);
  BitStream bad;
  // Written straight to the wire, past the client store's own checks, so that the server's check
  // of the index is the one at work.
  CustomHudMarkerWire::WriteSetRequest(bad, 9999, false, Vec3(1, 2, 3), 0);
  clientNets[0].SendToServer(bad, 0, kNetReliableOrdered);
  DeliverToServer();
  Frame(105.0);
  ASSERT_EQ(hooks[0].notices.size(), 3u);
  EXPECT_TRUE(hooks[0].notices[2].failed);
  // The other client still has his two notices from before, so the failure was not spread to the
  // team.
  EXPECT_EQ(hooks[1].notices.size(), 2u);
  EXPECT_EQ(client1.UserCount(), 1u);

  // Slot 1 puts an attention mark on a place, then takes it back.
  m_now = 110.0;
  Place(0, CustomHudMarkerType::attention, Vec3(10, 0, 20), nullptr);
  Frame(110.0);
  for (CustomHudMarkers* c : clients) {
    ASSERT_EQ(c->UserCount(), 2u);
    EXPECT_EQ(c->User(1).markerType, CustomHudMarkerType::attention);
    EXPECT_NEAR(c->User(1).position.x, 10.0f, 0.01f);
    EXPECT_NEAR(c->User(1).position.z, 20.0f, 0.01f);
  }
  As(0);
  // The mark was placed at 110 for 8 s and would last until 118, so its absence at 111 is due to
  // this request.
  ASSERT_TRUE(client1.RemoveUserMarker(CustomHudMarkerType::attention));
  DeliverToServer();
  Frame(111.0);
  for (CustomHudMarkers* c : clients) {
    ASSERT_EQ(c->UserCount(), 1u);
    EXPECT_EQ(c->User(0).markerType, CustomHudMarkerType::attack);
  }

  // The attack mark ends at 100 + 19 on the server's clock.
  Frame(118.9);
  for (CustomHudMarkers* c : clients) EXPECT_EQ(c->UserCount(), 1u);
  Frame(119.0);
  EXPECT_EQ(serverStore.UserCount(), 0u);
  for (CustomHudMarkers* c : clients) EXPECT_EQ(c->UserCount(), 0u);

  // A script's mark for team 1 reaches both as a system marker; removed for team 1, it leaves both.
  m_now = 120.0;
  // System markers are refused on a client, so the server's role must be active for this call.
  As(-1);
  const u32 id = serverStore.SetSystemMakerInternal(Vec3(1, 1, 1), -1, SharedString("Attention"), 1, true, false);
  ASSERT_NE(id, CustomHudMarkers::kNoMarker);
  Frame(120.0);
  for (u32 k = 0; k < 2; ++k) {
    ASSERT_EQ(clients[k]->SystemCount(), 1u);
    EXPECT_EQ(clients[k]->System(0).id, id);
    // Team 1 has bit 0, and both clients play for team 1, which is why both get the notice with
    // player -1.
    EXPECT_EQ(clients[k]->System(0).teams, MarkerTeamBit(1));
    EXPECT_EQ(hooks[k].notices.back().player, -1);
  }
  serverStore.RemoveSystemMarkerById(id, 1);
  Frame(121.0);
  for (CustomHudMarkers* c : clients) EXPECT_EQ(c->SystemCount(), 0u);
}

}  // namespace
}  // namespace Game_Gameplay_Objectives_CustomHudMarkers_test
