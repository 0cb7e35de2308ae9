// A car part's two replication channels and the attachment by which a client rebuilds a car's part
// tree from network ids, in whatever order the parts arrive.
//
// Channel 0, the battle state: calcination; the stealth detector {varuint target id + 1, unit byte of
// the level, angle bytes of yaw and pitch, packed direction}; a sticky flag byte (bit 0 attachment,
// 1 health effect, 2 perk, 3 dead, 4 damage phase, 5 sockets); the attachment or, unless dead, the base
// entity state; the perk {u16 index, bool active, byte stacks, floats progress, value, timer, timer2};
// the health; bool damage allowed; the sockets. Channel 1, the set-up: the item; the dyes; varuint cover
// slots + 1 twice; bools power off, collision ignored, welded in battle; sticky byte 1 and the attachment
// (or sticky byte 0); a movement part's five placement flags in the order 1, 3, 2, 4, 5; bools disabled
// and indicators hidden. The attachment is {varuint parent id + 1, packed local position, 5-bit
// orientation, bool mirrored}.
//
// Writers clamp what they send (stealth level 0..1, yaw -180..180, pitch -90..90, stacks 0..255, an
// orientation outside 0..23 as 0). Readers take the part's own values into a scratch record and apply
// them only when the whole channel read; a perk index outside the perk table fails the stream. A parent
// that is unknown, or that is the part itself or one of its descendants, is refused: the record is
// consumed, the part keeps its parent and transform, and the refusal is logged once per part.
//
// Blocks whose form belongs to other owners go through `CarPartNetBlocks()`; a block whose hooks are
// not installed is empty on both ends. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"

class BitStreamDelta;
class CarPart;
struct SnapshotContext;
namespace DamageItems {
struct ItemRef;
}

// The stealth detector's replicated state (the detector itself belongs to the car modules).
struct CarPartStealthState {
  i32 targetNetworkId = -1;  // -1: none
  f32 level = 0.0f;          // 0..1
  f32 yaw = 0.0f;            // degrees, -180..180
  f32 pitch = 0.0f;          // degrees, -90..90
  Vec3 direction;
};

struct CarPartNetBlockHooks {
  // Blocks of other owners: each write/read pair takes the same bits; a read returns false when the
  // block is refused (the stream then counts as failed).
  void (*writeCalcination)(const CarPart& part, BitStreamDelta& stream) = nullptr;
  bool (*readCalcination)(CarPart& part, const SnapshotContext& context, BitStreamDelta& stream) = nullptr;
  // The part's item (its `KepItemComponent`'s reference) in the item reference's delta form: a read
  // fills `out`, which the part takes only once the whole channel has read.
  void (*writeItem)(const DamageItems::ItemRef& item, BitStreamDelta& stream) = nullptr;
  bool (*readItem)(BitStreamDelta& stream, DamageItems::ItemRef& out) = nullptr;
  void (*writeDyes)(const CarPart& part, BitStreamDelta& stream) = nullptr;
  bool (*readDyes)(CarPart& part, BitStreamDelta& stream) = nullptr;
  // The sockets component: present, its state; a reader without the component creates it first.
  bool (*hasSockets)(const CarPart& part) = nullptr;
  void (*writeSockets)(const CarPart& part, BitStreamDelta& stream) = nullptr;
  bool (*readSockets)(CarPart& part, BitStreamDelta& stream) = nullptr;
  // The stealth detector: present, its state, the received state (the target as a network id).
  bool (*hasStealthDetector)(const CarPart& part) = nullptr;
  void (*stealthState)(const CarPart& part, CarPartStealthState& out) = nullptr;
  void (*setStealthState)(CarPart& part, const CarPartStealthState& state) = nullptr;
  // The cover: its two slots (-1 none), a new slot (0 or 1), and the mirror state and fourth placement
  // flag after an attachment.
  void (*coverSlots)(const CarPart& part, i32 out[2]) = nullptr;
  void (*setCoverSlot)(CarPart& part, u32 which, i32 slot) = nullptr;
  void (*coverAttached)(CarPart& part, bool mirrored, bool fourthPlacementFlag) = nullptr;
  // The power component: its off state, a received one, and its level (0 without one).
  bool (*powerOff)(const CarPart& part) = nullptr;
  void (*setPowerOff)(CarPart& part, bool off) = nullptr;
  u32 (*powerLevel)(const CarPart& part) = nullptr;
  // Whether calcination is away from rest (its intensity off its resting one or an activity flag set),
  // and whether the part has a perk component.
  bool (*calcinationActive)(const CarPart& part) = nullptr;
  bool (*hasPerkComponent)(const CarPart& part) = nullptr;
  // The number of perk definitions: a received index must lie below it (none installed: no perk is
  // received).
  u32 (*perkDefCount)() = nullptr;
  // A part welded in battle arrived attached: its car queues it for a new weld.
  void (*queueReweld)(CarPart& part) = nullptr;
};
CarPartNetBlockHooks& CarPartNetBlocks();

namespace CarPartNet {
// The wire's bytes: a unit value b = trunc(v x 255 + 0.5) read as b / 255; a yaw as the unit value of
// (yaw + 180) / 360 read as b x 360 / 255 - 180; a pitch likewise over 180.
u8 EncodeUnit(f32 v);
f32 DecodeUnit(u8 b);
u8 EncodeYaw(f32 yaw);
f32 DecodeYaw(u8 b);
u8 EncodePitch(f32 pitch);
f32 DecodePitch(u8 b);
constexpr u32 kOrientationBits = 5;
constexpr u32 kPowerSkipLimit = 10;  // snapshots in a row a powered or health-effect part may skip
}  // namespace CarPartNet
