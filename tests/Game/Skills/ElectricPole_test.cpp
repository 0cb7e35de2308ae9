// Electric poles in a level on Bullet: poles of one owner form one chain without a loop, the chain
// closes over a removed pole, a beam hurts by the mean of both poles' damage (once per damage box that
// holds the victim), and the replicated state refuses a state no pole has.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Engine/Entity/BeamEffectEntity.h"
#include "Engine/Entity/FakeSoundSystem.h"
#include "Engine/Renderer/FakeParticles.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Physics/PhysicsMaterial.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/Physics/PhysicsObjectCreation.h"
#include "Engine/Physics/ShapeDesc.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/CarTestSupport.h"
#include "Game/Skills/ElectricPole.h"
#include "Game/Entity/BaseEntity.h"
#include "Engine/Entity/EffectEntity.h"
#include "Core/Containers/NameTable.h"
#include "Game/Entity/AutoSuicide.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/GameModuleRemoteCalls.h"
#include "Game/GameEntity/GameEntityServices.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Projectile/Services/HitPresentationServices.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/RelationshipTable.h"
#include "Game/Entity/SnapshotContext.h"

namespace Game_Skills_ElectricPole_test {
namespace {

const char* const kPoleDefs = R"(
Def.Pole = { class = "BaseEntity", is_electric_pole = true, electric_pole_beam_range = 12,
             electric_pole_beam_damage = 10 }
Def.Victim = { class = "BaseEntity" }
Def.EffectEntity = { class = "EffectEntity" }
Def.ShowPole = { class = "BaseEntity", is_electric_pole = true, electric_pole_beam_range = 12,
                 deploy_effect = "fx_pole_deploy", work_effect = "fx_pole_work" }
Def.BeamPole = { class = "BaseEntity", is_electric_pole = true, electric_pole_beam_range = 12,
                 electric_pole_beam_effect = "fx_pole_beam", electric_pole_beam_work_sound = "snd_pole_hum" }
Def.BeamEffectEntity = { class = "BeamEffectEntity" }
)";

class ElectricPoleTest : public car_test::CarFixture {
 protected:
  void SetUp() override {
    CarFixture::SetUp();
    Put("gamedata/def/main.lua", std::string(car_test::kDefs) + kPoleDefs);
    StartYard();
    RelationshipTable* rel = RelationshipTable::Get();
    ASSERT_NE(rel, nullptr);
    rel->SetRelationship(1, 1, static_cast<u8>(Game::ERelationshipKind::Friend));
    rel->SetRelationship(1, 2, static_cast<u8>(Game::ERelationshipKind::Enemy));
  }
  void TearDown() override {
    for (RigidObject* o : m_bodies) o->Destroy();
    CarFixture::TearDown();
  }
  ElectricPoleComponent* Pole(const Vec3& at, const char* def = "Pole", EntityHandle owner = 77,
                              RenderModel* model = nullptr) {
    auto* e = static_cast<BaseEntity*>(Make(def, At(at), model));
    EXPECT_NE(e, nullptr);
    if (!e) return nullptr;
    EXPECT_TRUE(e->SetRelationshipGroup(1));
    ElectricPoleComponent* c = ElectricPoleComponent::Create(*e, &DefTable(def), true);
    EXPECT_NE(c, nullptr);
    if (!c) return nullptr;
    c->owner = owner;
    c->SetState(ElectricPoleComponent::kDeployed);
    return c;
  }
  static void Frame() {
    g_FrameTimer.gameTime += 1.0 / 60.0;
    ElectricPoles::Update(*GameLogic::MainWorld(), true);
  }
  static u32 Links(const ElectricPoleComponent& p) {
    return (p.GetLinkA() ? 1u : 0u) + (p.GetLinkB() ? 1u : 0u);
  }
  std::vector<RigidObject*> m_bodies;
};

TEST_F(ElectricPoleTest, PolesOfOneOwnerFormOneChainWithoutALoop) {
  ElectricPoleComponent* p1 = Pole(Vec3(0, 1, 0));
  ElectricPoleComponent* p2 = Pole(Vec3(8, 1, 0));
  ElectricPoleComponent* p3 = Pole(Vec3(16, 1, 0));
  ElectricPoleComponent* stranger = Pole(Vec3(4, 1, 4), "Pole", 78);
  ASSERT_TRUE(p1 && p2 && p3 && stranger);
  Frame();
  EXPECT_EQ(p1->state, ElectricPoleComponent::kActive);
  // The middle pole links both ways; the ends once; p1 and p3 are 16 m apart, out of range.
  EXPECT_EQ(Links(*p2), 2u);
  EXPECT_EQ(Links(*p1), 1u);
  EXPECT_EQ(Links(*p3), 1u);
  EXPECT_EQ(Links(*stranger), 0u) << "another owner's pole";
  // A fourth pole in range of all three joins an end that lacks a link; nothing closes a loop.
  ElectricPoleComponent* p4 = Pole(Vec3(8, 1, 6));
  ASSERT_NE(p4, nullptr);
  Frame();
  Frame();
  const ElectricPoleComponent* all[] = {p1, p2, p3, p4};
  u32 ends = 0;
  for (const ElectricPoleComponent* p : all) {
    EXPECT_GE(Links(*p), 1u);
    if (Links(*p) == 1) ++ends;
  }
  EXPECT_EQ(ends, 2u) << "one open chain of four";
  // Walking link A from any pole ends without coming back.
  for (const ElectricPoleComponent* p : all) {
    const ElectricPoleComponent* q = p->GetLinkA();
    for (int i = 0; q && i < 8; ++i) {
      EXPECT_NE(q, p);
      q = q->GetLinkA();
    }
    EXPECT_EQ(q, nullptr);
  }
}

// A new pole links to the candidate whose automatic suicide leaves it longer (and that came later);
// with equal time left the first candidate stays.
TEST_F(ElectricPoleTest, APoleLinksToTheCandidateThatLivesLonger) {
  struct Case {
    f32 firstLife, secondLife;
    bool second;
  } cases[] = {{5.0f, 20.0f, true}, {20.0f, 5.0f, false}, {10.0f, 10.0f, false}};
  for (const Case& c : cases) {
    ElectricPoleComponent* from = Pole(Vec3(0, 1, 0));
    ASSERT_NE(from, nullptr);
    ElectricPoleComponent* candidates[2] = {Pole(Vec3(8, 1, 0)), Pole(Vec3(-8, 1, 0))};
    ASSERT_TRUE(candidates[0] && candidates[1]);
    const f32 lives[2] = {c.firstLife, c.secondLife};
    for (int i = 0; i < 2; ++i) {
      AutoSuicideComponent* life = AutoSuicideComponentType::GetOrAdd(candidates[i]->entity);
      ASSERT_NE(life, nullptr);
      life->Start(lives[i], {});
    }
    Frame();
    EXPECT_EQ(from->GetLinkA(), candidates[c.second ? 1 : 0]) << c.firstLife << " " << c.secondLife;
    for (ElectricPoleComponent* p : {from, candidates[0], candidates[1]}) p->entity->Remove();
    Frame();
  }
}

// Poles link only when they see each other: a body between them keeps them apart.
TEST_F(ElectricPoleTest, ABodyBetweenTwoPolesKeepsThemApart) {
  for (const bool blocked : {true, false}) {
    RigidObject* body = nullptr;
    if (blocked) {
      ShapeDesc d;
      d.m_kind = kShapeBox;
      d.m_halfExtents = Vec3(0.5f, 2.0f, 2.0f);
      d.m_material = Physics::DefaultMaterial();
      body = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{Vec3(4, 1, -40), Quat::Identity()},
                                                 Vec3::One(), &d, 1, 0, 1, 0.0f, 0.0f, 0.0f);
      ASSERT_NE(body, nullptr);
    }
    ElectricPoleComponent* a = Pole(Vec3(0, 1, -40));
    ElectricPoleComponent* b = Pole(Vec3(8, 1, -40));
    ASSERT_TRUE(a && b);
    Frame();
    EXPECT_EQ(Links(*a) + Links(*b), blocked ? 0u : 2u) << blocked;
    a->entity->Remove();
    b->entity->Remove();
    if (body) body->Destroy();
    Frame();
  }
}

// A placed pole plays its deploy effect once; active, it keeps one work effect, which goes when the pole
// is disabled or dies. Both are made with the pole's hostility for the local player as their first
// parameter (a one-shot effect with nothing to play goes at once, so its request is what shows).
u32 g_hostilityAsked = 0;
TEST_F(ElectricPoleTest, APoleShowsItsDeployAndWorkEffectsWithItsHostility) {
  ElectricPoleServices& services = GetElectricPoleServices();
  const ElectricPoleServices saved = services;
  // Not the effect's default parameter (1), so that the check below sees the hostility pass through;
  // the work effect stays loading, so the parameter waits in its load record, where it shows.
  services.hostility = [](const EngineEntity&) { return ++g_hostilityAsked, 0.25f; };
  particletest::FakeParticles particles;
  particles.Add("fx_pole_work", false);
  ElectricPoleComponent* p = Pole(Vec3(0, 1, -50), "ShowPole");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(g_hostilityAsked, 1u) << "the deploy effect";
  EXPECT_EQ(EffectEntity::FromHandle(p->workEffect), nullptr) << "charging";
  Frame();
  Frame();
  Frame();
  ASSERT_EQ(p->state, ElectricPoleComponent::kActive);
  const EffectEntity* work = EffectEntity::FromHandle(p->workEffect);
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->RequestedEffect(), NameTable::Intern("fx_pole_work"));
  EXPECT_EQ(work->Parent(), p->entity);
  EXPECT_FLOAT_EQ(work->GetFirstUserParam(), 0.25f);
  EXPECT_EQ(g_hostilityAsked, 2u) << "one work effect, however many frames";
  p->SetState(ElectricPoleComponent::kDisabled);
  EXPECT_EQ(EffectEntity::FromHandle(p->workEffect), nullptr);
  p->SetState(ElectricPoleComponent::kActive);
  Frame();
  const EntityHandle again = p->workEffect;
  ASSERT_NE(EffectEntity::FromHandle(again), nullptr);
  p->entity->m_stateFlags |= ENTITY_DEAD;
  Frame();
  EXPECT_EQ(EffectEntity::FromHandle(again), nullptr) << "gone with the pole";
  services = saved;
}

// Along a live link one beam runs per connection bone both poles have (a model with only the first two
// shows two), ends on the two bones, and the work sound hums between the poles; disabling the pole
// takes both away and its return brings them back.
TEST_F(ElectricPoleTest, ALiveLinkShowsABeamPerSharedConnectionBoneAndHums) {
  FakeSoundSystem sound;
  RenderModel model;
  AddBone(model, "root", Vec3());
  AddBone(model, "electric_connection_01", Vec3(0, 1, 0));
  AddBone(model, "electric_connection_02", Vec3(0, 2, 0));
  ElectricPoleComponent* a = Pole(Vec3(0, 1, -40), "BeamPole", 77, &model);
  ElectricPoleComponent* b = Pole(Vec3(8, 1, -40), "BeamPole", 77, &model);
  ASSERT_TRUE(a && b);
  Frame();
  Frame();
  ASSERT_EQ(a->state, ElectricPoleComponent::kActive);
  ElectricPoleComponent* source = a->GetLinkA() == b ? a : b;
  ElectricPoleComponent* sink = source == a ? b : a;
  ASSERT_EQ(source->GetLinkA(), sink);
  const auto beamAt = [](const ElectricPoleComponent& p, u32 slot) {
    EngineEntity* e = EntityIdTable::Get(p.beams[slot]);
    return e && !e->IsRemoved() && e->IsA(BeamEffectEntity::s_class) ? static_cast<BeamEffectEntity*>(e) : nullptr;
  };
  for (u32 slot = 0; slot < ElectricPoleComponent::kBeamSlots; ++slot) {
    EXPECT_EQ(beamAt(*source, slot) != nullptr, slot < 2) << "slot " << slot;
    EXPECT_EQ(beamAt(*sink, slot), nullptr) << "the beam runs from the pole whose link A is the other";
  }
  const BeamEffectEntity* first = beamAt(*source, 0);
  ASSERT_NE(first, nullptr);
  const Vec3 from = source->entity->BoneWorldMatrix(model.FindBone(NameTable::Intern("electric_connection_01"))).Translation();
  const Vec3 to = sink->entity->BoneWorldMatrix(model.FindBone(NameTable::Intern("electric_connection_01"))).Translation();
  EXPECT_NEAR(first->m_startOffset.x, from.x, 1e-4f);
  EXPECT_NEAR(first->m_endOffset.x, to.x, 1e-4f);
  const FakeSoundSystem::Instance* hum = sound.Live(source->workSoundCue);
  ASSERT_NE(hum, nullptr);
  EXPECT_EQ(hum->cue, NameTable::Intern("snd_pole_hum"));
  EXPECT_NEAR(hum->position.x, 4.0f, 1e-4f) << "between the poles";
  EXPECT_EQ(sound.Live(sink->workSoundCue), nullptr);
  const i32 cue = source->workSoundCue;
  source->SetState(ElectricPoleComponent::kDisabled);
  for (u32 slot = 0; slot < ElectricPoleComponent::kBeamSlots; ++slot) EXPECT_EQ(beamAt(*source, slot), nullptr);
  EXPECT_EQ(sound.Live(cue)->state, CUE_INSTANCE_STOPPED);
  source->SetState(ElectricPoleComponent::kActive);
  Frame();
  EXPECT_NE(beamAt(*source, 0), nullptr);
  EXPECT_NE(beamAt(*source, 1), nullptr);
  EXPECT_NE(sound.Live(source->workSoundCue), nullptr);
  EXPECT_NE(source->workSoundCue, cue);
  // A dying pole's beams and hum go with it.
  const EntityHandle beam = source->beams[0];
  const i32 again = source->workSoundCue;
  const i32 own = source->entity->PlaySound(4, NameTable::Intern("snd_pole_crackle"));
  ASSERT_NE(sound.Live(own), nullptr);
  source->entity->m_stateFlags |= ENTITY_DEAD;
  Frame();
  EXPECT_EQ(sound.Live(own)->state, CUE_INSTANCE_STOPPED) << "its work channel falls silent";
  EngineEntity* gone = EntityIdTable::Get(beam);
  EXPECT_TRUE(!gone || gone->IsRemoved());
  EXPECT_EQ(sound.Live(again)->state, CUE_INSTANCE_STOPPED);
}

// A dying pole leaves no sight answer about itself in the world's cache.
TEST_F(ElectricPoleTest, ADyingPoleDropsItsSightAnswers) {
  ElectricPoleComponent* a = Pole(Vec3(0, 1, 60));
  ElectricPoleComponent* b = Pole(Vec3(30, 1, 60));
  ASSERT_TRUE(a && b);
  GameEntityServices* services = FindGameEntityServices(a->entity->World());
  ASSERT_NE(services, nullptr);
  ASSERT_GE(services->visibility.Insert(a->entity->Handle(), b->entity->Handle(), g_FrameTimer.gameTime), 0);
  a->entity->m_stateFlags |= ENTITY_DEAD;
  Frame();
  EXPECT_EQ(services->visibility.Find(a->entity->Handle(), b->entity->Handle()), -1);
}

// The hit feedback: the local player whose slot bit is set feels rumble 0.2 and, with haptics on, the
// pole's rumble event; another slot, a pole without a rumble sound or a dead player feel nothing.
struct RecordedPad final : HitPresentationServices {
  EngineEntity* LocalPlayerEntity() const override { return me; }
  bool RumbleEnabled() const override { return haptics; }
  void Rumble(u32, f32 strength) override { rumbles.push_back(strength); }
  void Haptic(const HapticRequest& h) override { sent.push_back(h); }
  EngineEntity* me = nullptr;
  bool haptics = true;
  std::vector<f32> rumbles;
  std::vector<HapticRequest> sent;
};
i32 g_localSlot = 3;
TEST_F(ElectricPoleTest, ImpactFeedbackReachesOnlyTheHitLocalPlayer) {
  RpcHandlerCell* cell = GameModuleRemoteCalls::Cell(StringView("EmitImpactEffect"));
  ASSERT_TRUE(cell && cell->handler);
  RecordedPad pad;
  HitPresentationServices::Install(&pad);
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  g.localPlayerSlot = [] { return g_localSlot; };
  ElectricPoleComponent* pole = Pole(Vec3(0, 1, 30));
  EngineEntity* me = Make("Victim", At(Vec3(3, 1, 30)), nullptr);
  ASSERT_TRUE(pole && me);
  pad.me = me;
  struct Case {
    u32 mask;
    bool rumbleSound, haptics, meAlive;
    u32 rumbles, haptic;
  } cases[] = {{1u << 3, true, true, true, 1, 1},  {1u << 4, true, true, true, 0, 0},
               {1u << 3, false, true, true, 0, 0}, {1u << 3, true, false, true, 1, 0},
               {1u << 3, true, true, false, 0, 0}};
  for (const Case& c : cases) {
    pad.rumbles.clear();
    pad.sent.clear();
    pad.haptics = c.haptics;
    pole->damageRumbleSound = c.rumbleSound ? NameTable::Intern("vib_pole") : 0;
    if (c.meAlive)
      me->m_stateFlags &= static_cast<u8>(~ENTITY_DEAD);
    else
      me->m_stateFlags |= ENTITY_DEAD;
    RpcCall call;
    call.entities[0] = Game::MakeEntityReference(pole->entity);
    call.u32s[0] = c.mask;
    cell->handler(call);
    ASSERT_EQ(pad.rumbles.size(), c.rumbles) << c.mask << " " << c.rumbleSound << c.haptics << c.meAlive;
    if (c.rumbles) {
      EXPECT_FLOAT_EQ(pad.rumbles[0], 0.2f);
    }
    ASSERT_EQ(pad.sent.size(), c.haptic);
    if (c.haptic) {
      EXPECT_EQ(pad.sent[0].kind, 3u);
      EXPECT_EQ(pad.sent[0].entity, me);
      EXPECT_FLOAT_EQ(pad.sent[0].strength, 0.2f);
      EXPECT_EQ(pad.sent[0].soundName, NameTable::Intern("vib_pole"));
    }
  }
  g = saved;
  HitPresentationServices::Install(nullptr);
}

struct DrawnLine {
  Vec3 from, to;
  f32 thickness;
  u32 argb;
};
std::vector<DrawnLine> g_lines;
EngineEntity* g_player = nullptr;

// The local player's preview pole draws its post (as tall as its box) and a line to each link, in the
// HUD aim colour at the preview's opacity; another owner's preview, a hidden one and a deployed pole
// draw nothing, and a link on the same spot gives no line.
TEST_F(ElectricPoleTest, TheLocalPlayersPreviewDrawsItsPostAndItsLinks) {
  GameplayHooks& g = Gameplay();
  const GameplayHooks saved = g;
  ElectricPoleServices& services = GetElectricPoleServices();
  const ElectricPoleServices savedServices = services;
  g_player = Make("Victim", At(Vec3(0, 1, 90)), nullptr);
  ASSERT_NE(g_player, nullptr);
  g.localPlayerSlot = [] { return 0; };
  g.playerEntity = [](i32) { return g_player; };
  services.overlayLine = [](const Vec3& from, const Vec3& to, f32 thickness, u32 argb) {
    g_lines.push_back(DrawnLine{from, to, thickness, argb});
  };
  g_lines.clear();
  ElectricPoleComponent* preview = Pole(Vec3(0, 1, 90), "Pole", g_player->Handle());
  ElectricPoleComponent* deployed = Pole(Vec3(8, 1, 90), "Pole", g_player->Handle());
  ElectricPoleComponent* same = Pole(Vec3(0, 1, 90), "Pole", g_player->Handle());
  ElectricPoleComponent* foreign = Pole(Vec3(0, 1, 95), "Pole", 78);
  ASSERT_TRUE(preview && deployed && same && foreign);
  preview->SetState(ElectricPoleComponent::kPreview);
  foreign->SetState(ElectricPoleComponent::kPreview);
  preview->previewPoleThickness = 0.5f;
  preview->previewLineThickness = 2.0f;
  preview->previewOpacity = 0.5f;
  ElectricPoles::Connect(*preview, *deployed);
  ElectricPoles::Connect(*same, *preview);
  ASSERT_TRUE(preview->GetLinkA() && preview->GetLinkB());

  EXPECT_EQ(ElectricPoles::DrawPreviews(*GameLogic::MainWorld()), 2u);
  ASSERT_EQ(g_lines.size(), 2u);
  const u32 colour = cl_hudAimColor.Color() & 0x00FFFFFFu;
  EXPECT_NEAR(g_lines[0].to.y - g_lines[0].from.y, 2.0f, 1e-4f) << "the post";
  EXPECT_FLOAT_EQ(g_lines[0].thickness, 0.5f);
  EXPECT_EQ(g_lines[0].argb, (127u << 24) | colour);
  EXPECT_NEAR(g_lines[1].to.x, 8.0f, 1e-4f) << "to the deployed link";
  EXPECT_FLOAT_EQ(g_lines[1].thickness, 2.0f);

  g_lines.clear();
  preview->entity->m_sceneFlags |= 0x04;
  EXPECT_EQ(ElectricPoles::DrawPreviews(*GameLogic::MainWorld()), 0u) << "hidden";
  preview->entity->m_sceneFlags &= ~0x04;
  g_player = nullptr;
  EXPECT_EQ(ElectricPoles::DrawPreviews(*GameLogic::MainWorld()), 0u) << "no local player";
  EXPECT_TRUE(g_lines.empty());
  services = savedServices;
  g = saved;
}

TEST_F(ElectricPoleTest, RemovingTheMiddlePoleClosesTheChain) {
  ElectricPoleComponent* p1 = Pole(Vec3(0, 1, 0));
  ElectricPoleComponent* p2 = Pole(Vec3(5, 1, 0));
  ElectricPoleComponent* p3 = Pole(Vec3(10, 1, 0));
  ASSERT_TRUE(p1 && p2 && p3);
  Frame();
  ASSERT_EQ(Links(*p2), 2u);
  p2->entity->Remove();
  Frame();
  EXPECT_TRUE((p1->GetLinkA() == p3 && p3->GetLinkB() == p1) || (p3->GetLinkA() == p1 && p1->GetLinkB() == p3));
}

TEST_F(ElectricPoleTest, TheBeamHurtsByTheMeanOfBothPolesOncePerBox) {
  struct Case {
    u32 boxes;
    f32 expected;
    const char* what;
  } cases[] = {{1, 17.5f, "0.5 x (10 x 1.5 + 20 x 1)"}, {2, 35.0f, "inside both boxes: twice"}};
  for (const Case& c : cases) {
    ElectricPoleComponent* a = Pole(Vec3(0, 1, -20));
    ElectricPoleComponent* b = Pole(Vec3(10, 1, -20));
    ASSERT_TRUE(a && b);
    for (ElectricPoleComponent* p : {a, b}) {
      p->damageBoxes.Clear();
      for (u32 i = 0; i < c.boxes; ++i) p->damageBoxes.PushBack(ElectricPoleDamageBox{Vec3(0, 0.5f * i, 0), Vec3(2, 2, 1)});
    }
    a->ComputeMultipliers(1.0f, 0.5f, 0.0f);
    b->beamDamage = 20.0f;
    // The poles link while nothing stands between them (a body in the way blocks their sight).
    Frame();
    auto* victim = static_cast<BaseEntity*>(Make("Victim", At(Vec3(5, 1, -20)), nullptr));
    ASSERT_NE(victim, nullptr);
    ASSERT_TRUE(victim->SetRelationshipGroup(2));
    victim->m_setupFlags |= kEntityDamageable;
    ASSERT_NE(HealthComponentType::GetOrAdd(victim), nullptr);
    HealthComponent::SetMaxHealth(victim, 1000.0f);
    HealthComponent::SetHealth(victim, 1000.0f);
    ShapeDesc d;
    d.m_kind = kShapeBox;
    d.m_halfExtents = Vec3(0.3f, 0.3f, 0.3f);
    d.m_material = Physics::DefaultMaterial();
    RigidObject* body = Physics::CreateRigidObjectFromDescs(GameLogic::LevelPhysics(), Pose{Vec3(5, 1.2f, -20), Quat::Identity()},
                                                            Vec3::One(), &d, 1, 0, 1, 0.0f, 0.0f, 0.0f);
    ASSERT_NE(body, nullptr);
    body->owner = victim;
    m_bodies.push_back(body);
    ElectricPoleComponent* source = a->GetLinkA() == b ? a : b;
    ASSERT_TRUE(source->GetLinkA()) << c.what;
    // The beam runs from the pole whose link A is the other: its own damage is the first term.
    if (source == b) {
      b->ComputeMultipliers(1.0f, 0.5f, 0.0f);
      b->beamDamage = 10.0f;
      a->damageMultiplier = 1.0f;
      a->beamDamage = 20.0f;
    }
    HealthComponent::SetHealth(victim, 1000.0f);
    source->nextDamageTick = 0.0;
    ElectricPoles::DamageTick(*source);
    EXPECT_NEAR(HealthComponent::GetHealth(victim), 1000.0f - c.expected, 1e-3f) << c.what;
    // The next tick waits its second.
    ElectricPoles::DamageTick(*source);
    EXPECT_NEAR(HealthComponent::GetHealth(victim), 1000.0f - c.expected, 1e-3f) << c.what;
    a->entity->Remove();
    b->entity->Remove();
    victim->Remove();
    body->Destroy();
    m_bodies.pop_back();
    Frame();
  }
}

// Two poles on one spot have no beam: the tick hurts nobody and waits for a real segment.
TEST_F(ElectricPoleTest, PolesOnOneSpotHaveNoBeam) {
  // Two poles on one spot see each other here (the sight test has no line to follow).
  ElectricPoleServices& services = GetElectricPoleServices();
  const ElectricPoleServices saved = services;
  services.visible = [](const EngineEntity&, const EngineEntity&) { return true; };
  ElectricPoleComponent* a = Pole(Vec3(0, 1, -30));
  ElectricPoleComponent* b = Pole(Vec3(0, 1, -30));
  ASSERT_TRUE(a && b);
  Frame();
  services = saved;
  ElectricPoleComponent* source = a->GetLinkA() ? a : b;
  ASSERT_NE(source->GetLinkA(), nullptr);
  source->nextDamageTick = 0.0;
  EXPECT_EQ(ElectricPoles::DamageTick(*source), 0u);
  EXPECT_EQ(source->nextDamageTick, 0.0);
}

TEST_F(ElectricPoleTest, ReplicatedStateAndRefusedStates) {
  ElectricPoleComponent* server = Pole(Vec3(0, 1, 0));
  ElectricPoleComponent* client = Pole(Vec3(0, 1, 5));
  ASSERT_TRUE(server && client);
  server->state = ElectricPoleComponent::kActive;
  server->linkA = Game::EntityReference{0, 0, 41};
  BitStream bytes;
  BitStreamDelta out;
  out.outStream = &bytes;
  server->WriteNetState(out);
  BitStreamDelta in;
  in.inStream = &bytes;
  SnapshotContext read;
  ASSERT_TRUE(client->ReadNetState(read, in));
  EXPECT_EQ(client->state, ElectricPoleComponent::kActive);
  EXPECT_EQ(client->previousState, ElectricPoleComponent::kDeployed);
  EXPECT_EQ(client->linkA.index, 41);
  EXPECT_EQ(client->linkB.index, -1);

  BitStream bad;
  BitStreamDelta badOut;
  badOut.outStream = &bad;
  badOut.WriteU8(5);
  badOut.WriteVarUInt32(0);
  badOut.WriteVarUInt32(0);
  BitStreamDelta badIn;
  badIn.inStream = &bad;
  EXPECT_FALSE(client->ReadNetState(read, badIn));
  EXPECT_EQ(client->state, ElectricPoleComponent::kActive) << "nothing taken from a refused state";
}

}  // namespace
}  // namespace Game_Skills_ElectricPole_test
