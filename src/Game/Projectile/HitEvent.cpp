/*
 * Turns a hit or a blast into a bit-packed network message and back, and holds the current
 * receiver of hit presentation. Both writers share a prefix ending in one bit that tells a hit
 * from a blast; the reader branches on that bit and takes the fields in exactly the order they
 * were written. Entities travel as network indexes, and a hit on a networked entity carries its
 * place in that entity's frame. The reader range-checks indexes, impulses and radii, and gives up
 * on the first bad value. The presentation pointer is separate state that falls back to a built-in
 * instance.
 */
#include "Game/Projectile/HitEvent.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Math/Finite.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityList.h"

u32 activeGameLayers = static_cast<u32>(GameLayer::Dynamic);

// Gives -1 both for a null entity and for one without a network id, so the other end cannot tell
// the two apart and reads either as no entity.
i32 NetworkIndexOf(const EngineEntity* e) {
  if (!e || e->NetworkId() == kNoNetworkId) return -1;
  return static_cast<i32>(e->NetworkId());
}

EngineEntity* EntityOfNetworkIndex(i32 index) {
  return index < 0 ? nullptr : EntityList::GetByNetworkId(static_cast<u32>(index));
}

namespace HitEventMessage {
namespace {
constexpr f32 kSamePlace = 0.001f;

// What leaves the server is its own arithmetic; a stray non-finite value travels as zero rather than
// tripping the packers.
Vec3 Finite3(const Vec3& v) { return IsFinite(v) ? Vec3(v.x, v.y, v.z) : Vec3(); }

// Compares axis by axis, not by distance: an offset of 0.0005 on all three axes is the same place,
// while 0.001 or more on one axis is a different one.
bool Differs(const Vec3& a, const Vec3& b) {
  return std::fabs(a.x - b.x) >= kSamePlace || std::fabs(a.y - b.y) >= kSamePlace || std::fabs(a.z - b.z) >= kSamePlace;
}

// Costs one bit when the radius is zero, which the reader restores as 0 without reading a float.
void WriteRadius(BitStream& s, f32 radius) {
  s.WriteBool(radius != 0.0f);
  if (radius != 0.0f) s.WriteFloat(radius);
}

// Returns false in every case, so a failed check in Read can log and leave in one statement. The
// value is a double so that indexes, bit counts and floats share one format.
bool Refuse(const char* what, double value) {
  CORE_LOG(LOG_WARNING, "Hit event message: %s %g out of range; the message is dropped", what, value);
  return false;
}
}  // namespace

// The answer decides whether a shot origin is present in the stream, so the tracerDef given to a
// writer must match what Read works out here from the def index. Otherwise every later field is
// read from the wrong bits.
bool IsTracerDef(const EntityDef* def) {
  if (!def || !def->classRecord) return false;
  const char* name = NameTable::GetText(def->classRecord->nameId);
  return name && std::strcmp(name, "Tracer") == 0;
}

// Field order, widths and conditions must mirror the hit half of Read; a change on one side needs
// the same change on the other.
void WriteHit(BitStream& s, const HitEvent& e, const HitGeometry& hit, const HitGeometry& blast, bool tracerDef,
              bool hitIsWorldRoot) {
  s.WriteU8(kId);
  s.WriteU16(static_cast<u16>(e.defIndex));
  s.WriteFloat(blast.impulse);
  s.WriteU8(static_cast<u8>(e.relationshipGroup));
  s.WriteCompactIndex(NetworkIndexOf(e.shooter));
  // The variant bit: false here, true in WriteBlast. All that precedes it is common to both
  // layouts.
  s.WriteBool(false);
  s.WriteFloat(hit.impulse);
  // 255 stands for no player, so an index outside 0 to kMaxPlayers - 1 arrives as -1.
  s.WriteU8(e.playerIndex >= 0 && e.playerIndex < i32(kMaxPlayers) ? static_cast<u8>(e.playerIndex) : 255);
  s.WriteBool(e.skipRumble);
  s.WriteBool(e.silent);
  s.WriteBool(e.notifyTarget);
  // A surface of -1 goes out as 0xFFFFFFFF and turns back into -1 through the reader's cast.
  s.WriteVarUInt32(static_cast<u32>(e.surfaceIndex));
  if (tracerDef) s.Write64(ShortVec3::Pack(Finite3(e.shotOrigin)));
  s.WriteBool(e.perk);
  s.WriteU8(e.flameEffectType);
  s.WriteCompactIndex(NetworkIndexOf(e.waveSkippedEntity));
  s.WriteCompactIndex(NetworkIndexOf(e.ignoredEntity));
  s.WriteBool(e.pushFriends);
  s.WriteBool(e.blastImpactOnly);
  const i32 target = NetworkIndexOf(e.hitEntity);
  s.WriteCompactIndex(target);
  const Vec3 at = Finite3(hit.position), centre = Finite3(blast.position);
  // Measured in world space before any transform. When the two places agree, the centre is left
  // out and the reader copies the hit position.
  const bool centreOff = Differs(at, centre);
  if (target >= 0) {
    const Transform& t = e.hitEntity->GetTransform();
    // Stored in the target's own frame, so the mark lands on the same spot of the entity even if
    // the receiver has it at a slightly different place.
    s.Write48(ShortVec3ex::Pack(Finite3(t.InverseTransformPoint(at))));
    s.WriteBool(centreOff);
    if (centreOff) s.Write48(ShortVec3ex::Pack(Finite3(t.InverseTransformPoint(centre))));
    WriteRadius(s, blast.radius);
    s.WriteUInt32(PackDirectionSpherical(Finite3(t.rotation.InverseRotate(hit.normal))));
    // Unlike the normal, the direction stays in world space, and Read accordingly leaves it
    // unrotated.
    s.WriteUInt32(PackDirectionSpherical(Finite3(hit.direction)));
    return;
  }
  s.WriteBool(hitIsWorldRoot);
  s.Write64(ShortVec3::Pack(at));
  s.WriteBool(centreOff);
  if (centreOff) s.Write64(ShortVec3::Pack(centre));
  WriteRadius(s, blast.radius);
  s.WriteUInt32(PackDirectionSpherical(Finite3(hit.normal)));
  s.WriteUInt32(PackDirectionSpherical(Finite3(hit.direction)));
}

// Must mirror the blast half of Read. Here the shot origin comes last, whereas a hit carries it in
// the middle.
void WriteBlast(BitStream& s, const HitEvent& e, const HitGeometry& blast, bool tracerDef) {
  s.WriteU8(kId);
  s.WriteU16(static_cast<u16>(e.defIndex));
  s.WriteFloat(blast.impulse);
  s.WriteU8(static_cast<u8>(e.relationshipGroup));
  s.WriteCompactIndex(NetworkIndexOf(e.shooter));
  s.WriteBool(true);
  s.Write64(ShortVec3::Pack(Finite3(blast.position)));
  s.WriteUInt32(PackDirectionSpherical(Finite3(blast.normal)));
  s.WriteFloat(blast.radius);
  s.WriteCompactIndex(NetworkIndexOf(e.waveSkippedEntity));
  s.WriteCompactIndex(NetworkIndexOf(e.ignoredEntity));
  s.WriteBool(e.pushFriends);
  // Shifted by one so that 0 means no player: index 3 travels as 4, and -1 as 0.
  s.WriteVarUInt32(e.playerIndex >= 0 && e.playerIndex < i32(kMaxPlayers) ? u32(e.playerIndex) + 1 : 0);
  s.WriteBool(e.perk);
  s.WriteBool(e.fixedBlast);
  s.WriteU8(e.flameEffectType);
  if (tracerDef) s.Write64(ShortVec3::Pack(Finite3(e.shotOrigin)));
}

// Expects the kId byte to be consumed already, as reading starts at the def index. On false, `out`
// may be partly filled and must not be used.
bool Read(BitStream& s, u32 surfaces, Decoded& out) {
  out = Decoded();
  HitEvent& e = out.event;
  e.defIndex = s.ReadU16Value();
  out.blastCentre.impulse = s.ReadFloat();
  e.relationshipGroup = s.ReadU8Value();
  e.shooter = EntityOfNetworkIndex(s.ReadCompactIndex());
  out.blast = s.ReadBool();
  const EntityDefTable* defs = EntityDefTable::Get();
  // The def has to be resolved before going on, because it determines whether a shot origin
  // follows.
  const EntityDef* def = defs && e.defIndex < defs->Count() ? defs->At(e.defIndex) : nullptr;
  if (!s.m_allReadOk) return Refuse("truncated at the variant, bits", double(s.bitsUsed));
  if (!def) return Refuse("def index", double(e.defIndex));
  if (e.relationshipGroup > kMaxGroup) return Refuse("relationship group", double(e.relationshipGroup));
  if (!IsFinite(out.blastCentre.impulse)) return Refuse("blast impulse", double(out.blastCentre.impulse));
  const bool tracer = IsTracerDef(def);
  if (out.blast) {
    out.blastCentre.position = ShortVec3::Unpack(s.Read64Value());
    out.blastCentre.normal = UnpackDirectionSpherical(s.ReadUInt32Value());
    out.blastCentre.radius = s.ReadFloat();
    e.waveSkippedEntity = EntityOfNetworkIndex(s.ReadCompactIndex());
    e.ignoredEntity = EntityOfNetworkIndex(s.ReadCompactIndex());
    e.pushFriends = s.ReadBool();
    const u32 player = s.ReadVarUInt32();
    e.perk = s.ReadBool();
    e.fixedBlast = s.ReadBool();
    e.flameEffectType = s.ReadU8Value();
    if (tracer) e.shotOrigin = ShortVec3::Unpack(s.Read64Value());
    if (!s.m_allReadOk) return Refuse("truncated blast, bits", double(s.bitsUsed));
    // Equality is allowed because of the shift by one: the last player, kMaxPlayers - 1, arrives
    // as kMaxPlayers. Testing before the cast also keeps huge values out of the signed index.
    if (player > kMaxPlayers) return Refuse("player", double(player) - 1.0);
    e.playerIndex = i32(player) - 1;
    const f32 r = out.blastCentre.radius;
    if (!IsFinite(r) || std::fabs(r) > kMaxRadius) return Refuse("blast radius", double(r));
    e.hitEntity = nullptr;
    // A blast has no separate hit, so its centre geometry serves as both.
    out.hit = out.blastCentre;
    return true;
  }
  out.hit.impulse = s.ReadFloat();
  const u8 player = s.ReadU8Value();
  e.skipRumble = s.ReadBool();
  e.silent = s.ReadBool();
  e.notifyTarget = s.ReadBool();
  e.surfaceIndex = static_cast<i32>(s.ReadVarUInt32());
  if (tracer) e.shotOrigin = ShortVec3::Unpack(s.Read64Value());
  e.perk = s.ReadBool();
  e.flameEffectType = s.ReadU8Value();
  e.waveSkippedEntity = EntityOfNetworkIndex(s.ReadCompactIndex());
  e.ignoredEntity = EntityOfNetworkIndex(s.ReadCompactIndex());
  e.pushFriends = s.ReadBool();
  e.blastImpactOnly = s.ReadBool();
  const i32 target = s.ReadCompactIndex();
  bool centreOff = false;
  Vec3 at, centre;
  // The layout follows the index sent, not whether the entity still exists here, so the bits stay
  // in step even for a target that is gone.
  if (target >= 0) {
    at = s.ReadShortVec3ex();
    centreOff = s.ReadBool();
    if (centreOff) centre = s.ReadShortVec3ex();
  } else {
    out.worldRoot = s.ReadBool();
    at = ShortVec3::Unpack(s.Read64Value());
    centreOff = s.ReadBool();
    if (centreOff) centre = ShortVec3::Unpack(s.Read64Value());
  }
  const bool hasRadius = s.ReadBool();
  const f32 radius = hasRadius ? s.ReadFloat() : 0.0f;
  Vec3 normal = UnpackDirectionSpherical(s.ReadUInt32Value());
  const Vec3 direction = UnpackDirectionSpherical(s.ReadUInt32Value());
  if (!s.m_allReadOk) return Refuse("truncated hit, bits", double(s.bitsUsed));
  if (player != 255 && player >= kMaxPlayers) return Refuse("player", double(player));
  e.playerIndex = player == 255 ? -1 : player;
  // With 40 surfaces, -1 and 0 to 39 pass, while 40 and -2 are refused.
  if (e.surfaceIndex != -1 && (e.surfaceIndex < 0 || u32(e.surfaceIndex) >= surfaces))
    return Refuse("surface", double(e.surfaceIndex));
  if (!IsFinite(out.hit.impulse)) return Refuse("hit impulse", double(out.hit.impulse));
  if (!IsFinite(radius) || std::fabs(radius) > kMaxRadius) return Refuse("blast radius", double(radius));
  // Done before the transform below, so a copied centre is still in the same frame as the hit
  // position and both are converted alike.
  if (!centreOff) centre = at;
  if (target >= 0) {
    // A target that is gone leaves the event without an entity; its frame then is the world's.
    e.hitEntity = EntityOfNetworkIndex(target);
    if (e.hitEntity) {
      const Transform& t = e.hitEntity->GetTransform();
      at = t.TransformPoint(at);
      centre = t.TransformPoint(centre);
      normal = t.rotation.Rotate(normal);
    }
  }
  out.hit.position = at;
  out.hit.normal = normal;
  out.hit.direction = direction;
  out.blastCentre.position = centre;
  out.blastCentre.radius = radius;
  return true;
}
}  // namespace HitEventMessage

#include "Game/Projectile/Services/HitPresentationServices.h"

namespace {
HitPresentationServices s_nothing;
HitPresentationServices* s_presentation = &s_nothing;
}  // namespace

// The pointer is never null, since it starts at the built-in instance and Install replaces null
// with it; callers need no check.
HitPresentationServices& HitPresentationServices::Get() { return *s_presentation; }
// Only the pointer is kept, so the installed object must outlive its use; pass null before
// destroying it.
void HitPresentationServices::Install(HitPresentationServices* services) {
  s_presentation = services ? services : &s_nothing;
}
