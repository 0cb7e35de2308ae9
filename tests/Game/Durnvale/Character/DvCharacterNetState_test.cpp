// The character's snapshot record: its bits through a channel with baselines, what a replica takes of
// it, the records it refuses and the values a server clamps before they go out.
#include "Game/Durnvale/Character/DvCharacterNetState.h"

#include <cmath>
#include <limits>
#include <string>

#include "../CharacterFixture.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Durnvale/Character/DvCharacterWeapon.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Game_Durnvale_Character_DvCharacterNetState_test {
namespace {

using bitstreamtest::BitText;

// The writer and reader sides of one entity's channel, each with its own baseline.
struct Channel {
  // The wire holds one record at a time. Each side codes against its own baseline, so a Send has
  // to be followed by its Receive; after the first exchange, a second Send in a row would code
  // against a baseline the reader never got.
  BitStream writerBase, readerBase, wire;
  // Stays false until the first Receive, so the first record goes out whole and later ones as
  // differences.
  bool haveBaseline = false;

  std::string Send(const DvCharacterNetRecord& r) {
    BitStream copy, fresh;
    // The empty stream swapped in drops the previous record, so the wire starts at bit zero.
    wire.Swap(fresh);
    BitStreamDelta w(haveBaseline ? &writerBase : nullptr, &copy, &wire, nullptr);
    WriteCharacterNetRecord(w, r);
    EXPECT_FALSE(w.failed);
    // The copy gathered while writing becomes the next baseline. The swap waits until the write is
    // done because the writer still reads the old baseline through its pointer.
    writerBase.Swap(copy);
    return BitText(wire);
  }
  CharacterNetRead Receive(DvCharacterNetRecord& r) {
    BitStream copy;
    // Here the output stream is null and the wire is the input; Send passes them the other way
    // round.
    BitStreamDelta rd(haveBaseline ? &readerBase : nullptr, &copy, nullptr, &wire);
    const CharacterNetRead result = ReadCharacterNetRecord(rd, r, "test character");
    readerBase.Swap(copy);
    haveBaseline = true;
    EXPECT_EQ(BitText(readerBase), BitText(writerBase)) << "the two baselines agree bit for bit";
    // No bit may be left over. This is checked for rejected records too, so a refusal still has to
    // consume the record to its end.
    EXPECT_EQ(rd.inStream->BitsLeftToRead(), 0u);
    return result;
  }
};

// Sets both the player and the scaled bit, so the optional parts of the record go out as well. The
// weapon words are network ids plus one: 6 means id 5 and 0 means no weapon.
DvCharacterNetRecord PlayerRecord() {
  DvCharacterNetRecord r;
  r.playerIndexPlusOne = 4;
  r.relationshipGroup = 9;
  r.mode = kCharacterNetPlayer | kCharacterNetScaled;
  r.control.forward = 1.0f;
  r.control.strafe = -0.5f;
  r.control.cameraYaw = 45.0f;
  r.control.cameraPitch = -10.0f;
  r.control.aimPoint = Vec3(10, 2, -30);
  r.control.aim = true;
  r.control.use = true;
  r.scale = 1.5f;
  r.collisionPush = Vec3(1, 0, 2);
  r.collisionPushParam = 0.25f;
  r.dodge = Vec3(0, 0, -3);
  r.dodgeTime = 0.4f;
  r.actionState = kActionJump;
  r.actionTime = 101.5f;
  r.walkSpeedLimit = 4.0f;
  r.wantedVelocity = ShortVec3ex::Pack(Vec3(3, 0, -1));
  r.warming = -0.5f;
  r.jetpackActive = true;
  r.position = ShortVec3::Pack(Vec3(100, 5, -20));
  r.velocity = ShortVec3ex::Pack(Vec3(2, -1, 0));
  r.yaw = PackCharacterYaw(1.0f);
  r.radar.visionType = 3;
  r.maxHealth = 200.0f;
  r.health = 110.0f;
  r.sprinting = true;
  r.stamina = 2.5f;
  r.weaponIds.PushBack(6);
  r.weaponIds.PushBack(0);
  r.activeWeapon = 0;
  return r;
}

// Fields compared after a trip; packed fields compare as their words.
void ExpectSameRecord(const DvCharacterNetRecord& a, const DvCharacterNetRecord& b) {
  // Control, health and warming are left out because they may lose precision on the way; the test
  // below checks several of them with a tolerance.
  EXPECT_EQ(a.playerIndexPlusOne, b.playerIndexPlusOne);
  EXPECT_EQ(a.relationshipGroup, b.relationshipGroup);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.scale, b.scale);
  EXPECT_EQ(a.collisionPush, b.collisionPush);
  EXPECT_EQ(a.dodgeTime, b.dodgeTime);
  EXPECT_EQ(a.actionState, b.actionState);
  EXPECT_EQ(a.actionTime, b.actionTime);
  EXPECT_EQ(a.wantedVelocity, b.wantedVelocity);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.velocity, b.velocity);
  EXPECT_EQ(a.yaw, b.yaw);
  EXPECT_EQ(a.jetpackActive, b.jetpackActive);
  EXPECT_EQ(a.sprinting, b.sprinting);
  EXPECT_EQ(a.stamina, b.stamina);
  EXPECT_EQ(a.weaponIds.Size(), b.weaponIds.Size());
  // The size check above does not stop the test, so the loop is bounded by both lists and a
  // mismatch cannot read past the shorter one.
  for (u32 i = 0; i < a.weaponIds.Size() && i < b.weaponIds.Size(); ++i) EXPECT_EQ(a.weaponIds[i], b.weaponIds[i]);
  EXPECT_EQ(a.activeWeapon, b.activeWeapon);
}

TEST(DvCharacterNetRecord, ARecordReadBackWritesTheSameBitsWithAndWithoutABaseline) {
  Channel channel;
  DvCharacterNetRecord sent = PlayerRecord();
  const std::string first = channel.Send(sent);
  DvCharacterNetRecord got;
  ASSERT_EQ(channel.Receive(got), CharacterNetRead::Ok);
  ExpectSameRecord(sent, got);
  // The stick value is sent coarsely, so -0.5 may come back up to one step of 1/127 away.
  EXPECT_NEAR(got.control.strafe, -0.5f, 1.0f / 127.0f);
  EXPECT_NEAR(got.control.cameraYaw, 45.0f, 0.01f);
  EXPECT_TRUE(got.control.aim && got.control.use && !got.control.fire);
  // Health takes 16 bits and gets a tolerance, while the maximum takes 32 and must come back
  // exactly.
  EXPECT_NEAR(got.health, 110.0f, 0.01f);
  EXPECT_EQ(got.maxHealth, 200.0f);
  EXPECT_EQ(got.radar.visionType, 3);
  // What was read writes the same bits again.
  Channel again;
  // Equal bits also cover the fields that ExpectSameRecord skips, such as warming and the walk
  // speed limit. They show too that rounding happens once: a value already rounded packs to the
  // same word again.
  EXPECT_EQ(again.Send(got), first);

  // Against the baseline an unchanged record costs little, a changed one still arrives whole.
  const std::string unchanged = channel.Send(sent);
  EXPECT_LT(unchanged.size(), first.size() / 4);
  // The same record object is read into again. It already holds two weapon ids, so the equal list
  // sizes show that a read replaces the list instead of adding to it.
  ASSERT_EQ(channel.Receive(got), CharacterNetRead::Ok);
  ExpectSameRecord(sent, got);
  // Three kinds of change go out together: a packed word, a plain float and a list that grows from
  // two entries to three.
  sent.position = ShortVec3::Pack(Vec3(101, 5, -20));
  sent.stamina = 1.0f;
  sent.weaponIds.PushBack(9);
  channel.Send(sent);
  ASSERT_EQ(channel.Receive(got), CharacterNetRead::Ok);
  ExpectSameRecord(sent, got);
}

TEST(DvCharacterNetRecord, WithoutAControllerOnlyTheSlotGroupAndModeTravel) {
  DvCharacterNetRecord r;
  r.playerIndexPlusOne = 1;
  r.relationshipGroup = 2;
  r.weaponIds.PushBack(7);  // not sent without a controller
  Channel channel;
  // Six bits of slot, seven of group and eight of mode make 21 bits. The default mode means no
  // controller, so the record ends there and the weapon id set above never reaches the wire.
  EXPECT_EQ(channel.Send(r).size(), 6u + 7u + 8u);
  DvCharacterNetRecord got;
  ASSERT_EQ(channel.Receive(got), CharacterNetRead::Ok);
  EXPECT_FALSE(got.HasController());
  EXPECT_EQ(got.relationshipGroup, 2u);
  EXPECT_TRUE(got.weaponIds.Empty());
}

TEST(DvCharacterNetRecord, AnAiRecordCarriesNoHealthSprintStaminaOrRadarList) {
  DvCharacterNetRecord player = PlayerRecord();
  DvCharacterNetRecord ai = player;
  // Dropping the player bit is the sole difference between the two records, so the gap in size
  // comes from the player's fields alone. The scale stays in both.
  ai.mode = kCharacterNetScaled;
  // Two channels, so both records are written without a baseline. In a shared one the second would
  // shrink to its differences and the sizes could not be compared.
  Channel a, b;
  const size_t playerBits = a.Send(player).size();
  const size_t aiBits = b.Send(ai).size();
  // Health (32 + 16), sprint (1), stamina (32) and an empty list's count (8).
  EXPECT_EQ(playerBits - aiBits, 32u + 16u + 1u + 32u + 8u);
  DvCharacterNetRecord got;
  ASSERT_EQ(b.Receive(got), CharacterNetRead::Ok);
  // The values set in PlayerRecord were 200 and 2.5; the reader leaves the untransmitted fields at
  // zero.
  EXPECT_EQ(got.maxHealth, 0.0f);
  EXPECT_EQ(got.stamina, 0.0f);
}

TEST(DvCharacterNetRecord, WarmingTravelsAsAByteWithZeroExact) {
  struct Case {
    f32 warming;
    f32 received;
  } cases[] = {{0.0f, 0.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f},
               {3.0f, 1.0f}, {-7.0f, -1.0f}, {std::numeric_limits<f32>::quiet_NaN(), 0.0f}};
  // Values beyond one are clamped, so 3 arrives as 1 and -7 as -1, and NaN arrives as 0. The
  // comparison is exact because both ends of the range and zero have a byte of their own.
  for (const Case& c : cases) {
    DvCharacterNetRecord r = PlayerRecord();
    r.warming = c.warming;
    Channel channel;
    channel.Send(r);
    DvCharacterNetRecord got;
    ASSERT_EQ(channel.Receive(got), CharacterNetRead::Ok);
    EXPECT_EQ(got.warming, c.received) << c.warming;
  }
}

TEST(DvCharacterNetRecord, RefusedAndUnreadableRecords) {
  struct Case {
    // Names the check under test in the failure message; it is not compared with anything.
    const char* what;
    void (*spoil)(DvCharacterNetRecord&);
    CharacterNetRead result;
  } cases[] = {
      {"scale", [](DvCharacterNetRecord& r) { r.scale = 0.0f; }, CharacterNetRead::Rejected},
      {"scale", [](DvCharacterNetRecord& r) { r.scale = std::numeric_limits<f32>::infinity(); },
       CharacterNetRead::Rejected},
      {"non-finite value", [](DvCharacterNetRecord& r) { r.dodge.y = std::numeric_limits<f32>::quiet_NaN(); },
       CharacterNetRead::Rejected},
      {"non-finite value", [](DvCharacterNetRecord& r) { r.stamina = std::numeric_limits<f32>::infinity(); },
       CharacterNetRead::Rejected},
      {"action state", [](DvCharacterNetRecord& r) { r.actionState = 7; }, CharacterNetRead::Rejected},
      {"player slot", [](DvCharacterNetRecord& r) { r.playerIndexPlusOne = 40; }, CharacterNetRead::Rejected},
      {"relationship group", [](DvCharacterNetRecord& r) { r.relationshipGroup = 100; }, CharacterNetRead::Rejected},
      {"active weapon", [](DvCharacterNetRecord& r) { r.activeWeapon = 12; }, CharacterNetRead::Rejected},
  };
  // The bad values fit their fields and arrive unchanged: slot 40 fits six bits (up to 63) and
  // group 100 fits seven (up to 127). It is therefore the reader's range check that refuses them,
  // not the packing. Active weapon 12 is refused because the list holds two entries. Receive also
  // checks that the baselines still agree after a refusal.
  for (const Case& c : cases) {
    DvCharacterNetRecord r = PlayerRecord();
    c.spoil(r);
    Channel channel;
    channel.Send(r);
    DvCharacterNetRecord got;
    EXPECT_EQ(channel.Receive(got), c.result) << c.what;
  }
  // A cut record loses the stream.
  Channel channel;
  channel.Send(PlayerRecord());
  // Shortening the used length by 20 bits makes the reader run out before the record is complete.
  channel.wire.bitsUsed -= 20;
  DvCharacterNetRecord got;
  BitStream copy;
  // Reads directly instead of through Receive, whose checks on baselines and leftover bits hold
  // for a complete record.
  BitStreamDelta rd(nullptr, &copy, nullptr, &channel.wire);
  EXPECT_EQ(ReadCharacterNetRecord(rd, got, "cut"), CharacterNetRead::Unreadable);
  EXPECT_TRUE(rd.failed);
}

TEST(DvCharacterNetRecord, AWeaponListLongerThanAnyCharacterCarriesLosesTheStream) {
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  WriteCharacterNetRecord(w, DvCharacterNetRecord{});
  // Replace the no-controller record's tail: has weapons, 200 of them.
  BitStream forged, forgedCopy;
  BitStreamDelta f(nullptr, &forgedCopy, &forged, nullptr);
  // The values are written by hand in the order of the record's fields, with the widths the reader
  // expects. Slot, group and mode come first; mode 0 has neither the player nor the scaled bit, so
  // no scale, health or stamina has to be written.
  f.WriteBits(0, 6);
  f.WriteBits(0, 7);
  f.WriteU8Sticky(0);
  DvCharacterControlState{}.Write(f);
  // Eight floats cover the push vector, its parameter, the dodge vector and the dodge time: 3 + 1
  // + 3 + 1. If a field is added to the record, this sequence must follow, or the count below
  // lands in the wrong place.
  for (int i = 0; i < 8; ++i) f.WriteFloat(0.0f);
  f.WriteU8(0);
  f.WriteFloat(0.0f);
  f.WriteFloat(0.0f);
  f.WriteDelta64(0);
  // Warming is a byte whose middle value, 127, stands for zero.
  f.WriteU8(127);
  f.WriteBool(false);
  f.WriteDelta64(0);
  f.WriteDelta64(0);
  f.WriteU16(0);
  RadarVisionComponent{}.WriteNetState(f);
  f.WriteU8Sticky(1);
  // The count is the last thing in the stream. The reader has to give up on it and leave the list
  // empty.
  f.WriteU8Sticky(200);
  BitStream readCopy;
  BitStreamDelta rd(nullptr, &readCopy, nullptr, &forged);
  DvCharacterNetRecord got;
  EXPECT_EQ(ReadCharacterNetRecord(rd, got, "forged"), CharacterNetRead::Unreadable);
  EXPECT_TRUE(got.weaponIds.Empty());
}

// ---- the character on both sides ----

class CharacterNetState : public CharacterFixture {
 protected:
  void SetUp() override {
    CharacterFixture::SetUp();
    Define("{ mob = { health = 200 }, gun = { slot_type = 'Secondary' } }", {"mob"});
    AddDefs({"gun"}, &DvCharacterWeapon::s_class);
  }
  void TearDown() override {
    for (EngineEntity* w : weapons) {
      // The id is cleared before Remove, which would otherwise see an id that was never
      // registered.
      w->m_networkId = kNoNetworkId;  // ids given by hand, not by the entity list
      if (!w->IsRemoved()) w->Remove();
    }
    // Takes back the flag that Replica set, before the base fixture tears down.
    for (DvCharacter* c : replicas) c->m_stateFlags = static_cast<u8>(c->m_stateFlags & ~ENTITY_REPLICA);
    // Hooks and settings outlive a test, so the prediction test's changes are reset here for the
    // next one.
    Gameplay() = GameplayHooks{};
    CharacterSettings() = DvCharacterSettings{};
    CharacterFixture::TearDown();
  }
  DvCharacter* Replica(const Vec3& at = Vec3(0, 0, 0)) {
    DvCharacter* c = Spawn("mob", at, false);
    c->ReleasePhysics();
    replicas.push_back(c);
    // The flag is set between releasing and building the physics, so the controller is created for
    // an entity already marked as a replica.
    c->m_stateFlags = static_cast<u8>(c->m_stateFlags | ENTITY_REPLICA);
    EXPECT_TRUE(c->InitCharacterPhysics());
    return c;
  }
  DvCharacterWeapon* Weapon(u32 networkId) {
    EngineEntity* e = world.Container().CreateEntity(defs.Find(NameTable::Intern(StringView("gun"))),
                                                     DvCharacterWeapon::s_class, Guid(), 0, 3, nullptr,
                                                     Transform::Identity(), ENTITY_CREATE_NO_PHYSICS, nullptr, false);
    DvCharacterWeapon* w = AsCharacterWeapon(e);
    EXPECT_NE(w, nullptr);
    // Tests choose the id themselves, so they can predict the words in the record; kNoNetworkId
    // gives a weapon that cannot be named on the wire.
    if (w) w->m_networkId = networkId;
    weapons.push_back(w);
    return w;
  }
  // The server's record through a fresh channel into the replica.
  bool Replicate(DvCharacter* server, DvCharacter* replica, const SnapshotContext& context = {}) {
    BitStream wire, copy, readCopy;
    BitStreamDelta w(nullptr, &copy, &wire, nullptr);
    // The caller's context goes to the reader alone, since that side has to turn ids into
    // entities. Neither side has a baseline, so each call sends a complete record and can be
    // repeated on the same pair.
    server->WriteNetState(SnapshotContext{}, w);
    BitStreamDelta rd(nullptr, &readCopy, nullptr, &wire);
    return replica->ReadNetState(context, rd);
  }
  std::vector<EngineEntity*> weapons;
  std::vector<DvCharacter*> replicas;
};

TEST_F(CharacterNetState, AReplicaTakesTheServersState) {
  DvCharacter* server = Spawn("mob", Vec3(5, 0, 3));
  // Health, sprint and stamina travel in a player's record but not in an AI's, so the slot is
  // needed for the checks on them below.
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(server, 3));
  server->SetRelationshipGroup(4);
  server->m_control.forward = 1.0f;
  server->m_control.sprint = true;
  server->m_walkSpeedLimit = 6.0f;
  server->m_warming = 0.5f;
  server->m_actionState = kActionJump;
  server->m_stamina = 3.0f;
  server->m_sprinting = true;
  HealthComponentType::Get(server)->resists.health = 150.0f;
  server->SetJetpackActive(true);
  server->Controller()->SetLinearVelocity(btVector3(0, 0, -2));

  DvCharacter* replica = Replica(Vec3(0, 0, 0));
  ASSERT_TRUE(Replicate(server, replica));
  EXPECT_EQ(GetEntityPlayerIndex(replica), 3);
  EXPECT_EQ(replica->m_relationshipGroup, 4);
  EXPECT_EQ(replica->m_control.forward, 1.0f);
  EXPECT_TRUE(replica->m_control.sprint);
  EXPECT_EQ(replica->m_walkSpeedLimit, 6.0f);
  EXPECT_NEAR(replica->m_warming, 0.5f, 1.0f / 127.0f);
  // The state arrives as a request and not as a direct write to the current action state.
  EXPECT_EQ(replica->m_requestedActionState, kActionJump);
  EXPECT_TRUE(replica->m_jetpackActive);
  EXPECT_EQ(replica->Controller()->GetGravity().length(), 0.0f);  // the jetpack carries it
  EXPECT_EQ(replica->m_stamina, 3.0f);
  EXPECT_TRUE(replica->m_sprinting);
  EXPECT_NEAR(HealthComponent::GetHealth(replica), 150.0f, 0.01f);
  // 5.8 m away: beyond the snap distance the replica jumps to the server's place.
  EXPECT_NEAR(replica->BodyPosition().x, 5.0f, 0.01f);
  EXPECT_NEAR(replica->BodyPosition().z, 3.0f, 0.01f);
  EXPECT_NEAR(replica->Controller()->GetLinearVelocity().z(), -2.0f, 0.01f);
}

TEST_F(CharacterNetState, ANearErrorBlendsAndAFarOneSnaps) {
  DvCharacter* server = Spawn("mob", Vec3(1, 0, 0));
  DvCharacter* replica = Replica(Vec3(0, 0, 0));
  ASSERT_TRUE(Replicate(server, replica));
  ClientPhysicsCorrection* k = GetClientPhysicsCorrection(replica);
  ASSERT_NE(k, nullptr);
  // An error of 1 m starts a correction and leaves the body where it is, unlike the 5.8 m error in
  // the test above, which moves it at once.
  EXPECT_TRUE(k->IsActive());
  EXPECT_NEAR(replica->BodyPosition().x, 0.0f, 1e-4f);  // not yet moved
  // The correction advances by one time step per call; after 31 steps the whole metre has been
  // made up.
  for (int i = 0; i < 31; ++i) replica->ApplyPhysicsCorrection(kDt);
  EXPECT_NEAR(replica->BodyPosition().x, 1.0f, 0.01f);
}

TEST_F(CharacterNetState, TheScaleOfTheRecordReplacesTheReplicasAndARefusedRecordChangesNothing) {
  DvCharacter* server = Spawn("mob");
  Transform t = server->GetTransform();
  t.scale = Vec3(2, 2, 2);
  server->SetTransform(t);
  DvCharacter* replica = Replica();
  ASSERT_TRUE(Replicate(server, replica));
  EXPECT_EQ(replica->GetTransform().scale, Vec3(2, 2, 2));

  // A peer's record with a vanishing scale: read whole, logged, nothing applied.
  DvCharacterNetRecord r = replica->CaptureNetRecord();
  r.scale = 1e-9f;
  // A marker: if the reader applied fields before finishing its checks, this limit would show up
  // on the replica.
  r.walkSpeedLimit = 99.0f;
  BitStream wire, copy, readCopy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  WriteCharacterNetRecord(w, r);
  BitStreamDelta rd(nullptr, &readCopy, nullptr, &wire);
  errors.clear();
  // True means the stream is still readable, not that the record was applied. The refusal shows in
  // the error log and in the unchanged values.
  EXPECT_TRUE(replica->ReadNetState(SnapshotContext{}, rd));
  EXPECT_EQ(ErrorsWith("net state refused (scale)"), 1u);
  EXPECT_EQ(replica->GetTransform().scale, Vec3(2, 2, 2));
  EXPECT_NE(replica->m_walkSpeedLimit, 99.0f);
}

TEST_F(CharacterNetState, NonFiniteServerValuesGoOutAsZeroWithOneError) {
  DvCharacter* server = Spawn("mob");
  const f32 nan = std::numeric_limits<f32>::quiet_NaN();
  server->m_wantedVelocity = Vec3(nan, 0, 0);
  server->m_dodge = Vec3(0, std::numeric_limits<f32>::infinity(), 0);
  server->m_stamina = nan;
  errors.clear();
  const DvCharacterNetRecord r = server->CaptureNetRecord();
  EXPECT_EQ(ShortVec3ex::Unpack(r.wantedVelocity), Vec3(0, 0, 0));
  EXPECT_EQ(r.dodge, Vec3(0, 0, 0));
  // Three bad values and a second capture still add up to one error, so a character that stays
  // broken does not flood the log.
  server->CaptureNetRecord();
  EXPECT_EQ(ErrorsWith("non-finite"), 1u);
  DvCharacter* replica = Replica();
  EXPECT_TRUE(Replicate(server, replica));
  EXPECT_EQ(replica->m_dodge, Vec3(0, 0, 0));
}

TEST_F(CharacterNetState, WeaponIdsResolveToWeaponsAndAnIdlessWeaponTravelsAsNone) {
  DvCharacter* server = Spawn("mob");
  DvCharacterWeapon* first = Weapon(5);
  DvCharacterWeapon* middle = Weapon(kNoNetworkId);
  DvCharacterWeapon* third = Weapon(9);
  server->m_weaponHandles.Clear();
  server->m_weaponHandles.PushBack(first->Handle());
  server->m_weaponHandles.PushBack(middle->Handle());
  server->m_weaponHandles.PushBack(third->Handle());
  server->m_activeWeapon = 2;
  // An id is sent as id plus one, which frees 0 for none: 5 becomes 6 and 9 becomes 10. The weapon
  // without an id keeps its place as 0, so the active index 2 still points at the third weapon.
  const DvCharacterNetRecord r = server->CaptureNetRecord();
  ASSERT_EQ(r.weaponIds.Size(), 3u);
  EXPECT_EQ(r.weaponIds[0], 6u);
  EXPECT_EQ(r.weaponIds[1], 0u);
  EXPECT_EQ(r.weaponIds[2], 10u);

  // The client's copies of the weapons (and a character where id 9 was expected to be a weapon).
  DvCharacterWeapon* copyOfFirst = Weapon(kNoNetworkId);
  DvCharacter* notAWeapon = Spawn("mob", Vec3(9, 0, 9), false);
  struct Lookup {
    EngineEntity* five;
    EngineEntity* nine;
  } lookup{copyOfFirst, notAWeapon};
  SnapshotContext context;
  context.lookup.context = &lookup;
  // The lookup receives the real id, with the added one already taken off again. It has no
  // captures, so the entities come in through the context pointer, and the struct must live as
  // long as the context is used.
  context.lookup.find = [](void* user, u32 id) -> EngineEntity* {
    Lookup* l = static_cast<Lookup*>(user);
    return id == 5 ? l->five : (id == 9 ? l->nine : nullptr);
  };
  DvCharacter* replica = Replica();
  ASSERT_TRUE(Replicate(server, replica, context));
  ASSERT_EQ(replica->m_weaponHandles.Size(), 3u);
  EXPECT_EQ(replica->m_weaponHandles[0], copyOfFirst->Handle());
  EXPECT_EQ(replica->m_weaponHandles[1], kNoEntityHandle);
  EXPECT_EQ(replica->m_weaponHandles[2], kNoEntityHandle);  // not a weapon
  // The index is kept although the handle at that place is empty, so code using it must cope with
  // an active weapon that does not resolve.
  EXPECT_EQ(replica->m_activeWeapon, 2);

  // An empty list must clear the three entries from the previous record, and the active index goes
  // to -1 for none.
  server->m_weaponHandles.Clear();
  server->m_activeWeapon = -1;
  ASSERT_TRUE(Replicate(server, replica, context));
  EXPECT_TRUE(replica->m_weaponHandles.Empty());
  EXPECT_EQ(replica->m_activeWeapon, -1);
}

TEST_F(CharacterNetState, WithPredictionTheLocalPlayersCharacterKeepsItsOwnInput) {
  DvCharacter* server = Spawn("mob");
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(server, 2));
  server->m_control.strafe = 1.0f;
  DvCharacter* replica = Replica();
  ASSERT_TRUE(PlayerIndexComponent::SetPlayerIndex(replica, 2));
  replica->m_control.forward = -1.0f;
  // The slot matches the one on the replica and in the record, which makes this character the
  // local player's own.
  Gameplay().localPlayerSlot = [] { return 2; };
  CharacterSettings().controlPrediction = true;
  ASSERT_TRUE(Replicate(server, replica));
  EXPECT_EQ(replica->m_control.forward, -1.0f);
  // The server's strafe of 1 must not get through while prediction is on; the same record is taken
  // once it is off.
  EXPECT_EQ(replica->m_control.strafe, 0.0f);
  CharacterSettings().controlPrediction = false;
  ASSERT_TRUE(Replicate(server, replica));
  EXPECT_EQ(replica->m_control.strafe, 1.0f);
}

TEST_F(CharacterNetState, ACharacterWithoutAControllerSendsOnlyItsSlotAndGroup) {
  DvCharacter* server = Spawn("mob", Vec3(0, 0, 0), false);
  // Without physics there is no controller, so the record shrinks to the 21 bits counted below and
  // carries no position.
  server->ReleasePhysics();
  ASSERT_EQ(server->Controller(), nullptr);
  server->SetRelationshipGroup(7);
  BitStream wire, copy;
  BitStreamDelta w(nullptr, &copy, &wire, nullptr);
  server->WriteNetState(SnapshotContext{}, w);
  EXPECT_EQ(wire.bitsUsed, 6u + 7u + 8u);
  DvCharacter* replica = Replica(Vec3(3, 0, 0));
  BitStream readCopy;
  BitStreamDelta rd(nullptr, &readCopy, nullptr, &wire);
  ASSERT_TRUE(replica->ReadNetState(SnapshotContext{}, rd));
  EXPECT_EQ(replica->m_relationshipGroup, 7);
  EXPECT_NEAR(replica->BodyPosition().x, 3.0f, 1e-4f);  // its place stays its own
}

}  // namespace
}  // namespace Game_Durnvale_Character_DvCharacterNetState_test
