/*
 * Checks that a despawn removes an entity, or hides it when it is a replica, and leaves a fading
 * copy when the entity was drawn or a view is near. The fixture attaches one services object to
 * the world; the code under test reaches the view distance, the fade list and the client send hook
 * there, and the tests read the outcome from the same object. Later tests start the despawn from a
 * received message instead of a direct call, after building the rpc indexes and giving the target
 * a network id.
 */
#include "Game/GameEntity/EntityDespawn.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Entity/EntitySceneSupport.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"
#include "Game/GameEntity/GameEntityServices.h"

namespace Game_GameEntity_EntityDespawn_test {
namespace {
using namespace entitytest;

// The squared distance reported for whatever position is asked about; 1e30 means no view is near.
// The hook's lambda captures nothing, so the value lives at namespace scope and SetUp resets it
// before each test.
f32 s_viewDistanceSq = 1e30f;

class Despawn : public SceneFixture {
 protected:
  void SetUp() override {
    SceneFixture::SetUp();
    Rtti::RegisterClass(&BaseEntity::s_class);
    models.Add("models/car", 3, 1);
    models.Add("models/gun", 1, 1);
    carDef = MakeDef(BaseEntity::s_class, "car_def");
    services.nearestViewDistanceSq = [](const Vec3&) { return s_viewDistanceSq; };
    AttachGameEntityServices(&world, &services);
    s_viewDistanceSq = 1e30f;
  }
  // The world lets go of services before the base teardown runs, so nothing torn down there
  // reaches them. The view came from the scene and is released while the scene still stands.
  void TearDown() override {
    AttachGameEntityServices(&world, nullptr);
    view->ReleaseNow();
    SceneFixture::TearDown();
  }
  // A null model leaves the entity without a look, which the tests for having nothing to copy rely
  // on.
  BaseEntity* Make(const char* model, const Vec3& at = Vec3(0, 0, 0)) {
    Transform t = Transform::Identity();
    t.position = at;
    auto* e = static_cast<BaseEntity*>(
        world.Container().CreateEntity(&carDef, BaseEntity::s_class, Guid(), 0, 3, nullptr, t, 0, nullptr, false));
    if (model) e->SetModel(Name(model), SkinRequest{}, false);
    return e;
  }
  // Makes the entity count as drawn: its scene item is resolved to the static mesh entry, set
  // visible in the view, and the view is stamped with the current frame number.
  void Show(const EngineEntity* e) {
    view->SetVisible(SCENE_KIND_MESHES_STATIC, scene.Meshes(SCENE_KIND_MESHES_STATIC).Resolve(e->m_sceneItem), true);
    view->MarkRendered(scene.FrameNumber());
  }
  // The fade list keeps an entity id, not a pointer, so the copy is found through the id table. It
  // looks at the first fade and returns null when the list is empty.
  BaseEntity* Copy() {
    return services.fades.Count() ? static_cast<BaseEntity*>(EntityIdTable::Get(services.fades.At(0).entity)) : nullptr;
  }

  EntityDef carDef;
  GameEntityServices services{nullptr};
  // Created while the fixture is constructed, before SetUp runs.
  SceneView* view = scene.CreateView({});
};

TEST_F(Despawn, ADrawnEntityLeavesABurningCopyOfItsTree) {
  BaseEntity* car = Make("models/car", Vec3(5, 0, 1));
  BaseEntity* gun = Make("models/gun");
  car->AttachChild(gun, 2);
  Transform local = Transform::Identity();
  local.position = Vec3(0, 1, 0);
  gun->SetLocalTransform(local);
  // The car alone is shown; the gun gets into the copy as its child. Being drawn is enough here,
  // since the view distance is still 1e30.
  Show(car);
  EntityDespawn(*car, true);
  EXPECT_TRUE(car->IsRemoved());
  ASSERT_EQ(services.fades.Count(), 1u);
  EXPECT_EQ(services.fades.At(0).fadeType, u32(AutoRemoveList::FadeDissolveBurn));
  BaseEntity* copy = Copy();
  ASSERT_NE(copy, nullptr);
  // The copy is a new entity with the plain definition, not car_def.
  EXPECT_EQ(copy->Def(), &PlainEntityDef());
  EXPECT_EQ(copy->m_renderModel->name, Name("models/car"));
  EXPECT_EQ(copy->GetTransform().position, Vec3(5, 0, 1));
  ASSERT_EQ(copy->ChildCount(), 1);
  const EngineEntity* gunCopy = copy->FirstChild();
  EXPECT_EQ(gunCopy->m_renderModel->name, Name("models/gun"));
  EXPECT_EQ(gunCopy->ParentBone(), 2);
  EXPECT_EQ(gunCopy->GetLocalTransform().position, Vec3(0, 1, 0));
}

TEST_F(Despawn, FarAndUnseenGoesWithoutACopyUnlessAViewIsNear) {
  BaseEntity* far = Make("models/car");
  EntityDespawn(*far, true);
  EXPECT_TRUE(far->IsRemoved());
  EXPECT_EQ(services.fades.Count(), 0u);

  // The hook answers in squared units, so a view 99 away is 9801. This car was never shown, so the
  // distance alone earns it a copy, and the false burn argument selects dithering.
  s_viewDistanceSq = 99.0f * 99.0f;
  BaseEntity* near = Make("models/car");
  EntityDespawn(*near, false);
  ASSERT_EQ(services.fades.Count(), 1u);
  EXPECT_EQ(services.fades.At(0).fadeType, u32(AutoRemoveList::FadeDithering));

  // Nothing in the tree has a look: nothing to copy.
  BaseEntity* bare = Make(nullptr);
  // The view is still 99 away, so the missing model is what keeps the count at one.
  EntityDespawn(*bare, false);
  EXPECT_EQ(services.fades.Count(), 1u);
}

TEST_F(Despawn, AClientCopyIsOnlyHidden) {
  BaseEntity* replica = Make("models/car");
  BaseEntity* child = Make("models/gun");
  replica->AttachChild(child);
  // The flag alone turns the despawn into hiding, and the child is hidden along with its parent.
  replica->m_stateFlags |= ENTITY_REPLICA;
  EntityDespawn(*replica, true);
  EXPECT_FALSE(replica->IsRemoved());
  EXPECT_NE(replica->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  EXPECT_NE(child->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  // Cleared so that teardown meets an ordinary entity.
  replica->m_stateFlags &= ~ENTITY_REPLICA;
}

// Message 164 for "EntityDespawn": the target's network id and the burn bit; a message that ends
// before the bit reads it as false and still runs, one that ends inside the id runs nothing.
TEST_F(Despawn, TheRemoteCallTakesAMissingBitAsFalse) {
  GameRpcManager::BuildIndexes();
  const GameRpcNode* node = GameRpcManager::Find(RpcSide::ToClient, GameRpcManager::RpcHash("EntityDespawn"));
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->arguments, "NB");
  BaseEntity* car = Make("models/car");
  EntityList::AddForceId(car, EntityList::kNone, 0);
  ASSERT_NE(car->NetworkId(), kNoNetworkId);
  Show(car);

  BitStream noId;
  // The stream starts at the call's hash, without the message number 164: ClientReceive expects
  // that byte to have been read already.
  noId.WriteUInt32(GameRpcManager::RpcHash("EntityDespawn"));
  // Writes 16 of the id's 32 bits, so the read of the id runs out.
  noId.WriteU16(static_cast<u16>(car->NetworkId()));
  TestLog log;
  EXPECT_FALSE(GameRpcManager::ClientReceive(noId));
  EXPECT_FALSE(car->IsRemoved());

  BitStream noBit;
  noBit.WriteUInt32(GameRpcManager::RpcHash("EntityDespawn"));
  // The id is whole and the burn bit is absent. The car was shown above, so a copy is made and its
  // fade type reveals how the flag was read.
  noBit.WriteUInt32(car->NetworkId());
  EXPECT_TRUE(GameRpcManager::ClientReceive(noBit));
  EXPECT_TRUE(car->IsRemoved());
  ASSERT_EQ(services.fades.Count(), 1u);
  EXPECT_EQ(services.fades.At(0).fadeType, u32(AutoRemoveList::FadeDithering)) << "the flag read as false";

  BaseEntity* burnt = Make("models/car");
  EntityList::AddForceId(burnt, EntityList::kNone, 0);
  Show(burnt);
  BitStream whole;
  whole.WriteUInt32(GameRpcManager::RpcHash("EntityDespawn"));
  whole.WriteUInt32(burnt->NetworkId());
  whole.WriteBool(true);
  EXPECT_TRUE(GameRpcManager::ClientReceive(whole));
  EXPECT_TRUE(burnt->IsRemoved());
  ASSERT_EQ(services.fades.Count(), 2u);
  EXPECT_EQ(services.fades.At(1).fadeType, u32(AutoRemoveList::FadeDissolveBurn));
}
// The server sends the call to its clients before its own despawn; what it sends despawns the client
// copy, which only hides it and sends nothing on.
std::vector<std::vector<u8>> s_sent;

TEST_F(Despawn, TheServerSendsTheCallAndTheClientCopyFollowsIt) {
  GameRpcManager::BuildIndexes();
  // The bytes are copied out because the stream is only lent for the call. 72 bits for number,
  // hash and id plus one burn bit come to 73 bits, so 10 bytes are kept.
  services.sendToClients = [](void*, const BitStream& message) {
    s_sent.emplace_back(message.data, message.data + message.BytesUsed());
  };
  s_sent.clear();
  BaseEntity* car = Make("models/car");
  EntityList::AddForceId(car, EntityList::kNone, 0);
  const u32 id = car->NetworkId();
  ASSERT_NE(id, kNoNetworkId);
  EntityDespawn(*car, true);
  EXPECT_TRUE(car->IsRemoved());
  ASSERT_EQ(s_sent.size(), 1u);
  // As it stands on the wire: 164, the call's hash 0x7ac0c260 and the id, least significant byte first,
  // then the burn bit at the top of the last byte.
  const std::vector<u8> golden = {0xA4, 0x60, 0xC2, 0xC0, 0x7A, u8(id), u8(id >> 8), u8(id >> 16), u8(id >> 24), 0x80};
  EXPECT_EQ(s_sent[0], golden);
  BitStream wire(s_sent[0].data(), static_cast<u32>(s_sent[0].size()));
  EXPECT_EQ(wire.ReadU8Value(), kEntityRemoteCallMessage);
  EXPECT_EQ(wire.ReadUInt32Value(), GameRpcManager::RpcHash("EntityDespawn"));
  EXPECT_EQ(wire.ReadUInt32Value(), id);
  EXPECT_TRUE(wire.ReadBool());
  EXPECT_TRUE(wire.m_lastReadOK);

  // Without a network id there is no one to tell.
  BaseEntity* local = Make("models/car");
  EntityDespawn(*local, false);
  EXPECT_EQ(s_sent.size(), 1u);

  // Pending deletes are swept before the replica takes over the car's id, so the two do not hold
  // it together.
  world.Container().SweepPendingDeletes();
  BaseEntity* replica = Make("models/car");
  replica->m_stateFlags |= ENTITY_REPLICA;
  // This is global state, so it is switched on for the one call and off again straight after.
  EngineFlags::SetBattleClient(true);  // the client takes the server's id
  EntityList::AddForceId(replica, id, 0);
  EngineFlags::SetBattleClient(false);
  ASSERT_EQ(replica->NetworkId(), id);
  BitStream received(s_sent[0].data(), static_cast<u32>(s_sent[0].size()));
  // Takes off the message number, leaving the stream at the hash.
  received.ReadU8Value();
  EXPECT_TRUE(GameRpcManager::ClientReceive(received));
  EXPECT_NE(replica->m_sceneFlags & ENTITY_SCENE_HIDDEN, 0);
  EXPECT_FALSE(replica->IsRemoved());
  EXPECT_EQ(s_sent.size(), 1u) << "a client sends nothing on";
  EXPECT_EQ(services.fades.Count(), 0u) << "far and never drawn: no copy";
  EntityList::Remove(replica);
  replica->m_stateFlags &= ~ENTITY_REPLICA;
}
}  // namespace

namespace {
TEST_F(Despawn, HidingWithAFadeLeavesACopyOfTheModelOnlyWhereItIsSeen) {
  BaseEntity* car = Make("models/car", Vec3(3, 0, 0));
  BaseEntity* gun = Make("models/gun");
  car->AttachChild(gun, 1);
  // There is no burn argument here: the copy gets the dissolve burn fade, and the entity itself
  // stays.
  LeaveFadingCopy(*car);
  EXPECT_EQ(services.fades.Count(), 0u) << "unseen and no view near";
  // The squared distance is 10000, right on the limit, which still counts as near.
  s_viewDistanceSq = 100.0f * 100.0f;
  LeaveFadingCopy(*car);
  ASSERT_EQ(services.fades.Count(), 1u) << "a view exactly 100 away";
  EXPECT_EQ(services.fades.At(0).fadeType, u32(AutoRemoveList::FadeDissolveBurn));
  BaseEntity* copy = Copy();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_renderModel->name, Name("models/car"));
  EXPECT_EQ(copy->GetTransform().position, Vec3(3, 0, 0));
  EXPECT_EQ(copy->ChildCount(), 0) << "the entity's look, not its children";
  EXPECT_FALSE(car->IsRemoved()) << "hiding keeps the entity";

  // Emptying the list and moving the view far away again leaves being drawn as the one reason for
  // the next copy.
  services.fades.RemoveAll();
  s_viewDistanceSq = 1e30f;
  Show(car);
  LeaveFadingCopy(*car);
  EXPECT_EQ(services.fades.Count(), 1u) << "drawn this frame";
  services.fades.RemoveAll();
  BaseEntity* bare = Make(nullptr);
  Show(car);
  // A view at distance 1 would be near enough for a copy, so the lack of a model is what decides.
  s_viewDistanceSq = 1.0f;
  LeaveFadingCopy(*bare);
  EXPECT_EQ(services.fades.Count(), 0u) << "nothing to copy without a model";
}
}  // namespace
}  // namespace Game_GameEntity_EntityDespawn_test
