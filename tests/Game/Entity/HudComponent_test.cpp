/*
 * Checks how an entity's HUD record takes its values from a table of HUD types, from the entity's
 * own script table and from the network. The fixture installs a small table of four types, and
 * each test picks types by name or index and reads the resulting `shown` values. The type is
 * remembered by its index in that table, with -1 for none, and the network sends this index along
 * with three visibility modes. The installed table and the car check are shared hooks, so they
 * must be set before a type is applied.
 */
#include "Game/Entity/HudComponent.h"

#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/Misc/TestLog.h"
#include "DamageFixture.h"

namespace Game_Entity_HudComponent_test {
namespace {

// The car check is a plain function and cannot carry state, so the entity that counts as a car is
// passed through this global. While it is null, no entity is a car.
const EngineEntity* g_car = nullptr;
bool IsCar(const EngineEntity* e) { return e == g_car; }

class HudTest : public DamageFixture {
 protected:
  void SetUp() override {
    DamageFixture::SetUp();
    // The order fixes the indices the tests use: default 0, car 1, base 2, and then odd 3.
    for (const char* name : {"default", "car", "base"}) {
      HudTypeDef* d = table.Add(StringView(name));
      d->uiName = name;
      d->hudType = static_cast<u8>(d->index == 1 ? HUD_CAR : HUD_BASE);
      // Only the fourth visibility mode is given a value here, as the tests follow it separately
      // from the other three.
      d->visibility[3] = HUD_VIS_SIGHT;
    }
    table.Add(StringView("odd"))->hudType = HUD_UNKNOWN;
    HudTypeDefTable::Install(&table);
    Gameplay().isCar = &IsCar;
  }
  void TearDown() override {
    // The installed table is a member of the fixture, so it is taken out before the fixture ends.
    HudTypeDefTable::Install(nullptr);
    g_car = nullptr;
    DamageFixture::TearDown();
  }
  HudComponent* Hud(EngineEntity* e) { return HudComponentType::GetOrAdd(e); }
  HudTypeDefTable table;
};

TEST_F(HudTest, AnUnknownTypeFallsBackToDefaultWithAWarning) {
  HudComponent* h = Hud(Fighter("crate"));
  TestLog log;
  h->SetHudType(StringView("nothing"));
  EXPECT_TRUE(log.Has(LOG_WARNING, "HudComponent: could not find hud type def 'nothing'"));
  EXPECT_EQ(h->hudTypeIndex, 0);
  EXPECT_EQ(h->hudTypeName, NameTable::Intern(StringView("default")));
  EXPECT_STREQ(h->shown.uiName.c_str(), "default");
  EXPECT_EQ(HudComponentType::StorageOf(h->entity)->GrowthChunk(), 128u);
  h->SetHudType(StringView("odd"));
  EXPECT_EQ(h->shown.hudType, HUD_DEFAULT);  // the unknown type is stored as default
  EXPECT_EQ(h->hudTypeIndex, 3);
  // Without any "default": an error and the index cleared, the rest kept.
  h->shown.uiName = "kept";
  HudTypeDefTable empty;
  // This table has neither "car" nor the "default" to fall back on, so no type can be applied at
  // all.
  HudTypeDefTable::Install(&empty);
  h->SetHudType(StringView("car"));
  EXPECT_TRUE(log.Has(LOG_ERROR, "HudComponent: could not find default def"));
  EXPECT_EQ(h->hudTypeIndex, -1);
  EXPECT_STREQ(h->shown.uiName.c_str(), "kept");
}

TEST_F(HudTest, ACarShowsTheTypeNameAndOtherEntitiesTheirOwn) {
  ASSERT_TRUE(ScriptSystem::Create());
  {
    ScriptTable own = ScriptTable::CreateTable(ScriptSystem::GetState());
    own.SetString("ui_name", "Old Tower");
    own.SetString("hud_ico", "ico_tower");
    EntityDef def;
    def.classRecord = &BaseEntity::s_class;
    def.nameId = NameTable::Intern(StringView("tower"));
    def.scriptTable = &own;
    EngineEntity* tower = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                         Transform::Identity(), 0, nullptr, false);
    EngineEntity* car = world.Container().CreateEntity(&def, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                       Transform::Identity(), 0, nullptr, false);
    // Set before the types are applied. Both entities share one definition, so this check is the
    // only reason why the car shows "car" and the tower "Old Tower".
    g_car = car;
    Hud(tower)->SetHudType(StringView("base"));
    Hud(car)->SetHudType(StringView("car"));
    EXPECT_STREQ(Hud(tower)->shown.uiName.c_str(), "Old Tower");
    EXPECT_STREQ(Hud(car)->shown.uiName.c_str(), "car");
    EXPECT_EQ(Hud(tower)->shown.hudIco, NameTable::Intern(StringView("ico_tower")));
    EXPECT_EQ(Hud(tower)->defName, def.nameId);
    EXPECT_EQ(Hud(car)->shown.visibility[3], HUD_VIS_SIGHT);
    // The entities go first, because they were created from a definition and a script table that
    // are locals of this block.
    world.Container().Clear();
  }
  ScriptSystem::Shutdown();
}

TEST_F(HudTest, VisibilityNamesSetTheThreeHudModes) {
  HudComponent* h = Hud(Fighter("crate"));
  // A different value from the type's, to show that setting modes by name leaves the fourth one
  // alone.
  h->shown.visibility[3] = HUD_VIS_RADIUS;
  struct Case {
    const char* name;
    u8 mode;
  };
  // The name has to match in full: "sight " with a trailing space and the empty name both end at
  // mode 7.
  for (const Case& c : {Case{"none", 0}, Case{"radar_component", 1}, Case{"aim_sight", 6}, Case{"Sight", 7},
                        Case{"sight ", 7}, Case{"", 7}}) {
    h->SetVisibility(StringView(c.name));
    EXPECT_EQ(h->shown.visibility[0], c.mode) << c.name;
    EXPECT_EQ(h->shown.visibility[2], c.mode) << c.name;
    EXPECT_EQ(h->shown.visibility[3], HUD_VIS_RADIUS);
  }
}

TEST_F(HudTest, TheNetworkStateAppliesANewIndexIncludingTheFirst) {
  HudComponent* server = Hud(Fighter("server"));
  server->SetHudType(StringView("default"));
  server->SetVisibility(StringView("sight"));
  BitStream out;
  BitStreamDelta writer(nullptr, nullptr, &out, nullptr);
  server->WriteNetState(writer);
  // 16 bits for the index and 8 for each of the three modes make 40; the fourth mode is not sent.
  ASSERT_EQ(out.bitsUsed, 40u);

  // A new client component starts without a type: index 0 reaches it.
  HudComponent* client = Hud(Fighter("client"));
  // The start value must differ from every valid index. If it were 0, the first type would look
  // unchanged and its values would not be applied.
  EXPECT_EQ(client->hudTypeIndex, -1);
  BitStream in(out.data, out.BytesUsed());
  BitStreamDelta reader(nullptr, nullptr, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(reader));
  EXPECT_EQ(client->hudTypeIndex, 0);
  EXPECT_STREQ(client->shown.uiName.c_str(), "default");
  EXPECT_EQ(client->shown.visibility[1], HUD_VIS_SIGHT);

  // The same index with new modes changes only the modes; an index out of range changes nothing else.
  client->shown.uiName = "kept";
  // With four types in the table, 4 is one past the end. Each message is refused as a type change
  // or repeats the current index, yet its modes are still taken.
  for (i16 index : {i16(0), i16(4), i16(-1), i16(900)}) {
    BitStream s;
    s.WriteU16(static_cast<u16>(index));
    for (u8 m : {u8(2), u8(4), u8(5)}) s.WriteU8(m);
    BitStream r(s.data, s.BytesUsed());
    BitStreamDelta d(nullptr, nullptr, nullptr, &r);
    ASSERT_TRUE(client->ReadNetState(d));
    EXPECT_EQ(client->hudTypeIndex, 0) << index;
    EXPECT_STREQ(client->shown.uiName.c_str(), "kept");
    EXPECT_EQ(client->shown.visibility[2], 5);
  }
  // Cut short: nothing changes.
  BitStream s;
  // Index 2 is valid, but only 24 of the 40 bits are there. The read must fail without applying
  // either the type or the one mode that did arrive, so the 2 from the loop above remains.
  s.WriteU16(2);
  s.WriteU8(0);
  BitStream r(s.data, s.BytesUsed());
  BitStreamDelta d(nullptr, nullptr, nullptr, &r);
  EXPECT_FALSE(client->ReadNetState(d));
  EXPECT_EQ(client->hudTypeIndex, 0);
  EXPECT_EQ(client->shown.visibility[0], 2);
}

}  // namespace
}  // namespace Game_Entity_HudComponent_test
