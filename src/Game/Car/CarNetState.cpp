// The car's replication channels: the record forms, and what the car puts into them and takes out.
#include "Game/Car/CarNetState.h"
#include "Game/Car/Services/CarWeapons.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/Containers/NameTable.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Time/FrameTimer.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EffectEntity.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Engine/Entity/EntityList.h"
#include "Engine/Physics/PhysicsObject.h"
#include "Engine/VehiclePhysics/IVehiclePhysics.h"
#include "Engine/VehiclePhysics/VehicleLineAllocator.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarDesignSpares.h"
#include "Game/Car/CarLineLists.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkMachineDef.h"
#include "GameShared/CarHeroDef.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Entity/DvBaseEntity.h"
#include "Game/Entity/FadeAndRemove.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/AdventureComponent.h"
#include "Game/Entity/HudComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"
#include "Game/Entity/RadarVision.h"
#include "Game/Entity/WeaponGroupComponent.h"
#include "Game/GameEntity/LevelComponents.h"

namespace CarNet {
// A NaN from the car's producers is sent as the value 0 (the middle of the signed ranges), not as the
// bottom of the range that the clamp below 0 would give it.
u8 EncodeUnit8(f32 x) {
  if (std::isnan(x)) x = 0.0f;
  // Moves -1..1 onto 0..254, an even number of steps, so that zero has a code of its own: 0 gives
  // 0.5 * 254 + 0.5 = 127.5, cut to 127, which DecodeUnit8 turns back into exactly 0. The ends
  // give 0 and 254; 255 is not produced.
  const f32 h = (x + 1.0f) / 2.0f;
  const f32 q = (h > 0.0f ? h : 0.0f) * 254.0f + 0.5f;
  // The limit is tested while the value is still a float, because casting a float outside the
  // byte's range is undefined. An input of 1 reaches 254.5 and takes the second branch, as does
  // anything larger, infinity included.
  return q < 254.0f ? static_cast<u8>(q) : u8(254);
}
f32 DecodeUnit8(u8 q) { return q == 127 ? 0.0f : static_cast<f32>(q) / 127.0f - 1.0f; }

// Rounds x to the nearest of 255 steps between lo and hi; values outside are held at the ends, and
// lo must be below hi. These steps have no exact middle: a yaw of 0 in -180..180 gives 0.5 * 255 +
// 0.5 = 128, which decodes to about 0.7 degrees. One step there is about 1.41 degrees.
u8 EncodeRange8(f32 x, f32 lo, f32 hi) {
  if (std::isnan(x)) x = 0.0f;
  const f32 t = (x - lo) / (hi - lo);
  const f32 q = (t > 0.0f ? t : 0.0f) * 255.0f + 0.5f;
  return q < 255.0f ? static_cast<u8>(q) : u8(255);
}
u16 EncodeRange16(f32 x, f32 lo, f32 hi) {
  if (std::isnan(x)) x = 0.0f;
  const f32 t = (x - lo) / (hi - lo);
  const f32 q = (t > 0.0f ? t : 0.0f) * 65535.0f + 0.5f;
  return q < 65535.0f ? static_cast<u16>(q) : u16(65535);
}
f32 DecodeRange8(u8 q, f32 lo, f32 hi) { return static_cast<f32>(q) / 255.0f * (hi - lo) + lo; }
f32 DecodeRange16(u16 q, f32 lo, f32 hi) { return static_cast<f32>(q) / 65535.0f * (hi - lo) + lo; }

// Sends a magnitude, so there is no negative half: anything non-finite goes out as 0, and the rest
// is held to 0..kSpeedRange. Half the range gives 127.5 + 0.5 = 128; the top gives 255.5, which
// the min brings back to 255 before the cast.
u8 EncodeSpeed(f32 speed) {
  const f32 s = std::clamp(std::isfinite(speed) ? speed : 0.0f, 0.0f, kSpeedRange);
  return static_cast<u8>(std::min(s / kSpeedRange * 255.0f + 0.5f, 255.0f));
}

// Ids are sent one higher, so that "none" (-1) becomes 0, the shortest value a variable-length
// integer has, and id 0 becomes 1. The addition is unsigned because -1 has to wrap round to 0.
void WriteId(BitStreamDelta& stream, i32 value) { stream.WriteVarUInt32(static_cast<u32>(value) + 1u); }
// Undoes WriteId: 0 wraps to the largest unsigned value, which is -1 as a signed one. A wire value
// above 2^31 comes out below -1, a number WriteId's callers do not mean as an id, so a reader has
// to treat every negative value as no entity or refuse it.
i32 ReadId(BitStreamDelta& stream) { return static_cast<i32>(stream.ReadVarUInt32() - 1u); }

// Keeps the distance to the server's clock and moves it onto the local one: a wire time of 105 at
// server time 100 is 5 seconds ahead, so at local time 20 it becomes 25. A wire time of 0 means
// unset and stays 0. The function does not test for non-finite input; callers that need that do it
// first.
f64 LocalTime(f32 wire, f64 serverTime, f64 localTime) {
  return wire != 0.0f ? static_cast<f64>(wire) - serverTime + localTime : 0.0;
}
}  // namespace CarNet

// One set of hooks for the whole program, returned by reference so that the owners of the blocks
// can fill it in. The dyes, item, melee and calcination blocks have no marker in the stream: a
// side that has the write hook and a side that lacks the matching read hook would lose step from
// that block on.
CarNetBlockHooks& CarNetBlocks() {
  static CarNetBlockHooks hooks;
  return hooks;
}

// While this is null no car is hidden from any receiver. SyncBattle asks it for each record it
// fills, with the receiver's slot.
bool (*Car::s_hiddenFrom)(const Car& car, i32 clientSlot) = nullptr;

namespace carnetstate {
using namespace CarNet;

// A list count is one byte; a list cannot hold more entries than the bits left can carry (each entry
// takes at least its changed bit).
bool ListCountFits(BitStreamDelta& s, u32 count) {
  // With no input stream there is nothing to measure the count against, so it passes.
  if (!s.inStream) return true;
  // Both offsets are unsigned, so a read position already past the end must give 0 here; a plain
  // subtraction would wrap to a huge number and let any count through. With 120 bits left, a count
  // of 200 is refused before the list is resized for it.
  const u32 left = s.inStream->bitsUsed > s.inStream->readOffset ? s.inStream->bitsUsed - s.inStream->readOffset : 0;
  return count <= left;
}

void WriteIdList(BitStreamDelta& s, const Vector<CarNetId>& list) {
  // The count goes out as one byte while the loop below sends every id, so a list of more than 255
  // would announce fewer entries than follow. Callers have to cut their lists first, as SyncSetup
  // does with the parts.
  CORE_CHECK(list.Size() <= CarSetupRecord::kMaxListEntries);
  s.WriteU8Sticky(static_cast<u8>(list.Size()));
  for (CarNetId id : list) WriteId(s, id);
}

// The count is checked before the resize, and the stream's failed flag once more after the ids. On
// false the list may already hold a new size and partly read ids, so the caller must throw the
// record away.
bool ReadIdList(BitStreamDelta& s, Vector<CarNetId>& list) {
  const u32 n = s.ReadU8Sticky();
  if (s.failed || !ListCountFits(s, n)) return false;
  list.Resize(n);
  for (u32 i = 0; i < n; ++i) list[i] = ReadId(s);
  return !s.failed;
}

bool FiniteTransform(const Transform& t) {
  return t.position.IsValid() && t.rotation.IsFinite() && IsValidScale(t.scale);
}

// Cuts the text to one byte less than the name buffer, which leaves the reader room for the
// terminator in its own buffer of kNameBytes.
void WriteName(BitStreamDelta& s, const char* text) {
  const u32 n = static_cast<u32>(strnlen(text, CarSetupRecord::kNameBytes - 1));
  s.WriteCString(text, n);
}

// The placement's static form: position, rotation, scale.
void WriteStaticPlace(BitStreamDelta& s, const Transform& t) {
  // ReadStaticPlace takes the three parts in this same order. Position and rotation are packed and
  // come back rounded, while the scale goes as plain floats. The moving form also uses this for
  // its transform and adds the velocities after it.
  s.WriteDelta64(ShortVec3::Pack(t.position));
  s.WriteUInt32(PackQuaternion32(t.rotation));
  s.WriteVec3(t.scale);
}
bool ReadStaticPlace(BitStreamDelta& s, Transform& t) {
  t.position = s.ReadNormalizedVec();
  t.rotation = s.ReadQuaternion32();
  t.scale = s.ReadVec3();
  return !s.failed;
}

// The writer, the reader and ApplyPlacement all choose the form here, and it depends just on
// kinematic and transformFlags. Both are sent before the placement, which lets the reader pick the
// same branch; a condition on anything sent later would break that.
bool UsesStaticForm(const CarBattleRecord& r) {
  return (r.transformFlags & kCarNetPhysics) == 0 || (r.transformFlags & kCarNetFrozen) != 0 || r.kinematic;
}

// Gives -1 for a null or removed entity and for one that has no network id, so that all of these
// reach the other side as "none".
CarNetId NetIdOf(const EngineEntity* e) {
  return e && !e->IsRemoved() && e->NetworkId() != kNoNetworkId ? static_cast<CarNetId>(e->NetworkId()) : -1;
}
CarNetId NetIdOfHandle(EntityHandle h) { return h == kNoEntityHandle ? -1 : NetIdOf(EntityIdTable::Get(h)); }
CarNetId NetIdOfReference(const Game::EntityReference& r) { return NetIdOf(Game::ResolveEntityReference(r)); }

// A lookup supplied with the snapshot takes the place of the global entity list. The sign test
// comes first because a negative id cast to unsigned would be looked up as a very large one.
EngineEntity* Find(const SnapshotContext& context, CarNetId id) {
  if (id < 0) return nullptr;
  if (context.lookup.find) return context.lookup.find(context.lookup.context, static_cast<u32>(id));
  return EntityList::GetByNetworkId(static_cast<u32>(id));
}
// Resolves the id at once: an entity the client does not know yet becomes no handle, and the id is
// lost unless the caller keeps it in the record.
EntityHandle HandleOf(const SnapshotContext& context, CarNetId id) {
  EngineEntity* e = Find(context, id);
  return e ? e->Handle() : kNoEntityHandle;
}
// Builds the reference from the id and the current level serial without looking the entity up, so
// unlike HandleOf it still carries the id of an entity that has not arrived.
Game::EntityReference ReferenceOf(CarNetId id) {
  if (id < 0) return Game::kNoEntityReference;
  return Game::EntityReference{0, GameRpcManager::LevelSerial(), id};
}

// Without the hook there is no player entity; Related then answers false, so a receiver in a valid
// slot does not count as the car's own viewer.
EngineEntity* PlayerEntityOf(i32 slot) { return Gameplay().playerEntity ? Gameplay().playerEntity(slot) : nullptr; }

// The correction switch belongs to the client's physics correction (above the car); read by name.
bool CorrectionEnabled() {
  // The pointer is kept once the variable is found; until then each call searches again, since it
  // may be registered later. A variable that does not exist counts as switched on.
  static CVar* enabled = nullptr;
  if (!enabled) enabled = CVar::Find(StringView("Client.Correction.Enabled"));
  return !enabled || enabled->Int() != 0;
}

// Tests both directions, because the player entity may sit above the car or below it in the
// hierarchy. A null on either side gives false.
bool Related(const EngineEntity* a, const EngineEntity* b) {
  return a && b && (a->IsSelfOrAncestor(b) || b->IsSelfOrAncestor(a));
}
}  // namespace carnetstate

using namespace carnetstate;

// ---- channel 1 ----

void WriteCarSetupRecord(const CarSetupRecord& r, const Car* car, BitStreamDelta& s) {
  // The fields carry no tags: their order, widths and conditions are the format.
  // ReadCarSetupRecord must take them in exactly this sequence, so a field added, moved or made
  // conditional here needs the same change there. Times go out in the server's clock and are
  // turned into local ones when the record is applied.
  s.WriteFloat(r.initialHealth);
  s.WriteFloat(r.refreshHealth);
  s.WriteFloat(r.refreshValue);
  s.WriteFloat(r.healthScale);
  s.WriteBool(r.maxOpacity);
  s.WriteBool(r.wrecked);
  s.WriteU8(r.groupBeforeWreck);
  s.WriteU8(r.enabledGroups);
  s.WriteU8(r.autonomousGroups);
  s.WriteU8(r.semiAutonomousGroups);
  s.WriteFloat(r.time11);
  // The last two entries go out swapped, 5 before 4. The reader has its own copy of this table,
  // and the two must stay equal or those values change places.
  static constexpr u32 kSixOrder[6] = {0, 1, 2, 3, 5, 4};
  for (u32 i : kSixOrder) s.WriteFloat(r.six[i]);
  s.WriteBool(r.refreshFlag);
  s.WriteBool(r.parkingBrakeForced);
  s.WriteBool(r.headlightsOn);
  s.WriteBool(r.delayedSuicideRunning);
  s.WriteFloat(r.delayedSuicideTime);
  s.WriteBool(r.delayedSuicideSecond);
  s.WriteBool(r.needsJack);
  s.WriteBool(r.asksHelp);
  s.WriteFloat(r.jackSelfLiftTime);
  WriteId(s, r.ref27);
  s.WriteFloat(r.time28);
  s.WriteU8(r.weaponGroupSelected);
  s.WriteBool(r.deployedBySkill);
  if (r.deployedBySkill) s.WriteBool(r.deployedSecond);
  s.WriteBool(r.spawnedFromDesign);
  s.WriteBool(r.physicsMode);
  s.WriteFloat(r.hoverMaxHeight);
  s.WriteFloat(r.hoverHardHeight);
  s.WriteBool(r.flag35);
  s.WriteBool(r.hasOwner);
  if (r.hasOwner) WriteId(s, r.owner);
  s.WriteBool(r.weaponsAligned);
  s.WriteBool(r.weaponsReversed);
  s.WriteBool(r.skillsDisabled);
  s.WriteBool(r.suicideControlDisabled);
  s.WriteFloat(r.time41);
  WriteName(s, r.colorRemapTexture);
  WriteName(s, r.viewEffect);
  s.WriteFloat(r.viewEffectParams[0]);
  s.WriteFloat(r.viewEffectParams[1]);
  WriteName(s, r.uiName);
  WriteName(s, r.designName);
  // This block is left out when the record is written without a car or without the hook, and
  // nothing in the stream says so. The reader makes the same two tests on its own side.
  if (car && CarNetBlocks().writeDyes) CarNetBlocks().writeDyes(*car, s);
  WriteId(s, r.jackHelper);
  s.WriteFloat(r.countdownValue);
  s.WriteFloat(r.countdownEnd);
  s.WriteBool(r.countdownFlag);
  WriteId(s, r.stealthAura);
  s.WriteFloat(r.jackWindowEnd);
  s.WriteU8(r.jackUses);
  s.WriteBool(r.sniperOn);
  s.WriteDelta64(ShortVec3::Pack(r.sniperPoint));
  s.WriteFloat(r.sniperValues[0]);
  s.WriteFloat(r.sniperValues[1]);
  s.WriteBool(r.spawnedForSlot);
  // The signed index travels as its 16-bit pattern: -1, the car's own horn, becomes 65535, and the
  // reader's cast to i16 turns it back into -1.
  s.WriteU16(static_cast<u16>(r.hornIndex));
  s.WriteVec3(r.savedCalcination);
  s.WriteU8Sticky(r.leviathanKind);
  // Kind 1 alone has the block. For any other kind the reader takes no bits and leaves the block
  // it was given as it is.
  if (r.leviathanKind == 1) {
    const CarLeviathanBlock& b = r.leviathan;
    WriteId(s, b.refs[0]);
    WriteId(s, b.refs[1]);
    s.WriteBool(b.flags[1]);  // the second first
    s.WriteBool(b.flags[0]);
    s.WriteFloat(b.time);
    for (const CarLeviathanBlock::Slot& slot : b.slots) {
      s.WriteBool(slot.flag);
      WriteId(s, slot.ref);
      s.WriteFloat(slot.time);
    }
  }
  WriteIdList(s, r.parts);
  CORE_CHECK(r.placedObjects.Size() <= CarSetupRecord::kMaxListEntries);
  s.WriteU8Sticky(static_cast<u8>(r.placedObjects.Size()));
  for (const CarPlacedObject& o : r.placedObjects) {
    s.WriteDelta64(ShortVec3::Pack(o.place.position));
    s.WriteUInt32(PackQuaternion32(o.place.rotation));
    // The size is held to 10 and spread over 16 bits, and the sign goes separately as the last bit
    // of the entry. For -2.5 this sends 16384 and true; the reader gets 16384 * 10 / 65535, about
    // 2.50004, and negates it. A size of 10 gives 65535.5, which still fits after the cast.
    const f32 a = std::min(std::fabs(o.magnitude), 10.0f);
    s.WriteU16(static_cast<u16>(a * 0.1f * 65535.0f + 0.5f));
    s.WriteU16(o.value);
    s.WriteBool(o.magnitude < 0.0f);
  }
  s.WriteFloat(r.maxWheelHeight);
  WriteIdList(s, r.suspendedWheels);
  WriteIdList(s, r.secondRefs);
}

bool ReadCarSetupRecord(BitStreamDelta& s, Car* car, CarSetupRecord& r) {
  // The record is filled in place as the bits come, so after a false return it is a mix of old and
  // new values. ReadNetState therefore passes a scratch copy and applies it after a full read.
  r.initialHealth = s.ReadFloat();
  r.refreshHealth = s.ReadFloat();
  r.refreshValue = s.ReadFloat();
  r.healthScale = s.ReadFloat();
  r.maxOpacity = s.ReadBool();
  r.wrecked = s.ReadBool();
  r.groupBeforeWreck = s.ReadU8();
  r.enabledGroups = s.ReadU8();
  r.autonomousGroups = s.ReadU8();
  r.semiAutonomousGroups = s.ReadU8();
  r.time11 = s.ReadFloat();
  static constexpr u32 kSixOrder[6] = {0, 1, 2, 3, 5, 4};
  for (u32 i : kSixOrder) r.six[i] = s.ReadFloat();
  r.refreshFlag = s.ReadBool();
  r.parkingBrakeForced = s.ReadBool();
  r.headlightsOn = s.ReadBool();
  r.delayedSuicideRunning = s.ReadBool();
  r.delayedSuicideTime = s.ReadFloat();
  r.delayedSuicideSecond = s.ReadBool();
  r.needsJack = s.ReadBool();
  r.asksHelp = s.ReadBool();
  r.jackSelfLiftTime = s.ReadFloat();
  r.ref27 = ReadId(s);
  r.time28 = s.ReadFloat();
  r.weaponGroupSelected = s.ReadU8();
  r.deployedBySkill = s.ReadBool();
  r.deployedSecond = r.deployedBySkill ? s.ReadBool() : false;
  r.spawnedFromDesign = s.ReadBool();
  r.physicsMode = s.ReadBool();
  r.hoverMaxHeight = s.ReadFloat();
  r.hoverHardHeight = s.ReadFloat();
  r.flag35 = s.ReadBool();
  r.hasOwner = s.ReadBool();
  r.owner = r.hasOwner ? ReadId(s) : -1;
  r.weaponsAligned = s.ReadBool();
  r.weaponsReversed = s.ReadBool();
  r.skillsDisabled = s.ReadBool();
  r.suicideControlDisabled = s.ReadBool();
  r.time41 = s.ReadFloat();
  s.ReadCString(r.colorRemapTexture, CarSetupRecord::kNameBytes);
  s.ReadCString(r.viewEffect, CarSetupRecord::kNameBytes);
  r.viewEffectParams[0] = s.ReadFloat();
  r.viewEffectParams[1] = s.ReadFloat();
  s.ReadCString(r.uiName, CarSetupRecord::kNameBytes);
  s.ReadCString(r.designName, CarSetupRecord::kNameBytes);
  // The stream is checked here so that the dye hook does not start on one that has already run
  // out. That hook is handed the car, not the record.
  if (s.failed) return false;
  if (car && CarNetBlocks().readDyes && !CarNetBlocks().readDyes(*car, s)) return false;
  r.jackHelper = ReadId(s);
  r.countdownValue = s.ReadFloat();
  r.countdownEnd = s.ReadFloat();
  r.countdownFlag = s.ReadBool();
  r.stealthAura = ReadId(s);
  r.jackWindowEnd = s.ReadFloat();
  r.jackUses = s.ReadU8();
  r.sniperOn = s.ReadBool();
  r.sniperPoint = s.ReadNormalizedVec();
  r.sniperValues[0] = s.ReadFloat();
  r.sniperValues[1] = s.ReadFloat();
  r.spawnedForSlot = s.ReadBool();
  r.hornIndex = static_cast<i16>(s.ReadU16());
  r.savedCalcination = s.ReadVec3();
  r.leviathanKind = s.ReadU8Sticky();
  if (r.leviathanKind == 1) {
    CarLeviathanBlock& b = r.leviathan;
    b.refs[0] = ReadId(s);
    b.refs[1] = ReadId(s);
    b.flags[1] = s.ReadBool();
    b.flags[0] = s.ReadBool();
    b.time = s.ReadFloat();
    for (CarLeviathanBlock::Slot& slot : b.slots) {
      slot.flag = s.ReadBool();
      slot.ref = ReadId(s);
      slot.time = s.ReadFloat();
    }
  }
  // The failed test covers all the fixed fields since the last check; a list count read from an
  // exhausted stream would mean nothing.
  if (s.failed || !ReadIdList(s, r.parts)) return false;
  const u32 placed = s.ReadU8Sticky();
  if (s.failed || !ListCountFits(s, placed)) return false;
  r.placedObjects.Resize(placed);
  for (CarPlacedObject& o : r.placedObjects) {
    o.place.position = s.ReadNormalizedVec();
    o.place.rotation = s.ReadQuaternion32();
    // The writer sends position and rotation alone, so the scale has to be set here; the list
    // entry may still hold values from an earlier read.
    o.place.scale = Vec3(1, 1, 1);
    const f32 a = static_cast<f32>(s.ReadU16()) * 10.0f / 65535.0f;
    o.value = s.ReadU16();
    o.magnitude = s.ReadBool() ? -a : a;
  }
  r.maxWheelHeight = s.ReadFloat();
  if (s.failed || !ReadIdList(s, r.suspendedWheels) || !ReadIdList(s, r.secondRefs)) return false;
  return !s.failed;
}

// ---- channel 0 ----

// The baseline's next bit, left unread (false without a baseline or past its end).
static bool PeekBaselineBit(const BitStreamDelta& s) {
  if (!s.UsesBaseline()) return false;
  BitStream& base = *s.baselineStream;
  const u32 at = base.readOffset;
  // Reading moves the offset and may change both status flags, as it does past the end of the
  // baseline. All three are saved and put back, so the peek leaves no trace and the following
  // delta operation still meets the same bit.
  const bool lastOk = base.m_lastReadOK, allOk = base.m_allReadOk;
  const bool bit = base.ReadBool() && base.m_lastReadOK;
  base.readOffset = at;
  base.m_lastReadOK = lastOk;
  base.m_allReadOk = allOk;
  return bit;
}

void WriteCarBattleRecord(const CarBattleRecord& r, const CarNetShape& shape, const Car* car,
                          const SnapshotContext& context, BitStreamDelta& s) {
  // The record is made for one receiver, named by context.clientSlot. As in the set-up record,
  // order and conditions are the format and must match ReadCarBattleRecord. Optional rows are
  // announced in one of three ways: by a value sent before them, by a bit in transformFlags or
  // componentMask, or by the car's shape, which is not sent at all.
  const CarNetBlockHooks& hooks = CarNetBlocks();
  WriteId(s, r.playerIndex);
  s.WriteU8(r.relationshipGroup);
  if (hooks.writeItem) hooks.writeItem(r.item, s);
  s.WriteUInt32(r.mobIndex);
  WriteId(s, r.heroDef);
  s.WriteFloat(r.heroEnergy);
  WriteId(s, r.heroTarget);
  s.WriteBool(r.heroActive);
  s.WriteBool(r.heroPenalty);
  WriteId(s, r.ref10);
  WriteId(s, r.rider);
  for (u8 a : r.axes) s.WriteU8(a);
  s.WriteU8(r.cameraYaw);
  s.WriteU8(r.driveCameraYaw);
  s.WriteU8(r.value01);
  s.WriteDelta64(r.aimOffset);
  WriteId(s, r.aimTarget);
  s.Write48(r.aimTargetOffset);
  s.WriteU8(r.fireMask);
  for (bool f : r.controlFlags) s.WriteBool(f);
  s.WriteU16(r.pitch);
  WriteId(s, r.controlEntity);
  // The health record in the health component's own form (a scratch component per thread: building
  // one for every record would cost more than the record).
  thread_local HealthComponent health;
  // Health is rebuilt from its 16-bit fraction, so the rounded value is what gets sent: 333 of
  // 1000 gives the fraction 21823 and goes out as about 332.998. The reader turns it into a
  // fraction again.
  health.resists.maxHealth = r.maxHealth;
  health.resists.health = CarNet::DecodeRange16(r.health, 0.0f, 1.0f) * r.maxHealth;
  health.WriteNetState(s);
  // An idle repair costs one bit. The reader then leaves the repair fields as they were in the
  // record it was given, so they must not be used unless repairActive is set.
  s.WriteBool(r.repairActive);
  if (r.repairActive) {
    WriteId(s, r.repairTarget);
    s.WriteFloat(r.repairEnd);
    s.WriteFloat(r.repairKit);
    s.WriteFloat(r.repairProgressMax);
    s.WriteU16(r.repairProgress);
    // Three bits hold 0..7, enough for the states 0..4 that SyncBattle allows, and two bits hold
    // 0..3. The masks keep a larger value from spilling into the neighbouring bits.
    s.WriteBits(r.repairState & 7u, 3);
    s.WriteBits(r.repairValue & 3u, 2);
    WriteId(s, r.repairBeamTarget);
  }
  s.WriteBool(r.killed);
  s.WriteBool(r.notTargetable);
  s.WriteBool(r.immobilized);
  if (car && hooks.writeMelee) hooks.writeMelee(*car, context.clientSlot, s);
  // The skill case is not in the stream: each side works it out from its own car through NetShape.
  // If the two disagreed, the reader would take these floats for the flags that follow, or the
  // other way round.
  if (shape.skillCase != 0) {
    s.WriteFloat(r.skillTimes[0]);
    s.WriteFloat(r.skillTimes[1]);
    s.WriteFloat(r.skillValues[0]);
    s.WriteFloat(r.skillValues[1]);
    if (shape.skillCase == 1) WriteId(s, r.deployerTarget);
    if (shape.skillCase == 3 && car && hooks.writeDeployer) hooks.writeDeployer(*car, context, s);
  }
  s.WriteBool(r.flags30[0]);
  s.WriteBool(r.flags30[1]);
  s.WriteU8Sticky(r.chargePresent);
  if (r.chargePresent == 1 && car && hooks.writeCharge) hooks.writeCharge(*car, s);
  s.WriteU8Sticky(r.stealthPresent);
  if (r.stealthPresent == 1) s.WriteBool(r.stealthFlag);
  // The shape decides this byte as well: it is sent just for a car whose cabin power threshold is
  // above zero, and the receiving car must have come to the same answer.
  if (shape.hasCabinPower) s.WriteU8(r.cabinPower);
  s.WriteU8(r.nonWeaponPower);
  for (f32 m : r.enginePowerMul) s.WriteFloat(m);
  s.WriteFloat(r.engineValue);
  s.WriteFloat(r.float38);
  WriteId(s, r.ref39);
  // The radar vision list in its own form: the count rounded up to 4, each id + 1 (0 filler); a record
  // checked alone builds the list from its ids.
  if (car) {
    car->m_radarVision.WriteNetState(s);
  } else {
    thread_local RadarVisionList radar;
    radar.Clear();
    for (u32 i = 0; i < r.radarCount && i < RadarVisionList::kMaxEntries; ++i) {
      EngineEntity* e = r.radarIds[i] >= 0 ? EntityList::GetByNetworkId(static_cast<u32>(r.radarIds[i])) : nullptr;
      radar.Add(e ? e->Handle() : kNoEntityHandle, 0.0);
    }
    radar.WriteNetState(s);
  }
  s.WriteBits(r.visionType & 7u, 3);
  s.WriteBool(r.visionDiscovered);
  if (car && hooks.writeCalcination) hooks.writeCalcination(*car, s);
  s.WriteFloat(r.fadeStart);
  s.WriteFloat(r.fadeDuration);
  s.WriteBool(r.fadeFlag);
  s.WriteBool(r.resting);
  s.WriteBits(r.value45 & 15u, 4);
  // The skills' block comes with the car's skill component, which a car may gain or lose: a record whose
  // block is there where its baseline's is not (or the other way round) goes on in plain form, as the
  // reader does, for there is no block in the baseline to code it against.
  const bool baseSkills = PeekBaselineBit(s);
  s.WriteBool(r.hasPhysicsSkills);
  // Set after the flag has been written, so the flag itself is still coded against the baseline
  // and what follows it goes plain. The peek had to come before the write for the same reason: it
  // needs the baseline standing at this bit.
  if (s.UsesBaseline() && baseSkills != r.hasPhysicsSkills) s.noBaseline = true;
  if (r.hasPhysicsSkills && car && hooks.writeSkills) hooks.writeSkills(*car, s);
  s.WriteBool(r.kinematic);
  s.WriteU8Sticky(r.transformFlags);
  // A hidden car sends no placement at all, just the flag. SyncBattle gives such a car no other
  // transform bit, so the perk, nested, ammunition, brawl and equip rows below are absent too.
  if ((r.transformFlags & kCarNetHidden) == 0) {
    if (UsesStaticForm(r)) {
      WriteStaticPlace(s, r.transform);
    } else {
      s.WriteBool(r.vehicleFlag);
      s.WriteU8(r.speed);
      WriteStaticPlace(s, r.transform);
      s.Write48(ShortVec3ex::Pack(r.linearVelocity));
      s.Write48(ShortVec3ex::Pack(r.angularVelocity));
    }
  }
  // From here on each row follows its own bit of transformFlags. The rows have no lengths, so both
  // sides must test the bits in the same order, and a new row needs a bit and a place in both
  // functions.
  if (r.transformFlags & kCarNetPerk) {
    s.WriteU16(r.perkIndex);
    s.WriteBool(r.perkActive);
    s.WriteU8(r.perkStack);
    s.WriteFloat(r.perkValue);
    s.WriteFloat(r.perkAux);
    s.WriteFloat(r.perkTimers[0]);
    s.WriteFloat(r.perkTimers[1]);
  }
  if (r.transformFlags & kCarNetNested) {
    s.WriteFloat(r.nestedValue);
    s.WriteFloat(r.nestedWorkTime);
    s.WriteBool(r.isNestedCar);
  }
  if (r.transformFlags & kCarNetAmmo)
    for (u16 a : r.ammo) s.WriteU16(a);
  if (r.transformFlags & kCarNetBrawl)
    for (CarNetId p : r.brawlParts) WriteId(s, p);
  if (r.transformFlags & kCarNetEquip) {
    WriteId(s, r.equippingPart);
    s.WriteFloat(r.equipTime);
  }
  // The bits announce the component blocks in ascending order: 1 for the HUD, 2 for the adventure
  // block, 4 for the part sockets, 8 for the inventory.
  s.WriteU8Sticky(r.componentMask);
  if (r.componentMask & 1) {
    // A car with the component writes its live state; otherwise the type and visibility bytes held
    // in the record go out in its place.
    if (const HudComponent* hud = car ? HudComponentType::Get(car) : nullptr) {
      hud->WriteNetState(s);
    } else {
      s.WriteU16(r.hudType);
      for (u8 v : r.hudValues) s.WriteU8(v);
    }
  }
  if ((r.componentMask & 2) && car && hooks.writeAdventure) hooks.writeAdventure(*car, s);
  if ((r.componentMask & 4) && car && hooks.writePartSockets) hooks.writePartSockets(*car, s);
  if ((r.componentMask & 8) && car && hooks.writeInventory) hooks.writeInventory(*car, s);
}

bool ReadCarBattleRecord(BitStreamDelta& s, const CarNetShape& shape, Car* car, const SnapshotContext& context,
                         CarBattleRecord& r, bool* itemChanged) {
  const CarNetBlockHooks& hooks = CarNetBlocks();
  // Cleared first, so that a refused record, or a reader without the item hook, reports no change.
  if (itemChanged) *itemChanged = false;
  r.playerIndex = ReadId(s);
  r.relationshipGroup = s.ReadU8();
  if (hooks.readItem) {
    // The hook starts from the item the car holds now rather than the one in the last record, and
    // the result is compared with that same item. An item changed locally since then is therefore
    // noticed as well.
    const DamageItems::ItemRef before = car ? GetEntityKepItem(car) : r.item;
    r.item = before;
    if (!hooks.readItem(s, r.item)) return false;
    if (itemChanged) *itemChanged = !(r.item == before);
  }
  r.mobIndex = s.ReadUInt32();
  r.heroDef = ReadId(s);
  r.heroEnergy = s.ReadFloat();
  r.heroTarget = ReadId(s);
  r.heroActive = s.ReadBool();
  r.heroPenalty = s.ReadBool();
  if (r.heroDef < -1) return false;  // an index no table has
  r.ref10 = ReadId(s);
  r.rider = ReadId(s);
  for (u8& a : r.axes) a = s.ReadU8();
  r.cameraYaw = s.ReadU8();
  r.driveCameraYaw = s.ReadU8();
  r.value01 = s.ReadU8();
  r.aimOffset = s.Read64();
  r.aimTarget = ReadId(s);
  r.aimTargetOffset = s.Read48();
  r.fireMask = s.ReadU8();
  for (bool& f : r.controlFlags) f = s.ReadBool();
  r.pitch = s.ReadU16();
  r.controlEntity = ReadId(s);
  if (s.failed) return false;
  thread_local HealthComponent health;
  if (!health.ReadNetState(s)) return false;
  r.maxHealth = health.resists.maxHealth;
  // Turns the health back into the 16-bit fraction the record keeps. A maximum of zero or below,
  // or one that is not a number, gives 0 instead of a division.
  r.health = r.maxHealth > 0.0f ? CarNet::EncodeRange16(health.resists.health / r.maxHealth, 0.0f, 1.0f) : 0;
  r.repairActive = s.ReadBool();
  if (r.repairActive) {
    r.repairTarget = ReadId(s);
    r.repairEnd = s.ReadFloat();
    r.repairKit = s.ReadFloat();
    r.repairProgressMax = s.ReadFloat();
    r.repairProgress = s.ReadU16();
    r.repairState = static_cast<u8>(s.ReadBits(3));
    r.repairValue = static_cast<u8>(s.ReadBits(2));
    r.repairBeamTarget = ReadId(s);
  }
  r.killed = s.ReadBool();
  r.notTargetable = s.ReadBool();
  r.immobilized = s.ReadBool();
  if (s.failed) return false;
  if (car && hooks.readMelee && !hooks.readMelee(*car, s)) return false;
  // Stored so that ApplyBattle can tell whether this record carried skill times and so has to
  // convert them.
  r.skillCase = shape.skillCase;
  if (shape.skillCase != 0) {
    r.skillTimes[0] = s.ReadFloat();
    r.skillTimes[1] = s.ReadFloat();
    r.skillValues[0] = s.ReadFloat();
    r.skillValues[1] = s.ReadFloat();
    if (shape.skillCase == 1) r.deployerTarget = ReadId(s);
    if (s.failed) return false;
    if (shape.skillCase == 3 && car && hooks.readDeployer && !hooks.readDeployer(*car, context, s)) return false;
  }
  r.flags30[0] = s.ReadBool();
  r.flags30[1] = s.ReadBool();
  r.chargePresent = s.ReadU8Sticky();
  if (s.failed) return false;
  if (r.chargePresent == 1 && car && hooks.readCharge && !hooks.readCharge(*car, s)) return false;
  r.stealthPresent = s.ReadU8Sticky();
  r.stealthFlag = r.stealthPresent == 1 ? s.ReadBool() : false;
  r.hasCabinPower = shape.hasCabinPower;
  if (shape.hasCabinPower) r.cabinPower = s.ReadU8();
  r.nonWeaponPower = s.ReadU8();
  for (f32& m : r.enginePowerMul) m = s.ReadFloat();
  r.engineValue = s.ReadFloat();
  r.float38 = s.ReadFloat();
  r.ref39 = ReadId(s);
  if (s.failed) return false;
  thread_local RadarVisionList radar;
  // The list is reused by every read on this thread, so the entries of the car read before are
  // dropped first.
  radar.Clear();
  if (!radar.ReadNetState(s)) return false;
  r.radarCount = radar.Size();
  // The record keeps network ids, not handles; an entry whose entity cannot be found, or has none,
  // becomes -1.
  for (u32 i = 0; i < radar.Size(); ++i) r.radarIds[i] = NetIdOfHandle(radar[i].handle);
  r.visionType = static_cast<u8>(s.ReadBits(3));
  r.visionDiscovered = s.ReadBool();
  if (s.failed) return false;
  if (car && hooks.readCalcination && !hooks.readCalcination(*car, context, s)) return false;
  r.fadeStart = s.ReadFloat();
  r.fadeDuration = s.ReadFloat();
  r.fadeFlag = s.ReadBool();
  r.resting = s.ReadBool();
  r.value45 = static_cast<u8>(s.ReadBits(4));
  const bool baseSkills = PeekBaselineBit(s);
  r.hasPhysicsSkills = s.ReadBool();
  if (s.failed) return false;
  // Mirrors the writer step for step: peek, read the flag against the baseline, then go on in
  // plain form if the two differ. Both sides reach this from the same two bits, so nothing more
  // has to be sent.
  if (s.UsesBaseline() && baseSkills != r.hasPhysicsSkills) s.noBaseline = true;
  if (r.hasPhysicsSkills) {
    // The skills' states follow; a reader without their form cannot stay in step.
    if (!car || !hooks.readSkills || !hooks.readSkills(*car, s, context.serverTime)) return false;
  }
  r.kinematic = s.ReadBool();
  r.transformFlags = s.ReadU8Sticky();
  if ((r.transformFlags & kCarNetHidden) == 0) {
    // Both inputs of the choice have just been read. In the static form the velocities are not in
    // the stream and keep the values the record came in with; ApplyPlacement does not use them in
    // that case.
    if (UsesStaticForm(r)) {
      if (!ReadStaticPlace(s, r.transform)) return false;
    } else {
      r.vehicleFlag = s.ReadBool();
      r.speed = s.ReadU8();
      if (!ReadStaticPlace(s, r.transform)) return false;
      r.linearVelocity = s.ReadShortVec3ex();
      r.angularVelocity = s.ReadShortVec3ex();
    }
    if (s.failed) return false;
    // A placement the car cannot take refuses the record instead of stopping the client.
    if (!FiniteTransform(r.transform) || !r.transform.rotation.IsUnit()) return false;
  }
  if (r.transformFlags & kCarNetPerk) {
    r.perkIndex = s.ReadU16();
    r.perkActive = s.ReadBool();
    r.perkStack = s.ReadU8();
    r.perkValue = s.ReadFloat();
    r.perkAux = s.ReadFloat();
    r.perkTimers[0] = s.ReadFloat();
    r.perkTimers[1] = s.ReadFloat();
    // ApplyCabinPerk looks the index up without a check of its own, so one outside the table must
    // stop here. A record read without a car is not checked.
    if (car && r.perkIndex >= PerkDefTable::Get().Count()) {
      CORE_LOG(LOG_ERROR, "Car %u: cabin perk %u outside the perk table; the snapshot is refused",
               static_cast<u32>(car->Handle()), static_cast<u32>(r.perkIndex));
      return false;
    }
  }
  if (r.transformFlags & kCarNetNested) {
    r.nestedValue = s.ReadFloat();
    r.nestedWorkTime = s.ReadFloat();
    r.isNestedCar = s.ReadBool();
  }
  if (r.transformFlags & kCarNetAmmo)
    for (u16& a : r.ammo) a = s.ReadU16();
  if (r.transformFlags & kCarNetBrawl)
    for (CarNetId& p : r.brawlParts) p = ReadId(s);
  if (r.transformFlags & kCarNetEquip) {
    r.equippingPart = ReadId(s);
    r.equipTime = s.ReadFloat();
  }
  r.componentMask = s.ReadU8Sticky();
  if (r.componentMask & 1) {
    // The HUD block goes straight into the car's component, which is added if missing, and the
    // record then copies the result. ApplyBattle has nothing to set for it later and just removes
    // the component when the bit is clear.
    if (car) {
      // The HUD component reads its own block (an index outside the table is not applied).
      HudComponent* hud = HudComponentType::GetOrAdd(car);
      if (!hud || !hud->ReadNetState(s)) return false;
      r.hudType = static_cast<u16>(hud->hudTypeIndex);
      // Copies as many bytes as the record's array has, so the component's visibility array must
      // be at least that long.
      std::memcpy(r.hudValues, hud->shown.visibility, sizeof r.hudValues);
    } else {
      r.hudType = s.ReadU16();
      for (u8& v : r.hudValues) v = s.ReadU8();
    }
  }
  if (s.failed) return false;
  // The other owners' blocks: a mask bit whose reader is missing cannot be stepped over.
  if (r.componentMask & 2)
    if (!car || !hooks.readAdventure || !hooks.readAdventure(*car, s, context.serverTime)) return false;
  if (r.componentMask & 4)
    if (!car || !hooks.readPartSockets || !hooks.readPartSockets(*car, s)) return false;
  if (r.componentMask & 8)
    if (!car || !hooks.readInventory || !hooks.readInventory(*car, s)) return false;
  return !s.failed;
}

// ---- the car ----

#include "Game/GameEntity/EntityTransformRecord.h"

namespace carnetstate {
// The receiver's own viewer test: true for no particular receiver, else when the receiver's player
// entity is the car or is above or below it.
bool IsOwnViewer(const Car& car, i32 slot) {
  if (slot < 0 || slot >= 32) return true;
  return Related(PlayerEntityOf(slot), &car);
}

bool IsLocalPlayersCar(const Car& car) {
  // The sign test matters where there is no local player: without it an unset slot of -1 would
  // match a car whose player index is -1 too.
  const i32 local = LocalPlayerSlotOf();
  return local >= 0 && GetEntityPlayerIndex(&car) == local;
}

// A text into a record's name buffer, cut to fit.
void CopyText(char (&out)[CarSetupRecord::kNameBytes], const char* text) {
  // A null text becomes an empty one. The copy is skipped for length 0, so memcpy is not handed a
  // null pointer, and the terminator always has room because n stays below kNameBytes.
  const size_t n = text ? strnlen(text, CarSetupRecord::kNameBytes - 1) : 0;
  if (n) std::memcpy(out, text, n);
  out[n] = '\0';
}
// The aim offset as the polar packer takes it: a non-finite one is sent as zero, one past 2^31 is
// shortened to 2^31 in its direction.
Vec3 PolarPackable(const Vec3& v) {
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return Vec3();
  const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  constexpr f32 kMax = 2147483648.0f;
  // A length whose squares overflow is infinity, which is above the limit, so such a vector goes
  // on to the scaling below.
  if (!(length > kMax)) return v;
  // Scaled by the largest component first, so that components whose squares overflow keep their direction.
  const f32 m = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
  // For (3e20, 4e20, 0) the squares overflow a float, but dividing by 4e20 gives (0.75, 1, 0),
  // whose length is 1.25. Scaling by 2^31 / 1.25 then gives a vector of length 2^31 in the same
  // direction.
  const Vec3 u(v.x / m, v.y / m, v.z / m);
  const f32 s = kMax / std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
  return Vec3(u.x * s, u.y * s, u.z * s);
}
u32 InternOrNone(const char* text) { return text[0] ? NameTable::Intern(StringView(text)) : 0u; }

// The car's held values into its channel-1 record.
void SyncSetup(Car& car) {
  // Refreshes the fields that the car keeps elsewhere. Others, such as the jack fields, hornIndex,
  // six and the placed objects, are not touched: for them m_netSetup itself is the source, so code
  // that changes them has to write there.
  CarSetupRecord& r = car.m_netSetup;
  r.healthScale = car.m_healthScale;
  r.wrecked = car.m_wreck;
  r.autonomousGroups = car.m_autonomousMask;
  r.semiAutonomousGroups = car.m_semiAutonomousMask;
  r.parkingBrakeForced = car.m_parkingBrakeForced;
  r.headlightsOn = car.m_headlightsOn;
  r.delayedSuicideRunning = car.m_suicidePending;
  r.delayedSuicideTime = static_cast<f32>(car.m_suicideTime);
  r.weaponGroupSelected = static_cast<u8>(WeaponGroupComponent::GetGroup(&car));
  r.deployedBySkill = car.m_deployedBySkill;
  r.hoverMaxHeight = car.m_hoverMaxHeight;
  r.hoverHardHeight = car.m_hoverMaxHardHeight;
  // An owner that is gone or has no network id counts as no owner, so the flag and the id agree.
  const CarNetId owner = NetIdOfHandle(car.m_ownerCar);
  r.hasOwner = owner >= 0;
  r.owner = owner;
  r.leviathanKind = car.m_carClass;
  // What the car's script methods set (each marks this channel).
  const CarScriptState& sc = car.m_script;
  r.maxOpacity = sc.maxOpacity;
  r.suicideControlDisabled = car.m_damage.suicideControlDisabled;
  CopyText(r.colorRemapTexture, sc.colorRemapTexture ? NameTable::GetText(sc.colorRemapTexture) : "");
  CopyText(r.viewEffect, sc.viewEffectName ? NameTable::GetText(sc.viewEffectName) : "");
  r.viewEffectParams[0] = sc.viewTarget;
  r.viewEffectParams[1] = sc.viewBlendTime;
  CopyText(r.uiName, sc.uiName.c_str());
  CopyText(r.designName, sc.designName.c_str());
  r.countdownValue = sc.countdownDuration;
  r.countdownEnd = static_cast<f32>(sc.countdownEnd);
  r.countdownFlag = sc.countdownFlag;
  // The list is built anew each time. A part without a network id still takes its place as -1; the
  // receiver then finds fewer parts than the list names and looks them up again with later
  // records.
  r.parts.Clear();
  // Room for every id at once, from the line blocks the last car of this many parts gave back.
  carlines::Room(r.parts, std::min(car.m_parts.Size(), CarSetupRecord::kMaxListEntries));
  for (u32 i = 0; i < car.m_parts.Size() && r.parts.Size() < CarSetupRecord::kMaxListEntries; ++i)
    r.parts.PushBack(NetIdOfHandle(car.m_parts[i]));
  if (car.m_parts.Size() > CarSetupRecord::kMaxListEntries)
    CORE_LOG(LOG_ERROR, "Car %u: %u parts, the set-up record carries the first %u", static_cast<u32>(car.Handle()),
             car.m_parts.Size(), CarSetupRecord::kMaxListEntries);
}

// The car's held values into its channel-0 record, for the receiver in `slot`.
void SyncBattle(Car& car, i32 slot) {
  // The one record is refilled for each receiver: hiding, the charge row, the ammunition and the
  // brawl parts depend on the slot. Between calls m_netBattle therefore holds what the last
  // receiver was sent, and it must be synced again before it is written for another.
  CarBattleRecord& r = car.m_netBattle;
  r.playerIndex = GetEntityPlayerIndex(&car);
  r.relationshipGroup = static_cast<u8>(car.m_relationshipGroup);
  r.item = GetEntityKepItem(&car);
  r.mobIndex = static_cast<u32>(car.m_mobIndex);
  const CarHeroState& hero = car.m_hero;
  r.heroDef = hero.def ? hero.def->index : -1;
  r.heroEnergy = hero.energy;
  r.heroTarget = NetIdOfReference(hero.target);
  r.heroActive = hero.active;
  r.heroPenalty = hero.penalty;
  const CarControlState& c = car.m_controlState;
  for (u32 i = 0; i < 5; ++i) r.axes[i] = EncodeUnit8(c.axes[i]);
  r.cameraYaw = EncodeRange8(c.cameraYaw, -180.0f, 180.0f);
  r.driveCameraYaw = EncodeRange8(c.driveCameraYaw, -180.0f, 180.0f);
  r.value01 = EncodeRange8(c.thirdValue, 0.0f, 1.0f);
  r.aimOffset = PackPolarVec(PolarPackable(c.aimOffset));
  r.aimTarget = NetIdOfHandle(c.aimTarget);
  r.aimTargetOffset = ShortVec3ex::Pack(c.aimTargetOffset.IsValid() ? c.aimTargetOffset : Vec3());
  r.fireMask = c.fireMask;
  // The first two places hold fireAll and use, so control flag i sits at 2 + i. ApplyControl takes
  // them out by the same offset.
  r.controlFlags[0] = c.fireAll;
  r.controlFlags[1] = c.use;
  for (u32 i = 0; i < kControlFlagCount; ++i) r.controlFlags[2 + i] = c.flags[i];
  r.pitch = EncodeRange16(c.pitch, -90.0f, 90.0f);
  r.controlEntity = NetIdOfReference(c.controlEntity);
  const HealthComponent* health = HealthComponentType::Get(&car);
  r.maxHealth = health ? health->MaxHealth() : 0.0f;
  // The health is held to 0..max before the division, so the fraction stays within 0..1. A car
  // without the component, or with a maximum of 0, sends 0 for it.
  r.health = health && r.maxHealth > 0.0f
                 ? EncodeRange16(std::clamp(health->Health(), 0.0f, r.maxHealth) / r.maxHealth, 0.0f, 1.0f)
                 : 0;
  r.repairState = static_cast<u8>(std::clamp(car.m_repairState, 0, 4));
  r.repairProgress = r.repairProgressMax > 0.0f ? r.repairProgress : 0;
  r.killed = car.IsKilled();
  r.notTargetable = (car.m_stateFlags & kEntityStateNotTargetable) != 0;
  r.immobilized = car.m_immobilised;
  // The linked entity's charge and stealth records.
  EngineEntity* linked = car.GetLinkedEntity(0);
  // Starts at 0 for a car with nothing linked. With a linked entity the row is meant for receivers
  // related to it; a slot outside 0..31 names no particular receiver and gets it too.
  r.chargePresent = 0;
  if (linked)
    r.chargePresent = slot < 0 || slot >= 32 || Related(PlayerEntityOf(slot), linked) ? 1 : 0;
  const StealthDetectionTargetComponent* stealth = linked ? StealthDetectionTargetComponentType::Get(linked) : nullptr;
  r.stealthPresent = stealth ? 1 : 0;
  r.stealthFlag = stealth && stealth->value != 0;
  r.hasCabinPower = car.m_cabinPowerThreshold > 0;
  r.cabinPower = static_cast<u8>(std::clamp(car.m_cabinPowerOutput, 0, 255));
  r.nonWeaponPower = static_cast<u8>(std::clamp(car.m_nonWeaponPowerUsage, 0, 255));
  if (const RadarVisionComponent* vision = RadarVisionComponent::Get(&car)) {
    r.visionType = static_cast<u8>(vision->visionType & 7);
    r.visionDiscovered = vision->IsDiscovered();
  }
  // The running fade (a replica fades by it; the removal itself stays the server's).
  if (const FadeAndRemoveComponent* fade = FadeAndRemoveComponentType::Get(&car)) {
    // Despite its name, fadeStart carries the time the fade ends; ApplyFade puts it back into
    // fadeEnd.
    r.fadeStart = static_cast<f32>(fade->fadeEnd);
    r.fadeDuration = fade->fadeLength;
    r.fadeFlag = fade->fadingOut;
  }
  r.hasPhysicsSkills = CarNetBlocks().writeSkills != nullptr && CarNetBlocks().hasPhysicsSkills &&
                       CarNetBlocks().hasPhysicsSkills(car);
  // The placement.
  EntityBodyState body;
  // body is filled just when the capture succeeds. A vehicle whose state cannot be captured is
  // sent as kinematic, which selects the static form without velocities.
  const bool dynamic = car.m_vehicle && CaptureBodyState(car, body);
  r.kinematic = car.m_vehicle && !dynamic;
  u8 flags = 0;
  if (Car::s_hiddenFrom && Car::s_hiddenFrom(car, slot)) {
    // Hiding replaces every other bit rather than joining them, so a hidden car gives away neither
    // its placement nor any of the optional rows.
    flags = kCarNetHidden;
  } else {
    if (car.m_vehicle) flags |= kCarNetPhysics;
    if (car.m_frozen) flags |= kCarNetFrozen;
    if (car.perk.def && car.perk.def->mechanics != PerkMechanic::NONE) flags |= kCarNetPerk;
    if (car.m_nestedCar) flags |= kCarNetNested;
    // The ammunition and the brawl parts go together, to the car's own viewer only.
    if (car.m_script.hasCarAmmo && IsOwnViewer(car, slot)) flags |= kCarNetAmmo | kCarNetBrawl;
    // The bit needs a part that still exists: a stale handle would otherwise announce a row with
    // no part in it.
    if (car.m_equippingPart != kNoEntityHandle && EntityIdTable::Get(car.m_equippingPart)) flags |= kCarNetEquip;
  }
  r.transformFlags = flags;
  if (flags & kCarNetPerk) {
    const CarPerkState& perk = car.perk;
    // A definition that the table does not know would give a negative index, and as a u16 that
    // would be a large number; it is sent as entry 0.
    r.perkIndex = static_cast<u16>(std::max(PerkDefTable::Get().IndexOf(perk.def), 0));
    r.perkActive = perk.active;
    r.perkStack = static_cast<u8>(std::clamp(perk.stack, 0, 255));
    r.perkValue = perk.value;
    r.perkAux = perk.aux;
    r.perkTimers[0] = static_cast<f32>(perk.timer);
    r.perkTimers[1] = static_cast<f32>(perk.timer2);
  }
  // Filled for every receiver whatever the flags say; the writer sends the values just where the
  // ammunition bit is set. The clamp keeps a count above 65535 from wrapping in 16 bits.
  for (u32 k = 0; k < kCarAmmoKinds; ++k) r.ammo[k] = static_cast<u16>(std::clamp(car.m_script.ammo[k], 0, 65535));
  for (u32 i = 0; i < kCarBrawlSlots; ++i) r.brawlParts[i] = NetIdOfReference(car.m_script.brawlParts[i]);
  r.equippingPart = NetIdOfHandle(car.m_equippingPart);
  if (dynamic) {
    r.transform = body.transform;
    // The rotation is normalized because the reader refuses a record whose rotation is not of unit
    // length. The scale comes from the entity, so it replaces whatever the body state holds.
    r.transform.rotation = body.transform.rotation.Normalized();
    r.transform.scale = car.GetTransform().scale;
    r.linearVelocity = body.linearVelocity;
    r.angularVelocity = body.angularVelocity;
    r.speed = EncodeSpeed(body.linearVelocity.Length());
  } else {
    r.transform = car.GetTransform();
    r.linearVelocity = Vec3();
    r.angularVelocity = Vec3();
    r.speed = 0;
  }
  // A bit is a promise that a block follows, so the last three are set just where the write hook
  // exists as well as the component. A bit without its block would make the receiver read the
  // wrong data.
  u8 mask = 0;
  if (HudComponentType::Get(&car)) mask |= 1;
  const CarNetBlockHooks& hooks = CarNetBlocks();
  if (hooks.hasComponent) {
    if (hooks.writeAdventure && hooks.hasComponent(car, 2)) mask |= 2;
    if (hooks.writePartSockets && hooks.hasComponent(car, 4)) mask |= 4;
    if (hooks.writeInventory && hooks.hasComponent(car, 8)) mask |= 8;
  }
  r.componentMask = mask;
}

Vec3 SafeVec(const Vec3& v) { return v.IsValid() ? v : Vec3(); }

void ApplySetup(Car& car, const CarSetupRecord& r, const SnapshotContext& context) {
  // held is the last record taken. All comparisons below need its old values, so it is overwritten
  // near the end, after the last of them.
  CarSetupRecord& held = car.m_netSetup;
  const f64 now = g_FrameTimer.gameTime;
  // The wreck state goes one way here: a record can make the car a wreck, but one without the flag
  // does not undo it.
  if (r.wrecked && !car.m_wreck) car.m_wreck = true;
  // Both group masks are packed into one number, semi-autonomous in the high byte, so that one
  // comparison at the end tells whether either has changed.
  const u16 groupsBefore = static_cast<u16>((held.semiAutonomousGroups << 8) | held.autonomousGroups);
  const u16 groupsNow = static_cast<u16>((r.semiAutonomousGroups << 8) | r.autonomousGroups);
  if (r.six[1] != held.six[1]) car.m_parametersChanged = true;
  if (r.parkingBrakeForced != car.m_parkingBrakeForced) car.ForceParkingBrake(r.parkingBrakeForced);
  car.m_headlightsOn = r.headlightsOn;
  // The start has to be noticed before the next line overwrites the flag. The flare itself waits
  // until the record has been stored, and later records of the same countdown do not start it
  // again.
  const bool startFlare = r.delayedSuicideRunning && !car.m_suicidePending;
  car.m_suicidePending = r.delayedSuicideRunning;
  car.m_suicideTime = LocalTime(r.delayedSuicideTime, context.serverTime, now);
  if (WeaponGroupComponent* group = WeaponGroupComponentType::Get(&car)) group->SetGroup(r.weaponGroupSelected);
  car.m_deployedBySkill = r.deployedBySkill;
  car.m_hoverMaxHeight = r.hoverMaxHeight;
  car.m_hoverMaxHardHeight = r.hoverHardHeight;
  car.m_ownerCar = r.hasOwner ? HandleOf(context, r.owner) : kNoEntityHandle;
  // A value that is not finite leaves the scale alone, and the floor keeps it above zero. The
  // multiplier is a product of the scale, so it is worked out again right here and the parameters
  // are marked for refresh.
  if (std::isfinite(r.healthScale) && r.healthScale != car.m_healthScale) {
    car.m_healthScale = std::max(r.healthScale, 0.0001f);
    car.m_healthMultiplier = car.m_healthScale * car.m_baseHealthFactor;
    car.m_paramsDirty = true;
  }
  car.m_autonomousMask = r.autonomousGroups;
  car.m_semiAutonomousMask = r.semiAutonomousGroups;
  CarScriptState& sc = car.m_script;
  sc.maxOpacity = r.maxOpacity;
  car.m_damage.suicideControlDisabled = r.suicideControlDisabled;
  sc.colorRemapTexture = InternOrNone(r.colorRemapTexture);
  sc.viewEffectName = InternOrNone(r.viewEffect);
  // Non-finite values keep what the car has; the target is limited from above to 1 and the blend
  // time from below to 0.
  if (std::isfinite(r.viewEffectParams[0])) sc.viewTarget = std::min(r.viewEffectParams[0], 1.0f);
  if (std::isfinite(r.viewEffectParams[1])) sc.viewBlendTime = std::max(r.viewEffectParams[1], 0.0f);
  sc.uiName = r.uiName;
  sc.designName = r.designName;
  sc.countdownDuration = std::isfinite(r.countdownValue) ? r.countdownValue : 0.0f;
  sc.countdownEnd = std::isfinite(r.countdownEnd) ? LocalTime(r.countdownEnd, context.serverTime, now) : 0.0;
  sc.countdownFlag = r.countdownFlag;
  // The horn: the definition at the index (the car's own for -1); an index past the table gives none.
  if (r.hornIndex != held.hornIndex || car.m_hornSound == 0) {
    // This runs when the index changes, and also with each record while the car has no horn sound.
    // The index is compared with the table's size before use, and a missing table gives no
    // definition.
    const EntityDefTable* table = EntityDefTable::Get();
    const EntityDef* def = r.hornIndex < 0 ? car.Def()
                           : table && static_cast<u32>(r.hornIndex) < table->Count()
                               ? table->At(static_cast<u32>(r.hornIndex))
                               : nullptr;
    const char* horn = nullptr;
    car.m_hornSound = def && def->scriptTable && def->scriptTable->GetString("horn_snd", horn) && horn
                          ? NameTable::Intern(horn)
                          : 0;
  }
  if (r.leviathanKind != held.leviathanKind) car.m_stateChanged = true;
  car.m_carClass = r.leviathanKind;
  // The parts: a changed count or entry is a changed state; a changed entry also a changed part set.
  bool partsChanged = r.parts.Size() != held.parts.Size();
  for (u32 i = 0; i < r.parts.Size() && i < held.parts.Size(); ++i)
    if (r.parts[i] != held.parts[i]) {
      // Just the entries both lists have are compared here, so a list that merely grew or shrank
      // marks the state as changed but leaves m_partsUnchanged alone.
      partsChanged = true;
      car.m_partsUnchanged = false;
    }
  // Parts the client did not know yet when the list came are looked up again with each record until
  // all are there: a car often arrives before its parts.
  if (partsChanged || car.m_parts.Size() != r.parts.Size()) {
    VehicleInternal::LineDrawTally tally;  // the list's blocks count toward the design's spare
    const u32 known = car.m_parts.Size();
    car.m_parts.Clear();
    for (CarNetId id : r.parts)
      if (EngineEntity* p = Find(context, id); p && AsCarPart(p)) car.m_parts.PushBack(p->Handle());
    // Suppose the record names 12 parts and 9 are known. Each record then repeats the lookup;
    // finding 9 again changes nothing, while finding 10 marks the state and asks for the part
    // change. Comparing counts is enough here, because a change in the ids themselves is already
    // in partsChanged.
    if (partsChanged || car.m_parts.Size() != known) {
      car.m_stateChanged = true;
      car.m_partChangePending = true;
    }
    CarDesignSpares::AddReplicaLists(car, tally);
  }
  // Autolifted wheels: a change asks for the parts refresh.
  bool wheelsChanged = r.maxWheelHeight != held.maxWheelHeight || r.suspendedWheels.Size() != held.suspendedWheels.Size();
  // If the sizes differ, the flag is already true and the loop does not start, so
  // held.suspendedWheels is not read past its end.
  for (u32 i = 0; !wheelsChanged && i < r.suspendedWheels.Size(); ++i)
    wheelsChanged = r.suspendedWheels[i] != held.suspendedWheels[i];
  // The car's record keeps its lists on line blocks, which the next car of its kind takes back.
  carlines::Room(held.parts, r.parts.Size());
  carlines::Room(held.placedObjects, r.placedObjects.Size());
  carlines::Room(held.suspendedWheels, r.suspendedWheels.Size());
  carlines::Room(held.secondRefs, r.secondRefs.Size());
  // Room was made in the four lists just before, so the copy finds its space on the line blocks.
  // From this line on, held and r are equal and can no longer show what changed.
  held = r;
  if (wheelsChanged) car.m_stateChanged = true;  // the think pass refreshes the parts
  if (startFlare && CarNetBlocks().suicideFlare) CarNetBlocks().suicideFlare(car);
  // The listener hears of changed weapon groups for the local player's car alone, and after the
  // record is stored, so it sees the new masks.
  if (groupsNow != groupsBefore && IsLocalPlayersCar(car) && CarNetBlocks().carListener) CarNetBlocks().carListener(car);
  car.m_stateChangedSeen = car.m_stateChanged;
}

void ApplyControl(Car& car, const CarBattleRecord& r, const SnapshotContext& context) {
  // The local player's own car keeps its predicted input; in mode 3 the handbrake and the first four
  // axes still come from the server.
  const i32 prediction = cl_controllPrediction.Int();
  // All four must hold: the correction is on, prediction is on, the car is a replica and it
  // belongs to the local player. Any other car takes its whole input from the record.
  const bool predicted =
      CorrectionEnabled() && prediction != 0 && car.IsReplica() && IsLocalPlayersCar(car);
  CarControlState& c = car.m_controlState;
  if (predicted) {
    if (prediction == 3) {
      // Mode 3 takes these five values and then returns like the other modes, so the fifth axis,
      // the aim, the cameras and the fire mask stay as the client predicted them.
      c.flags[kControlHandbrake] = r.controlFlags[2 + kControlHandbrake];
      for (u32 i = 0; i < 4; ++i) c.axes[i] = DecodeUnit8(r.axes[i]);
    }
    return;
  }
  for (u32 i = 0; i < 5; ++i) c.axes[i] = DecodeUnit8(r.axes[i]);
  c.cameraYaw = DecodeRange8(r.cameraYaw, -180.0f, 180.0f);
  c.driveCameraYaw = DecodeRange8(r.driveCameraYaw, -180.0f, 180.0f);
  c.thirdValue = DecodeRange8(r.value01, 0.0f, 1.0f);
  // The vector comes from packed bits a peer sent, so an unusable result becomes zero before it
  // enters the control state.
  c.aimOffset = SafeVec(UnpackPolarVec(r.aimOffset));
  c.aimTarget = HandleOf(context, r.aimTarget);
  c.aimTargetOffset = SafeVec(ShortVec3ex::Unpack(r.aimTargetOffset));
  c.fireMask = r.fireMask;
  c.fireAll = r.controlFlags[0];
  c.use = r.controlFlags[1];
  for (u32 i = 0; i < kControlFlagCount; ++i) c.flags[i] = r.controlFlags[2 + i];
  c.pitch = DecodeRange16(r.pitch, -90.0f, 90.0f);
  EngineEntity* controlled = Find(context, r.controlEntity);
  c.controlEntity = controlled ? Game::MakeEntityReference(controlled) : Game::kNoEntityReference;
}

void ApplyPlacement(Car& car, const CarBattleRecord& r, const SnapshotContext& context) {
  const bool wasHidden = car.m_hiddenFromView;
  const bool hidden = (r.transformFlags & kCarNetHidden) != 0;
  car.m_hiddenFromView = hidden;
  // A hidden car's record has the physics and frozen bits clear because they were not filled in,
  // not because the body is gone. Acting on them would release the physics each time the car is
  // hidden, so this part is skipped.
  if (!hidden) {
    // The physics follows what the server has.
    const bool physics = (r.transformFlags & kCarNetPhysics) != 0;
    if (physics && !car.m_vehicle) {
      // A replica waits for the server's word before it makes its body.
      car.m_proxy = false;
      car.InitPhysics();
      car.CreateHitCollision();
      // The turrets' free directions are found again against the body the car now has.
      if (CarWeapons().checkBarrelBlocked)
        for (u32 i = 0; i < car.PartCount(); ++i)
          if (CarPart* p = car.PartAt(i); p && !p->IsRemoved()) CarWeapons().checkBarrelBlocked(*p, 2);
    } else if (!physics && car.m_vehicle) {
      // The server has no body for the car, so the replica gives its own up too and is marked as a
      // proxy again, waiting for a later record that has one.
      car.ReleasePhysics();
      car.m_proxy = car.IsReplica();
    }
    const bool frozen = (r.transformFlags & kCarNetFrozen) != 0;
    if (frozen != car.m_frozen) car.SetFrozen(frozen);  // the copy's body stops with it
  }
  if (hidden) {
    // No placement came with the record and r.transform still holds the earlier one, so the car is
    // put at a fixed spot at height -20 instead.
    Transform t;
    t.position = Vec3(0, -20, 0);
    t.rotation = Quat::Identity();
    t.scale = Vec3(1, 1, 1);
    car.SetTransform(t);
  } else if (UsesStaticForm(r) || !car.m_vehicle) {
    // Also taken for a moving record when the car has no vehicle: the transform is set, and there
    // is no body to give the velocities to.
    car.SetTransform(r.transform);
  } else {
    const Vec3 scale = car.GetTransform().scale;
    // A difference of 0.01 or more on any axis counts as a new scale. Such a placement is taken at
    // once, since the correction below compares position, rotation and velocities but not scale.
    const bool scaleChanged = std::fabs(scale.x - r.transform.scale.x) >= 0.01f ||
                              std::fabs(scale.y - r.transform.scale.y) >= 0.01f ||
                              std::fabs(scale.z - r.transform.scale.z) >= 0.01f;
    BaseEntity::BodyCorrectionHooks& correction = BaseEntity::s_bodyCorrection;
    // The received state is taken directly unless a correction hook is set and answers false. In
    // that case neither the transform nor the velocities are touched here.
    bool takeNow = true;
    if (correction.request && !scaleChanged) {
      BodyMotion current, received;
      current.position = car.GetTransform().position;
      current.rotation = car.GetTransform().rotation;
      current.linearVelocity = car.GetLinearVelocity();
      current.angularVelocity = car.GetAngularVelocity();
      received.position = r.transform.position;
      received.rotation = r.transform.rotation;
      received.linearVelocity = r.linearVelocity;
      received.angularVelocity = r.angularVelocity;
      takeNow = correction.request(car, current, received);
    }
    if (takeNow) {
      car.SetTransform(r.transform);
      EntityBodyState body;
      // Velocities are set just when a body state can be captured. The transform goes first, and
      // the correction is reset last, once the car has the new state.
      if (CaptureBodyState(car, body)) {
        car.SetLinearVelocity(r.linearVelocity);
        car.SetAngularVelocity(r.angularVelocity);
      }
      if (correction.reset) correction.reset(car);
    }
  }
  // Told just when hiding starts or ends, not with each record, and after the car has been moved.
  if (wasHidden != hidden && CarNetBlocks().visibilityChanged) CarNetBlocks().visibilityChanged(car, hidden);
}

// The hero: an index names an entry of the hero table (one past it, from a server with other data, keeps
// the hero the car has); the active flag goes through its setter, which plays the change's sound.
void ApplyHero(Car& car, const CarBattleRecord& r) {
  CarHeroState& hero = car.m_hero;
  if (r.heroDef != -1) {
    // The hero is a pointer into this table, so the table must not be moved or resized while a car
    // holds one. An index of -1 also leaves the current hero in place; nothing here clears it.
    const Vector<CarHeroDef>& defs = CarHeroDef::Defs();
    if (static_cast<u32>(r.heroDef) < defs.Size()) hero.def = &defs[static_cast<u32>(r.heroDef)];
  }
  hero.energy = std::isfinite(r.heroEnergy) ? r.heroEnergy : hero.energy;
  hero.target = ReferenceOf(r.heroTarget);
  hero.SetActive(r.heroActive);
  hero.penalty = r.heroPenalty;
}

// The running fade onto the car's fade record, its end in local time; a peer's value that is not a
// time or a length leaves the fade over.
void ApplyFade(Car& car, const CarBattleRecord& r, const SnapshotContext& context) {
  // The component is added just when the record shows a fade. Without one, an existing component
  // is still updated, which ends a fade the server has stopped, and a car that has none is left
  // without it.
  const bool fades = r.fadeStart != 0.0f || r.fadeFlag;
  FadeAndRemoveComponent* fade =
      fades ? FadeAndRemoveComponentType::GetOrAdd(&car) : FadeAndRemoveComponentType::Get(&car);
  if (!fade) return;
  const f64 now = g_FrameTimer.gameTime;
  fade->fadeEnd = std::isfinite(r.fadeStart) ? LocalTime(r.fadeStart, context.serverTime, now) : 0.0;
  fade->fadeLength = std::isfinite(r.fadeDuration) && r.fadeDuration >= 0.0f ? r.fadeDuration : 0.0f;
  fade->fadingOut = r.fadeFlag;
}

// The cabin perk: another definition is taken as the server's set-up of a new perk (its state starts
// over and the parameters are refreshed), then the running state follows.
void ApplyCabinPerk(Car& car, const CarBattleRecord& r, const SnapshotContext& context) {
  const PerkDef* def = PerkDefTable::Get().At(r.perkIndex);
  if (def != car.perk.def) {
    // Called just for another definition: setting the same perk with each record would start its
    // state over each time.
    car.SetCabinPerk(def);
    car.m_paramsDirty = true;
  }
  CarPerkState& perk = car.perk;
  perk.active = r.perkActive;
  perk.stack = r.perkStack;
  perk.value = r.perkValue;
  perk.aux = r.perkAux;
  const f64 now = g_FrameTimer.gameTime;
  perk.timer = LocalTime(r.perkTimers[0], context.serverTime, now);
  perk.timer2 = LocalTime(r.perkTimers[1], context.serverTime, now);
}

void ApplyBattle(Car& car, const CarBattleRecord& r, const SnapshotContext& context, bool itemChanged) {
  // held keeps the previous record until it is overwritten below; the rider, repair target and
  // brawl comparisons depend on that.
  CarBattleRecord& held = car.m_netBattle;
  if (r.playerIndex != GetEntityPlayerIndex(&car)) {
    PlayerIndexComponent::SetPlayerIndex(&car, r.playerIndex);
    car.RefreshPlayerCollisionGroup();
  }
  car.SetRelationshipGroup(r.relationshipGroup);
  if (itemChanged) {
    SetEntityKepItem(&car, r.item);
    // This comes before ApplyPlacement, which finds no vehicle and, if the record says the car has
    // physics and is not hidden, builds a new one for the new item within this same call.
    if (car.m_vehicle) car.ReleasePhysics();  // rebuilt from a later placement
  }
  const i32 mob = static_cast<i32>(r.mobIndex);
  if (itemChanged || mob != car.m_mobIndex || r.rider != held.rider) car.m_stateChanged = true;
  car.m_mobIndex = mob;
  ApplyHero(car, r);
  ApplyControl(car, r, context);
  if (HealthComponent* health = HealthComponentType::Get(&car)) {
    health->resists.maxHealth = r.maxHealth;
    health->resists.health = DecodeRange16(r.health, 0.0f, 1.0f) * r.maxHealth;
  }
  car.m_repairState = r.repairState <= 4 ? r.repairState : 0;
  // A repair of another entity takes its flare away from the one before.
  if (r.repairActive && r.repairTarget != held.repairTarget) {
    // The ids differ, but what counts is the entity found: the flare is removed when a target is
    // known now and is not the one the old id leads to. The handle is then cleared so that a
    // removed effect is not used again.
    EngineEntity* target = Find(context, r.repairTarget);
    if (target && target != Find(context, held.repairTarget)) {
      if (EffectEntity* effect = EffectEntity::FromHandle(car.m_repair.effect)) effect->Remove();
      car.m_repair.effect = kNoEntityHandle;
    }
  }
  if (r.hasCabinPower && r.cabinPower != car.m_cabinPowerOutput) car.m_cabinPowerOutput = r.cabinPower;
  car.m_nonWeaponPowerUsage = r.nonWeaponPower;
  car.m_immobilised = r.immobilized;
  if (r.notTargetable)
    car.m_stateFlags |= kEntityStateNotTargetable;
  else
    car.m_stateFlags &= static_cast<u8>(~kEntityStateNotTargetable);
  if (RadarVisionComponent* vision = RadarVisionComponent::Get(&car)) {
    vision->visionType = r.visionType;
    // The mark is renewed for one second by each record that says the car is discovered, so it
    // runs out by itself when such records stop; a record without it ends it at once.
    vision->visibleUntil = r.visionDiscovered ? g_FrameTimer.gameTime + 1.0 : 0.0;
  }
  EngineEntity* linked = car.GetLinkedEntity(0);
  if (linked) {
    if (r.stealthPresent == 1) {
      if (StealthDetectionTargetComponent* c = StealthDetectionTargetComponentType::GetOrAdd(linked))
        c->value = r.stealthFlag ? 1 : 0;
    } else {
      StealthDetectionTargetComponentType::Remove(linked);
    }
  }
  ApplyFade(car, r, context);
  car.m_nestedCar = (r.transformFlags & kCarNetNested) ? r.isNestedCar : car.m_nestedCar;
  // A missing row means different things: for the part being equipped it means none, while the
  // nested flag above keeps its value.
  car.m_equippingPart = (r.transformFlags & kCarNetEquip) ? HandleOf(context, r.equippingPart) : kNoEntityHandle;
  if (r.transformFlags & kCarNetPerk) ApplyCabinPerk(car, r, context);
  // These rows go to the car's own viewer, so for the other clients the bit is clear and the
  // counts stay as they are.
  if (r.transformFlags & kCarNetAmmo)
    for (u32 k = 0; k < kCarAmmoKinds; ++k) car.m_script.ammo[k] = r.ammo[k];
  bool brawlChanged = false;
  if (r.transformFlags & kCarNetBrawl)
    for (u32 i = 0; i < kCarBrawlSlots; ++i) {
      brawlChanged |= r.brawlParts[i] != held.brawlParts[i];
      car.m_script.brawlParts[i] = ReferenceOf(r.brawlParts[i]);
    }
  // A clear bit means the server's car lacks the component, so the copy drops it too. The blocks
  // for the bits 4 and 8 are not removed here.
  if ((r.componentMask & 1) == 0) HudComponentType::Remove(&car);
  if ((r.componentMask & 2) == 0) AdventureComponentType::Remove(&car);
  // The kill comes after the rows above, then the placement.
  if (r.killed) car.m_destroyed = true;
  // ReadNetState starts the next record from this one, so rows that the next record lacks will
  // already hold local times.
  held = r;
  // The server's times kept as local ones (the client's repair and equip steps compare them with its
  // own clock; 0 stays unset). A row the record did not carry keeps the time taken before.
  const f64 now = g_FrameTimer.gameTime;
  const auto local = [&](f32 t) {
    return std::isfinite(t) ? static_cast<f32>(LocalTime(t, context.serverTime, now)) : 0.0f;
  };
  // Each conversion needs its row to have been in the record, because converting twice ruins a
  // time. Server time 105, received at 100 with a local clock of 20, becomes 25; turned again one
  // second later it would give 25 - 101 + 21 = -55.
  if (r.repairActive) held.repairEnd = local(r.repairEnd);
  if (r.skillCase != 0)
    for (f32& t : held.skillTimes) t = local(t);
  if (r.transformFlags & kCarNetEquip) held.equipTime = local(r.equipTime);
  if (r.transformFlags & kCarNetNested) held.nestedWorkTime = local(r.nestedWorkTime);
  ApplyPlacement(car, r, context);
  if (brawlChanged && CarNetBlocks().carListener) CarNetBlocks().carListener(car);
  car.m_stateChangedSeen = car.m_stateChanged;
}

CarSetupRecord& SetupScratch() {
  // One record is shared by all cars, so it is good for one read at a time: a second read begun
  // before the first is applied would overwrite it.
  static CarSetupRecord r;  // main thread; the lists keep their room
  return r;
}
CarBattleRecord& BattleScratch() {
  static CarBattleRecord r;
  return r;
}
}  // namespace carnetstate

CarNetShape Car::NetShape() const {
  CarNetShape shape;
  // Without the hook the case is 0 and the skill row is absent. Nothing of the shape is sent, so
  // whatever it is worked out from must already match on both sides when the battle record is
  // read.
  shape.skillCase = CarNetBlocks().skillCase ? CarNetBlocks().skillCase(*this) : 0;
  shape.hasCabinPower = m_cabinPowerThreshold > 0;
  return shape;
}

void Car::WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  // Channel 1 carries the set-up, channel 0 the running state, and any other channel writes
  // nothing. Each record is synced from the car first, because the writers take most of their
  // values from the record and not from the car.
  if (context.channel == 1) {
    SyncSetup(*this);
    WriteCarSetupRecord(m_netSetup, this, stream);
  } else if (context.channel == 0) {
    SyncBattle(*this, context.clientSlot);
    WriteCarBattleRecord(m_netBattle, NetShape(), this, context, stream);
  }
}

bool Car::ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) {
  if (context.channel == 1) {
    CarSetupRecord& r = SetupScratch();
    // Starting from the last record gives every row that is not sent its earlier value, and
    // reading into a copy leaves m_netSetup untouched if the record is refused halfway.
    r = m_netSetup;
    if (!ReadCarSetupRecord(stream, this, r)) {
      CORE_LOG(LOG_ERROR, "Car %u: set-up record cut short or refused; the car keeps its state",
               static_cast<u32>(Handle()));
      // Set even where the bits themselves were all there, as with a refused dye block, so that
      // the caller does not read on from a position that can no longer be right.
      stream.failed = true;
      return false;
    }
    ApplySetup(*this, r, context);
    return true;
  }
  if (context.channel == 0) {
    CarBattleRecord& r = BattleScratch();
    // Unsent rows, such as an idle repair or the velocities of a static placement, keep these
    // values. The times among them are already local, which is why ApplyBattle converts just the
    // rows that came.
    r = m_netBattle;
    bool itemChanged = false;
    if (!ReadCarBattleRecord(stream, NetShape(), this, context, r, &itemChanged)) {
      CORE_LOG(LOG_ERROR, "Car %u: battle record cut short or refused; the car keeps its state",
               static_cast<u32>(Handle()));
      stream.failed = true;
      return false;
    }
    ApplyBattle(*this, r, context, itemChanged);
    return true;
  }
  // Another channel is accepted without reading a bit, which matches WriteNetState writing nothing
  // for it.
  return true;
}
