// A part's lights: which car state each light kind follows, the point light and light effect made
// while the lights are on and taken away after, a point light's fade over its kill time against a light
// class that cannot fade; a backfire's effect.
#include <string>

#include "CarTestSupport.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/LightEntities.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/Renderer/Scene.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPartsTally.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PartsEffectsLogicComponent.h"
#include "Game/GameEntity/Activities.h"

namespace Game_Car_PartsEffectsLogic_test {
namespace partseffects_test {

using car_test::CarFixture;

// These entries go inside the base definitions' table, so each ends in a comma and no outer braces
// appear. The tests name parts by these keys, and each lamp sets just the keys its test needs:
// FadingLamp, for example, pairs a PointLight and a DirectionalLight, both with a kill time of
// 0.5, with an entry that has only a joint.
const char* const kLampDefs =
    "  EffectEntity = { class = \"EffectEntity\" },\n"
    "  Lamp = { class = \"PointLight\" },\n"
    "  Sun = { class = \"DirectionalLight\" },\n"
    "  HeadLamp = { class = \"CarPart\", is_light = true, point_lights = { { point_light = \"Lamp\" } },\n"
    "               light_effects = { { effect = \"glow\" }, { joint = \"root\" } } },\n"
    "  Exhaust = { class = \"CarPart\", backfire_effects = { { effect = \"pop\" } } },\n"
    "  BrakeLamp = { class = \"CarPart\", is_stop_light = true },\n"
    "  BackLamp = { class = \"CarPart\", is_light = true, is_back_light = true },\n"
    "  FadingLamp = { class = \"CarPart\", is_light = true,\n"
    "                 point_lights = { { point_light = \"Lamp\", kill_time = 0.5 }, { point_light = \"Sun\", kill_time = 0.5 },\n"
    "                                  { joint = \"root\" } } },\n"
    "  PerkLamp = { class = \"CarPart\", perk_lights = { { point_light = \"Lamp\" } },\n"
    "               speed_effects = { { effect = \"dust\", perk_effect = \"sparks\" } } },\n"
    "  OpenLamp = { class = \"CarPart\", is_light = true, need_open_close_animation = true },\n"
    "  FlareLook = { class = \"Entity\", size = 2, nebulosity = 0.5, vis_angle = 60, luminanceEv100 = 12 },\n"
    "  BananaFlare = { class = \"Entity\", color = \"banana\" },\n"
    "  FlareLamp = { class = \"CarPart\", is_light = true, flare_def = \"FlareLook\" },\n"
    "  BananaLamp = { class = \"CarPart\", is_light = true, flare_def = \"BananaFlare\" },\n"
    "  NoFlareLamp = { class = \"CarPart\", is_light = true, flare_def = \"Nowhere\" },\n";

// Tests call Lamp first, since the scene given to Watch is taken from the part it returns. Car
// state is then changed by writing the car's fields directly, and an Update of the record carries
// it over to lights, effects, flares and animation.
class Lamps : public CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    std::string defs = car_test::kDefs;
    // Inserting in front of the last closing brace puts the lamp entries inside the table which
    // that brace closes. Text appended after it would fall outside the table.
    defs.insert(defs.rfind('}'), kLampDefs);
    Put("gamedata/def/main.lua", defs.c_str());
    StartYard();
  }
  void TearDown() override {
    // The view is let go before the base fixture tears down. It is null in tests that never call
    // Watch.
    if (m_view) m_view->ReleaseNow();
    CarFixture::TearDown();
  }
  // A lamp part on a car at the origin.
  PartsEffectsLogicComponent* Lamp(const char* def, Car*& car, RenderModel* model = nullptr) {
    // Each call makes a new car and overwrites the caller's pointer, so after a second call the
    // pointer no longer names the car of the first lamp. It is null when the car could not be
    // made.
    car = AsCar(Make("TestCar", At(Vec3(0, 1, 0)), &m_chassis));
    if (!car) return nullptr;
    EngineEntity* part = Make(def, At(Vec3(0, 1, -2)), model ? model : &m_bare);
    if (!part || !car->AddPart(part)) return nullptr;
    // Null also comes back when the part was added but has no effects record, so the callers' null
    // checks test the record's creation as well as the setup.
    return PartsEffectsLogicComponentType::Get(part);
  }
  // An active view whose camera sits beside the car.
  void Watch(Scene& scene) {
    SceneView* v = scene.CreateView({});
    // Read as normal times point plus distance, not below zero, the six planes bound the same box
    // as the Aabb: 100 to either side on each axis. A part at z = -2 gives 102 and 98 on the two z
    // planes, well inside.
    const Vec4 planes[6] = {{1, 0, 0, 100}, {-1, 0, 0, 100}, {0, 1, 0, 100},
                            {0, -1, 0, 100}, {0, 0, -1, 100}, {0, 0, 1, 100}};
    v->SetCamera(Vec3(0, 2, 5), planes, Aabb{Vec3(-100, -100, -100), Vec3(100, 100, 100)});
    scene.Update(0.0f, 1);
    v->MarkRendered(1);
    // Only the latest view is remembered for TearDown, so a test should call this once.
    m_view = v;
  }
  // Handles are looked up afresh, and a light already marked removed does not count even if its
  // handle still resolves. A record whose light was never made adds nothing, so the result can be
  // lower than the list's count.
  static u32 LiveLights(const PartsEffectsLogicComponent& c, bool perk = false) {
    u32 n = 0;
    for (const PartsEffectsLogicComponent::LightRecord& r : (perk ? c.perkLights : c.pointLights).records) {
      const EngineEntity* e = EntityIdTable::Get(r.handle);
      n += e && !e->IsRemoved() ? 1u : 0u;
    }
    return n;
  }
  // A cabin and a wheel, the car's physics made from them.
  bool Roll(Car& car) {
    // The parts must be on the car before InitPhysics, which works from them. If the cabin cannot
    // be added, the wheel is not even made and the caller gets false.
    if (!car.AddPart(Make("TestCabin", At(Vec3(0, 1, 0)), nullptr)) || !car.AddPart(Make("TestWheel", At(Vec3(1, 0.8f, 1.4f)), &m_wheel)))
      return false;
    InitPhysics(&car);
    return car.HasMovementParts();
  }
  SceneView* m_view = nullptr;
};

// The parts refresh finds the car's headlights: a part whose lights are headlights; stop and reversing
// lights are none.
TEST_F(Lamps, ThePartsRefreshFindsTheCarsHeadlights) {
  const struct {
    const char* def;
    bool headlights;
  } cases[] = {{"HeadLamp", true}, {"BackLamp", false}, {"BrakeLamp", false}, {"Exhaust", false}};
  for (const auto& c : cases) {
    Car* car = nullptr;
    ASSERT_NE(Lamp(c.def, car), nullptr) << c.def;
    // The flag starts at the opposite of the expected value, so a case passes only if RefreshParts
    // writes it. This also covers clearing a stale true on a car without headlights.
    car->m_hasHeadlights = !c.headlights;
    car->RefreshParts(true);
    EXPECT_EQ(car->m_hasHeadlights, c.headlights) << c.def;
  }
}

TEST_F(Lamps, EachLightKindFollowsItsCarAndTheLastKindKeyWins) {
  Car* car = nullptr;
  // BackLamp sets both is_light and is_back_light, and the reversing kind is the one that remains.
  PartsEffectsLogicComponent* back = Lamp("BackLamp", car);
  ASSERT_NE(back, nullptr) << "a light part gets its effects record at spawn";
  EXPECT_EQ(back->lightKind, PartsEffectsLogicComponent::kReversingLight);
  EXPECT_FALSE(back->AreLightsOn()) << "standing still is not reversing";

  PartsEffectsLogicComponent* head = Lamp("HeadLamp", car);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->lightKind, PartsEffectsLogicComponent::kHeadlight);
  EXPECT_FALSE(head->AreLightsOn());
  // No Update runs between this write and the check, so AreLightsOn must answer from the car's
  // present state and not from a result stored by the last pass. The car here is the one made for
  // the head lamp, not the back lamp's.
  car->m_headlightsOn = true;
  EXPECT_TRUE(head->AreLightsOn());

  PartsEffectsLogicComponent* brake = Lamp("BrakeLamp", car);
  ASSERT_NE(brake, nullptr);
  EXPECT_FALSE(brake->AreLightsOn());
  car->m_brakeInput = true;
  EXPECT_TRUE(brake->AreLightsOn());
  // A part that asks for no light, effect or speed effect gets no record.
  EXPECT_EQ(PartsEffectsLogicComponentType::Get(Make("Decor", At(Vec3()), nullptr)), nullptr);
}

TEST_F(Lamps, HeadlightsMakeTheirLightAndEffectWhileOnAndTakeThemAway) {
  // The effect stays loading, so its play requests wait in its load record, where they show.
  particletest::FakeParticles particles;
  particles.Add("glow", false);
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("HeadLamp", car);
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->entity->GetScene(), nullptr);
  Watch(*c->entity->GetScene());
  // The entry without an effect is no record.
  ASSERT_EQ(c->lightEffects.count, 1u);
  ASSERT_EQ(c->pointLights.count, 1u);
  // The records exist from spawn, but a dark pass leaves their handles without an entity. Lights
  // and effects are made only by an Update that finds the lamp lit.
  c->Update(0.0f);
  EXPECT_EQ(LiveLights(*c), 0u);
  EXPECT_EQ(EffectEntity::FromHandle(c->lightEffects.records[0].handle), nullptr);

  car->m_headlightsOn = true;
  c->Update(0.0f);
  EngineEntity* light = EntityIdTable::Get(c->pointLights.records[0].handle);
  ASSERT_NE(light, nullptr);
  EXPECT_TRUE(light->IsA(PointLight::s_class));
  EXPECT_EQ(light->Parent(), c->entity);
  EffectEntity* glow = EffectEntity::FromHandle(c->lightEffects.records[0].handle);
  ASSERT_NE(glow, nullptr);
  EXPECT_EQ(glow->Parent(), c->entity);
  EXPECT_TRUE(glow->IsPlaying());
  // Another pass keeps the same ones.
  c->Update(0.0f);
  EXPECT_EQ(EntityIdTable::Get(c->pointLights.records[0].handle), light);

  // The two kinds end differently. The point light has no kill_time and is gone after this single
  // pass, while the effect entity is only stopped and its handle stays in the record.
  car->m_headlightsOn = false;
  c->Update(0.0f);
  EXPECT_EQ(LiveLights(*c), 0u) << "a light without kill time goes at once";
  EXPECT_FALSE(glow->IsPlaying()) << "the effect stops and waits for the lights";
  // Lighting up again must find the kept handle and restart the same effect entity, not make a
  // second one.
  car->m_headlightsOn = true;
  c->Update(0.0f);
  EXPECT_EQ(EffectEntity::FromHandle(c->lightEffects.records[0].handle), glow);
  EXPECT_TRUE(glow->IsPlaying());

  // Its end takes its lights and effects along.
  EngineEntity* owner = c->entity;
  // The owner was read out first because the record must not be used once it has been removed.
  PartsEffectsLogicComponentType::Remove(owner);
  // Either end is accepted: the effect entity is marked removed, or it is still there but has
  // stopped.
  EXPECT_TRUE(glow->IsRemoved() || !glow->IsPlaying());
}

// The battle's tally: a lamp part that came into the battle is carried, and each light it makes acts
// once (kept lights are not counted again, an entry without a light never).
TEST_F(Lamps, TheBattleTallyCountsTheLampsAndEachLightTheyMake) {
  // The tally is shared beyond this test, so it is cleared before the lamp is made, as that
  // already counts as carried, and again at the end. The reference below reads the current counts
  // at each check.
  CarPartsTally::Reset();
  const auto& tally = CarPartsTally::Of(CarPartsTally::Kind::PartLights);
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("FadingLamp", car);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(tally.carried, 1u);
  ASSERT_NE(Make("Decor", At(Vec3()), nullptr), nullptr);
  EXPECT_EQ(tally.carried, 1u) << "a part without lights is no lamp";
  c->Update(0.0f);
  EXPECT_EQ(tally.acted, 0u) << "dark lamps make nothing";
  c->lightsForcedOn = true;
  c->Update(0.0f);
  c->Update(0.0f);
  // Two lit passes over three entries give 2: the first makes the Lamp and the Sun, the second
  // finds both alive, and the joint-only entry has no light to make.
  EXPECT_EQ(tally.acted, 2u);
  CarPartsTally::Reset();
}

// Time moves only through g_FrameTimer.gameTime here; each Update gets a step of 0. The fade
// therefore has to be measured from the clock and not from summed steps.
TEST_F(Lamps, APointLightFadesOverItsKillTimeAndAnotherLightClassGoesAtOnce) {
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("FadingLamp", car);
  ASSERT_NE(c, nullptr);
  // Records keep the definition's order: 0 is the point light, 1 the directional light, 2 the
  // entry without a light. Light effects differ, as an entry without an effect gets no record
  // there.
  ASSERT_EQ(c->pointLights.count, 3u) << "an entry without a light is kept but never made";
  c->lightsForcedOn = true;
  c->Update(0.0f);
  ASSERT_EQ(LiveLights(*c), 2u);
  PointLight* lamp = static_cast<PointLight*>(EntityIdTable::Get(c->pointLights.records[0].handle));
  ASSERT_TRUE(lamp && lamp->IsA(PointLight::s_class));

  c->lightsForcedOn = false;
  const f64 start = g_FrameTimer.gameTime;
  // The first dark pass starts the fade. No time has passed yet, so the point light still has its
  // full scale of 1.
  c->Update(0.0f);
  EXPECT_EQ(LiveLights(*c), 1u) << "the directional light cannot fade";
  EXPECT_FLOAT_EQ(lamp->m_intensityScale, 1.0f);
  // Half of the 0.5 kill time has passed, so the scale is 1 - 0.25 / 0.5 = 0.5.
  g_FrameTimer.gameTime = start + 0.25;
  c->Update(0.0f);
  EXPECT_NEAR(lamp->m_intensityScale, 0.5f, 1e-4f);
  // At exactly the kill time the light is taken away; it does not stay on at scale 0.
  g_FrameTimer.gameTime = start + 0.5;
  c->Update(0.0f);
  EXPECT_EQ(LiveLights(*c), 0u);
  // The frame timer is global, so its time is put back for the tests that follow.
  g_FrameTimer.gameTime = start;
}

TEST_F(Lamps, ABackfireMakesItsEffectOnlyNearAViewAndPlaysItAgainEachTime) {
  particletest::FakeParticles particles;
  particles.Add("pop", false);
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("Exhaust", car);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->backfireEffects.count, 1u);
  // Unseen: nothing is made.
  PlayCarBackfireEffects(*car);
  EXPECT_EQ(EffectEntity::FromHandle(c->backfireEffects.records[0].handle), nullptr);
  // The call is the same as before and only the view is new, so the view decides whether the
  // effect gets made.
  Watch(*c->entity->GetScene());
  PlayCarBackfireEffects(*car);
  EffectEntity* pop = EffectEntity::FromHandle(c->backfireEffects.records[0].handle);
  ASSERT_NE(pop, nullptr);
  EXPECT_EQ(pop->Parent(), c->entity);
  EXPECT_TRUE(pop->IsPlaying());
  // Stopping the effect first means that the last check can pass only if the next backfire starts
  // it again.
  pop->Stop();
  PlayCarBackfireEffects(*car);
  EXPECT_EQ(EffectEntity::FromHandle(c->backfireEffects.records[0].handle), pop) << "the same effect again";
  EXPECT_TRUE(pop->IsPlaying());
}

TEST_F(Lamps, AWreckSwitchesOffItsPartsSpeedEffectsAndTakesTheirLightsAway) {
  particletest::FakeParticles particles;
  particles.Add("glow", false);
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("HeadLamp", car);
  ASSERT_NE(c, nullptr);
  Watch(*c->entity->GetScene());
  car->m_headlightsOn = true;
  c->Update(0.0f);
  ASSERT_EQ(LiveLights(*c), 1u);
  EffectEntity* glow = EffectEntity::FromHandle(c->lightEffects.records[0].handle);
  ASSERT_TRUE(glow && glow->IsPlaying());
  ASSERT_FALSE(c->speedEffectsSuppressed);

  // No Update follows and the test leaves the headlight switch on, so BecomeWreck itself must end
  // the lights and effects.
  car->BecomeWreck();
  EXPECT_TRUE(c->speedEffectsSuppressed) << "a wreck's speed effects stay off";
  EXPECT_EQ(LiveLights(*c), 0u);
  EXPECT_TRUE(glow->IsRemoved() || !glow->IsPlaying());
  // A lamp that merely goes dark keeps this handle to reuse its effect. A wreck clears it, so
  // nothing is left to restart.
  EXPECT_EQ(c->lightEffects.records[0].handle, kNoEntityHandle) << "the record lets go of its effect";
}

TEST_F(Lamps, ThePerkStateLightsThePerkLightsAndSwapsTheSpeedEffectForItsPerkVariant) {
  particletest::FakeParticles particles;
  particles.Add("dust", false);
  particles.Add("sparks", false);
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("PerkLamp", car);
  ASSERT_NE(c, nullptr) << "perk lights alone ask for the record";
  ASSERT_TRUE(Roll(*car)) << "speed effects need running gear";
  Watch(*c->entity->GetScene());
  const u32 dust = NameTable::Intern("dust"), sparks = NameTable::Intern("sparks");
  // The handle is resolved on each call because a perk change replaces the effect entity. A
  // pointer kept across an Update could name the old one.
  auto speedFx = [&] { return EffectEntity::FromHandle(c->speedEffects.records[0].handle); };

  c->Update(0.0f);
  EXPECT_EQ(LiveLights(*c, true), 0u);
  ASSERT_NE(speedFx(), nullptr);
  EXPECT_EQ(speedFx()->RequestedEffect(), dust);

  PerkDef overcalcination;
  overcalcination.mechanics = PerkMechanic::OVERCALCINATION;
  car->perk.def = &overcalcination;
  // With this mechanic a stack of 1 is not enough to show the perk; a stack of 2, set further
  // down, is.
  car->perk.stack = 1;
  c->Update(0.0f);
  EXPECT_EQ(LiveLights(*c, true), 0u) << "an overcalcination perk shows only in its second state";
  EXPECT_EQ(speedFx()->RequestedEffect(), dust);

  car->perk.stack = 2;
  // Kept only to compare addresses: the swap must bring a new entity, not a new effect name on the
  // running one.
  EffectEntity* before = speedFx();
  c->Update(0.0f);
  ASSERT_EQ(LiveLights(*c, true), 1u);
  EngineEntity* light = EntityIdTable::Get(c->perkLights.records[0].handle);
  EXPECT_EQ(light->Parent(), c->entity);
  ASSERT_NE(speedFx(), nullptr);
  EXPECT_NE(speedFx(), before) << "the perk change ends the running effect";
  EXPECT_EQ(speedFx()->RequestedEffect(), sparks);
  c->Update(0.0f);
  EXPECT_EQ(EntityIdTable::Get(c->perkLights.records[0].handle), light) << "a steady perk keeps its light";
  EXPECT_EQ(speedFx()->RequestedEffect(), sparks);
  EXPECT_EQ(LiveLights(*c), 0u) << "point lights still follow the headlights only";

  // An infinite-ammunition blast perk shows while its time runs.
  PerkDef blast;
  blast.mechanics = PerkMechanic::BLAST_RADIUS_INFINITY_AMMO;
  car->perk.def = &blast;
  // The timer holds the game time at which the perk ends, not a remaining duration. One second
  // ahead the perk shows; once the timer equals the current time it is over.
  car->perk.timer = g_FrameTimer.gameTime + 1.0;
  c->Update(0.0f);
  // Going straight from one showing perk to another keeps the light already made.
  EXPECT_EQ(EntityIdTable::Get(c->perkLights.records[0].handle), light);
  car->perk.timer = g_FrameTimer.gameTime;
  c->Update(0.0f);
  EXPECT_EQ(LiveLights(*c, true), 0u) << "the perk's end takes its light";
  ASSERT_NE(speedFx(), nullptr);
  EXPECT_EQ(speedFx()->RequestedEffect(), dust);
  // The perk definitions are locals of this test while the car lives on until teardown, so the
  // pointer is cleared before they go.
  car->perk.def = nullptr;
}

TEST_F(Lamps, AnEscapeWheelsPartHandsItsStackShareToItsEffectsInPlaceOfSpeed) {
  particletest::FakeParticles particles;
  particles.Add("dust", false);
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("PerkLamp", car);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(Roll(*car));
  Watch(*c->entity->GetScene());
  CarPart* part = AsCarPart(c->entity);
  ASSERT_NE(part, nullptr);
  PerkDef escape;
  escape.mechanics = PerkMechanic::ESCAPE_WHEELS;
  // This perk sits on the part itself, unlike the car's perk in the test before.
  part->perk.def = &escape;
  const struct {
    i32 stack, maxStack;
    f32 share;
  } cases[] = {{1, 4, 0.25f}, {4, 4, 1.0f}, {3, 0, 0.0f}};
  for (const auto& k : cases) {
    part->perk.stack = k.stack;
    part->perk.maxStack = k.maxStack;
    c->Update(0.0f);
    EffectEntity* fx = EffectEntity::FromHandle(c->speedEffects.records[0].handle);
    ASSERT_NE(fx, nullptr);
    EXPECT_FLOAT_EQ(fx->GetFirstUserParam(), k.share) << k.stack << " of " << k.maxStack;
  }
  part->perk.def = nullptr;
}

TEST_F(Lamps, ALampOpensAndClosesWithItsLights) {
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = Lamp("OpenLamp", car);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->needOpenCloseAnimation);
  // Two sequences: opening and the idle pose it closes to.
  AnimSkeleton skeleton;
  skeleton.AddBone(StringView("root"), -1, BoneTransform{});
  AnimSequence open, idle;
  // The smallest usable sequences: one bone with two keys, hence two key entries. Only the
  // activity set afterwards tells them apart.
  for (AnimSequence* s : {&open, &idle}) {
    s->duration = 1.0f;
    s->boneCount = 1;
    s->keyCount = 2;
    s->keys.Resize(2);
    s->touches.Resize(1, 0);
  }
  open.activity = kActivityOpen;
  idle.activity = kActivityIdle;
  AnimModel model{skeleton};
  model.AddSequence(&open);
  model.AddSequence(&idle);
  AnimatedEntity* lamp = static_cast<AnimatedEntity*>(c->entity);
  lamp->SetAnimationModel(&model);

  c->Update(0.0f);
  // A lamp that starts out dark must not play its opening.
  EXPECT_NE(lamp->CurrentActivity(), kActivityOpen);
  car->m_headlightsOn = true;
  c->Update(0.0f);
  EXPECT_EQ(lamp->CurrentActivity(), kActivityOpen);
  car->m_headlightsOn = false;
  c->Update(0.0f);
  EXPECT_EQ(lamp->CurrentActivity(), kActivityIdle) << "dark lamps close";
  // The model, its skeleton and its sequences are locals, so the part has to drop its pointer
  // before they go out of scope.
  lamp->SetAnimationModel(nullptr);
}

TEST_F(Lamps, FlaresSitAtUpToFourFlareBonesAndShowWhileTheLightsAreOn) {
  // Six flare bones among others: four flares, one message for each extra bone.
  RenderModel model;
  model.name = NameTable::Intern("models/lamp_bar");
  // The position in this list is the bone index: flare_1 is 1, flare_2 is 2, body is 3, flare_3 is
  // 4 and flare_4 is 5. That fills the four places, so flare_5 and flare_6 are the two extra
  // bones.
  for (const char* bone : {"root", "flare_1", "flare_2", "body", "flare_3", "flare_4", "flare_5", "flare_6"})
    model.boneNames.PushBack(NameTable::Intern(bone));
  Car* car = nullptr;
  PartsEffectsLogicComponent* c = nullptr;
  {
    LogCapture log(LOG_ERROR);
    c = Lamp("FlareLamp", car, &model);
    ASSERT_NE(c, nullptr);
    c->Update(0.0f);
    // The second pass shows that the flares are set up once; setting them up again would log the
    // extra bones again and give 4 messages.
    c->Update(0.0f);
    u32 extra = 0;
    for (const auto& line : log.lines)
      extra += line.second.find("'FlareLamp'. too many 'flare_*' bones in model 'models/lamp_bar'. max allowed 4") != std::string::npos;
    EXPECT_EQ(extra, 2u) << "once per extra bone, however many updates";
  }
  ASSERT_EQ(c->flareCount, 4u);
  EXPECT_EQ(c->flares[0].bone, 1);
  EXPECT_EQ(c->flares[2].bone, 4) << "bones that are not flares are passed over";
  FlareContainer& flares = c->entity->GetScene()->Flares();
  auto hidden = [&](u32 i) { return flares.IsHidden(flares.Resolve(c->flares[i].handle)); };
  // Flares differ from point lights: they are already in the scene while the lamp is dark, and
  // switching the lamp only hides or shows them.
  for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(hidden(i)) << "dark lamps hide their flares";

  car->m_headlightsOn = true;
  c->Update(0.0f);
  for (u32 i = 0; i < 4; ++i) EXPECT_FALSE(hidden(i));
  const FlareDesc& look = flares.Desc(c->flares[0].handle);
  EXPECT_FLOAT_EQ(look.size, 2.0f);
  EXPECT_FLOAT_EQ(look.nebulosity, 0.5f);
  // The definition gives the angle in degrees and the flare stores radians: 60 * pi / 180 =
  // 1.0471976.
  EXPECT_NEAR(look.visAngle, 1.0471976f, 1e-6f);
  EXPECT_FLOAT_EQ(look.luminanceEv100, 12.0f);
  // FlareLook has no color key, and the flare then is opaque white.
  EXPECT_EQ(look.color, 0xFFFFFFFFu);
  EXPECT_NEAR(look.position[2], c->entity->GetTransform().position.z, 1e-4f) << "placed at the part";
  car->m_headlightsOn = false;
  c->Update(0.0f);
  EXPECT_TRUE(hidden(3));

  // The component's end takes its flares out of the scene.
  const SceneItemHandle first = c->flares[0].handle;
  // The flare's handle was copied beforehand because the record is gone after this call.
  PartsEffectsLogicComponentType::Remove(c->entity);
  // The scene carries out removals in a separate step, so it is run before the handle is checked.
  flares.RunRemovals();
  EXPECT_FALSE(flares.IsValidHandle(first));
}

TEST_F(Lamps, AnUnreadableFlareColourIsWhiteAndAMissingFlareDefinitionMakesNoFlares) {
  RenderModel model;
  model.name = NameTable::Intern("models/lamp_one");
  for (const char* bone : {"root", "flare_a"}) model.boneNames.PushBack(NameTable::Intern(bone));
  Car* car = nullptr;
  LogCapture log(LOG_ERROR);
  PartsEffectsLogicComponent* banana = Lamp("BananaLamp", car, &model);
  ASSERT_NE(banana, nullptr);
  banana->Update(0.0f);
  EXPECT_TRUE(log.Has(LOG_ERROR, "'BananaFlare': Can't parse color 'banana'"));
  ASSERT_EQ(banana->flareCount, 1u);
  EXPECT_EQ(banana->entity->GetScene()->Flares().Desc(banana->flares[0].handle).color, 0xFFFFFFFFu);
  // Clearing the captured lines drops the colour error, so the empty check at the end speaks for
  // the second lamp alone.
  log.lines.clear();
  // The model is the same and has a flare bone, so a count of 0 here comes from the definition
  // that cannot be found and not from a lack of bones.
  PartsEffectsLogicComponent* none = Lamp("NoFlareLamp", car, &model);
  ASSERT_NE(none, nullptr);
  none->Update(0.0f);
  EXPECT_EQ(none->flareCount, 0u);
  EXPECT_TRUE(log.lines.empty()) << "a missing flare definition is silent";
}

}  // namespace partseffects_test
}  // namespace Game_Car_PartsEffectsLogic_test
