/*
 * Writes a car part's state into snapshots and applies received ones, split over two channels:
 * WriteBattle and ReadBattle serve channel 0, WriteSetup and ReadSetup channel 1. Each reader must
 * take its blocks in exactly the writer's order, since few of them are marked in the stream.
 * Fields decoded here wait in locals until the stream has proved whole, and only then reach the
 * part. Both channels can carry the attachment, which ApplyAttach resolves from a network id to a
 * parent entity. Blocks belonging to other systems go through the hook table, which therefore has
 * to be filled alike on both ends.
 */
#include "Game/Car/CarPartNetState.h"

#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPart.h"
#include "Game/Car/MultiPartComponent.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "GameShared/Durnvale/PartOrientationTable.h"

// [SECTION] hooks and bytes  [SECTION] records  [SECTION] channel 0  [SECTION] channel 1  [SECTION] skip

// [SECTION] hooks and bytes
CarPartNetBlockHooks& CarPartNetBlocks() {
  // Starts with null hooks, so each call through the table is preceded by a null test.
  static CarPartNetBlockHooks hooks;
  return hooks;
}

namespace CarPartNet {
namespace {
// NaN and both infinities come out as lo, so even positive infinity is sent as the bottom of the
// range.
f32 Clamp(f32 v, f32 lo, f32 hi) { return std::isfinite(v) ? (v < lo ? lo : v > hi ? hi : v) : lo; }
}  // namespace
// Adding 0.5 before the cast rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, which
// DecodeUnit reads as about 0.502.
u8 EncodeUnit(f32 v) { return static_cast<u8>(Clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }
f32 DecodeUnit(u8 b) { return static_cast<f32>(b) / 255.0f; }
// The range ends survive the trip exactly, but zero does not: yaw 0 becomes the unit value 0.5,
// byte 128, and is decoded as about 0.71 degrees. One step is about 1.41 degrees.
u8 EncodeYaw(f32 yaw) { return EncodeUnit((Clamp(yaw, -180.0f, 180.0f) + 180.0f) / 360.0f); }
f32 DecodeYaw(u8 b) { return static_cast<f32>(b) * 360.0f / 255.0f - 180.0f; }
// Steps are half as wide as for yaw, about 0.71 degrees; pitch 0 comes back as about 0.35.
u8 EncodePitch(f32 pitch) { return EncodeUnit((Clamp(pitch, -90.0f, 90.0f) + 90.0f) / 180.0f); }
f32 DecodePitch(u8 b) { return static_cast<f32>(b) * 180.0f / 255.0f - 90.0f; }
}  // namespace CarPartNet

// [SECTION] records
namespace {
// These bits tell ReadBattle which blocks follow, so both ends must agree on their values. The
// stealth and calcination blocks have no bit here.
enum : u8 {
  kFlagAttached = 1u << 0,
  kFlagHealthFx = 1u << 1,
  kFlagPerk = 1u << 2,
  kFlagDead = 1u << 3,
  kFlagDamagePhase = 1u << 4,
  kFlagSockets = 1u << 5,
  kFlagMultiPart = 1u << 6,
};

struct AttachRecord {
  u32 parentId = 0;  // network id + 1, 0: none
  Vec3 position;
  u8 orientation = 0;
  bool mirrored = false;
};

// Holds a received perk until its index has been checked against the perk table; the timers are
// still as sent, not yet converted to local time.
struct PerkRecord {
  u16 index = 0;
  bool active = false;
  u8 stacks = 0;
  f32 progress = 0.0f, value = 0.0f, timer = 0.0f, timer2 = 0.0f;
};

// A parent without a network id counts as none, because the receiver would have no way to look it
// up.
EngineEntity* NetworkParent(const CarPart& part) {
  EngineEntity* parent = part.Parent();
  return parent && parent->NetworkId() != kNoNetworkId ? parent : nullptr;
}

// Only this one bit of the scale is sent. ApplyAttach rebuilds it as (-1, 1, 1) or (1, 1, 1), so
// other scale factors do not travel.
bool IsMirrored(const Transform& t) { return t.scale.x < 0.0f || t.scale.y < 0.0f || t.scale.z < 0.0f; }

// Field order and widths must match ReadAttach. The parent id goes out plus one to keep 0 free for
// "none", so network id 7 is sent as 8.
void WriteAttach(const CarPart& part, const EngineEntity& parent, BitStreamDelta& s) {
  const Transform& local = part.GetLocalTransform();
  s.WriteVarUInt32(parent.NetworkId() + 1);
  Vec3 p = local.position;
  if (!p.IsValid()) p = Vec3();
  s.WriteDelta64(ShortVec3::Pack(p));
  const i32 o = part.m_orientationIndex;
  // Five bits can hold 0 to 31, more than the table has entries, which is why ApplyAttach checks
  // the index again on arrival.
  s.WriteBits(o >= 0 && o < PartOrientationTable::kCount ? static_cast<u32>(o) : 0u, CarPartNet::kOrientationBits);
  s.WriteBool(IsMirrored(local));
}

void ReadAttach(BitStreamDelta& s, AttachRecord& r) {
  r.parentId = s.ReadVarUInt32();
  r.position = s.ReadNormalizedVec();
  r.orientation = static_cast<u8>(s.ReadBits(CarPartNet::kOrientationBits));
  r.mirrored = s.ReadBool();
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Applies a received attachment; false when it was refused (the part keeps its parent and transform).
// `attached` says whether the part changed parents.
bool ApplyAttach(CarPart& part, const SnapshotContext& context, const AttachRecord& r, bool& attached) {
  // Cleared first, so that the caller reads a definite value after a refusal too.
  attached = false;
  StaticString512_t text;
  EngineEntity* parent = nullptr;
  // An id of 0 is never looked up; parent stays null and the record is refused below like an
  // unknown id.
  if (r.parentId != 0 && context.lookup.find) parent = context.lookup.find(context.lookup.context, r.parentId - 1);
  const char* why = nullptr;
  if (!parent || parent->IsRemoved())
    why = "Cannot find network synced entity with id %d to attach child '%s'";
  else if (parent->IsSelfOrAncestor(&part))
    why = "Network synced entity with id %d is the part or one of its children; '%s' is not attached to it";
  else if (!Finite(r.position))
    why = "Network synced entity with id %d: the attachment of '%s' is not finite";
  // Snapshots may repeat the same refused record, so the flag limits the log to one line until an
  // attachment is accepted, which clears it again.
  if (why) {
    if (!part.m_attachRefusalLogged)
      CORE_LOG(LOG_ERROR, why, static_cast<int>(r.parentId) - 1, part.Describe(text));
    part.m_attachRefusalLogged = true;
    return false;
  }
  part.m_attachRefusalLogged = false;
  if (r.orientation >= PartOrientationTable::kCount)
    CORE_LOG(LOG_ERROR, "Car part '%s': orientation %u outside the table; the identity stands in", part.Describe(text),
             static_cast<u32>(r.orientation));
  Transform local;
  local.position = Vec3(r.position.x, r.position.y, r.position.z);
  local.rotation = Quat::FromMatrix(PartOrientationTable::Get(r.orientation));
  local.scale = r.mirrored ? Vec3(-1.0f, 1.0f, 1.0f) : Vec3(1.0f, 1.0f, 1.0f);
  part.m_orientationIndex = r.orientation < PartOrientationTable::kCount ? r.orientation : 0;
  // A repeated record for the current parent skips the attach and the reweld request, but still
  // refreshes the local transform below.
  if (part.Parent() != parent) {
    if (!parent->AttachChild(&part, 0)) return false;
    attached = true;
    if (part.m_weldedInBattle && CarPartNetBlocks().queueReweld) CarPartNetBlocks().queueReweld(part);
  }
  // Placed after the attach, so the received placement is what the part ends up with under its new
  // parent.
  part.SetLocalTransform(local);
  return true;
}

void CoverAttached(CarPart& part, bool mirrored) {
  if (CarPartNetBlocks().coverAttached) CarPartNetBlocks().coverAttached(part, mirrored, part.placementReversedFlag != 0);
}

bool HasPerk(const CarPart& part) { return part.m_perkDefIndex >= 0 && part.m_perkMechanics != 0; }
bool HasDamagePhase(const CarPart& part) { return part.m_damageAllowedTime > 0.0f || part.m_noDamageAllowedTime > 0.0f; }
bool IsDead(const CarPart& part) { return (part.m_stateFlags & ENTITY_DEAD) != 0; }
bool IsMovementPart(const CarPart& part) { return part.kind != kWheelNone; }

// [SECTION] channel 0
void WriteBattle(CarPart& part, const SnapshotContext& context, BitStreamDelta& s) {
  const CarPartNetBlockHooks& hooks = CarPartNetBlocks();
  if (hooks.writeCalcination) hooks.writeCalcination(part, s);
  // No flag in the stream announces this block. The reader asks its own hook, so both ends must
  // agree on whether the part has a detector, or everything after it is misread.
  if (hooks.hasStealthDetector && hooks.hasStealthDetector(part)) {
    CarPartStealthState st;
    if (hooks.stealthState) hooks.stealthState(part, st);
    s.WriteVarUInt32(st.targetNetworkId >= 0 ? static_cast<u32>(st.targetNetworkId) + 1 : 0);
    s.WriteU8(CarPartNet::EncodeUnit(st.level));
    s.WriteU8(CarPartNet::EncodeYaw(st.yaw));
    s.WriteU8(CarPartNet::EncodePitch(st.pitch));
    s.WriteDelta64(ShortVec3::Pack(Finite(st.direction) ? Vec3(st.direction.x, st.direction.y, st.direction.z) : Vec3()));
  }
  const EngineEntity* parent = NetworkParent(part);
  u8 flags = 0;
  if (parent) flags |= kFlagAttached;
  if (part.m_hasHealthFx) flags |= kFlagHealthFx;
  if (HasPerk(part)) flags |= kFlagPerk;
  if (IsDead(part)) flags |= kFlagDead;
  if (HasDamagePhase(part)) flags |= kFlagDamagePhase;
  if (hooks.hasSockets && hooks.hasSockets(part)) flags |= kFlagSockets;
  const MultiPartComponent* multi = MultiPartComponentType::Get(&part);
  if (multi) flags |= kFlagMultiPart;
  s.WriteU8Sticky(flags);
  // An attached part sends its placement under the parent in place of the base entity state. A
  // dead part without a networked parent sends neither, and ReadBattle branches on the same two
  // flags.
  if (parent)
    WriteAttach(part, *parent, s);
  else if (!(flags & kFlagDead))
    part.AnimatedEntity::WriteNetState(context, s);
  if (flags & kFlagPerk) {
    s.WriteU16(static_cast<u16>(part.m_perkDefIndex));
    s.WriteBool(part.m_perkActive);
    // The count is limited before the cast, which would otherwise wrap: 300 is sent as 255, not
    // 44.
    s.WriteU8(static_cast<u8>(part.perk.stack < 0 ? 0 : part.perk.stack > 255 ? 255 : part.perk.stack));
    s.WriteFloat(part.m_perkProgress);
    s.WriteFloat(part.perk.value);
    s.WriteFloat(static_cast<f32>(part.m_perkTimer));
    s.WriteFloat(static_cast<f32>(part.m_perkTimer2));
  }
  if (flags & kFlagHealthFx) {
    if (const HealthComponent* health = HealthComponentType::Get(&part)) {
      health->WriteNetState(s);
    } else {
      // The flag comes from m_hasHealthFx, not from the component's presence. Having promised a
      // health block, the writer fills it from a default component to keep the stream aligned.
      const HealthComponent none{};
      none.WriteNetState(s);
    }
  }
  if (flags & kFlagDamagePhase) s.WriteBool(part.m_damageAllowed);
  if ((flags & kFlagSockets) && hooks.writeSockets) hooks.writeSockets(part, s);
  // ReadBattle takes this block as a single byte, the mask of disabled sub-parts, so the component
  // must write exactly that much.
  if (multi) multi->WriteNetState(s);
}

bool ReadBattle(CarPart& part, const SnapshotContext& context, BitStreamDelta& s) {
  const CarPartNetBlockHooks& hooks = CarPartNetBlocks();
  if (hooks.readCalcination && !hooks.readCalcination(part, context, s)) return false;
  bool hasStealth = hooks.hasStealthDetector && hooks.hasStealthDetector(part);
  CarPartStealthState st;
  if (hasStealth) {
    const u32 target = s.ReadVarUInt32();
    st.targetNetworkId = target == 0 ? -1 : static_cast<i32>(target - 1);
    st.level = CarPartNet::DecodeUnit(s.ReadU8());
    st.yaw = CarPartNet::DecodeYaw(s.ReadU8());
    st.pitch = CarPartNet::DecodePitch(s.ReadU8());
    st.direction = s.ReadNormalizedVec();
  }
  const u8 flags = s.ReadU8Sticky();
  AttachRecord attach;
  // Must mirror the branch in WriteBattle: attachment, else base state unless dead.
  if (flags & kFlagAttached) {
    ReadAttach(s, attach);
  } else if (!(flags & kFlagDead)) {
    if (!part.AnimatedEntity::ReadNetState(context, s)) return false;
  }
  PerkRecord perk;
  if (flags & kFlagPerk) {
    perk.index = s.ReadU16();
    perk.active = s.ReadBool();
    perk.stacks = s.ReadU8();
    perk.progress = s.ReadFloat();
    perk.value = s.ReadFloat();
    perk.timer = s.ReadFloat();
    perk.timer2 = s.ReadFloat();
  }
  // The health goes into a scratch record too: a refused channel leaves the part's own as it was.
  HealthComponent health;
  health.entity = &part;
  if ((flags & kFlagHealthFx) && !health.ReadNetState(s)) return false;
  // Without the damage-phase bit the part's present value is carried through, so the assignment
  // further down changes nothing.
  const bool damageAllowed = (flags & kFlagDamagePhase) ? s.ReadBool() : part.m_damageAllowed;
  if (flags & kFlagSockets) {
    // Without the sockets' reader the rest of the record cannot be found.
    if (!hooks.readSockets || !hooks.readSockets(part, s)) return false;
  }
  // The sub-parts' mask, applied once the whole record has read (a part without sub-parts here drops it).
  const u8 subPartMask = (flags & kFlagMultiPart) ? s.ReadU8() : 0;
  // The plain reads above are not checked one by one; this single test covers them and has to come
  // before any of their values is used.
  if (s.failed) return false;
  StaticString512_t text;
  if ((flags & kFlagPerk) && (!hooks.perkDefCount || perk.index >= hooks.perkDefCount())) {
    CORE_LOG(LOG_ERROR, "Car part '%s': perk %u outside the perk table; the snapshot is refused", part.Describe(text),
             static_cast<u32>(perk.index));
    return false;
  }
  // The whole channel read: the part's own values.
  if (hasStealth && hooks.setStealthState) hooks.setStealthState(part, st);
  if (flags & kFlagAttached) {
    bool attached = false;
    // A refused attachment does not refuse the channel; the other values still apply. The cover is
    // told only when the parent really changed, whereas ReadSetup tells it after each accepted
    // attachment.
    if (ApplyAttach(part, context, attach, attached) && attached) CoverAttached(part, attach.mirrored);
  }
  if (flags & kFlagPerk) {
    part.m_perkDefIndex = perk.index;
    part.m_perkActive = perk.active;
    part.perk.stack = perk.stacks;
    part.m_perkProgress = perk.progress;
    part.perk.value = perk.value;
    // Taken once, so that both timers are converted against the same moment.
    const f64 now = g_FrameTimer.gameTime;
    part.m_perkTimer = CarNet::LocalTime(perk.timer, context.serverTime, now);
    part.m_perkTimer2 = CarNet::LocalTime(perk.timer2, context.serverTime, now);
  }
  if (flags & kFlagHealthFx)
    if (HealthComponent* own = HealthComponentType::Get(&part)) {
      // Only these two values are taken from the scratch record; the rest of the part's own
      // component stays. A part without the component drops the received health.
      own->resists.maxHealth = health.resists.maxHealth;
      own->resists.health = health.resists.health;
    }
  part.m_damageAllowed = damageAllowed;
  if (flags & kFlagMultiPart) {
    if (MultiPartComponent* multi = MultiPartComponentType::Get(&part)) multi->SetDisabledMask(subPartMask);
  }
  return true;
}

// [SECTION] channel 1
bool CarriesAttachment(const CarPart& part, const i32 cover[2]) {
  // Channel 1 repeats the attachment only for a part with the repair mark or a filled first cover
  // slot; the second slot does not count.
  return NetworkParent(part) && (part.m_repairMark || cover[0] != -1);
}

void WriteSetup(CarPart& part, BitStreamDelta& s) {
  const CarPartNetBlockHooks& hooks = CarPartNetBlocks();
  if (hooks.writeItem) hooks.writeItem(GetEntityKepItem(&part), s);
  if (hooks.writeDyes) hooks.writeDyes(part, s);
  i32 cover[2] = {-1, -1};
  if (hooks.coverSlots) hooks.coverSlots(part, cover);
  // Shifted by one so that -1 fits an unsigned varint: -1 is sent as 0, slot 0 as 1.
  for (i32 c : cover) s.WriteVarUInt32(c >= 0 ? static_cast<u32>(c) + 1 : 0);
  s.WriteBool(hooks.powerOff && hooks.powerOff(part));
  s.WriteBool(part.m_collisionIgnored);
  s.WriteBool(part.m_weldedInBattle);
  if (CarriesAttachment(part, cover)) {
    s.WriteU8Sticky(1);
    // NetworkParent cannot be null here, as CarriesAttachment has just tested it.
    WriteAttach(part, *NetworkParent(part), s);
  } else {
    s.WriteU8Sticky(0);
  }
  // Nothing in the stream marks these five bools. The reader decides by its own part's kind, which
  // must therefore be the same on both ends.
  if (IsMovementPart(part)) {
    s.WriteBool(part.placementAxisFlag != 0);
    s.WriteBool(part.placementFrontFlag != 0);
    s.WriteBool(part.placementSideFlag != 0);
    s.WriteBool(part.placementReversedFlag != 0);
    s.WriteBool(part.referenceWheelFlag != 0);
  }
  s.WriteBool(part.m_disabled);
  s.WriteBool(part.m_indicatorsHidden);
}

bool ReadSetup(CarPart& part, const SnapshotContext& context, BitStreamDelta& s) {
  const CarPartNetBlockHooks& hooks = CarPartNetBlocks();
  // Starting from the present item means that, without a readItem hook, the comparison further
  // down finds no change and leaves the item alone.
  DamageItems::ItemRef item = GetEntityKepItem(&part);
  if (hooks.readItem && !hooks.readItem(s, item)) return false;
  if (hooks.readDyes && !hooks.readDyes(part, s)) return false;
  i32 cover[2];
  for (i32& c : cover) {
    const u32 v = s.ReadVarUInt32();
    c = v == 0 ? -1 : static_cast<i32>(v - 1);
  }
  const bool powerOff = s.ReadBool();
  const bool collisionIgnored = s.ReadBool();
  const bool weldedInBattle = s.ReadBool();
  const u8 attachFlag = s.ReadU8Sticky();
  AttachRecord attach;
  // Any nonzero flag has a record read after it; values above 1 are refused only once the stream
  // is known to be whole.
  if (attachFlag != 0) ReadAttach(s, attach);
  // Preloaded with the part's own flags, so a part that is not a movement part gets the same
  // values written back.
  bool placement[5] = {part.placementAxisFlag != 0, part.placementFrontFlag != 0, part.placementSideFlag != 0,
                       part.placementReversedFlag != 0, part.referenceWheelFlag != 0};
  if (IsMovementPart(part))
    for (bool& p : placement) p = s.ReadBool();
  const bool disabled = s.ReadBool();
  const bool indicatorsHidden = s.ReadBool();
  if (s.failed) return false;
  if (attachFlag > 1) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Car part '%s': attachment flag %u; the snapshot is refused", part.Describe(text),
             static_cast<u32>(attachFlag));
    return false;
  }

  // The whole channel read: the part's own values.
  if (!(item == GetEntityKepItem(&part))) SetEntityKepItem(&part, item);
  if (hooks.coverSlots && hooks.setCoverSlot) {
    i32 held[2] = {-1, -1};
    hooks.coverSlots(part, held);
    if (cover[0] != held[0]) hooks.setCoverSlot(part, 0, cover[0]);
    // Read again because setting slot 0 may alter what the part holds. With {2, 5} held and {3, 5}
    // received, slot 0 is set to 3; if the part then reports {3, -1}, slot 1 is set to 5. Slot 1
    // is also set when slot 0 did not take its value.
    hooks.coverSlots(part, held);
    if (cover[1] != held[1] || cover[0] != held[0]) hooks.setCoverSlot(part, 1, cover[1]);
  }
  // Acts only on a real change, so repeated snapshots do not keep marking the car as changed.
  if (hooks.powerOff && hooks.setPowerOff && hooks.powerOff(part) != powerOff) {
    if (Car* car = part.FindParentCar()) car->m_stateChanged = true;
    hooks.setPowerOff(part, powerOff);
  }
  part.m_collisionIgnored = collisionIgnored;
  part.m_weldedInBattle = weldedInBattle;
  part.placementAxisFlag = placement[0];
  part.placementFrontFlag = placement[1];
  part.placementSideFlag = placement[2];
  part.placementReversedFlag = placement[3];
  part.referenceWheelFlag = placement[4];
  // The placement flags must already be stored, because CoverAttached passes placementReversedFlag
  // on to the cover.
  if (attachFlag == 1) {
    bool attached = false;
    if (ApplyAttach(part, context, attach, attached)) CoverAttached(part, attach.mirrored);
  }
  part.m_disabled = disabled;
  part.m_indicatorsHidden = indicatorsHidden;
  return true;
}
}  // namespace

// A channel other than 0 or 1 writes nothing, and ReadNetState likewise accepts it without
// reading.
void CarPart::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (context.channel == 0)
    WriteBattle(*this, context, stream);
  else if (context.channel == 1)
    WriteSetup(*this, stream);
}

bool CarPart::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  bool ok = true;
  if (context.channel == 0)
    ok = ReadBattle(*this, context, stream);
  else if (context.channel == 1)
    ok = ReadSetup(*this, context, stream);
  if (!ok) {
    StaticString512_t text;
    CORE_LOG(LOG_ERROR, "Car part '%s': channel %d cut short or refused; the part keeps its state", Describe(text),
             context.channel);
    // Marks the stream as well as returning false, since a refusal can leave the read position in
    // mid-record, where nothing after it could be decoded.
    stream.failed = true;
  }
  return ok;
}

// [SECTION] skip
bool CarPart::CanSkipNetChannel(i32 channel, u32 skipCounter) const {
  // Tests run from states that forbid skipping to those that merely limit it; a part that passes
  // them all may skip without limit.
  const CarPartNetBlockHooks& hooks = CarPartNetBlocks();
  if (m_repairMark && channel == 1) return false;
  if (hooks.calcinationActive && hooks.calcinationActive(*this)) return false;
  if ((hooks.hasStealthDetector && hooks.hasStealthDetector(*this)) || (hooks.hasSockets && hooks.hasSockets(*this)))
    return false;
  if (HasDamagePhase(*this) || !m_indicatorEntities.Empty()) return false;
  // Derived classes are never skipped by this rule; it speaks for plain car parts alone.
  if (GetClass() != &s_class) return false;
  if (HasPerk(*this) || (hooks.hasPerkComponent && hooks.hasPerkComponent(*this))) return false;
  // With a limit of 10, counters 0 to 9 allow a skip and 10 forces a send.
  if (m_hasHealthFx || (hooks.powerLevel && hooks.powerLevel(*this) > 0)) return skipCounter < CarPartNet::kPowerSkipLimit;
  return true;
}

Car* CarPart::FindParentCar() const {
  // Starts above the part and returns the nearest car, so parts nested in other parts find theirs
  // too; a detached part gets null.
  for (EngineEntity* p = Parent(); p; p = p->Parent())
    if (Car* car = AsCar(p)) return car;
  return nullptr;
}
