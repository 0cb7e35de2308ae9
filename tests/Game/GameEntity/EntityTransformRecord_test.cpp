/*
 * Checks the wire form of an entity transform record bit for bit, then how a received record is
 * applied to an entity. Channel joins a writer and a reader that each keep the previous record as
 * a baseline, so both the plain and the difference form can be seen. Expected strings are built in
 * the order the fields travel: flags, parent and bone when attached, position, rotation, then
 * scale or body state. The apply tests find parents by network id through the fixture's own list.
 */
#include "Game/GameEntity/EntityTransformRecord.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "Core/Math/Quat.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityTestSupport.h"
#include "Core/Utils/BitStream/BitTextTestSupport.h"

namespace Game_GameEntity_EntityTransformRecord_test {
namespace {

using bitstreamtest::BitText;
// The low n bits of v as text, highest first, so Bits(4, 8) is 00000100. The counter is tested
// before it is lowered, which lets the unsigned loop end at bit 0 without wrapping.
std::string Bits(u64 v, u32 n) {
  std::string t;
  for (u32 i = n; i-- > 0;) t += ((v >> i) & 1) ? '1' : '0';
  return t;
}
// The 32-bit and 64-bit fields travel as little-endian bytes, each most significant bit first.
std::string LeBits(u64 v, u32 bytes) {
  std::string t;
  // The lowest byte comes first: LeBits(0x0102, 2) gives 00000010 and then 00000001.
  for (u32 i = 0; i < bytes; ++i) t += Bits((v >> (8 * i)) & 0xFF, 8);
  return t;
}
std::string U32(u32 v) { return LeBits(v, 4); }
std::string U64(u64 v) { return LeBits(v, 8); }
// The float's bit pattern travels, not a rounded number: 2.0f is 0x40000000, sent as the bytes 00
// 00 00 40.
std::string F32(f32 v) { return U32(std::bit_cast<u32>(v)); }
// The var form of values below 256: a 0 and the byte.
std::string SmallVar(u32 v) { return "0" + Bits(v, 8); }

Transform Place(const Vec3& position, const Quat& rotation, const Vec3& scale) {
  Transform t;
  t.position = position;
  t.rotation = rotation;
  t.scale = scale;
  return t;
}

// The writer and reader sides of one entity's channel, each with its own baseline.
struct Channel {
  // The two baselines hold the record last sent and last received; wire holds the latest message
  // alone.
  BitStream writerBase, readerBase, wire;
  // Turned on by the first Receive, so sends before it are plain. After that, pair each Send with
  // one Receive: a skipped one leaves the reader's baseline behind the writer's.
  bool haveBaseline = false;

  std::string Send(const EntityTransformRecord& r) {
    BitStream copy;
    BitStream fresh;
    // Swapping in an empty stream drops the previous message together with its read position.
    wire.Swap(fresh);
    BitStreamDelta w(haveBaseline ? &writerBase : nullptr, &copy, &wire, nullptr);
    WriteTransformRecord(w, r);
    EXPECT_FALSE(w.failed);
    // The writer compares against the old baseline while it fills copy, so the swap has to wait
    // until the record is written.
    writerBase.Swap(copy);
    return BitText(wire);
  }
  TransformRecordRead Receive(EntityTransformRecord& r) {
    BitStream copy;
    BitStreamDelta rd(haveBaseline ? &readerBase : nullptr, &copy, nullptr, &wire);
    const TransformRecordRead result = ReadTransformRecord(rd, r, "test entity");
    // The reader likewise needs its old baseline until the whole record is decoded. If the two
    // sides differed afterwards, later differences would be added to the wrong values.
    readerBase.Swap(copy);
    haveBaseline = true;
    EXPECT_EQ(BitText(readerBase), BitText(writerBase)) << "the two baselines agree bit for bit";
    return result;
  }
};

TEST(EntityTransformRecord, ScaleFormsAndTheirBits) {
  const Quat q = Quat::FromAxisAngle(Vec3(0, 0, 1), 0.5f);
  const Vec3 pos(12.5f, -3.0f, 100.0f);
  struct Case {
    Vec3 scale;
    u8 bits;
    std::string scaleField;
    Vec3 received;
  };
  // A scale within a small tolerance of one, such as 1.005, sends nothing and arrives as exactly
  // one. Equal components send one float under flag 4, and unequal ones send three under flag 8.
  const Case cases[] = {
      {Vec3(1.005f, 1, 1), 0, "", Vec3(1, 1, 1)},
      {Vec3(2, 2, 2), 4, F32(2.0f), Vec3(2, 2, 2)},
      {Vec3(1, 2, 1), 8, F32(1.0f) + F32(2.0f) + F32(1.0f), Vec3(1, 2, 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransformScaleBits(c.scale), c.bits);
    EntityTransformRecord r;
    r.flags = TransformScaleBits(c.scale);
    r.transform = Place(pos, q, c.scale);
    Channel ch;
    EXPECT_EQ(ch.Send(r), Bits(c.bits, 8) + U64(ShortVec3::Pack(pos)) + U32(PackQuaternion32(q)) + c.scaleField);
    EntityTransformRecord back;
    ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
    EXPECT_EQ(back.transform.scale, c.received);
    // Packing the position loses precision, so the result is compared with the packed and unpacked
    // value. The scale travels as raw floats and comes back exactly.
    EXPECT_EQ(back.transform.position, ShortVec3::Unpack(ShortVec3::Pack(pos)));
  }
}

// One pinned record: the origin, no rotation, no scale, written without baseline.
TEST(EntityTransformRecord, GoldenWorldRecord) {
  EntityTransformRecord r;
  r.transform = Transform::Identity();
  Channel ch;
  const std::string bits = ch.Send(r);
  // 8 bits of flags, 64 of position and 32 of rotation.
  EXPECT_EQ(bits.size(), 104u);
  EXPECT_EQ(bits.substr(0, 8), "00000000");
  // This expectation calls the packing functions and would follow a change in them; the literal
  // bits below would not.
  EXPECT_EQ(bits, "00000000" + U64(ShortVec3::Pack(Vec3())) + U32(PackQuaternion32(Quat::Identity())));
  // The same as it stands on the wire: flags 0; the origin 0x00007FFF7FFF7FFF; the rotation with w
  // dropped (index 0) and three components of 511 (0x7FDFF7FC), each field's bytes least significant first.
  EXPECT_EQ(bits,
            "00000000"
            "11111111"
            "01111111"
            "11111111"
            "01111111"
            "11111111"
            "01111111"
            "00000000"
            "00000000"
            "11111100"
            "11110111"
            "11011111"
            "01111111");
}

TEST(EntityTransformRecord, BaselineCodingAndTheStickyFlags) {
  const Quat q = Quat::FromAxisAngle(Vec3(1, 0, 0), 0.25f);
  EntityTransformRecord r;
  r.transform = Place(Vec3(5, 6, 7), q, Vec3::One());
  Channel ch;
  ch.Send(r);
  EntityTransformRecord back;
  ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
  // Unchanged: one bit per field.
  EXPECT_EQ(ch.Send(r), "000");
  ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
  // Only the position moves: its difference travels.
  EntityTransformRecord moved = r;
  moved.transform.position = Vec3(5, 6, 8);
  // The difference is taken between the packed 64-bit words, not the coordinates. Unsigned
  // subtraction wraps, so a smaller word works as well.
  const u64 diff = ShortVec3::Pack(moved.transform.position) - ShortVec3::Pack(r.transform.position);
  // A 0 for the unchanged flags, a 1 with the 64-bit difference, and a 0 for the rotation: 67 bits
  // against 104 for a plain record.
  EXPECT_EQ(ch.Send(moved),
            "0"
            "1" +
                U64(diff) + "0");
  ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
  EXPECT_EQ(back.transform.position, ShortVec3::Unpack(ShortVec3::Pack(moved.transform.position)));
  // A new scale changes the flags: from them on everything is plain, even the unchanged rotation.
  EntityTransformRecord scaled = moved;
  scaled.transform.scale = Vec3(3, 3, 3);
  scaled.flags = kTransformScaleUniform;
  // After the changed flags the other fields carry no marker bits of their own: 1 + 8 + 64 + 32 +
  // 32 is 137 bits.
  EXPECT_EQ(ch.Send(scaled),
            "1" + Bits(4, 8) + U64(ShortVec3::Pack(moved.transform.position)) + U32(PackQuaternion32(q)) + F32(3.0f));
  ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
  EXPECT_EQ(back.transform.scale, Vec3(3, 3, 3));
}

TEST(EntityTransformRecord, AttachedFormsCarryParentAndBone) {
  const Vec3 pos(0.5f, 0, 1);
  const u64 posWord = ShortVec3::Pack(pos);
  const u32 rotWord = PackQuaternion32(Quat::Identity());
  // The bone form selects which of the two bone fields travels: the index, or the name while the
  // index is still unknown to the record.
  struct Case {
    u8 boneForm;
    i32 bone;
    const char* name;
    std::string boneField;
  };
  const Case cases[] = {
      {0, 7, "", SmallVar(7)},
      {kTransformBonePendingIndex, 3, "", SmallVar(3)},
      {kTransformBonePendingName, 0, "turret",
       "01110100"
       "01110101"
       "01110010"
       "01110010"
       "01100101"
       "01110100"},
  };
  for (const Case& c : cases) {
    EntityTransformRecord r;
    r.flags = kTransformModeAttached | c.boneForm;
    // The field holds the parent's network id plus one, so 42 refers to entity 41.
    r.parentIdPlusOne = 42;
    r.bone = c.bone;
    r.boneName = c.name;
    r.transform = Place(pos, Quat::Identity(), Vec3::One());
    Channel ch;
    const std::string wire = ch.Send(r);
    // 17 bits: 8 of flags, then a 0 and the byte 42.
    const std::string head = Bits(r.flags, 8) + SmallVar(42);
    ASSERT_GE(wire.size(), head.size());
    EXPECT_EQ(wire.substr(0, head.size()), head);
    if (c.boneForm != kTransformBonePendingName) {
      EXPECT_EQ(wire, head + c.boneField + U64(posWord) + U32(rotWord));
    } else {
      // The name's bytes and a terminating zero in the landed text form: the bytes appear in order.
      EXPECT_NE(wire.find(c.boneField, head.size()), std::string::npos);
      // The length of the name's text form is left open, so position and rotation are checked from
      // the end: 64 + 32 is 96 bits.
      EXPECT_EQ(wire.substr(wire.size() - 96), U64(posWord) + U32(rotWord));
    }
    EntityTransformRecord back;
    ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
    EXPECT_EQ(back.flags, r.flags);
    EXPECT_EQ(back.parentIdPlusOne, 42u);
    if (c.boneForm == kTransformBonePendingName)
      EXPECT_STREQ(back.boneName.c_str(), "turret");
    else
      EXPECT_EQ(back.bone, c.bone);
  }
}

TEST(EntityTransformRecord, BodyRecordCarriesSleepAndVelocities) {
  EntityTransformRecord r;
  r.flags = kTransformModeBody;
  r.transform = Place(Vec3(1, 2, 3), Quat::Identity(), Vec3::One());
  r.sleeping = true;
  r.linearVelocity = Vec3(4, 0, -1);
  r.angularVelocity = Vec3(0, 0.5f, 0);
  Channel ch;
  const std::string wire = ch.Send(r);
  // One bit for sleeping and 6 bytes for each velocity follow the rotation, 201 bits in all.
  EXPECT_EQ(wire, Bits(kTransformModeBody, 8) + U64(ShortVec3::Pack(r.transform.position)) +
                      U32(PackQuaternion32(Quat::Identity())) + "1" + LeBits(ShortVec3ex::Pack(r.linearVelocity), 6) +
                      LeBits(ShortVec3ex::Pack(r.angularVelocity), 6));
  EntityTransformRecord back;
  ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
  EXPECT_TRUE(back.sleeping);
  // The velocities are packed with loss too, hence the comparison with the unpacked word.
  EXPECT_EQ(back.linearVelocity, ShortVec3ex::Unpack(ShortVec3ex::Pack(r.linearVelocity)));
  EXPECT_EQ(back.angularVelocity, ShortVec3ex::Unpack(ShortVec3ex::Pack(r.angularVelocity)));
}

// A record with values that may not be applied is read whole, so the record after it still decodes.
TEST(EntityTransformRecord, BadRecordsAreReadWholeAndRejected) {
  TestLog log;
  const f32 nan = std::nanf("");
  // Not a number, infinite, zero, and finite but too large for a scale.
  const f32 bad[] = {nan, INFINITY, 0.0f, 1e7f};
  for (f32 value : bad) {
    BitStream wire;
    BitStream copy;
    // Without a baseline both records are written plain, one straight after the other in the same
    // stream.
    BitStreamDelta w(nullptr, &copy, &wire, nullptr);
    EntityTransformRecord r;
    r.flags = kTransformScaleUniform;
    r.transform = Place(Vec3(1, 1, 1), Quat::Identity(), Vec3(value, value, value));
    // The writer sends the bad scale as it stands; the values are judged on the reading side. The
    // flag was set by hand, so TransformScaleBits has no say in the form.
    WriteTransformRecord(w, r);
    EntityTransformRecord good;
    good.transform = Place(Vec3(9, 8, 7), Quat::Identity(), Vec3::One());
    WriteTransformRecord(w, good);
    BitStream readCopy;
    BitStreamDelta rd(nullptr, &readCopy, nullptr, &wire);
    EntityTransformRecord back;
    EXPECT_EQ(ReadTransformRecord(rd, back, "crate_1"), TransformRecordRead::Rejected) << value;
    EXPECT_EQ(ReadTransformRecord(rd, back, "crate_2"), TransformRecordRead::Ok);
    EXPECT_EQ(back.transform.position, ShortVec3::Unpack(ShortVec3::Pack(Vec3(9, 8, 7))));
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "Entity transform record of crate_1 rejected"));
}

TEST(EntityTransformRecord, UnknownFormsAndShortStreamsAreUnreadable) {
  TestLog log;
  // Combinations the reader does not accept. For instance, 12 sets both scale flags, 4 and 8, and
  // the pending index form appears without the attached mode. Such a record is unreadable, not
  // rejected: without a known form its length is unknown, and the reader cannot find the next
  // record.
  const u8 flags[] = {3, 12, 0x40, kTransformBonePendingIndex, kTransformModeAttached | 48};
  for (u8 f : flags) {
    BitStream wire;
    wire.WriteU8(f);
    wire.Write64(0);
    wire.WriteUInt32(0);
    BitStreamDelta rd(nullptr, nullptr, nullptr, &wire);
    EntityTransformRecord back;
    EXPECT_EQ(ReadTransformRecord(rd, back, "gate"), TransformRecordRead::Unreadable) << int(f);
  }
  EXPECT_TRUE(log.Has(LOG_ERROR, "Entity transform record of gate: unknown flags 0x03"));
  BitStream shortWire;
  // Flags 0 call for a 64-bit position, but 32 bits follow.
  shortWire.WriteU8(0);
  shortWire.WriteUInt32(5);
  BitStreamDelta rd(nullptr, nullptr, nullptr, &shortWire);
  EntityTransformRecord back;
  EXPECT_EQ(ReadTransformRecord(rd, back, "gate"), TransformRecordRead::Unreadable);
}

class EntityTransformApply : public entitytest::EntityFixture {
 protected:
  // A static function, because the lookup consists of a function and a context pointer; the
  // context carries the fixture. An id not in the list gives null.
  static EngineEntity* Find(void* context, u32 id) {
    auto* self = static_cast<EntityTransformApply*>(context);
    for (EngineEntity* e : self->networked)
      if (e->NetworkId() == id) return e;
    return nullptr;
  }
  NetworkEntityLookup Lookup() { return NetworkEntityLookup{&Find, this}; }
  entitytest::TestEntity* Networked(const char* name, u32 id) {
    entitytest::TestEntity* e = Create(name);
    // The id is written straight onto the entity, and the list below makes it findable.
    e->m_networkId = id;
    networked.push_back(e);
    return e;
  }
  void TearDown() override {
    // The ids were set by hand, so they are taken back before the base teardown deals with the
    // entities.
    for (EngineEntity* e : networked) e->m_networkId = kNoNetworkId;
    EntityFixture::TearDown();
  }
  // Pointers for lookup only; the fixture's base creates the entities.
  std::vector<EngineEntity*> networked;
};

// The server captures a child of a networked car; the client attaches its replica, moves it with the
// car and detaches it when a world record arrives.
TEST_F(EntityTransformApply, AttachMoveAndDetach) {
  entitytest::TestEntity* car = Networked("car", 41);
  entitytest::TestEntity* part = Create("part");
  ASSERT_TRUE(car->AttachChild(part, 0));
  Transform local = Place(Vec3(0, 1.5f, 0), Quat::Identity(), Vec3::One());
  ASSERT_TRUE(part->SetLocalTransform(local));
  const EntityTransformRecord captured = CaptureTransformRecord(*part, nullptr);
  EXPECT_EQ(captured.Mode(), kTransformModeAttached);
  EXPECT_EQ(captured.parentIdPlusOne, 42u);
  EXPECT_EQ(captured.bone, 0);

  entitytest::TestEntity* carReplica = Create("car_replica");
  entitytest::TestEntity* partReplica = Create("part_replica");
  // The server's car stands at the origin and its replica at x 100, so the part's final place
  // shows whether the record carried a local transform.
  Transform carAt = Place(Vec3(100, 0, 0), Quat::Identity(), Vec3::One());
  ASSERT_TRUE(carReplica->SetTransform(carAt));
  // The replica side looks the parent up by the same id.
  car->m_networkId = kNoNetworkId;
  // With the list emptied, id 41 can lead to nothing but the replica.
  networked.clear();
  carReplica->m_networkId = 41;
  networked.push_back(carReplica);

  Channel ch;
  ch.Send(captured);
  EntityTransformRecord back;
  ASSERT_EQ(ch.Receive(back), TransformRecordRead::Ok);
  ASSERT_TRUE(ApplyTransformRecord(*partReplica, back, Lookup()));
  EXPECT_EQ(partReplica->Parent(), carReplica);
  // The replica's 100 in x combines with the local 1.5 in y.
  EXPECT_NEAR(partReplica->GetTransform().position.x, 100.0f, 1e-3f);
  EXPECT_NEAR(partReplica->GetTransform().position.y, 1.5f, 1e-3f);

  // A world record detaches it from the networked parent.
  EntityTransformRecord world;
  world.transform = Place(Vec3(3, 3, 3), Quat::Identity(), Vec3::One());
  ASSERT_TRUE(ApplyTransformRecord(*partReplica, world, Lookup()));
  EXPECT_EQ(partReplica->Parent(), nullptr);
  EXPECT_EQ(carReplica->ChildCount(), 0);
  // Exact equality holds because this record was applied directly and never packed for the wire.
  EXPECT_EQ(partReplica->GetTransform().position, Vec3(3, 3, 3));
}

TEST_F(EntityTransformApply, UnknownParentKeepsTheAttachment) {
  TestLog log;
  entitytest::TestEntity* car = Networked("car", 5);
  entitytest::TestEntity* part = Create("part");
  ASSERT_TRUE(car->AttachChild(part, 0));
  EntityTransformRecord r;
  r.flags = kTransformModeAttached;
  // 1000 stands for id 999, the number the log message names, and no entity in the list has it.
  r.parentIdPlusOne = 1000;
  r.transform = Place(Vec3(0, 9, 0), Quat::Identity(), Vec3::One());
  EXPECT_FALSE(ApplyTransformRecord(*part, r, Lookup()));
  EXPECT_EQ(part->Parent(), car);
  EXPECT_TRUE(log.Has(LOG_ERROR, "Cannot find network synced entity with id 999 to attach child"));
  // The transform is dropped along with the attachment: a local position meant for another parent
  // would put the part in the wrong place under this one.
  EXPECT_NE(part->GetLocalTransform().position.y, 9.0f);
}

}  // namespace
}  // namespace Game_GameEntity_EntityTransformRecord_test
