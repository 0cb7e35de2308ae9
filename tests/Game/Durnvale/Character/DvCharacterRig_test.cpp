// What a character does with its model rig: the skin and effect bones from the definition, the
// renderer's word, the animation, IK and jiggle records, the IK that holds an attached character,
// the jiggles stepped with the transform, and a new model restarting the animation.
#include <cmath>
#include <vector>

#include "../../../Engine/Renderer/FakeTextures.h"
#include "../CharacterRigFixture.h"
#include "Game/Entity/Animation/EntityAnimationSystem.h"
#include "Game/Durnvale/Character/DvCharacterComponents.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/IKComponent.h"
#include "Game/Entity/JigglesComponent.h"
#include "Core/Console/CVar.h"
#include "Game/Modules/MuzzleFlash.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/ConsoleRun/CmdStringList.h"

namespace Game_Durnvale_Character_DvCharacterRig_test {
namespace {

constexpr const char* kDefinitions =
    "{ rigged = { model = 'models/characters/rig', skin_name = 'desert', jetpack_effect_bone = 'spine',"
    "             death_effect_bone = 'tail', has_animation = true, has_jiggles = true,"
    "             IK = { chains = { { root = 'spine', effector = 'hand', solver_steps_num = 30,"
    "                                 goal_threshold = 0.001 } } } },"
    "  plain = { model = 'models/characters/rig' },"
    "  placedSkin = { model = 'models/characters/rig', skin = 'desert' },"
    "  unknownSkin = { model = 'models/characters/rig', skin_name = 'arctic' },"
    "  modelless = { skin_name = 'desert', jetpack_effect_bone = 'spine' },"
    "  posed = { model = 'models/characters/rig', has_animation = true, player_character_anim = true,"
    "            IK = { chains = { { root = 'spine', effector = 'hand' } } } } }";

class CharacterRigTest : public CharacterRigFixture {
 protected:
  void SetUp() override {
    CharacterRigFixture::SetUp();
    Define(kDefinitions, {"rigged", "plain", "placedSkin", "unknownSkin", "modelless", "posed"});
  }
  // The hand's model-space position in the character's animated pose.
  Vec3 Hand(DvCharacter* c) {
    AnimPose* pose = const_cast<AnimPose*>(c->AnimationPose());
    pose->UpdateModel();
    return pose->Model(CharacterRig::kHand).translation;
  }
};

TEST_F(CharacterRigTest, TheDefinitionsSkinAndBonesComeFromTheModel) {
  struct Case {
    const char* def;
    i32 skin, jetpackBone, deathBone;
  } cases[] = {
      {"rigged", 1, CharacterRig::kSpine, -1},  // a bone the model lacks is -1
      {"plain", 0, 0, 0},                       // absent keys: skin 0, bones 0
      {"placedSkin", 1, 0, 0},                  // no skin to look up: the item's own stays
      {"unknownSkin", 0, 0, 0},                 // a skin the model lacks: 0, no message
      {"modelless", 0, -1, 0},                  // nothing to look in
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.def);
    DvCharacter* c = Spawn(k.def, Vec3(0, 0, 0), false);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_skinIndex, k.skin);
    EXPECT_EQ(c->m_jetpackEffectBone, k.jetpackBone);
    EXPECT_EQ(c->m_deathEffectBone, k.deathBone);
    if (MeshItem* item = Item(c)) {
      EXPECT_EQ(item->skinIndex, static_cast<u32>(k.skin));
      EXPECT_EQ(item->sceneParam, DvCharacter::kCharacterSceneItemParam);
    } else {
      EXPECT_STREQ(k.def, "modelless");
    }
    EXPECT_NE(CustomHudMarkerComponentType::Get(c), nullptr);
    c->Remove();
  }
  EXPECT_EQ(ErrorsWith("skin"), 0u);
  // The renderer's word carries over to the item of a later model.
  DvCharacter* c = Spawn("plain", Vec3(0, 0, 0), false);
  c->SetModelNow(NameTable::Intern(StringView("models/characters/rig_b")), SkinRequest{});
  ASSERT_NE(Item(c), nullptr);
  EXPECT_EQ(Item(c)->sceneParam, DvCharacter::kCharacterSceneItemParam);
}

TEST_F(CharacterRigTest, TheAnimationIKAndJigglesAreLinkedThroughTheProxy) {
  DvCharacter* plain = Spawn("plain", Vec3(5, 0, 0), false);
  EXPECT_EQ(plain->AnimationProxy(), nullptr);  // no animation, IK or jiggles: no proxy
  EXPECT_EQ(Game::FindIK(plain), nullptr);
  EXPECT_EQ(Game::FindJiggles(plain), nullptr);

  DvCharacter* c = Spawn("rigged", Vec3(0, 0, 0), false);
  AnimatedEntityProxyComponent* proxy = c->AnimationProxy();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->ik, Game::FindIK(c));
  EXPECT_EQ(proxy->jiggles, Game::FindJiggles(c));
  ASSERT_NE(proxy->ik, nullptr);
  ASSERT_NE(proxy->jiggles, nullptr);
  EXPECT_EQ(proxy->animation, nullptr);  // until the animated model arrives
  EXPECT_FALSE(proxy->ik->Loaded());

  c->SetAnimationModel(&rig.model);
  ASSERT_NE(c->Animation(), nullptr);
  EXPECT_EQ(proxy->animation, c->Animation());
  ASSERT_TRUE(proxy->ik->Loaded());
  ASSERT_EQ(proxy->ik->ChainCount(), 1u);
  EXPECT_EQ(proxy->ik->Chain(0).links.Size(), 3u);  // spine to hand
  // Dropping the model leaves no link behind.
  c->SetAnimationModel(nullptr);
  EXPECT_EQ(proxy->animation, nullptr);
}

TEST_F(CharacterRigTest, AttachedTheFirstChainReachesAheadOfTheParentsPoint) {
  DvCharacter* c = Spawn("rigged", Vec3(0, 0, 0), false);
  c->SetAnimationModel(&rig.model);
  IKChain& chain = c->AnimationProxy()->ik->Chain(0);
  c->UpdateAnimation(kDt);
  EXPECT_EQ(chain.active, 0);
  const Vec3 free = Hand(c);

  const EntityDef* seatDef = defs.Find(NameTable::Intern(StringView("plain")));
  EngineEntity* seat = world.Container().CreateEntity(seatDef, BaseEntity::s_class, Guid(), 0, 3, nullptr,
                                                      Transform::Identity(), 0, nullptr, false);
  ASSERT_NE(seat, nullptr);
  Transform local = Transform::Identity();
  local.position = Vec3(0, -1.0f, 0.5f);
  ASSERT_TRUE(seat->AttachChild(c));
  ASSERT_TRUE(c->SetLocalTransform(local));
  c->UpdateAnimation(kDt);
  EXPECT_EQ(chain.active, 1);
  // The target: the parent's point a quarter metre along the character's facing (-z).
  const Vec3 target = seat->GetTargetPoint() + Vec3(0, 0, -0.25f);
  EXPECT_NEAR((chain.targetPosition - target).Length(), 0.0f, 1e-5f);
  // The hand went to it (the rig's arm reaches that far): in world space, from the character's place.
  const Vec3 handWorld = c->GetTransform().position + Hand(c);
  EXPECT_LT((handWorld - target).Length(), 0.05f);
  EXPECT_GT((Hand(c) - free).Length(), 0.1f);

  ASSERT_TRUE(seat->DetachChild(c));
  c->UpdateAnimation(kDt);
  EXPECT_EQ(chain.active, 0);
  seat->Remove();
}

TEST_F(CharacterRigTest, ThePlayerSetLeavesTheChainsAlone) {
  DvCharacter* c = Spawn("posed", Vec3(0, 0, 0), false);
  c->SetAnimationModel(&rig.model);
  EngineEntity* seat =
      world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("plain"))), BaseEntity::s_class, Guid(), 0,
                                     3, nullptr, Transform::Identity(), 0, nullptr, false);
  ASSERT_TRUE(seat->AttachChild(c));
  c->UpdateAnimation(kDt);
  EXPECT_EQ(c->AnimationProxy()->ik->Chain(0).active, 0);
  seat->Remove();
}

// The antenna's swing in the character's pose, radians.
f32 Swing(const DvCharacter& c, u32 bone) {
  const Quat q = const_cast<AnimPose*>(c.AnimationPose())->Local(bone).rotation;
  return 2.0f * std::acos(std::fmin(1.0f, std::fabs(q.w)));
}

TEST_F(CharacterRigTest, TheJigglesSwingWithTheTransformOncePerFrame) {
  const Vec3 viewer(0, 0, 10);
  AnimatedEntity::SetJiggleViewers(&viewer, 1);
  DvCharacter* c = Spawn("rigged", Vec3(0, 0, 0), false);
  c->SetAnimationModel(&rig.model);
  c->SetJiggleGroups(rig.jiggles);
  Game::JigglesComponent* jiggles = c->AnimationProxy()->jiggles;
  ASSERT_EQ(jiggles->SystemCount(), 1u);
  g_FrameTimer.gameDelta = kDt;
  f32 most = 0.0f;
  for (int f = 0; f < 20; ++f) {
    ++g_FrameTimer.frameCounter;
    ASSERT_TRUE(c->MovePos(c->GetTransform().position + Vec3(0.2f, 0, 0)));
    EXPECT_EQ(jiggles->LastFrame(), FrameCounter);
    most = std::fmax(most, Swing(*c, CharacterRig::kAntenna1));
  }
  EXPECT_GT(most, 0.05f);  // the antenna lags behind the travel
  // A second move in the same frame does not step the bodies again.
  const Quat before = const_cast<AnimPose*>(c->AnimationPose())->Local(CharacterRig::kAntenna1).rotation;
  ASSERT_TRUE(c->MovePos(c->GetTransform().position + Vec3(0.2f, 0, 0)));
  const Quat after = const_cast<AnimPose*>(c->AnimationPose())->Local(CharacterRig::kAntenna1).rotation;
  EXPECT_EQ(before.w, after.w);
  EXPECT_EQ(before.x, after.x);
  g_FrameTimer.gameDelta = 0.0f;
}

TEST_F(CharacterRigTest, ANewModelRestartsTheAnimation) {
  DvCharacter* c = Spawn("rigged");
  c->SetAnimationModel(&rig.model);
  Step();
  ASSERT_NE(c->Animation(), nullptr);
  EXPECT_EQ(c->Animation()->Activity(), 1);  // IDLE
  c->SetModelNow(NameTable::Intern(StringView("models/characters/rig_b")), SkinRequest{});
  ASSERT_NE(c->Animation(), nullptr);
  EXPECT_EQ(c->Animation()->Activity(), 0);  // none until the state machine chooses again
  EXPECT_EQ(c->m_activity, 0);
  EXPECT_EQ(c->AnimationProxy()->animation, c->Animation());
  Step();
  EXPECT_EQ(c->Animation()->Activity(), 1);
}

// A new animated model asks for a pose rebinding: the next animation step hands the character to the
// world's entity animation system, which writes the animated bones into the model instance at once.
// Without a system, or on a replica, the request waits.
TEST_F(CharacterRigTest, APoseRebindingWritesTheAnimatedBonesIntoTheModelInstance) {
  // The idle sequence holds every bone but the root at its rest place.
  for (u32 b = 1; b < CharacterRig::kBoneCount; ++b) rig.idle.touches[b] = 1;
  EntityAnimationSystem animation(2);
  EXPECT_EQ(animation.WorkerCount(), 2u);
  EXPECT_EQ(animation.Output(1).Size(), kPoseBufferBones);
  DvCharacter* c = Spawn("rigged");
  DvCharacter* replica = Spawn("rigged", Vec3(0, 0, 5));
  replica->m_stateFlags |= ENTITY_REPLICA;
  for (DvCharacter* d : {c, replica}) d->SetAnimationModel(&rig.model);
  EXPECT_TRUE(c->m_poseRebindRequested);
  Step();
  EXPECT_TRUE(c->m_poseRebindRequested) << "no system to hand it to yet";
  services.animation = &animation;
  ASSERT_NE(c->m_pose, nullptr);
  Step();
  services.animation = nullptr;
  EXPECT_FALSE(c->m_poseRebindRequested);
  EXPECT_TRUE(replica->m_poseRebindRequested) << "only the owner rebinds";
  const AnimatedEntityProxyComponent* proxy = c->AnimationProxy();
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->owner, c);
  EXPECT_EQ(proxy->pose, c->AnimationPose());
  EXPECT_EQ(proxy->poseMask[0] & 1u, 0u) << "bone 0 is the entity itself";
  AnimPose* pose = const_cast<AnimPose*>(c->AnimationPose());
  pose->UpdateModel();
  for (u32 b = 1; b < CharacterRig::kBoneCount; ++b) {
    EXPECT_NE(proxy->poseMask[0] & (u64{1} << b), 0u) << b;
    const Vec3 at = c->m_pose->bones[b].Translation();
    EXPECT_NEAR((at - pose->Model(b).translation).Length(), 0.0f, 1e-5f) << b;
  }
  EXPECT_NEAR((c->BoneWorldMatrix(CharacterRig::kHand).Translation() - Vec3(0.8f, 1.3f, 0)).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR((replica->m_pose->bones[CharacterRig::kHand].Translation()).Length(), 0.0f, 1e-6f);
}

// The world update poses every animated character that is not removed or skipped, the owner's and a
// replica's alike, and counts those whose bones it produced.
TEST_F(CharacterRigTest, TheWorldUpdatePosesEveryAnimatedCharacterNotSkipped) {
  for (u32 b = 1; b < CharacterRig::kBoneCount; ++b) rig.idle.touches[b] = 1;
  EntityAnimationSystem animation(1);
  DvCharacter* c = Spawn("rigged");
  DvCharacter* replica = Spawn("rigged", Vec3(0, 0, 5));
  DvCharacter* skipped = Spawn("rigged", Vec3(0, 0, 10));
  replica->m_stateFlags |= ENTITY_REPLICA;
  for (DvCharacter* d : {c, replica, skipped}) d->SetAnimationModel(&rig.model);
  skipped->AnimationProxy()->skip = true;
  Step();  // the characters' own update moves their animations on
  EXPECT_EQ(animation.Update(world), 2u);
  EXPECT_EQ(animation.PosedTotal(), 2u);
  EXPECT_EQ(animation.MovedTotal(), 2u);
  for (DvCharacter* d : {c, replica}) {
    AnimPose* pose = const_cast<AnimPose*>(d->AnimationPose());
    pose->UpdateModel();
    EXPECT_NEAR((d->m_pose->bones[CharacterRig::kHand].Translation() - pose->Model(CharacterRig::kHand).translation)
                    .Length(),
                0.0f, 1e-5f);
  }
  EXPECT_NEAR(skipped->m_pose->bones[CharacterRig::kHand].Translation().Length(), 0.0f, 1e-6f) << "left unposed";
}

// Writing a pose: a produced bone takes its local transform under its parent; a bone left out keeps
// the local transform it had under a parent that moved, and a branch that did not move stays.
TEST_F(CharacterRigTest, AppliedBonesCarryTheBonesLeftOutThatHangFromThem) {
  DvCharacter* c = Spawn("rigged");
  c->SetAnimationModel(&rig.model);
  AnimatedEntityProxyComponent* proxy = c->AnimationProxy();
  ASSERT_NE(proxy, nullptr);
  Vector<Matrix4>& bones = c->m_pose->bones;
  bones[CharacterRig::kSpine] = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0, 1, 0));
  bones[CharacterRig::kArm] = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0.3f, 1.3f, 0));
  bones[CharacterRig::kHand] = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0.8f, 1.3f, 0));
  bones[CharacterRig::kMast] = Matrix4::Compose(Vec3(1, 1, 1), Quat::Identity(), Vec3(0, 1.5f, 0.3f));
  const Matrix4 mast = bones[CharacterRig::kMast];
  PoseBuffer pose;
  pose.Resize(kPoseBufferBones);
  const Quat quarter = Quat::FromAxisAngle(Vec3(0, 0, 1), 1.5707964f);
  pose[CharacterRig::kSpine] = BonePose{Vec4(0, 2, 0, 1), quarter};
  for (u64& w : proxy->poseMask) w = 0;
  proxy->poseMask[0] = u64{1} << CharacterRig::kSpine;
  EntityAnimationSystem::ApplyPose(proxy, pose);
  EXPECT_NEAR((bones[CharacterRig::kSpine].Translation() - Vec3(0, 2, 0)).Length(), 0.0f, 1e-5f);
  // The arm stood 0.3 along x and up from the spine: turned a quarter about z it is 0.3 up and left.
  EXPECT_NEAR((bones[CharacterRig::kArm].Translation() - Vec3(-0.3f, 2.3f, 0)).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR((bones[CharacterRig::kHand].Translation() - Vec3(-0.3f, 2.8f, 0)).Length(), 0.0f, 1e-5f);
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(bones[CharacterRig::kMast].m[i / 4][i % 4], mast.m[i / 4][i % 4]) << i;
  EXPECT_TRUE(c->m_pose->changed);

  // What hangs from a bone of the attachment mask stands on it again, unless the component leaves
  // its children alone.
  ASSERT_EQ(Run("Def.prop = {}"), "ok");
  AddDefs({"prop"}, &BaseEntity::s_class);
  EngineEntity* held =
      world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("prop"))), BaseEntity::s_class, Guid(), 0,
                                     3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(c->AttachChild(held, static_cast<i32>(CharacterRig::kHand)));
  const Vec3 before = held->GetTransform().position;
  pose[CharacterRig::kSpine] = BonePose{Vec4(0, 3, 0, 1), Quat::Identity()};
  proxy->attachmentMask[0] = u64{1} << CharacterRig::kHand;
  proxy->noChildUpdate = true;
  EntityAnimationSystem::ApplyPoseNow(proxy, pose);
  EXPECT_EQ(held->GetTransform().position.y, before.y);
  proxy->noChildUpdate = false;
  EntityAnimationSystem::ApplyPoseNow(proxy, pose);
  const Vec3 hand = c->BoneWorldMatrix(CharacterRig::kHand).Translation();
  EXPECT_NEAR(hand.y, c->GetTransform().position.y + 3.3f, 1e-4f);
  EXPECT_NEAR((held->GetTransform().position - hand).Length(), 0.0f, 1e-4f);
}

}  // namespace

namespace {

// Characters of the rig that die into ragdolls of the rig's bones, or of a smaller rig.
class CharacterRigDeath : public CharacterRigFixture {
 protected:
  void SetUp() override {
    CharacterRigFixture::SetUp();
    models.Add("models/characters/small", 3, 2);
    ASSERT_EQ(Run("Def = { mob = { model = 'models/characters/rig', skin_name = 'desert', damageable = true,"
                  "                health = 100, ragdoll = 'doll', death_effect_bone = 'arm' },"
                  "        misfit = { model = 'models/characters/rig', damageable = true, health = 100,"
                  "                   ragdoll = 'small' },"
                  "        crumbler = { model = 'models/characters/rig', damageable = true, health = 100,"
                  "                     ragdoll = 'rubble' },"
                  "        doll = { model = 'models/characters/rig_b', death_effect = 'blood' },"
                  "        rubble = { model = 'models/characters/rig_b', become_debris = true,"
                  "                   debris_countdown = 0.5 },"
                  "        small = { model = 'models/characters/small' } }"),
              "ok");
    AddDefs({"doll", "small", "rubble"}, &RagdollEntity::s_class);
    AddDefs({"mob", "misfit", "crumbler"}, &DvCharacter::s_class);
    AllowEffects();
  }
  void TearDown() override {
    system->m_ragdolls.RemoveAll();
    g_FrameTimer.gameDelta = 0.0f;
    CharacterRigFixture::TearDown();
  }
  // The ragdoll the character's death left.
  RagdollEntity* Kill(DvCharacter* c, u32 flags) {
    const Vector<EngineEntity*>* before = world.Container().GetEntitiesOfClass(RagdollEntity::s_class);
    const u32 had = before ? before->Size() : 0;
    HealthComponent::ApplyDamageToEntity(c, DamageInfo(c, nullptr, 1000.0f, flags | DMG_IGNORE_DAMAGE_SCALE));
    const Vector<EngineEntity*>* after = world.Container().GetEntitiesOfClass(RagdollEntity::s_class);
    EXPECT_TRUE(after && after->Size() == had + 1);
    return after && after->Size() == had + 1 ? static_cast<RagdollEntity*>((*after)[had]) : nullptr;
  }
  // A dynamic ball of 1 kg at `at`.
  RigidObject* Ball(const Vec3& at) {
    btSphereShape* shape = new btSphereShape(0.1f);
    Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
    return Physics::CreateRigidObjectFromShape(physics, Pose{at, Quat::Identity()}, Vec3::One(), shape, nullptr, 7, 1,
                                               1.0f, 0.0f, 0.0f);
  }
  static Vec3 Velocity(const RigidObject* body) {
    const btVector3 v = body->body->getLinearVelocity();
    return Vec3(v.x(), v.y(), v.z());
  }
  texturetest::FakeTextures textures;
};

TEST_F(CharacterRigDeath, TheRagdollTakesTheSkinThePoseAndItsGroup) {
  DvCharacter* c = Spawn("mob", Vec3(3, 0, 0));
  ASSERT_NE(c->m_pose, nullptr);
  const Matrix4 arm = Matrix4::Compose(Vec3::One(), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.7f), Vec3(0.1f, 1.2f, 0.3f));
  c->m_pose->bones[CharacterRig::kArm] = arm;
  RagdollEntity* doll = Kill(c, DMG_DIRECT);
  ASSERT_NE(doll, nullptr);
  EXPECT_EQ(doll->GetSkinIndex(), 1);  // "desert"
  ASSERT_NE(doll->EngineEntity::m_pose, nullptr);
  for (u32 i = 0; i < 16; ++i)
    EXPECT_EQ(doll->EngineEntity::m_pose->bones[CharacterRig::kArm].m[i / 4][i % 4], arm.m[i / 4][i % 4]) << i;
  EXPECT_EQ(doll->GetTransform().position.x, 3.0f);
  EXPECT_EQ(doll->CollisionGroup(), DvCharacter::kRagdollGroup);
  EXPECT_EQ(ErrorsWith("Can't copy pose"), 0u);
  // The death effect hangs on the ragdoll at the character's death bone.
  const std::vector<EffectEntity*> effects = NewEffects();
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_STREQ(NameTable::GetText(effects[0]->RequestedEffect()), "blood");
  const Vec3 bone = doll->BoneWorldMatrix(CharacterRig::kArm).Translation();
  EXPECT_NEAR((effects[0]->GetTransform().position - bone).Length(), 0.0f, 1e-5f);
  EXPECT_NE(bone.x, doll->GetTransform().position.x);  // not the ragdoll's own place

  // Run over by a car (a contact, so no blow-away): the car's group.
  RagdollEntity* run = Kill(Spawn("mob", Vec3(6, 0, 0)), DMG_COLLISION | DMG_CONTACT);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->CollisionGroup(), DvCharacter::kRagdollHitByCarGroup);

  // A ragdoll of another rig keeps its own pose, with the names of both.
  RagdollEntity* other = Kill(Spawn("misfit", Vec3(9, 0, 0)), DMG_DIRECT);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(ErrorsWith("Can't copy pose for ragdoll entity 'small' - incompatible base entity 'misfit' model!"), 1u);
}

TEST_F(CharacterRigDeath, TheBonesBodiesGoOnWithTheCharactersMotionAndItsImpulses) {
  DvCharacter* c = Spawn("mob");
  EngineEntity* e =
      world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("doll"))), RagdollEntity::s_class, Guid(),
                                     0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  RagdollEntity* doll = static_cast<RagdollEntity*>(e);
  ASSERT_NE(doll, nullptr);
  for (u32 i = 0; i < 3; ++i) {
    doll->m_bodies.bodies[i].body = Ball(Vec3(0, 1.0f + i, 0));
    doll->m_bodies.bodies[i].parentBody = static_cast<i32>(i) - 1;
  }
  doll->m_bodies.count = 3;
  doll->SetCollisionGroup(DvCharacter::kRagdollHitByCarGroup);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(doll->m_bodies.bodies[i].body->Group(), 19u);

  c->m_measuredVelocity = Vec3(2, 0, 0);
  c->m_collisionPush = Vec3(0, 0, 4);
  ImpulseRecord toBody;
  toBody.direction = Vec3(0, 1, 0);
  toBody.scale = 8.0f;
  toBody.bodyIndex = 1;
  ImpulseRecord outside = toBody;  // an index past the bodies goes to the root
  outside.direction = Vec3(1, 0, 0);
  outside.bodyIndex = 40;
  c->QueueImpulse(toBody);
  c->QueueImpulse(outside);
  c->PushRagdoll(*doll);
  // Root: its speed, the push, the outside impulse whole and a quarter of the other.
  const Vec3 expected[3] = {Vec3(2 + 8, 2, 4), Vec3(2 + 2, 8, 1), Vec3(2 + 2, 2, 1)};
  for (u32 i = 0; i < 3; ++i) {
    const Vec3 v = Velocity(doll->m_bodies.bodies[i].body);
    EXPECT_NEAR((v - expected[i]).Length(), 0.0f, 1e-4f) << i << ": " << v.x << " " << v.y << " " << v.z;
  }
  doll->Remove();
}

TEST_F(CharacterRigDeath, TheRagdollsBonesGetBodiesWhereTheCopiedPoseStandsThem) {
  DvCharacter* c = Spawn("mob", Vec3(3, 0, 0));
  ASSERT_NE(c->m_pose, nullptr);
  c->m_pose->bones[CharacterRig::kHand] = Matrix4::Compose(Vec3::One(), Quat::Identity(), Vec3(0.9f, 1.4f, 0.2f));
  c->m_measuredVelocity = Vec3(1, 0, 0);
  RagdollEntity* doll = Kill(c, DMG_DIRECT);
  ASSERT_NE(doll, nullptr);
  // One body per shape of the ragdoll model's collision data, on its bone, in the ragdoll's group.
  ASSERT_EQ(doll->m_bodies.count, 4u);
  i32 hand = -1;
  for (u32 i = 0; i < doll->m_bodies.count; ++i) {
    ASSERT_NE(doll->m_bodies.bodies[i].body, nullptr) << i;
    EXPECT_EQ(doll->m_bodies.bodies[i].body->Group(), static_cast<u32>(DvCharacter::kRagdollGroup)) << i;
    if (doll->m_bodies.boneIndex[i] == static_cast<i32>(CharacterRig::kHand)) hand = static_cast<i32>(i);
    EXPECT_NEAR((Velocity(doll->m_bodies.bodies[i].body) - Vec3(1, 0, 0)).Length(), 0.0f, 1e-4f) << i;
  }
  ASSERT_GE(hand, 0);
  const btVector3 at = doll->m_bodies.bodies[hand].body->body->getWorldTransform().getOrigin();
  // The hand's shape keeps its place from the hand bone as it moved (the rig binds every bone at the
  // identity, so the shape's model-space place is its offset from the bone).
  const Vec3 bone = doll->BoneWorldMatrix(CharacterRig::kHand).Translation();
  EXPECT_NEAR((Vec3(at.x(), at.y(), at.z()) - (bone + Vec3(0.8f, 1.3f, 0))).Length(), 0.0f, 1e-3f);
  EXPECT_TRUE(doll->BuildBoneBodies());  // they stand already: no second set
  EXPECT_EQ(doll->m_bodies.count, 4u);

  // A ragdoll model without collision data has no bone bodies, and says nothing of it.
  RagdollEntity* plain = Kill(Spawn("misfit", Vec3(9, 0, 0)), DMG_DIRECT);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->m_bodies.count, 0u);
  EXPECT_FALSE(plain->BuildBoneBodies());
}

TEST_F(CharacterRigDeath, TheRagdollBurnsAwayComesToRestAndTurnsToDebris) {
  RagdollEntity* doll = Kill(Spawn("mob"), DMG_DIRECT);
  ASSERT_NE(doll, nullptr);
  // The item's fade look, with the ragdoll's burning texture.
  MeshItem* item = Item(doll);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->itemFlags[kSceneItemMaterialEffectFlag], DvCharacter::kRagdollFadeLook);
  EXPECT_EQ(item->textureDescriptor, kSceneItemMaterialEffectTexture);
  ASSERT_NE(doll->BurningTexture(), nullptr);
  EXPECT_EQ(item->texture, doll->BurningTexture());

  // Without a debris countdown nothing watches for rest: the bodies lie on, past the first second too,
  // until they sleep, and then the manager lets the ragdoll go before its lifetime ends.
  ASSERT_EQ(doll->m_bodies.count, 4u);
  EXPECT_NE(doll->m_stateFlags & ENTITY_THINK, 0) << "the bones follow the bodies";
  btRigidBody* root = doll->m_bodies.bodies[0].body->body;
  root->setLinearVelocity(btVector3(0, 0, 0));
  root->setAngularVelocity(btVector3(0, 0, 0));
  doll->Think();
  EXPECT_EQ(doll->m_bodies.count, 4u);
  g_FrameTimer.gameTime += 1.1;
  doll->Think();
  EXPECT_EQ(doll->m_bodies.count, 4u);
  ASSERT_TRUE(system->m_ragdolls.Contains(doll));
  system->m_ragdolls.Update(g_FrameTimer.gameTime);
  EXPECT_TRUE(system->m_ragdolls.Contains(doll)) << "awake within its lifetime";
  root->forceActivationState(ISLAND_SLEEPING);
  system->m_ragdolls.Update(g_FrameTimer.gameTime);
  EXPECT_FALSE(system->m_ragdolls.Contains(doll)) << "asleep: evicted";

  // One counting down to debris is watched: at rest after its first second the bodies go and it lies
  // still.
  RagdollEntity* still = Kill(Spawn("crumbler", Vec3(-5, 0, 0)), DMG_DIRECT);
  ASSERT_NE(still, nullptr);
  ASSERT_EQ(still->m_bodies.count, 4u);
  btRigidBody* stillRoot = still->m_bodies.bodies[0].body->body;
  stillRoot->setLinearVelocity(btVector3(0, 0, 0));
  stillRoot->setAngularVelocity(btVector3(0, 0, 0));
  still->Think();
  EXPECT_EQ(still->m_bodies.count, 4u) << "within its first second";
  g_FrameTimer.gameTime += 1.1;
  still->Think();
  EXPECT_EQ(still->m_bodies.count, 0u);
  EXPECT_EQ(still->m_stateFlags & ENTITY_THINK, 0);

  // A ragdoll that becomes debris joins the debris group when its countdown ends, moving or not.
  RagdollEntity* rubble = Kill(Spawn("crumbler", Vec3(5, 0, 0)), DMG_DIRECT);
  ASSERT_NE(rubble, nullptr);
  ASSERT_EQ(rubble->m_bodies.count, 4u);
  EXPECT_FLOAT_EQ(rubble->m_debrisCountdown, 0.5f);
  rubble->m_bodies.bodies[0].body->body->setLinearVelocity(btVector3(3, 0, 0));
  g_FrameTimer.gameDelta = 0.3f;
  rubble->Think();
  EXPECT_EQ(rubble->CollisionGroup(), DvCharacter::kRagdollGroup);
  rubble->Think();
  EXPECT_EQ(rubble->CollisionGroup(), RagdollEntity::kDebrisGroup);
  for (u32 i = 0; i < rubble->m_bodies.count; ++i)
    EXPECT_EQ(rubble->m_bodies.bodies[i].body->Group(), static_cast<u32>(RagdollEntity::kDebrisGroup)) << i;
}

TEST_F(CharacterRigDeath, TheRagdollsBonesFollowItsBodies) {
  RagdollEntity* doll = Kill(Spawn("mob", Vec3(3, 0, 0)), DMG_DIRECT);
  ASSERT_NE(doll, nullptr);
  ASSERT_EQ(doll->m_bodies.count, 4u);
  // Where a body's object stands in the world, as the bone it drives should.
  auto objectAt = [](const RigidObject* o) {
    const btTransform t = o->body->getWorldTransform() * o->motionState.offset.inverse();
    return Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z());
  };
  RigidObject* root = nullptr;
  RigidObject* hand = nullptr;
  for (u32 i = 0; i < doll->m_bodies.count; ++i) {
    if (doll->m_bodies.boneIndex[i] == static_cast<i32>(CharacterRig::kRoot)) root = doll->m_bodies.bodies[i].body;
    if (doll->m_bodies.boneIndex[i] == static_cast<i32>(CharacterRig::kHand)) hand = doll->m_bodies.bodies[i].body;
  }
  ASSERT_TRUE(root && hand);
  // The bodies fall and tumble apart; the entity goes with the root's body, the hand bone with its own.
  auto shift = [](RigidObject* o, const Vec3& by, const Quat& turn) {
    btTransform t = o->body->getWorldTransform();
    t.setOrigin(t.getOrigin() + btVector3(by.x, by.y, by.z));
    t.setRotation(btQuaternion(turn.x, turn.y, turn.z, turn.w) * t.getRotation());
    o->body->setWorldTransform(t);
  };
  shift(root, Vec3(0, -0.5f, 1.0f), Quat::Identity());
  shift(hand, Vec3(0.4f, -1.0f, 0), Quat::FromAxisAngle(Vec3(1, 0, 0), 0.6f));
  doll->Think();
  EXPECT_NEAR((doll->GetTransform().position - objectAt(root)).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((doll->BoneWorldMatrix(CharacterRig::kHand).Translation() - objectAt(hand)).Length(), 0.0f, 1e-4f);
  EXPECT_TRUE(doll->EngineEntity::m_pose->changed);
}

// Where a body's object stands (its body's frame less the centre-of-mass offset).
Vec3 ObjectAt(const RigidObject* o) {
  const btTransform t = o->body->getWorldTransform() * o->motionState.offset.inverse();
  return Vec3(t.getOrigin().x(), t.getOrigin().y(), t.getOrigin().z());
}

// The entity's physics component lists the bone bodies; the ragdoll still owns them: released once,
// they leave the component first. A transform set on the ragdoll moves no body (they lead).
TEST_F(CharacterRigDeath, TheBonesBodiesAreListedInThePhysicsComponentAndFreedOnce) {
  RagdollEntity* doll = Kill(Spawn("mob", Vec3(3, 0, 0)), DMG_DIRECT);
  ASSERT_NE(doll, nullptr);
  EXPECT_TRUE(doll->IsA(AnimatedEntity::s_class));
  ASSERT_EQ(doll->m_bodies.count, 4u);
  ASSERT_TRUE(doll->HasComponent(RigidObjectComponent::s_typeId));
  const RigidObjectComponent* c = doll->GetRigidObject();
  ASSERT_EQ(c->boneBodies.Size(), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(c->boneBodies[i].body, doll->m_bodies.bodies[i].body) << i;
    EXPECT_EQ(c->boneBodies[i].bone, doll->m_bodies.boneIndex[i]) << i;
    EXPECT_EQ(doll->m_bodies.bodies[i].body->owner, doll) << i;
  }
  EXPECT_EQ(c->mainBody, doll->m_bodies.bodies[0].body);
  const Vec3 hand = ObjectAt(doll->m_bodies.bodies[2].body);
  Transform far = doll->GetTransform();
  far.position = Vec3(40, 0, 0);
  doll->SetTransform(far);
  EXPECT_NEAR((ObjectAt(doll->m_bodies.bodies[2].body) - hand).Length(), 0.0f, 1e-5f);
  // Built again (the death handling's second call): the component lists the new set alone.
  doll->InitPhysics();
  EXPECT_EQ(doll->GetRigidObject()->boneBodies.Size(), 4u);
  doll->ReleasePhysics();
  EXPECT_EQ(doll->m_bodies.count, 0u);
  EXPECT_FALSE(doll->GetRigidObject()->HasBodies());
  doll->ReleasePhysics();  // nothing left to free
}

// States that came before the bodies place the first of them when they are made, and are used once.
TEST_F(CharacterRigDeath, PendingBodyStatesPlaceTheFirstBodiesOnce) {
  EngineEntity* e =
      world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("doll"))), RagdollEntity::s_class, Guid(),
                                     0, 3, nullptr, Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  ASSERT_NE(e, nullptr);
  RagdollEntity* doll = static_cast<RagdollEntity*>(e);
  const Quat turn = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.5f);
  const RagdollBodyState states[] = {{Vec3(5, 2, 0), turn, true}, {Vec3(6, 2, 0), Quat::Identity(), false}};
  doll->SetPendingBodyStates(states, 2);
  EXPECT_TRUE(doll->HasPendingBodyStates());
  doll->InitPhysics();
  ASSERT_EQ(doll->m_bodies.count, 4u);
  EXPECT_FALSE(doll->HasPendingBodyStates());
  EXPECT_NEAR((ObjectAt(doll->m_bodies.bodies[0].body) - Vec3(5, 2, 0)).Length(), 0.0f, 1e-4f);
  EXPECT_NEAR((ObjectAt(doll->m_bodies.bodies[1].body) - Vec3(6, 2, 0)).Length(), 0.0f, 1e-4f);
  const btQuaternion q = doll->m_bodies.bodies[0].body->body->getWorldTransform().getRotation();
  EXPECT_NEAR(std::fabs(q.dot(btQuaternion(turn.x, turn.y, turn.z, turn.w))), 1.0f, 1e-4f);
  EXPECT_TRUE(doll->m_bodies.bodies[0].body->body->isActive());
  EXPECT_FALSE(doll->m_bodies.bodies[1].body->body->isActive());
  // The third body had no state: it stands on its bone.
  const Vec3 third = ObjectAt(doll->m_bodies.bodies[2].body);
  EXPECT_GT((third - Vec3(6, 2, 0)).Length(), 1.0f);
  doll->InitPhysics();
  EXPECT_GT((ObjectAt(doll->m_bodies.bodies[0].body) - Vec3(5, 2, 0)).Length(), 1.0f) << "used once";
}

// The ragdoll's bounds, in its own frame, hold every body's world box wherever the bodies went.
TEST_F(CharacterRigDeath, TheBoundsHoldEveryBodyWhereverItWent) {
  RagdollEntity* doll = Kill(Spawn("mob", Vec3(3, 0, 0)), DMG_DIRECT);
  ASSERT_NE(doll, nullptr);
  ASSERT_EQ(doll->m_bodies.count, 4u);
  Transform scaled = doll->GetTransform();
  scaled.scale = Vec3(2, 2, 2);
  doll->SetTransform(scaled);
  btRigidBody* limb = doll->m_bodies.bodies[3].body->body;
  btTransform t = limb->getWorldTransform();
  t.setOrigin(t.getOrigin() + btVector3(0, 0, 7));
  limb->setWorldTransform(t);
  doll->Think();
  const Transform& at = doll->GetTransform();
  for (u32 i = 0; i < doll->m_bodies.count; ++i) {
    btVector3 lo, hi;
    doll->m_bodies.bodies[i].body->body->getAabb(lo, hi);
    for (const btVector3& w : {lo, hi}) {
      const Vec3 r = at.rotation.Conjugate().Rotate(Vec3(w.x(), w.y(), w.z()) - at.position);
      const Vec3 local(r.x / at.scale.x, r.y / at.scale.y, r.z / at.scale.z);
      const Vec3 below = local - doll->m_localBoundsMin, above = doll->m_localBoundsMax - local;
      EXPECT_GE(std::fmin(below.x, std::fmin(below.y, below.z)), -1e-4f) << i;
      EXPECT_GE(std::fmin(above.x, std::fmin(above.y, above.z)), -1e-4f) << i;
    }
  }
  // Half of the limb's 7 m in the frame of scale 2: far past the default box.
  EXPECT_GT(doll->m_localBoundsMax.z, 3.0f);
}

// The listed bones keep unit axes; others keep what they hold. A list alone keeps the ragdoll thinking
// until its first think finds no bodies.
TEST_F(CharacterRigDeath, TheListedBonesAreNormalised) {
  RagdollEntity* doll = Kill(Spawn("mob", Vec3(3, 0, 0)), DMG_DIRECT);
  ASSERT_NE(doll, nullptr);
  ModelPose* pose = doll->EngineEntity::m_pose;
  ASSERT_NE(pose, nullptr);
  const Matrix4 stretched = Matrix4::Compose(Vec3(2, 3, 0.5f), Quat::FromAxisAngle(Vec3(0, 0, 1), 0.4f), Vec3(1, 2, 3));
  pose->bones[CharacterRig::kArm] = stretched;
  pose->bones[CharacterRig::kAntenna1] = stretched;
  const i32 listed[] = {static_cast<i32>(CharacterRig::kArm), 99, -1};
  doll->SetNormalizedBones(listed, 3);
  doll->NormalizeBones();
  const Matrix4& arm = pose->bones[CharacterRig::kArm];
  for (u32 axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(arm.Axis(axis).Length(), 1.0f, 1e-5f) << axis;
    EXPECT_NEAR(Dot(arm.Axis(axis), stretched.Axis(axis).Normalized()), 1.0f, 1e-5f) << axis;
  }
  EXPECT_EQ(arm.Translation().z, 3.0f);
  EXPECT_NEAR(pose->bones[CharacterRig::kAntenna1].Axis(1).Length(), 3.0f, 1e-5f);

  doll->ReleasePhysics();
  doll->SetNormalizedBones(listed, 1);
  EXPECT_NE(doll->m_stateFlags & ENTITY_THINK, 0);
  doll->Think();
  EXPECT_EQ(doll->m_stateFlags & ENTITY_THINK, 0);
}

// A hand weapon whose model has the shells bone ejects a case of its shell definition with every
// shot; one whose model lacks the bone ejects none (and says so when it spawns).
struct EjectedCase {
  const EntityDef* shell;
  Vec3 at, direction;
};
std::vector<EjectedCase> g_cases;

class CharacterWeaponCases : public CharacterRigFixture {
 protected:
  void SetUp() override {
    CharacterRigFixture::SetUp();
    RenderModel& gun = models.Add("models/weapons/caser", 0, 0);
    for (const char* bone : {"root", "fire_01", "shells_01"}) gun.boneNames.PushBack(NameTable::Intern(StringView(bone)));
    ASSERT_EQ(Run("Def = { caser = { model = 'models/weapons/caser', bullet = 'case', shell_def = 'case' },"
                  "        flasher = { model = 'models/weapons/caser', bullet = 'case', muzzleflash = 'flare' },"
                  "        flare = { rad = 3, time = 0.2, flicker = 'za', power = 2 },"
                  "        boneless = { model = 'models/characters/rig', bullet = 'case', shell_def = 'case' },"
                  "        case = {} }"),
              "ok");
    AddDefs({"caser", "boneless", "flasher"}, &DvCharacterWeapon::s_class);
    AddDefs({"flare"}, &BaseEntity::s_class);
    AddDefs({"case"}, &BaseEntity::s_class);
    MuzzleFlashes::InstallCharacterWeapons();
    DvCharacterWeapon::SetShellSpawner([](DvCharacterWeapon&, const EntityDef& shell, const Transform& at,
                                          const Vec3& direction, bool) {
      g_cases.push_back({&shell, at.position, direction});
    });
    g_cases.clear();
  }
  void TearDown() override {
    DvCharacterWeapon::SetShellSpawner(nullptr);
    CharacterRigFixture::TearDown();  // the weapons and their flashes go first
    MuzzleFlashes::RemoveCharacterWeapons();
  }
  DvCharacterWeapon* Weapon(const char* def, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))),
                                                     DvCharacterWeapon::s_class, Guid(), 0, 3, nullptr, t,
                                                     ENTITY_CREATE_NO_PHYSICS, nullptr, false);
    return AsCharacterWeapon(e);
  }
};

TEST_F(CharacterWeaponCases, AShotEjectsACaseAtTheShellsBoneAlongItsUpAxis) {
  DvCharacterWeapon* w = Weapon("caser", Vec3(2, 1, 0));
  ASSERT_NE(w, nullptr);
  ASSERT_GE(w->GetBoneIndex(NameTable::Intern(StringView("shells_01"))), 0);
  w->PlayShotEffects();
  w->PlayShotEffects();
  ASSERT_EQ(g_cases.size(), 2u);
  const EntityDef* shell = defs.Find(NameTable::Intern(StringView("case")));
  EXPECT_EQ(g_cases[0].shell, shell);
  EXPECT_NEAR((g_cases[0].at - Vec3(2, 1, 0)).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR((g_cases[0].direction - Vec3(0, 1, 0)).Length(), 0.0f, 1e-5f);

  g_cases.clear();
  TestLog log;
  DvCharacterWeapon* bare = Weapon("boneless", Vec3(-2, 1, 0));
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(log.Has(LOG_WARNING,
                      "No bone for spawning shells in model `models/characters/rig` for weapon `boneless`"));
  bare->PlayShotEffects();
  EXPECT_TRUE(g_cases.empty());
}

// The program's light quality (its view settings are not part of this test).
CVar g_lightsQuality("Client.LightsQuality", CVAR_INT, "1");

// A shot lights the weapon's muzzle flash a metre ahead of the muzzle; putting the weapon away takes the
// light down, and a weapon without a flash definition lights nothing.
TEST_F(CharacterWeaponCases, AShotLightsTheMuzzleFlashAMetreAheadAndPuttingTheWeaponAwayTakesItDown) {
  if (!CmdSystem::IsInitialized()) {
    CmdStringList::Clear();
    CmdSystem::Init();
  }
  CVar* quality = CVar::Find(StringView("Client.LightsQuality"));
  ASSERT_EQ(quality, &g_lightsQuality);
  quality->ParseValue(StringView("1"));
  DvCharacterWeapon* w = Weapon("flasher", Vec3(2, 1, 0));
  ASSERT_NE(w, nullptr);
  const auto* flash = static_cast<const MuzzleFlash*>(w->Flash());
  ASSERT_NE(flash, nullptr);
  EXPECT_FLOAT_EQ(flash->settings.radius, 3.0f);
  EXPECT_FALSE(flash->HasLight());
  w->PlayShotEffects();
  ASSERT_TRUE(flash->HasLight());
  LightDesc desc;
  scene.Lights().GetLight(flash->light, desc);
  const Matrix4 muzzle = w->GetMuzzleTransform();
  const Vec3 ahead = muzzle.Translation() - muzzle.Axis(2);
  EXPECT_NEAR((Vec3(desc.position.x, desc.position.y, desc.position.z) - ahead).Length(), 0.0f, 1e-5f);
  EXPECT_NEAR((ahead - Vec3(2, 1, 0)).Length(), 1.0f, 1e-5f);
  w->Deactivate();
  EXPECT_FALSE(flash->HasLight());

  DvCharacterWeapon* plain = Weapon("caser", Vec3(-2, 1, 0));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Flash(), nullptr) << "no light definition: no flash";
  quality->ResetToDefault();
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterRig_test
