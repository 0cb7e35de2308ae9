// A player's character asking to drive a car: which cars it may take, and what changes hands when it
// does (the driver, the player's slot and group, the character put away).
#include "../../Network/FakeNetworkSystem.h"
#include "../CharacterFixture.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Engine/Entity/EntityList.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacterController.h"
#include "Game/Control/PlayerControl.h"
#include "Game/Entity/CollisionComponents.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/GameplayHooks.h"
#include "Engine/Physics/HitWorld.h"
#include "Game/Entity/PlayerIndexComponents.h"

namespace Game_Durnvale_Character_DvCharacterEnterCar_test {
namespace {

// Drives car entry, car exit and the hand-over of a player slot on real entities in one process.
// Tests call TryEnterCar, ExitCharacter or PlayerControl and check both ends of the link: the
// slot's entity and the entity's own player index. For the network path a FakeNetworkSystem keeps
// what the server side sends; the test then wipes the slots and feeds the same bytes to the client
// side. Slots, controller records, hooks and the level serial outlive a test, so TearDown has to
// put them back.
class EnterCar : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Rtti::RegisterClass(&AnimatedEntity::s_class);
    Rtti::RegisterClass(&Car::s_class);
    ASSERT_EQ(Run("Def = { walker = {}, car = {}, crate = {} }"), "ok");
    AddDefs({"walker"}, &DvCharacter::s_class);
    AddDefs({"car"}, &Car::s_class);
    AddDefs({"crate"}, &BaseEntity::s_class);
    InstallCharacterCarExit();
  }
  // A remoteView hook left behind, for one, would make a later test's SV_ call end the process.
  // The base TearDown comes last, once the slots and records that refer to its characters are
  // cleared.
  void TearDown() override {
    PlayerControl::Reset();
    DvCharacterController::ResetAll();
    CarCharacterExit() = CarCharacterExitHooks{};
    Gameplay() = GameplayHooks{};
    GameRpcManager::SetLevelSerial(0);
    CharacterFixture::TearDown();
  }

 public:
  // Public because the case table below calls it through an EnterCar reference: a TEST_F body is a
  // class derived from EnterCar, and C++ does not let it reach protected members through a
  // reference to the base.
  EngineEntity* Make(const char* def, const ClassDescriptor& cd, const Vec3& at) {
    Transform t = Transform::Identity();
    t.position = at;
    return world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView(def))), cd, Guid(), 0, 3, nullptr, t,
                                          ENTITY_CREATE_NO_PHYSICS, nullptr, false);
  }

 protected:
  Car* MakeCar(const Vec3& at) { return AsCar(Make("car", Car::s_class, at)); }
  // A character that slot 2 controls, in relationship group 3.
  DvCharacter* Player() {
    DvCharacter* c = Spawn("walker");
    PlayerControl::SV_SetPlayerControlledEntity(2, c);
    // Group 3 differs from the 0 a character is left with after the hand-over, so a test can see
    // the group move.
    EXPECT_TRUE(c->SetRelationshipGroup(3));
    return c;
  }
};

TEST_F(EnterCar, ThePlayerTakesAFreeCarAndItsCharacterGetsIn) {
  DvCharacter* c = Player();
  // The walker's definition is empty, so it gets a hit object by hand. Without one, the later
  // check for an empty list would pass with nothing having been removed.
  HitCollision::AddObject(c,
                          Physics::CreateHitCollisionObject(nullptr, Vec3(), Quat::Identity(), Vec3::One(), Vec3(),
                                                            Quat::Identity(), new btSphereShape(0.3f), 0),
                          0, Vec3::One());
  ASSERT_EQ(c->GetHitCollision()->entries.Size(), 1u);
  Car* car = MakeCar(Vec3(4, 0, 0));
  ASSERT_NE(car, nullptr);
  const f64 now = g_FrameTimer.gameTime;
  ASSERT_TRUE(c->TryEnterCar(car, now));
  EXPECT_EQ(car->Driver(), c);
  EXPECT_EQ(car->m_driver.kind, 1);  // the character has no network id: by handle
  EXPECT_TRUE(car->m_occupied);
  EXPECT_DOUBLE_EQ(c->m_enterCarDeadline, now + 1.0);
  // "EnterCar" ran here: the character is put away.
  EXPECT_NE(c->m_stateFlags & kEntityInCar, 0);
  EXPECT_EQ(c->Controller(), nullptr);
  EXPECT_TRUE(c->GetHitCollision()->entries.Empty());  // nothing of it can be shot inside the car
  // The slot moved to the car with the character's group.
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), car);
  EXPECT_EQ(GetEntityPlayerIndex(car), 2);
  EXPECT_EQ(car->RelationshipGroup(), 3);
  EXPECT_EQ(GetEntityPlayerIndex(c), -1);
  EXPECT_EQ(c->RelationshipGroup(), 0);
  // A second character cannot take the car now it has a driver.
  DvCharacter* other = Spawn("walker", Vec3(-4, 0, 0));
  // With a player index of its own, this character cannot be refused for belonging to no player.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(other, 5));
  EXPECT_FALSE(other->TryEnterCar(car, now));
}

TEST_F(EnterCar, CarsThatCannotBeTakenChangeNothing) {
  struct Case {
    const char* what;
    // Spoils one condition of a pair that could otherwise enter. The target comes by reference so
    // that a case can swap the car for null or a crate.
    void (*prepare)(DvCharacter* c, EngineEntity*& target, EnterCar& f);
  } cases[] = {
      {"no car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { t = nullptr; }},
      {"not a car", [](DvCharacter*, EngineEntity*& t, EnterCar& f) { t = f.Make("crate", BaseEntity::s_class, {}); }},
      {"a dead car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { t->m_stateFlags |= ENTITY_DEAD; }},
      {"a replica car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { t->m_stateFlags |= ENTITY_REPLICA; }},
      {"a locked car", [](DvCharacter*, EngineEntity*& t, EnterCar&) { AsCar(t)->m_replicatedLocked = true; }},
      {"a car with a live driver",
       [](DvCharacter*, EngineEntity*& t, EnterCar& f) {
         AsCar(t)->m_driver = Game::MakeEntityReference(f.Make("crate", BaseEntity::s_class, {}));
       }},
      {"a car of a player",
       [](DvCharacter*, EngineEntity*& t, EnterCar&) { PlayerIndexComponent::SetPlayerIndex(t, 7); }},
      {"a character of no player",
       [](DvCharacter* c, EngineEntity*&, EnterCar&) { PlayerIndexComponent::SetPlayerIndex(c, -1); }},
      {"a client's copy of the character",
       [](DvCharacter* c, EngineEntity*&, EnterCar&) { c->m_stateFlags |= ENTITY_REPLICA; }},
  };
  f32 x = 0.0f;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PlayerControl::Reset();
    DvCharacter* c = Player();
    // x grows inside the call, so the car below uses the new value: the rounds stand at 10, 20 and
    // so on up to 90, each car 4 units from its character.
    ASSERT_TRUE(c->SetPos(Vec3(x += 10.0f, 0, 0)));
    Car* car = MakeCar(Vec3(x, 0, 4));
    EngineEntity* target = car;
    k.prepare(c, target, *this);
    // Read after prepare, because one case seats a driver itself. TryEnterCar must leave the
    // reference as it found it, whatever it was.
    const Game::EntityReference driver = car->m_driver;
    EXPECT_FALSE(c->TryEnterCar(target, g_FrameTimer.gameTime));
    EXPECT_EQ(car->m_driver.index, driver.index);
    EXPECT_FALSE(car->m_occupied);
    EXPECT_EQ(c->m_stateFlags & kEntityInCar, 0);
    EXPECT_EQ(c->m_enterCarDeadline, 0.0);
    c->m_stateFlags &= static_cast<u8>(~ENTITY_REPLICA);
  }
}

// Nothing here clears m_driver, but after the removal it no longer resolves to an entity.
// TryEnterCar goes by that and not by whether a reference is stored; the live crate in the table
// above does block the seat.
TEST_F(EnterCar, ADriverThatIsGoneLeavesTheSeatFree) {
  DvCharacter* c = Player();
  Car* car = MakeCar(Vec3(4, 0, 0));
  EngineEntity* gone = Make("crate", BaseEntity::s_class, Vec3(8, 0, 0));
  car->m_driver = Game::MakeEntityReference(gone);
  gone->Remove();
  EXPECT_EQ(car->Driver(), nullptr);
  EXPECT_TRUE(c->TryEnterCar(car, g_FrameTimer.gameTime));
}

// The car's exit command: the character gets out beside the car when the place is free, takes the
// player's control back and may not get out again within its re-enter delay; a blocked place or a
// dead car keep it inside.
TEST_F(EnterCar, TheExitCommandPutsTheCharacterBesideTheCarWhenThePlaceIsFree) {
  DvCharacter* c = Player();
  Car* car = MakeCar(Vec3(4, 0, 0));
  ASSERT_NE(car, nullptr);
  const f64 now = g_FrameTimer.gameTime;
  ASSERT_TRUE(c->TryEnterCar(car, now));
  const Vec3 exit = Vec3(4, 0, 0) + CharacterSettings().exitCarOffset;

  // btBoxShape takes half extents, so the box is 1 by 2 by 1. Its centre is raised by 1 below,
  // which makes it stand from the exit point's height to 2 above it.
  btBoxShape* shape = new btBoxShape(btVector3(0.5f, 1.0f, 0.5f));
  Physics::SetShapeMaterial(shape, Physics::DefaultMaterial());
  RigidObject* blocker = Physics::CreateRigidObject(physics, Pose{exit + Vec3(0, 1, 0), Quat::Identity()}, Vec3::One(),
                                                    Pose{}, shape, 0, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f);
  car->ExitCharacter();
  EXPECT_EQ(car->Driver(), c) << "a body stands where the character would";
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), car);
  // Removed before the dead car is tried; otherwise the body alone would keep the character in and
  // the next check would prove nothing.
  blocker->Destroy();

  car->m_stateFlags |= ENTITY_DEAD;
  car->ExitCharacter();
  EXPECT_EQ(car->Driver(), c) << "a dead car";
  car->m_stateFlags &= ~ENTITY_DEAD;

  // With the body and the dead flag gone, the same call succeeds. The frame clock has not moved
  // since the entry, so the re-enter time comes out as now plus the delay.
  car->ExitCharacter();
  EXPECT_EQ(car->Driver(), nullptr);
  EXPECT_FALSE(car->m_occupied);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), c);
  EXPECT_EQ(c->m_stateFlags & kEntityInCar, 0);
  EXPECT_NEAR((c->GetTransform().position - exit).Length(), 0.0f, 1e-4f);
  EXPECT_DOUBLE_EQ(c->ReenterCarTime(), now + CharacterSettings().reenterCarDelay);

  // In again at once: it may not get out before its re-enter time.
  ASSERT_TRUE(c->TryEnterCar(car, now));
  // The clock still stands at now, before ReenterCarTime. The delay holds back getting out, not
  // getting in, so the entry above succeeds and this call changes nothing.
  car->ExitCharacter();
  EXPECT_EQ(car->Driver(), c);
}

// The refusal has to come before the slot drops what it holds: after the error slot 2 still has
// its own character, and both player indexes are unchanged.
TEST_F(EnterCar, AnEntityOfAnotherPlayerIsNotTakenOver) {
  DvCharacter* c = Player();
  DvCharacter* theirs = Spawn("walker", Vec3(5, 0, 0));
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(theirs, 6));
  PlayerControl::SV_SetPlayerControlledEntity(2, theirs);
  EXPECT_EQ(ErrorsWith("Can't set control for entity that is used by another player"), 1u);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), c);
  EXPECT_EQ(GetEntityPlayerIndex(c), 2);
  EXPECT_EQ(GetEntityPlayerIndex(theirs), 6);
  // None: the slot lets go of its entity.
  PlayerControl::SV_SetPlayerControlledEntity(2, nullptr);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), nullptr);
  EXPECT_EQ(GetEntityPlayerIndex(c), -1);
}

// The message a client receives, handed to this process's client side.
bool DeliverToClient(const FakeNetworkSystem::Sent& sent) {
  BitStream m(sent.bytes.data(), static_cast<u32>(sent.bytes.size()));
  // ClientReceive starts at the RPC hash, so the message id byte in front of it must be read off
  // first. The hand-written bad messages further down leave that byte out.
  EXPECT_EQ(m.ReadU8Value(), 164u);
  return GameRpcManager::ClientReceive(m);
}

TEST_F(EnterCar, TheControlledEntityGoesToEveryClientWhichTakesItByNetworkId) {
  GameRpcManager::BuildIndexes();
  // Both tests that pass an entity through a message match this serial to the entity list's. The
  // AI control test, whose message carries a slot and a flag, is delivered without it.
  GameRpcManager::SetLevelSerial(EntityList::LevelSerial());
  FakeNetworkSystem net;
  DvCharacter* c = Spawn("walker");
  // The message names the entity by network id, so the character needs one before it is put under
  // control. Without it the entity would travel as none, as the next test shows.
  EntityList::AddForceId(c, EntityList::kNone, 0);
  PlayerControl::SV_SetPlayerControlledEntity(2, c);
  ASSERT_EQ(net.sent.size(), 1u);
  const FakeNetworkSystem::Sent& sent = net.sent[0];
  EXPECT_EQ(sent.client, -1);
  EXPECT_EQ(sent.excepted, kNetNoClient);
  EXPECT_EQ(sent.channel, 0u);
  EXPECT_EQ(sent.reliability, static_cast<u32>(kNetReliableOrdered));
  // 89 bits: 8 for the message id, 32 for the RPC hash, 32 for the slot and 17 for the entity's
  // compact index, read back below in that order.
  EXPECT_EQ(sent.bits, 8u + 32u + 32u + 17u);
  BitStream m(sent.bytes.data(), static_cast<u32>(sent.bytes.size()));
  m.ReadU8Value();
  EXPECT_EQ(m.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("SetPlayerControlledEntity")));
  EXPECT_EQ(m.ReadUInt32Value(), 2u);
  EXPECT_EQ(m.ReadCompactIndex(), static_cast<i32>(c->NetworkId()));

  // A client's world: the slot knows nothing yet, and learns the entity from the message.
  PlayerControl::Reset();
  // The character's own index is cleared as well as the slot, so the 2 found at the end can only
  // come from the message.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, -1));
  ASSERT_TRUE(DeliverToClient(sent));
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), c);
  EXPECT_EQ(PlayerControl::ControlledReference(2).kind, 0);
  EXPECT_EQ(GetEntityPlayerIndex(c), 2);
}

TEST_F(EnterCar, AnEntityWithoutNetworkIdIsKeptByHandleButTravelsAsNone) {
  GameRpcManager::BuildIndexes();
  GameRpcManager::SetLevelSerial(EntityList::LevelSerial());
  FakeNetworkSystem net;
  // Another entity holds the network id equal to the character's handle: a handle sent as an id would
  // hand the client's slot that entity.
  DvCharacter* c = Spawn("walker");
  EngineEntity* decoy = Make("crate", BaseEntity::s_class, Vec3(9, 0, 0));
  // Registered under that id as a client registers its replicas.
  EngineFlags::SetBattleClient(true);
  EntityList::AddForceId(decoy, c->Handle(), 0);
  EngineFlags::SetBattleClient(false);
  // If the two numbers differed, a handle wrongly sent as an id would not lead to the decoy, and
  // the test would miss the mix-up.
  ASSERT_EQ(decoy->NetworkId(), c->Handle());
  PlayerControl::SV_SetPlayerControlledEntity(2, c);
  EXPECT_EQ(PlayerControl::ControlledReference(2).kind, 1);
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), c);
  ASSERT_EQ(net.sent.size(), 1u);
  // None takes the same 17 bits as a real id, so the size cannot tell them apart; the delivery
  // below does.
  EXPECT_EQ(net.sent[0].bits, 8u + 32u + 32u + 17u);
  PlayerControl::Reset();
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(c, -1));
  ASSERT_TRUE(DeliverToClient(net.sent[0]));
  EXPECT_EQ(PlayerControl::GetPlayerEntity(2), nullptr);
  EXPECT_EQ(GetEntityPlayerIndex(decoy), -1);
}

TEST_F(EnterCar, OnlyAnActiveServerSendsAndABadSlotFromTheWireIsDropped) {
  GameRpcManager::BuildIndexes();
  {
    // Two different reasons not to send: this system is no server, and the next one is a server
    // that is not active. The scopes end one fake before the other begins.
    FakeNetworkSystem client(false);
    PlayerControl::SV_SetPlayerControlledEntity(1, Spawn("walker"));
    EXPECT_TRUE(client.sent.empty());
  }
  {
    FakeNetworkSystem idle;
    idle.active = false;
    PlayerControl::SV_SetPlayerControlledEntity(1, nullptr);
    EXPECT_TRUE(idle.sent.empty());
  }
  BitStream bad;
  bad.WriteUInt32(GameRpcManager::RpcHash(StringView("SetPlayerControlledEntity")));
  bad.WriteUInt32(32);
  bad.WriteCompactIndex(-1);
  BitStream in(bad.data, bad.BytesUsed());
  // The return value is not checked here; the one logged error is the proof that the slot was
  // refused.
  GameRpcManager::ClientReceive(in);
  EXPECT_EQ(ErrorsWith("slot 32 from the server is no player slot"), 1u);
}

TEST_F(EnterCar, ARemoteViewNeverHandsOutControl) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test program again for each death check and repeats the body
  // up to it, so the hook is set before both calls.
  Gameplay().remoteView = [] { return true; };
  EXPECT_DEATH(PlayerControl::SV_SetPlayerControlledEntity(1, nullptr), "");
  EXPECT_DEATH(PlayerControl::SV_SetAiControlForPlayer(1, true), "");
}

TEST_F(EnterCar, AiControlOfASlotIsSetHereAndOnEveryClient) {
  GameRpcManager::BuildIndexes();
  FakeNetworkSystem net;
  PlayerControl::SV_SetAiControlForPlayer(5, true);
  EXPECT_TRUE(PlayerControl::IsAiControlled(5));
  EXPECT_FALSE(PlayerControl::IsAiControlled(4));
  ASSERT_EQ(net.sent.size(), 1u);
  EXPECT_EQ(net.sent[0].client, -1);
  EXPECT_EQ(net.sent[0].reliability, static_cast<u32>(kNetReliableOrdered));
  // The slot message's first 72 bits, then a single bit for the flag.
  EXPECT_EQ(net.sent[0].bits, 8u + 32u + 32u + 1u);
  BitStream m(net.sent[0].bytes.data(), static_cast<u32>(net.sent[0].bytes.size()));
  m.ReadU8Value();
  EXPECT_EQ(m.ReadUInt32Value(), GameRpcManager::RpcHash(StringView("SetAiControlForPlayer")));
  // A client's copy learns it from the message.
  PlayerControl::Reset();
  ASSERT_TRUE(DeliverToClient(net.sent[0]));
  EXPECT_TRUE(PlayerControl::IsAiControlled(5));
  // Back to the player, and a slot that is none from the wire.
  PlayerControl::SV_SetAiControlForPlayer(5, false);
  EXPECT_FALSE(PlayerControl::IsAiControlled(5));
  BitStream bad;
  bad.WriteUInt32(GameRpcManager::RpcHash(StringView("SetAiControlForPlayer")));
  bad.WriteUInt32(40);
  bad.WriteBool(true);
  BitStream in(bad.data, bad.BytesUsed());
  GameRpcManager::ClientReceive(in);
  EXPECT_EQ(ErrorsWith("slot 40 from the server is no player slot"), 1u);
}

TEST_F(EnterCar, AnEditingPlayerWhoClimbsInLeavesTheEditorOnTheServersRecord) {
  DvCharacter* c = Player();
  DvCharacterController& record = DvCharacterController::ForSlot(2);
  // The record finds its character by this handle, so it is set before the push, which copies the
  // mode and the forward input into m_control.
  record.character = c->Handle();
  record.controlState.mode = 1;
  record.controlState.forward = 0.5f;
  record.PushToCharacter();
  EXPECT_EQ(c->m_control.mode, 1u);
  EXPECT_FLOAT_EQ(c->m_control.forward, 0.5f);
  ASSERT_TRUE(c->TryEnterCar(MakeCar(Vec3(4, 0, 0)), g_FrameTimer.gameTime));
  // The record itself must be reset: a push copies its mode to the character, so a 1 left here
  // would come back with the next push.
  EXPECT_EQ(record.controlState.mode, 0u);
  // Another slot's record, and a walker that was not editing, stay as they were.
  EXPECT_EQ(DvCharacterController::ForSlot(3).controlState.mode, 0u);
  DvCharacter* walker = Spawn("walker", Vec3(-6, 0, 0));
  PlayerControl::SV_SetPlayerControlledEntity(4, walker);
  // Set on the record but never pushed, and the record is not given the walker's handle. The
  // walker itself is not in this mode, so getting in leaves the 1 alone.
  DvCharacterController::ForSlot(4).controlState.mode = 1;
  ASSERT_TRUE(walker->TryEnterCar(MakeCar(Vec3(-10, 0, 0)), g_FrameTimer.gameTime));
  EXPECT_EQ(DvCharacterController::ForSlot(4).controlState.mode, 1u);
  // A dying character keeps its last input.
  DvCharacter* dying = Spawn("walker", Vec3(-20, 0, 0));
  DvCharacterController& third = DvCharacterController::ForSlot(5);
  third.character = dying->Handle();
  third.controlState.forward = 1.0f;
  // Marked dead before the push, so the record's forward of 1 is not copied and the character
  // keeps the 0 it had.
  dying->m_stateFlags |= ENTITY_DEAD;
  third.PushToCharacter();
  EXPECT_FLOAT_EQ(dying->m_control.forward, 0.0f);
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterEnterCar_test
