// Multi-parts: the definition's keys and the spawned sub-parts, the damage shared out nearest first
// with each sub-part's limit, removal that keeps every slot where it was (so the replicated mask names
// the same sub-part everywhere), repair after the timeout and the mask on the wire; the suspend decors
// (spawned hidden, shown with a fade while their sub-part is destroyed, faded out and hidden after it)
// and what a preview of the multi-part loads.
#include <string>

#include "CarTestSupport.h"
#include "Core/FileSystem/TempDir.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Car/Services/CarMobScale.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/GameEntity/FadeInEffect.h"
#include "Game/Network/SnapshotManager.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/HealthComponent.h"

namespace Game_Car_MultiPart_test {
namespace multipart_test {

using car_test::CarFixture;

const char* const kMultiDefs = R"(
Def.SubLeg = { class = "CarPart", type = "Leg" }
Def.SubPlain = { class = "CarPart" }
Def.Walker4 = { class = "CarPart", damageable = true, health = 1000, subpart_destroy_damage_threshold = 0.25,
                subparts = { { def = "SubLeg" }, { def = "SubLeg" }, { def = "SubLeg" }, { def = "SubLeg" } } }
Def.ZeroTimeout = { class = "CarPart", subpart_auto_repair_timeout = 0, subpart_destroy_damage_threshold = 3,
                    subpart_repairable_after_destroy = true, subparts = { { def = "SubPlain" } } }
Def.LongTimeout = { class = "CarPart", subpart_auto_repair_timeout = 2.5, subpart_destroy_damage_threshold = -1,
                    subparts = { { def = "SubPlain" } } }
Def.MixedList = { class = "CarPart", subparts = { 5, { def = "Nowhere" }, { def = "SubLeg" } } }
Def.NineSubs = { class = "CarPart", subparts = { { def = "SubPlain" }, { def = "SubPlain" }, { def = "SubPlain" },
                 { def = "SubPlain" }, { def = "SubPlain" }, { def = "SubPlain" }, { def = "SubPlain" },
                 { def = "SubPlain" }, { def = "SubPlain" } } }
Def.EmptySubs = { class = "CarPart", subparts = { } }
Def.NoSubs = { class = "CarPart", health = 100 }
Def.BaseEntity = { class = "BaseEntity" }
Def.SubDecor = { class = "CarPart", suspend_decor_model = "models/decor", suspend_decor_bone = "missing",
                suspend_decor_effect = { duration = 0.5, border_width = 1, intensity = 70000, color = "0x00FF00" } }
Def.SubBareDecor = { class = "CarPart", suspend_decor_model = "models/bare" }
Def.DecorLegs = { class = "CarPart", subpart_repairable_after_destroy = true,
                  subparts = { { def = "SubDecor" }, { def = "SubBareDecor" }, { def = "SubPlain" } } }
Def.NestedSubs = { class = "CarPart", subparts = { { def = "Walker4" } } }
)";

class MultiPart : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kMultiDefs);
  }
  void StartYard() {
    CarFixture::StartYard();
    g_FrameTimer.gameTime = 50.0;
  }

  // An owner with maximum health 1000 and four sub-parts 2 m apart along x, each a 0.4 m box.
  MultiPartComponent* FourInARow(bool repairable) {
    EngineEntity* owner = Make("NoSubs", At(Vec3()), nullptr);
    if (!HealthComponentType::Get(owner)) HealthComponentType::GetOrAdd(owner);
    HealthComponent::SetMaxHealth(owner, 1000.0f);
    HealthComponent::SetHealth(owner, 1000.0f);
    MultiPartComponent* multi = MultiPartComponentType::GetOrAdd(owner);
    multi->destroyThreshold = 0.25f;
    multi->repairable = repairable;
    for (u32 i = 0; i < 4; ++i) {
      EngineEntity* sub = Make("SubLeg", At(Vec3(2.0f * static_cast<f32>(i), 0, 0)), nullptr);
      sub->m_localBoundsMin = Vec3(-0.2f, -0.2f, -0.2f);
      sub->m_localBoundsMax = Vec3(0.2f, 0.2f, 0.2f);
      EXPECT_TRUE(multi->AddSubPart(sub->Handle()));
      m_subs[i] = sub->Handle();
    }
    return multi;
  }
  static DamageInfo HitAt(const Vec3& p, f32 amount) {
    DamageInfo d;
    d.position = p;
    d.amount = amount;
    return d;
  }
  EntityHandle m_subs[4] = {};
};

TEST_F(MultiPart, TheDefinitionKeysAreReadWithTheirBounds) {
  StartYard();
  struct Case {
    const char* def;
    f32 threshold, timeout;
    bool repairable;
    u32 count;
  };
  const Case cases[] = {
      {"Walker4", 0.25f, 1.0f, false, 4},
      {"ZeroTimeout", 1.0f, 0.1f, true, 1},  // a timeout of 0 waits the least; a threshold above 1 is 1
      {"LongTimeout", 0.0f, 2.5f, false, 1},
      {"NineSubs", 0.0f, 1.0f, false, 8},  // only the first eight entries count
      {"MixedList", 0.0f, 1.0f, false, 2},  // a non-table entry adds no slot; an unknown def an empty one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def);
    EngineEntity* owner = Make(c.def, At(Vec3()), nullptr);
    const MultiPartComponent* multi = MultiPartComponentType::Get(owner);
    ASSERT_NE(multi, nullptr);
    EXPECT_FLOAT_EQ(multi->destroyThreshold, c.threshold);
    EXPECT_FLOAT_EQ(multi->autoRepairTimeout, c.timeout);
    EXPECT_EQ(multi->repairable, c.repairable);
    EXPECT_EQ(multi->subPartCount, c.count);
  }
  // The four legs hang from the walker, are legs and name its movement kind.
  EngineEntity* walker = Make("Walker4", At(Vec3()), nullptr);
  const MultiPartComponent* w = MultiPartComponentType::Get(walker);
  EXPECT_EQ(w->wheelType, static_cast<i32>(kWheelLeg));
  EXPECT_TRUE(AsCarPart(walker)->multiPart);
  for (u32 i = 0; i < 4; ++i) {
    CarPart* leg = AsCarPart(w->SubPartEntity(i));
    ASSERT_NE(leg, nullptr);
    EXPECT_EQ(leg->Parent(), walker);
    EXPECT_EQ(leg->kind, kWheelLeg);
  }
  // The unknown def keeps its slot with nothing in it; the leg after it stays second.
  const MultiPartComponent* mixed = MultiPartComponentType::Get(Make("MixedList", At(Vec3()), nullptr));
  EXPECT_EQ(mixed->SubPartEntity(0), nullptr);
  EXPECT_NE(mixed->SubPartEntity(1), nullptr);
}

TEST_F(MultiPart, ListsThatGiveNoSubPartsOrNestLeaveNoComponent) {
  StartYard();
  EXPECT_EQ(MultiPartComponentType::Get(Make("NoSubs", At(Vec3()), nullptr)), nullptr);
  {
    LogCapture log;
    EXPECT_EQ(MultiPartComponentType::Get(Make("EmptySubs", At(Vec3()), nullptr)), nullptr);
    EXPECT_TRUE(log.Has(LOG_ERROR, "MultiPartComponent::Init: No sub parts defined for def EmptySubs."));
  }
  LogCapture log;
  EngineEntity* owner = Make("NestedSubs", At(Vec3()), nullptr);
  const MultiPartComponent* multi = MultiPartComponentType::Get(owner);
  ASSERT_NE(multi, nullptr);
  EngineEntity* inner = multi->SubPartEntity(0);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(MultiPartComponentType::Get(inner), nullptr);
  EXPECT_TRUE(log.Has(LOG_ERROR, "MultiPartComponent::TryInit: Sub part 'Walker4' cannot be a multi part!"));
}

TEST_F(MultiPart, AHitIsSharedNearestFirstAndRemovedSubPartsKeepEverySlot) {
  StartYard();
  MultiPartComponent* multi = FourInARow(false);
  // 600 next to the second: it takes 250, the nearest left (the third) 250, then the first the rest.
  multi->SpreadDamage(HitAt(Vec3(2.1f, 0, 0), 600.0f), 600.0f);
  EXPECT_EQ(multi->SubPartEntity(1), nullptr);
  EXPECT_EQ(multi->SubPartEntity(2), nullptr);
  EXPECT_FLOAT_EQ(multi->subDamage[0], 100.0f);
  EXPECT_FLOAT_EQ(multi->subDamage[3], 0.0f);
  EXPECT_TRUE(EntityIdTable::Get(m_subs[1]) == nullptr || EntityIdTable::Get(m_subs[1])->IsRemoved());
  EXPECT_TRUE(multi->IsSubPartDisabled(1));
  EXPECT_TRUE(multi->IsSubPartDisabled(2));
  // Fixed slots: the count stays and the fourth is still the fourth, intact.
  EXPECT_EQ(multi->subPartCount, 4u);
  ASSERT_NE(multi->SubPartEntity(3), nullptr);
  EXPECT_EQ(multi->SubPartEntity(3)->Handle(), m_subs[3]);
  EXPECT_FALSE(multi->IsSubPartDisabled(3));
  // Only intact, live sub-parts are candidates; with none left the spreading stops.
  EXPECT_EQ(multi->PickSubPartForDamage(Vec3(2.1f, 0, 0)), 0);
  multi->SpreadDamage(HitAt(Vec3(6, 0, 0), 5000.0f), 5000.0f);
  EXPECT_EQ(multi->PickSubPartForDamage(Vec3(1, 0, 0)), -1);
  multi->SpreadDamage(HitAt(Vec3(6, 0, 0), 10.0f), 10.0f);
}

TEST_F(MultiPart, AHitWithoutAPointGoesToRandomIntactSubParts) {
  StartYard();
  MultiPartComponent* multi = FourInARow(true);
  multi->SpreadDamage(HitAt(Vec3(), 600.0f), 600.0f);
  u32 destroyed = 0;
  f32 total = 0.0f;
  for (u32 i = 0; i < 4; ++i) {
    destroyed += multi->IsSubPartDisabled(i) ? 1u : 0u;
    total += multi->subDamage[i];
  }
  EXPECT_EQ(destroyed, 2u);
  EXPECT_FLOAT_EQ(total, 600.0f);
}

// A multi-part of a movement kind keeps a hit to itself while its car lists it as suspended or flags a
// movement part; one of no movement kind always shares it out.
TEST_F(MultiPart, AHangingMovementMultiPartKeepsTheHitToItself) {
  StartYard();
  const struct {
    i32 wheelType;
    bool suspended, flagged, shared;
  } cases[] = {
      {kWheelLeg, false, false, true},
      {kWheelLeg, true, false, false},
      {kWheelLeg, false, true, false},
      {kWheelNone, true, true, true},
  };
  for (const auto& c : cases) {
    Car* car = MakeCar(Vec3(0, 0.3f, 0));
    ASSERT_NE(car, nullptr);
    MultiPartComponent* multi = FourInARow(false);
    EngineEntity* owner = multi->entity;
    ASSERT_TRUE(car->AddPart(owner));
    ASSERT_EQ(AsCarPart(owner)->FindParentCar(), car);
    owner->m_networkId = 40;
    multi->wheelType = c.wheelType;
    if (c.suspended) car->m_netSetup.suspendedWheels.PushBack(40);
    car->m_movementPartFlag = c.flagged;
    multi->SpreadDamage(HitAt(Vec3(0, 0, 0.1f), 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(multi->subDamage[0], c.shared ? 100.0f : 0.0f)
        << c.wheelType << " " << c.suspended << " " << c.flagged;
    owner->m_networkId = kNoNetworkId;
  }
}

// A sub-part that something else removes empties its slot at the next update, and its car's part
// rebuilds its hit shapes; the other slots keep their sub-parts.
TEST_F(MultiPart, ASubPartRemovedElsewhereEmptiesItsSlot) {
  StartYard();
  Car* car = MakeCar(Vec3(0, 0.3f, 0));
  ASSERT_NE(car, nullptr);
  MultiPartComponent* multi = FourInARow(false);
  ASSERT_TRUE(car->AddPart(multi->entity));
  CarPart* owner = AsCarPart(multi->entity);
  owner->hitShapesDirty = false;
  multi->Update(0.0f);
  EXPECT_FALSE(owner->hitShapesDirty);
  EntityIdTable::Get(m_subs[2])->Remove();
  multi->Update(0.0f);
  EXPECT_EQ(multi->subParts[2], kNoEntityHandle);
  EXPECT_TRUE(owner->hitShapesDirty);
  EXPECT_EQ(multi->subPartCount, 4u);
  for (u32 i : {0u, 1u, 3u}) EXPECT_EQ(multi->subParts[i], m_subs[i]);
  // A spawned sub-part's removal empties its slot at once, through its removal listener.
  MultiPartComponent* walker = MultiPartComponentType::Get(Make("Walker4", At(Vec3(5, 0, 0)), nullptr));
  ASSERT_NE(walker, nullptr);
  ASSERT_TRUE(car->AddPart(walker->entity));
  walker = MultiPartComponentType::Get(car->PartAt(car->PartCount() - 1));
  ASSERT_NE(walker, nullptr);
  AsCarPart(walker->entity)->hitShapesDirty = false;
  const EntityHandle second = walker->subParts[1];
  EntityIdTable::Get(second)->Remove();
  EXPECT_EQ(walker->subParts[1], kNoEntityHandle);
  EXPECT_TRUE(AsCarPart(walker->entity)->hitShapesDirty);
  EXPECT_NE(walker->subParts[0], kNoEntityHandle);
}

TEST_F(MultiPart, ADestroyedRepairableSubPartIsRepairedAfterItsTimeoutOnce) {
  StartYard();
  MultiPartComponent* multi = FourInARow(true);
  multi->autoRepairTimeout = 2.0f;
  EngineEntity* owner = multi->entity;
  HealthComponent::SetHealth(owner, 700.0f);
  multi->SpreadDamage(HitAt(Vec3(0, 0, 0.1f), 300.0f), 300.0f);
  ASSERT_TRUE(multi->IsSubPartDisabled(0));
  EXPECT_DOUBLE_EQ(multi->repairTime[0], 52.0);
  // A second destruction before the repair does not push it back.
  g_FrameTimer.gameTime = 51.0;
  multi->SetSubPartDestroyed(0, true);
  EXPECT_DOUBLE_EQ(multi->repairTime[0], 52.0);
  multi->Update(0.0f);
  EXPECT_TRUE(multi->IsSubPartDisabled(0));
  g_FrameTimer.gameTime = 52.0;
  multi->Update(0.0f);
  EXPECT_FALSE(multi->IsSubPartDisabled(0));
  EXPECT_DOUBLE_EQ(multi->repairTime[0], 0.0);
  EXPECT_FLOAT_EQ(multi->subDamage[0], 0.0f);
  EXPECT_FLOAT_EQ(HealthComponent::GetHealth(owner), 950.0f);  // the 250 it absorbed come back
  // Not repairable: the call changes nothing.
  multi->repairable = false;
  multi->SetSubPartDestroyed(2, true);
  EXPECT_FALSE(multi->IsSubPartDisabled(2));
}

// The battle's tally counts a sub-part each time it gives way: not for the hits it takes while it waits
// for its repair, and again once it was repaired and gives way a second time.
TEST_F(MultiPart, TheTallyCountsEachSubPartGivingWayOnce) {
  StartYard();
  CarPartsTally::Reset();
  MultiPartComponent* multi = FourInARow(true);
  multi->autoRepairTimeout = 2.0f;
  const auto given = [] { return CarPartsTally::Of(CarPartsTally::Kind::MultiPart).acted; };
  multi->SpreadDamage(HitAt(Vec3(0, 0, 0.1f), 300.0f), 300.0f);  // 250 to the first, 50 to the second
  ASSERT_TRUE(multi->IsSubPartDisabled(0));
  EXPECT_EQ(given(), 1u);
  EXPECT_FLOAT_EQ(multi->ApplySubPartDamage(0, 100.0f), 0.0f);
  EXPECT_EQ(given(), 1u);
  EXPECT_FLOAT_EQ(multi->ApplySubPartDamage(1, 150.0f), 150.0f);  // 200 of its 250
  EXPECT_EQ(given(), 1u);
  EXPECT_FLOAT_EQ(multi->ApplySubPartDamage(1, 100.0f), 50.0f);
  EXPECT_EQ(given(), 2u);
  g_FrameTimer.gameTime = 53.0;
  multi->Update(0.0f);
  ASSERT_FALSE(multi->IsSubPartDisabled(0));
  multi->ApplySubPartDamage(0, 250.0f);
  EXPECT_EQ(given(), 3u);
  CarPartsTally::Reset();
}

TEST_F(MultiPart, TheMaskTravelsAsOneByteAndACutStreamKeepsIt) {
  StartYard();
  MultiPartComponent* multi = FourInARow(true);
  multi->SetSubPartDestroyed(2, true);
  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  multi->WriteNetState(w);
  EXPECT_EQ(out.bitsUsed, 8u);
  MultiPartComponent* reader = FourInARow(true);
  BitStream in(out.data, out.BytesUsed()), copy2;
  in.bitsUsed = out.bitsUsed;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  ASSERT_TRUE(reader->ReadNetState(r));
  EXPECT_TRUE(reader->IsSubPartDisabled(2));
  EXPECT_FALSE(reader->IsSubPartDisabled(1));
  // A cut stream fails and keeps the mask.
  BitStream empty, copy3;
  BitStreamDelta cut(nullptr, &copy3, nullptr, &empty);
  LogCapture log;
  EXPECT_FALSE(reader->ReadNetState(cut));
  EXPECT_TRUE(reader->IsSubPartDisabled(2));
}

// Server and client each spawn the walker's four legs; the server's hit removes the second leg. The part
// channel carries the mask, the client drops its own second leg, and the fourth bit still names the
// fourth leg on both ends.
TEST_F(MultiPart, TheChannelCarriesTheMaskAndEverySlotNamesTheSameLegOnBothEnds) {
  StartYard();
  CarPart* server = AsCarPart(Make("Walker4", At(Vec3()), nullptr));
  CarPart* client = AsCarPart(Make("Walker4", At(Vec3(20, 0, 0)), nullptr));
  ASSERT_TRUE(server && client);
  server->m_networkId = 70;
  client->m_networkId = 70;
  client->m_stateFlags |= ENTITY_REPLICA;
  MultiPartComponent* s = MultiPartComponentType::Get(server);
  MultiPartComponent* c = MultiPartComponentType::Get(client);
  if (!HealthComponentType::Get(server)) HealthComponentType::GetOrAdd(server);
  HealthComponent::SetMaxHealth(server, 1000.0f);
  ASSERT_NE(s->SubPartEntity(1), nullptr);
  EXPECT_FLOAT_EQ(s->ApplySubPartDamage(1, 400.0f), 250.0f);
  ASSERT_EQ(s->SubPartEntity(1), nullptr);
  const EntityHandle clientFourth = c->SubPartEntity(3)->Handle();

  BitStream out, copy;
  BitStreamDelta w(nullptr, &copy, &out, nullptr);
  SnapshotContext context;
  context.channel = 0;
  server->WriteNetState(context, w);
  BitStream in(out.data, out.BytesUsed()), copy2;
  in.bitsUsed = out.bitsUsed;
  BitStreamDelta r(nullptr, &copy2, nullptr, &in);
  ASSERT_TRUE(client->ReadNetState(context, r));
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(c->disabledMask, s->disabledMask);
  EXPECT_EQ(c->SubPartEntity(1), nullptr);
  ASSERT_NE(c->SubPartEntity(3), nullptr);
  EXPECT_EQ(c->SubPartEntity(3)->Handle(), clientFourth);
  for (u32 i : {0u, 3u}) {
    EXPECT_FALSE(c->IsSubPartDisabled(i));
    EXPECT_NE(c->SubPartEntity(i), nullptr);
  }
  // A replica takes no share of damage: the server decides.
  c->SpreadDamage(HitAt(Vec3(20, 0, 0), 500.0f), 500.0f);
  EXPECT_FLOAT_EQ(c->subDamage[0], 0.0f);
}

struct ModeRules final : CarMobScaleServices {
  u32 mode = 0;
  u32 GameMode() override { return mode; }
};

TEST_F(MultiPart, ADecorShowsWithAFadeWhileItsSubPartIsDestroyedAndHidesAfterTheFadeOut) {
  StartYard();
  MultiPartComponent* multi = MultiPartComponentType::Get(Make("DecorLegs", At(Vec3()), nullptr));
  ASSERT_NE(multi, nullptr);
  ASSERT_EQ(multi->subPartCount, 3u);
  const MultiPartComponent::Decor& d = multi->decors[0];
  EXPECT_FLOAT_EQ(d.duration, 0.5f);
  EXPECT_FLOAT_EQ(d.borderWidth, 0.99999f);
  EXPECT_EQ(d.intensity, 65535);
  EXPECT_FLOAT_EQ(d.colour.y, 1.0f);
  // Without "suspend_decor_effect" the fade fields stay zero; a sub-part without a decor has none.
  EXPECT_FLOAT_EQ(multi->decors[1].duration, 0.0f);
  EXPECT_EQ(multi->decors[1].intensity, 0);
  EXPECT_EQ(multi->decors[2].entity, kNoEntityHandle);
  EngineEntity* decor = EntityIdTable::Get(d.entity);
  ASSERT_NE(decor, nullptr);
  EXPECT_EQ(decor->Parent(), multi->SubPartEntity(0));  // the missing bone: at the sub-part's root
  auto hidden = [&] { return (decor->m_sceneFlags & ENTITY_SCENE_HIDDEN) != 0; };
  EXPECT_TRUE(hidden());
  EXPECT_TRUE(d.hidden);

  multi->SetSubPartDestroyed(0, true);
  multi->Update(0.016f);
  EXPECT_FALSE(hidden());
  ASSERT_NE(FadeInEffectComponentType::Get(decor), nullptr);
  EXPECT_EQ(FadeInEffectComponentType::Get(decor)->mode, 1);
  multi->SetSubPartDestroyed(0, false);
  g_FrameTimer.gameTime = 51.0;
  multi->Update(0.016f);
  EXPECT_EQ(FadeInEffectComponentType::Get(decor)->mode, 2);
  EXPECT_DOUBLE_EQ(d.timer, 51.5);
  EXPECT_FALSE(hidden());  // visible while it fades out
  g_FrameTimer.gameTime = 51.4;
  multi->Update(0.016f);
  EXPECT_FALSE(hidden());
  g_FrameTimer.gameTime = 51.5;
  multi->Update(0.016f);
  EXPECT_TRUE(hidden());
  EXPECT_DOUBLE_EQ(d.timer, 0.0);
  // Something else showing it is put right on the next frame.
  decor->SetHidden(false);
  multi->Update(0.016f);
  EXPECT_TRUE(hidden());
}

TEST_F(MultiPart, DecorsSpawnOnlyOutsideAModeOrInTheModeThatShowsThem) {
  StartYard();
  ModeRules rules;
  CarMobScaleServices::Set(&rules);
  struct Case {
    u32 mode;
    bool spawns;
  };
  for (const Case c : {Case{0, true}, Case{3, true}, Case{1, false}, Case{4, false}}) {
    rules.mode = c.mode;
    const MultiPartComponent* multi = MultiPartComponentType::Get(Make("DecorLegs", At(Vec3()), nullptr));
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->decors[0].entity != kNoEntityHandle, c.spawns) << c.mode;
    EXPECT_NE(multi->SubPartEntity(0), nullptr);  // the sub-part itself always spawns
  }
  CarMobScaleServices::Set(nullptr);
}

TEST_F(MultiPart, APreviewLoadsEachSubPartsResourcesAndItsDecorModel) {
  StartYard();
  PreservedAssetSet set;
  MultiPartComponent::CollectPreviewResources(
      set, *EntityDefTable::Get()->Find(NameTable::Intern("DecorLegs"))->scriptTable);
  auto has = [&](const char* m) {
    for (u32 id : set.models)
      if (id == NameTable::Intern(m)) return true;
    return false;
  };
  EXPECT_TRUE(has("models/decor"));
  EXPECT_TRUE(has("models/bare"));
  PreservedAssetSet none;
  MultiPartComponent::CollectPreviewResources(none, *EntityDefTable::Get()->Find(NameTable::Intern("NoSubs"))->scriptTable);
  EXPECT_TRUE(none.models.empty());
}

}  // namespace multipart_test
}  // namespace Game_Car_MultiPart_test
