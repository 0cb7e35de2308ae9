// The hit and blast message bit for bit: each case is written by the message writer and, beside it,
// field by field from its layout with the plain stream writers; the two must agree in every bit. A
// hit on an entity travels in the entity's frame, a world hit and a blast in world coordinates, and a
// tracer definition adds its shot origin. The world hit and the blast read back as they were sent.
#include "Game/Projectile/HitEvent.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Entity/PhysicsWorldFixture.h"
#include "Game/Projectile/Tracer.h"

namespace Game_Projectile_HitEventMessage_test {
namespace {

// Row 5's compact index: bit 0 and n in 16 bits, or bit 1 and n in 32 bits.
void Compact(BitStream& s, u32 n) {
  if (n < 65536) {
    s.WriteBool(false);
    s.WriteU16(static_cast<u16>(n));
  } else {
    s.WriteBool(true);
    s.WriteUInt32(n);
  }
}

void ExpectSameBits(const BitStream& ours, const BitStream& layout) {
  ASSERT_EQ(ours.bitsUsed, layout.bitsUsed);
  const u32 bytes = (layout.bitsUsed + 7) / 8;
  EXPECT_EQ(std::memcmp(ours.data, layout.data, bytes), 0);
}

class HitEventMessageTest : public PhysicsWorldFixture {
 protected:
  void SetUp() override {
    PhysicsWorldFixture::SetUp();
    Rtti::RegisterClass(&Tracer::s_class);
    shell.classRecord = &BaseEntity::s_class;
    tracer.classRecord = &Tracer::s_class;
  }
  EngineEntity* Numbered(const char* name, u32 id, const Vec3& at) {
    EngineEntity* e = Entity(name, at);
    e->m_networkId = id;
    return e;
  }
  void TearDown() override {
    for (EngineEntity* e : numbered) e->m_networkId = kNoNetworkId;
    PhysicsWorldFixture::TearDown();
  }
  EntityDef shell, tracer;
  std::vector<EngineEntity*> numbered;
};

TEST_F(HitEventMessageTest, AHitOnAnEntityTravelsInItsFrame) {
  EngineEntity* part = Numbered("part", 12, Vec3(10, 2, -4));
  Quat turn = Quat::FromAxisAngle(Vec3(0, 1, 0), 0.5f).Normalized();
  part->SetPosRotScale(Vec3(10, 2, -4), turn, Vec3(1, 1, 1));
  EngineEntity* shooter = Numbered("shooter", 70000, Vec3(0, 0, 0));  // beyond 16 bits
  EngineEntity* skipped = Numbered("skipped", 3, Vec3(0, 0, 0));
  numbered = {part, shooter, skipped};
  HitEvent e;
  e.hitEntity = part;
  e.shooter = shooter;
  e.waveSkippedEntity = skipped;
  e.defIndex = 0x1234;
  e.playerIndex = 7;
  e.relationshipGroup = 9;
  e.surfaceIndex = 300;
  e.perk = true;
  e.notifyTarget = true;
  e.blastImpactOnly = true;
  e.flameEffectType = 2;
  HitGeometry hit, centre;
  hit.position = Vec3(10.5f, 2.25f, -4.5f);
  hit.normal = Vec3(0, 0, 1);
  hit.direction = Vec3(0, 0, -1);
  hit.impulse = 150.0f;
  centre = hit;
  centre.impulse = 600.0f;
  centre.radius = 0.0f;

  BitStream ours;
  HitEventMessage::WriteHit(ours, e, hit, centre, false, false);
  BitStream layout;
  layout.WriteU8(180);
  layout.WriteU16(0x1234);
  layout.WriteFloat(600.0f);
  layout.WriteU8(9);
  Compact(layout, 70001);
  layout.WriteBool(false);  // hit
  layout.WriteFloat(150.0f);
  layout.WriteU8(7);
  layout.WriteBool(false);  // skipRumble
  layout.WriteBool(false);  // silent
  layout.WriteBool(true);   // notifyTarget
  layout.WriteVarUInt32(300);
  layout.WriteBool(true);  // perk
  layout.WriteU8(2);
  Compact(layout, 4);      // the wave-skipped entity, id + 1
  Compact(layout, 0);      // no ignored entity
  layout.WriteBool(false);  // pushFriends
  layout.WriteBool(true);   // blastImpactOnly
  Compact(layout, 13);
  const Transform& t = part->GetTransform();
  layout.Write48(ShortVec3ex::Pack(t.InverseTransformPoint(hit.position)));
  layout.WriteBool(false);  // the blast centre is the hit point
  layout.WriteBool(false);  // no radius
  layout.WriteUInt32(PackDirectionSpherical(t.rotation.InverseRotate(hit.normal)));
  layout.WriteUInt32(PackDirectionSpherical(hit.direction));
  ExpectSameBits(ours, layout);
}

TEST_F(HitEventMessageTest, AWorldHitAndABlastTravelInWorldCoordinatesAndReadBack) {
  EntityDefEntry entries[2];
  entries[0].nameId = NameTable::Intern(StringView("golden_shell"));
  entries[0].classRecord = &BaseEntity::s_class;
  entries[1].nameId = NameTable::Intern(StringView("golden_tracer"));
  entries[1].classRecord = &Tracer::s_class;
  EntityDefTable defs;
  defs.AddDefinitions(entries, 2);
  EntityDefTable::Install(&defs);
  const u32 tracerIndex = defs.Find(entries[1].nameId)->index;
  const u32 shellIndex = defs.Find(entries[0].nameId)->index;

  HitEvent e;
  e.defIndex = tracerIndex;
  e.playerIndex = -1;
  e.relationshipGroup = 64;
  e.surfaceIndex = -1;
  e.silent = true;
  e.shotOrigin = Vec3(-20, 1, 5);
  HitGeometry hit, centre;
  hit.position = Vec3(100, 5, -250);
  hit.normal = Vec3(0, 1, 0);
  hit.direction = Vec3(1, 0, 0);
  hit.impulse = 0.0f;
  centre.position = Vec3(100, 5.5f, -250);
  centre.radius = 3.0f;
  centre.impulse = 40.0f;
  BitStream ours;
  HitEventMessage::WriteHit(ours, e, hit, centre, true, true);
  BitStream layout;
  layout.WriteU8(180);
  layout.WriteU16(static_cast<u16>(tracerIndex));
  layout.WriteFloat(40.0f);
  layout.WriteU8(64);
  Compact(layout, 0);
  layout.WriteBool(false);
  layout.WriteFloat(0.0f);
  layout.WriteU8(255);  // no player
  layout.WriteBool(false);
  layout.WriteBool(true);
  layout.WriteBool(false);
  layout.WriteVarUInt32(0xFFFFFFFFu);
  layout.Write64(ShortVec3::Pack(e.shotOrigin));
  layout.WriteBool(false);
  layout.WriteU8(0);
  Compact(layout, 0);
  Compact(layout, 0);
  layout.WriteBool(false);
  layout.WriteBool(false);
  Compact(layout, 0);      // no hit entity
  layout.WriteBool(true);  // world root
  layout.Write64(ShortVec3::Pack(hit.position));
  layout.WriteBool(true);  // the centre differs by 0.5 m
  layout.Write64(ShortVec3::Pack(centre.position));
  layout.WriteBool(true);
  layout.WriteFloat(3.0f);
  layout.WriteUInt32(PackDirectionSpherical(hit.normal));
  layout.WriteUInt32(PackDirectionSpherical(hit.direction));
  ExpectSameBits(ours, layout);

  BitStream in(ours.data, ours.BytesUsed());
  in.readOffset = 8;
  HitEventMessage::Decoded d;
  ASSERT_TRUE(HitEventMessage::Read(in, 8, d));
  EXPECT_FALSE(d.blast);
  EXPECT_TRUE(d.worldRoot);
  EXPECT_TRUE(d.event.silent);
  EXPECT_EQ(d.event.playerIndex, -1);
  EXPECT_EQ(d.event.surfaceIndex, -1);
  EXPECT_NEAR(d.event.shotOrigin.x, -20.0f, 0.05f);
  EXPECT_NEAR(d.blastCentre.position.y, 5.5f, 0.05f);
  EXPECT_FLOAT_EQ(d.blastCentre.radius, 3.0f);
  EXPECT_FLOAT_EQ(d.blastCentre.impulse, 40.0f);

  // The blast: world centre, normal and radius, the player as index + 1, no shot origin for a shell.
  HitEvent b;
  b.defIndex = shellIndex;
  b.playerIndex = 5;
  b.relationshipGroup = 2;
  b.perk = true;
  b.fixedBlast = true;
  b.pushFriends = true;
  b.flameEffectType = 1;
  HitGeometry blast;
  blast.position = Vec3(-7, 0.5f, 33);
  blast.normal = Vec3(0, -1, 0);
  blast.radius = 7.0f;
  blast.impulse = 900.0f;
  BitStream oursBlast;
  HitEventMessage::WriteBlast(oursBlast, b, blast, false);
  BitStream layoutBlast;
  layoutBlast.WriteU8(180);
  layoutBlast.WriteU16(static_cast<u16>(shellIndex));
  layoutBlast.WriteFloat(900.0f);
  layoutBlast.WriteU8(2);
  Compact(layoutBlast, 0);
  layoutBlast.WriteBool(true);  // blast
  layoutBlast.Write64(ShortVec3::Pack(blast.position));
  layoutBlast.WriteUInt32(PackDirectionSpherical(blast.normal));
  layoutBlast.WriteFloat(7.0f);
  Compact(layoutBlast, 0);
  Compact(layoutBlast, 0);
  layoutBlast.WriteBool(true);
  layoutBlast.WriteVarUInt32(6);
  layoutBlast.WriteBool(true);
  layoutBlast.WriteBool(true);
  layoutBlast.WriteU8(1);
  ExpectSameBits(oursBlast, layoutBlast);

  BitStream inBlast(oursBlast.data, oursBlast.BytesUsed());
  inBlast.readOffset = 8;
  ASSERT_TRUE(HitEventMessage::Read(inBlast, 8, d));
  EXPECT_TRUE(d.blast);
  EXPECT_EQ(d.event.playerIndex, 5);
  EXPECT_TRUE(d.event.fixedBlast);
  EXPECT_NEAR(d.blastCentre.position.z, 33.0f, 0.05f);
  EXPECT_NEAR(d.blastCentre.normal.y, -1.0f, 1e-3f);
  EXPECT_FLOAT_EQ(d.blastCentre.radius, 7.0f);
  EntityDefTable::Install(nullptr);
  defs.Clear();
}

}  // namespace
}  // namespace Game_Projectile_HitEventMessage_test
