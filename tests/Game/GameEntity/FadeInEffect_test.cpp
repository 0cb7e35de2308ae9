// The fade-in effect: a rising or falling fade writes its value, colour and packed parameter into the
// model item it owns, advances each frame and gives the item back when it ends; an item another
// override holds is left alone; the entity's own fade runs for mode 0; the client's handler starts
// what the server sent and refuses a short or bad record.
#include "Game/GameEntity/FadeInEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/Misc/TestLog.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameWorldSystems.h"
#include "Game/GameEntity/ColorRemapSystem.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/LevelContentDeclarations.h"

namespace Game_GameEntity_FadeInEffect_test {
namespace {
using namespace entitytest;

std::vector<std::pair<EngineEntity*, f32>>* s_ownFades = nullptr;

class FadeInEffectTest : public SceneFixture {
 protected:
  void SetUp() override {
    FadeInEffectComponentType::Register();
    SceneFixture::SetUp();
    models.Add("models/box", 1, 1);
    g_FrameTimer.gameTime = 50.0;
    s_ownFades = &ownFades;
    FadeInEffect::s_ownFade = [](EngineEntity& e, f32 p) { s_ownFades->emplace_back(&e, p); };
  }
  void TearDown() override {
    FadeInEffect::s_ownFade = nullptr;
    s_ownFades = nullptr;
    g_FrameTimer.gameTime = 0.0;
    SceneFixture::TearDown();
  }
  ModelEntity* Model() {
    ModelEntity* e = CreateModelEntity();
    e->SetModel(Name("models/box"), SkinRequest{}, false);
    EXPECT_TRUE(e->HasMeshItem());
    return e;
  }
  MeshContainer& Items(EngineEntity* e) { return scene.Meshes(SceneItemKind(e->m_sceneItem)); }
  u32 Flag(EngineEntity* e) { return Items(e).ItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag); }
  // Custom words 7 (the value) and 8..11 (colour and parameter).
  void Read(EngineEntity* e, f32 out[5]) {
    std::memcpy(out, &Items(e).Record(e->m_sceneItem).customData[7], 5 * sizeof(f32));
  }
  void Step(f64 seconds) {
    g_FrameTimer.gameTime += seconds;
    FadeInEffectSystem::Run(world);
  }
  std::vector<std::pair<EngineEntity*, f32>> ownFades;
};

TEST_F(FadeInEffectTest, RisingAndFallingFadesAdvanceAndGiveTheItemBack) {
  struct Case {
    u8 mode;
    f32 atStart, atQuarter;
  };
  for (const Case c :
       {Case{FadeInEffectComponent::kRising, 0.0f, 0.25f}, Case{FadeInEffectComponent::kFalling, 1.0f, 0.75f}}) {
    SCOPED_TRACE(c.mode);
    ModelEntity* e = Model();
    FadeInEffect::Start(*e, 2.0f, c.mode, Vec3(0.1f, 0.2f, 0.3f), 3, 1.5f);
    EXPECT_EQ(Flag(e), 2u);
    f32 v[5];
    Read(e, v);
    EXPECT_EQ(v[0], c.atStart);
    EXPECT_EQ(v[1], 0.1f);
    EXPECT_EQ(v[3], 0.3f);
    EXPECT_FLOAT_EQ(v[4], 3.999999f);
    Step(0.5);
    Read(e, v);
    EXPECT_FLOAT_EQ(v[0], c.atQuarter);
    Step(1.5);  // the end time: the record goes and the override with it
    EXPECT_EQ(FadeInEffectComponentType::Get(e), nullptr);
    EXPECT_EQ(Flag(e), 0u);
    Read(e, v);
    EXPECT_FLOAT_EQ(v[0], c.atQuarter) << "the final value is not applied";
  }
}

TEST_F(FadeInEffectTest, AnItemOfAnotherOverrideIsLeftAlone) {
  for (u32 other : {1u, 3u}) {
    ModelEntity* e = Model();
    Items(e).SetItemFlag(e->m_sceneItem, kSceneItemMaterialEffectFlag, other);
    FadeInEffect::Start(*e, 1.0f, FadeInEffectComponent::kRising, Vec3(1.0f, 1.0f, 1.0f), 0, 0.5f);
    Step(0.5);
    f32 v[5];
    Read(e, v);
    for (f32 x : v) EXPECT_EQ(x, 0.0f);
    Step(1.0);
    EXPECT_EQ(FadeInEffectComponentType::Get(e), nullptr);
    EXPECT_EQ(Flag(e), other);
  }
}

TEST_F(FadeInEffectTest, ARestartReplacesTheFadeAndBadValuesAreHeld) {
  ModelEntity* e = Model();
  FadeInEffect::Start(*e, 4.0f, FadeInEffectComponent::kRising, Vec3(), 1, 0.0f);
  FadeInEffect::Start(*e, -1.0f, FadeInEffectComponent::kFalling, Vec3(), 7, -0.2f);
  auto* storage = FadeInEffectComponentType::StorageOf(e);
  ASSERT_NE(storage, nullptr);
  EXPECT_EQ(storage->Count(), 1u);
  const FadeInEffectComponent* r = FadeInEffectComponentType::Get(e);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->duration, 0.0f);
  EXPECT_EQ(r->parameter, 7.0f);
  EXPECT_EQ(r->mode, FadeInEffectComponent::kFalling);
  f32 v[5];
  Read(e, v);
  EXPECT_EQ(v[0], 1.0f);  // progress 0 of a falling fade, applied at once
  Step(0.0);              // a fade of no length ends on the next update
  EXPECT_EQ(FadeInEffectComponentType::Get(e), nullptr);
  EXPECT_EQ(Flag(e), 0u);
}

TEST_F(FadeInEffectTest, ModeZeroRunsTheEntitysOwnFade) {
  ModelEntity* e = Model();
  FadeInEffect::Start(*e, 1.0f, FadeInEffectComponent::kOwnFade, Vec3(1.0f, 0.0f, 0.0f), 0, 0.0f);
  Step(0.25);
  Step(1.0);
  ASSERT_EQ(ownFades.size(), 3u);
  EXPECT_EQ(ownFades[0].second, 0.0f);
  EXPECT_FLOAT_EQ(ownFades[1].second, 0.25f);
  EXPECT_EQ(ownFades[2].second, 1.0f) << "stopping ends the entity's fade";
  EXPECT_EQ(Flag(e), 0u) << "the item's flag is not the own fade's";
}

// Without an own-fade operation of its own, a mode-0 fade shows through the entity's opacity: from
// transparent to opaque over the time, opaque once it ends (a spawner's dummy fades in this way).
TEST_F(FadeInEffectTest, ModeZeroWithoutAnOperationFadesTheOpacity) {
  FadeInEffect::s_ownFade = nullptr;
  ModelEntity* e = Model();
  FadeInEffect::Start(*e, 1.0f, FadeInEffectComponent::kOwnFade, Vec3(), 0, 0.0f);
  EXPECT_FLOAT_EQ(e->GetOpacity(), 0.0f);
  Step(0.25);
  EXPECT_NEAR(e->GetOpacity(), 0.25f, 1e-5f);
  Step(1.0);
  EXPECT_FLOAT_EQ(e->GetOpacity(), 1.0f);
  EXPECT_EQ(Flag(e), 0u);
}

// The packed parameter reads back as its integer part and the held fraction, even where a float has
// few fraction bits left.
TEST(FadeInEffectParameter, PacksTheFractionBelowTheNextIntegerPart) {
  struct Case {
    u16 integerPart;
    f32 fraction, packed;
  };
  for (const Case c : {Case{3, 1.5f, 3.999999f}, Case{3, -0.2f, 3.0f}, Case{0, 0.25f, 0.25f}, Case{7, 0.0f, 7.0f}}) {
    EXPECT_FLOAT_EQ(FadeInEffect::PackParameter(c.integerPart, c.fraction), c.packed);
  }
  for (u16 big : {u16(16384), u16(40000), u16(65535)}) {
    const f32 p = FadeInEffect::PackParameter(big, 0.999999f);
    EXPECT_EQ(std::floor(p), static_cast<f32>(big)) << big;
    EXPECT_GT(p, static_cast<f32>(big));
  }
}

struct Emit {
  f32 duration = 2.0f;
  u32 mode = FadeInEffectComponent::kRising;
  Vec3 colour = Vec3(0.5f, 0.5f, 0.5f);
  u16 integerPart = 2;
  f32 fraction = 0.25f;
  u32 dropBits = 0;  // cut from the end of the record
};

TEST_F(FadeInEffectTest, TheClientStartsWhatTheServerSentAndRefusesBadRecords) {
  FadeInEffect::RegisterHandler();
  EXPECT_EQ(LevelContentCallCell(LevelContentCall::EmitFadeInEffect).handler, &FadeInEffect::HandleEmit);
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  struct Case {
    Emit emit;
    const char* error;  // null: the fade starts
  };
  Emit shortRecord;
  shortRecord.dropBits = 8;
  Emit badMode;
  badMode.mode = 3;
  Emit bigMode;
  bigMode.mode = 70000;
  Emit nanDuration;
  nanDuration.duration = nan;
  Emit nanColour;
  nanColour.colour = Vec3(0.0f, nan, 0.0f);
  Emit infFraction;
  infFraction.fraction = std::numeric_limits<f32>::infinity();
  const Case cases[] = {{Emit{}, nullptr},
                        {shortRecord, "the record is short"},
                        {badMode, "mode 3 is not a fade mode"},
                        {bigMode, "mode 70000 is not a fade mode"},
                        {nanDuration, "not finite"},
                        {nanColour, "not finite"},
                        {infFraction, "not finite"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error ? c.error : "good");
    ModelEntity* e = Model();
    BitStream in;
    in.WriteFloat(c.emit.duration);
    in.WriteVarUInt32(c.emit.mode);
    in.WriteVec3(c.emit.colour);
    in.WriteU16(c.emit.integerPart);
    in.WriteFloat(c.emit.fraction);
    in.bitsUsed -= c.emit.dropBits;
    RpcCall call;
    call.entities[0] = Game::MakeEntityReference(e);
    call.rest = &in;
    TestLog log;
    FadeInEffect::HandleEmit(call);
    const FadeInEffectComponent* r = FadeInEffectComponentType::Get(e);
    if (!c.error) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->duration, 2.0f);
      EXPECT_EQ(r->mode, FadeInEffectComponent::kRising);
      EXPECT_EQ(r->parameter, 2.25f);
      EXPECT_EQ(r->colour.y, 0.5f);
      EXPECT_FALSE(log.Has(LOG_ERROR, "EmitFadeInEffect"));
    } else {
      EXPECT_EQ(r, nullptr);
      EXPECT_TRUE(log.Has(LOG_ERROR, c.error));
    }
  }

  // An entity the client does not know: nothing happens and nothing is said.
  BitStream in;
  in.WriteFloat(1.0f);
  in.WriteVarUInt32(1);
  in.WriteVec3(Vec3());
  in.WriteU16(0);
  in.WriteFloat(0.0f);
  RpcCall call;
  call.rest = &in;
  TestLog log;
  FadeInEffect::HandleEmit(call);
  EXPECT_FALSE(log.Has(LOG_ERROR, "EmitFadeInEffect"));
}

std::vector<std::vector<u8>>* s_sent = nullptr;
bool s_serving = true;

TEST_F(FadeInEffectTest, TheServerSendsTheFadeOfANetworkedEntityAndStartsItOnce) {
  std::vector<std::vector<u8>> sent;
  s_sent = &sent;
  s_serving = true;
  FadeInEffect::Network network;
  network.serverSends = [] { return s_serving; };
  network.toClients = [](const BitStream& m) { s_sent->emplace_back(m.data, m.data + m.BytesUsed()); };
  FadeInEffect::InstallNetwork(network);

  // Network id + 1 at the compact index's edge: 65535 fits in 16 bits, 65536 takes the long form.
  struct Case {
    u32 networkId;
    u32 bits;  // 8 + 32 + index + 32 + 9 + 96 + 16 + 32
  } cases[] = {{65534, 8 + 32 + 17 + 32 + 9 + 96 + 16 + 32}, {65535, 8 + 32 + 33 + 32 + 9 + 96 + 16 + 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.networkId);
    sent.clear();
    ModelEntity* e = Model();
    e->m_networkId = c.networkId;
    FadeInEffect::StartNetworked(*e, 2.0f, FadeInEffectComponent::kRising, Vec3(0.5f, 0.5f, 0.5f), 2, 0.25f);
    ASSERT_EQ(sent.size(), 1u);
    BitStream m(sent[0].data(), static_cast<u32>(sent[0].size()));
    EXPECT_EQ(m.ReadU8Value(), 164);
    EXPECT_EQ(m.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("EmitFadeInEffect")));
    const bool longForm = m.ReadBool();
    EXPECT_EQ(longForm, c.networkId + 1 >= 65536);
    EXPECT_EQ(longForm ? m.ReadUInt32Value() : m.ReadU16Value(), c.networkId + 1);
    BitStream written;
    FadeInEffect::WriteEmit(written, c.networkId, 2.0f, FadeInEffectComponent::kRising, Vec3(0.5f, 0.5f, 0.5f), 2,
                            0.25f);
    EXPECT_EQ(written.bitsUsed, c.bits);
    // The body is what the client's handler reads.
    FadeInEffectComponentType::Remove(e);
    RpcCall call;
    call.entities[0] = Game::EntityReference{1, 0xFFFFFFFFu, static_cast<i32>(e->Handle())};  // the client's own
    call.rest = &m;
    FadeInEffect::HandleEmit(call);
    const FadeInEffectComponent* r = FadeInEffectComponentType::Get(e);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->duration, 2.0f);
    EXPECT_EQ(r->parameter, 2.25f);
    e->m_networkId = kNoNetworkId;  // the id was never the entity list's
  }
  // The first bytes of the short form pinned: 164, the hash (little-endian), a 0 bit and id + 1.
  {
    BitStream written;
    FadeInEffect::WriteEmit(written, 7, 1.0f, 0, Vec3(), 0, 0.0f);
    const u32 hash = GameRpcManager::RpcHash(StringView("EmitFadeInEffect"));
    EXPECT_EQ(written.data[0], 164);
    EXPECT_EQ(written.data[1], hash & 0xFF);
    EXPECT_EQ(written.data[4], hash >> 24);
  }

  // Nothing is sent for an entity without a network id, nor by a process that is not the server;
  // both still start the fade here.
  sent.clear();
  ModelEntity* local = Model();
  FadeInEffect::StartNetworked(*local, 1.0f, FadeInEffectComponent::kFalling, Vec3(), 0, 0.0f);
  EXPECT_NE(FadeInEffectComponentType::Get(local), nullptr);
  s_serving = false;
  ModelEntity* client = Model();
  client->m_networkId = 12;
  FadeInEffect::StartNetworked(*client, 1.0f, FadeInEffectComponent::kFalling, Vec3(), 0, 0.0f);
  EXPECT_NE(FadeInEffectComponentType::Get(client), nullptr);
  EXPECT_TRUE(sent.empty());
  client->m_networkId = kNoNetworkId;
  FadeInEffect::InstallNetwork(FadeInEffect::Network{});
  s_sent = nullptr;
}

// Every game world gets one fade-in system and one colour-remap system, and a level makes either by
// name; the fade-in system runs the fades of its own world.
TEST_F(FadeInEffectTest, EveryGameWorldHasTheFadeAndColourRemapSystems) {
  RegisterGameWorldSystemClasses();
  RegisterGameEntityClasses();
  RegisterGameEntityClasses();  // a second call adds nothing
  Vector<EntityWorldSystem*> systems;
  CreateGameWorldSystems(world, nullptr, systems);
  u32 fades = 0, remaps = 0;
  FadeInEffectSystem* fade = nullptr;
  for (EntityWorldSystem* s : systems) {
    if (s->IsA(FadeInEffectSystem::s_class)) {
      ++fades;
      fade = static_cast<FadeInEffectSystem*>(s);
    }
    remaps += s->IsA(ColorRemapSystem::s_class) ? 1 : 0;
  }
  EXPECT_EQ(fades, 1u);
  EXPECT_EQ(remaps, 1u);
  ASSERT_NE(fade, nullptr);
  fade->Initialize(world);
  ModelEntity* e = Model();
  FadeInEffect::Start(*e, 1.0f, FadeInEffectComponent::kRising, Vec3(), 0, 0.0f);
  g_FrameTimer.gameTime += 2.0;
  fade->Update(WorldSystemContext{1, 2.0f});
  EXPECT_EQ(FadeInEffectComponentType::Get(e), nullptr);
  for (EntityWorldSystem* s : systems) Rtti::Destroy(s);

  for (const char* name : {"ColorRemapSystem", "FadeInEffectSystem"}) {
    RttiBase* made = ClassRegistry::CreateByName(StringView(name), &EntityWorldSystem::s_class);
    ASSERT_NE(made, nullptr) << name;
    EXPECT_STREQ(made->GetClass()->Name(), name);
    Rtti::Destroy(made);
  }
}

}  // namespace
}  // namespace Game_GameEntity_FadeInEffect_test
