// A part's perk presentation over recording services: the looping effect picked by stacks and clamped
// to the list, culled past 50 m and spawned again on return; the charge sound once per reach of 1;
// the stack effect's sound parameter; and the two calls' wire form with their client handlers.
#include "CarTestSupport.h"
#include "Core/Base/StringView.h"
#include "Core/Containers/NameTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/CarPerks.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"

namespace Game_Car_CarPartPerkEffects_test {
namespace partperkeffects_test {

struct Recorder {
  f32 distanceSq = 100.0f;
  u32 nextHandle = 1;
  Vector<u32> spawned, carSounds, partSounds, stopped;
  Vector<f32> soundParams;
  Vector<bool> emission;
};
Recorder* g_rec = nullptr;

class CarPartPerkEffects : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    StartYard();
    m_car = MakeCar(Vec3(0, 0.3f, 0), false, false);
    g_rec = &m_rec;
    CarPartPerkPresentationServices& s = CarPartPerkPresentation();
    s.viewerDistanceSq = [](const EngineEntity&, const Vec3&) { return g_rec->distanceSq; };
    s.carSound = [](Car&, CarPart&, u32 sound) { g_rec->carSounds.PushBack(sound); };
    s.partSound = [](CarPart&, u32 sound, bool, f32 param) {
      g_rec->partSounds.PushBack(sound);
      g_rec->soundParams.PushBack(param);
    };
    s.spawnEffect = [](CarPart&, u32 effect, bool emissionOn) {
      g_rec->spawned.PushBack(effect);
      g_rec->emission.PushBack(emissionOn);
      return g_rec->nextHandle++;
    };
    s.effectAlive = [](u32 handle) { return handle != 0; };
    s.stopEffect = [](u32 handle) { g_rec->stopped.PushBack(handle); };
  }
  void TearDown() override {
    CarPartPerkPresentation() = CarPartPerkPresentationServices{};
    g_rec = nullptr;
    CarFixture::TearDown();
  }
  static u32 Name(const char* text) { return NameTable::Intern(StringView(text)); }
  Car* m_car = nullptr;
  Recorder m_rec;
};

TEST_F(CarPartPerkEffects, LoopEffectByStacksAndDistance) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::ELECTRO;
  d.max_stack = 9;
  d.effects[0] = Name("fx_a"), d.effects[1] = Name("fx_b"), d.effects[2] = Name("fx_c");
  d.effectCount = 3;
  part->perk.def = &d;
  part->perk.stack = 0;
  part->UpdatePerkEffects();
  EXPECT_TRUE(m_rec.spawned.Empty());  // index -1: nothing
  part->perk.stack = 7;  // past the list: its last name
  part->UpdatePerkEffects();
  ASSERT_EQ(m_rec.spawned.Size(), 1u);
  EXPECT_EQ(m_rec.spawned[0], Name("fx_c"));
  EXPECT_FALSE(m_rec.emission[0]);
  part->UpdatePerkEffects();
  EXPECT_EQ(m_rec.spawned.Size(), 1u);  // the same effect stays
  m_rec.distanceSq = 60.0f * 60.0f;
  part->UpdatePerkEffects();
  EXPECT_EQ(m_rec.stopped.Size(), 1u);
  EXPECT_EQ(part->m_perkFxEntity, 0u);
  m_rec.distanceSq = 49.0f * 49.0f;
  part->perk.stack = 2;
  part->UpdatePerkEffects();
  ASSERT_EQ(m_rec.spawned.Size(), 2u);
  EXPECT_EQ(m_rec.spawned[1], Name("fx_b"));
  // No local player at all counts as far.
  CarPartPerkPresentation().viewerDistanceSq = nullptr;
  part->UpdatePerkEffects();
  EXPECT_EQ(part->m_perkFxEntity, 0u);
}

TEST_F(CarPartPerkEffects, ChargeSoundOncePerReachOfOne) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::ELECTRO;
  d.chargeSound = Name("charge");
  part->perk.def = &d;
  const i32 stacks[] = {0, 1, 1, 1, 2, 1, 0, 1};
  for (i32 s : stacks) {
    part->perk.stack = s;
    part->UpdatePerkEffects();
  }
  EXPECT_EQ(m_rec.carSounds.Size(), 3u);
  // ESCAPE_WHEELS running down (value 2) stays silent.
  d.mechanics = PerkMechanic::ESCAPE_WHEELS;
  part->perk.stack = 0;
  part->UpdatePerkEffects();
  part->perk.stack = 1;
  part->perk.value = 2.0f;
  part->UpdatePerkEffects();
  EXPECT_EQ(m_rec.carSounds.Size(), 3u);
}

TEST_F(CarPartPerkEffects, StackEffectSoundParameterAndMechanics) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::SHOOT_FROM_ALL_BARRELS_PER_STACK;
  d.max_stack = 5;
  d.perkSound = Name("stack_sound");
  d.effects[0] = Name("s1"), d.effects[1] = Name("s2");
  d.effectCount = 2;
  part->perk.def = &d;
  part->PlayPerkStackEffect(3);
  ASSERT_EQ(m_rec.spawned.Size(), 1u);
  EXPECT_EQ(m_rec.spawned[0], Name("s2"));
  EXPECT_TRUE(m_rec.emission[0]);
  ASSERT_EQ(m_rec.soundParams.Size(), 1u);
  EXPECT_FLOAT_EQ(m_rec.soundParams[0], 0.5f);  // (3 - 1) / (5 - 1)
  d.max_stack = 1;
  part->PlayPerkStackEffect(1);
  EXPECT_LT(m_rec.soundParams[1], 0.0f);  // one stack: no "stacks" parameter
  part->PlayPerkStackEffect(0);
  d.mechanics = PerkMechanic::ELECTRO;  // not a stack-effect mechanic
  part->PlayPerkStackEffect(2);
  EXPECT_EQ(m_rec.partSounds.Size(), 2u);
  // The looping effect of this mechanic never shows.
  d.mechanics = PerkMechanic::SHOOT_FROM_ALL_BARRELS_PER_STACK;
  part->perk.stack = 2;
  part->UpdatePerkEffects();
  EXPECT_EQ(m_rec.spawned.Size(), 2u);
}

TEST_F(CarPartPerkEffects, ActivationEffectAndWireForm) {
  ASSERT_NE(m_car, nullptr);
  CarPart* part = m_car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::HEALTH_RESTORE_FROM_WRECK;
  d.activateSound = Name("on_sound");
  d.deactivateSound = Name("off_sound");
  d.activateEffect = Name("on_fx");
  part->perk.def = &d;
  part->EmitPerkEffect(true);  // no server: the handler runs here only
  part->EmitPerkEffect(false);
  ASSERT_EQ(m_rec.carSounds.Size(), 2u);
  EXPECT_EQ(m_rec.carSounds[0], Name("on_sound"));
  EXPECT_EQ(m_rec.carSounds[1], Name("off_sound"));
  ASSERT_EQ(m_rec.spawned.Size(), 1u);  // no deactivate effect named
  m_rec.distanceSq = 2500.0f;  // exactly 50 m is out
  part->PlayPerkEffect(true);
  EXPECT_EQ(m_rec.carSounds.Size(), 2u);

  BitStream out;
  WriteCarPartPerkStackEffect(out, 77, 3);
  EXPECT_EQ(out.bitsUsed, 8u + 32u + 32u + 32u);
  EXPECT_EQ(out.ReadU8Value(), 164u);
  EXPECT_EQ(out.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("EmitCarPartPerkStackEffect")));
  EXPECT_EQ(out.ReadUInt32Value(), 77u);
  EXPECT_EQ(out.ReadUInt32Value(), 3u);
  BitStream bit;
  WriteCarPartPerkEffect(bit, 5, true);
  EXPECT_EQ(bit.bitsUsed, 8u + 32u + 32u + 1u);
}

// The start-up's own answers: the looping effect hangs on the part while the local player's entity
// is within 50 m, stays while it lives, and goes once the player is far or gone.
EngineEntity* g_player = nullptr;
class CarPartPerkEffectsInstalled : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + "Def.EffectEntity = { class = \"EffectEntity\" }\n");
    StartYard();
    m_saved = Gameplay();
    Gameplay().localPlayerSlot = [] { return g_player ? 0 : -1; };
    Gameplay().playerEntity = [](i32 slot) { return slot == 0 ? g_player : nullptr; };
  }
  void TearDown() override {
    Gameplay() = m_saved;
    g_player = nullptr;
    CarFixture::TearDown();
  }
  GameplayHooks m_saved;
};

TEST_F(CarPartPerkEffectsInstalled, TheLoopFollowsTheLocalPlayersDistance) {
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarPart* part = car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::CHAINSAW_WHEELS;
  d.effects[0] = NameTable::Intern(StringView("fx_saw"));
  d.effectCount = 1;
  part->perk.def = &d;
  part->m_perkProgress = 0.75f;  // the saw runs: its effect shows
  struct Case {
    Vec3 player;
    bool shows;
  } cases[] = {{Vec3(0, 0.3f, 40), true}, {Vec3(0, 0.3f, 60), false}, {Vec3(30, 0.3f, 30), true}};
  for (const Case& c : cases) {
    EngineEntity* player = Make("TestCabin", At(c.player), nullptr);
    ASSERT_NE(player, nullptr);
    g_player = player;
    part->UpdatePerkEffects();
    const EffectEntity* fx = EffectEntity::FromHandle(part->m_perkFxEntity);
    EXPECT_EQ(fx != nullptr, c.shows) << c.player.z;
    if (fx) {
      EXPECT_EQ(fx->Parent(), part);
      EXPECT_EQ(fx->RequestedEffect(), d.effects[0]);
      const u32 handle = part->m_perkFxEntity;
      part->UpdatePerkEffects();
      EXPECT_EQ(part->m_perkFxEntity, handle);  // alive: kept, not spawned again
    }
    player->Remove();
  }
  g_player = nullptr;  // no local player: far
  part->UpdatePerkEffects();
  EXPECT_EQ(part->m_perkFxEntity, 0u);
}

// The stack sound plays on the part itself: in the "_p" form for the player who drives its car, with
// "stacks" at (stacks - 1) / (max_stack - 1); a perk of one stack sets no "stacks".
TEST_F(CarPartPerkEffectsInstalled, TheStackSoundPlaysOnThePart) {
  FakeSoundSystem sounds;
  Car* car = MakeCar(Vec3(0, 0.3f, 0), false, false);
  ASSERT_NE(car, nullptr);
  CarPart* part = car->PartAt(1);
  PerkDef d;
  d.mechanics = PerkMechanic::SHOOT_FROM_ALL_BARRELS_PER_STACK;
  d.max_stack = 3;
  d.perkSound = NameTable::Intern(StringView("snd_stack"));
  part->perk.def = &d;
  const u32 stacks = NameTable::Intern(StringView("stacks"));
  g_player = car;
  part->PlayPerkStackEffect(2);
  ASSERT_EQ(sounds.Started().size(), 1u);
  const FakeSoundSystem::Instance* own = sounds.Started()[0];
  EXPECT_EQ(own->cue, NameTable::Intern(StringView("snd_stack_p")));
  ASSERT_EQ(own->params.count(stacks), 1u);
  EXPECT_FLOAT_EQ(own->params.at(stacks), 0.5f);
  EngineEntity* watcher = Make("TestCabin", At(Vec3(0, 0.3f, 10)), nullptr);
  ASSERT_NE(watcher, nullptr);
  g_player = watcher;
  d.max_stack = 1;
  part->PlayPerkStackEffect(1);
  ASSERT_EQ(sounds.Started().size(), 2u);
  const FakeSoundSystem::Instance* other = sounds.Started()[1];
  EXPECT_EQ(other->cue, d.perkSound);
  EXPECT_EQ(other->params.count(stacks), 0u);
  g_player = nullptr;
}

}  // namespace partperkeffects_test
}  // namespace Game_Car_CarPartPerkEffects_test
