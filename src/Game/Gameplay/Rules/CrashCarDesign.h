// `CrashCarDesign`: a player's car as it was built at its last spawn, with how damaged the car and each
// part were when it died or the battle ended; it travels to the clients inside the debriefing, where
// the crashed car is rebuilt from it.
//
// Wire form (bit stream, item numbers = the item's index in the item table + 1, 0 for none or unknown):
//   1 bit has design (0: the chassis item is empty, nothing follows), 1 bit finalised, 8 bits blueprint
//   type, the chassis record, var-uint part count + records, var-uint decal count + records.
//   Part record: 8 bits flags (bit 0 health below 1, bit 1 an item), [32 bits health], [64 bits: four
//   16-bit item numbers from the low end: item, dye, cover 1, cover 2], 8 bits slot value, 64 bits
//   ShortVec3 position, 1 bit mirrored.
//   Decal record: 16 bits item number, three 32-bit floats, 32 bits packed rotation, 32-bit float value.
// A reader trusts nothing: health is held to 0..1, slot values outside 1..23 become 0, tiny position
// components 0, more than kMaxParts parts or kMaxDecals decals fail the read (nothing is allocated for
// a claimed count before it is checked).
//
// Main thread only.
#pragma once
#include <vector>

#include "Core/Base/Types.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Vector.h"
#include "Core/Types/SharedString.h"

class BitStream;
class Car;
class EngineEntity;

struct CrashCarPartRecord {
  i32 entityId = -1;  // -1 after reading
  f32 health = 1.0f;  // remaining fraction; 1 until finalised
  SharedString item, dye, cover1, cover2;
  Vec3 position = Vec3(0, 0, 0);
  i32 slotValue = 0;  // 1..23, else 0
  bool mirrored = false;
};
struct CrashCarDecalRecord {
  SharedString item;
  Vec3 position = Vec3(0, 0, 0);
  Quat rotation = Quat::Identity();
  f32 value = 0.0f;
};

struct CrashCarDesign {
  static constexpr u32 kMaxParts = 256;
  static constexpr u32 kMaxDecals = 24;

  bool finalised = false;
  u8 blueprintType = 0;
  CrashCarPartRecord chassis;
  std::vector<CrashCarPartRecord> parts;
  std::vector<CrashCarDecalRecord> decals;

  void Reset();
  void Write(BitStream& out) const;
  // Resets, then reads; false with the stream failed for a cut or refused record (what was read so
  // far stays).
  bool Read(BitStream& in);
  bool HasDesign() const { return chassis.item.Length() != 0; }

  // The car as it spawned: its blueprint type, the chassis (item, dye) and every part still on it (item,
  // dye, covers, local position, its placement's orientation index as the slot value, mirrored), all at
  // health 1, and every decal of the car's decal list with a known item (item, placement, scale as its
  // value); not finalised. Without a car: an ERROR and an empty record; a car without an item (an error
  // in its data) leaves the record empty as well.
  void OnCarSpawn(const Car* car);
  // At the car's death or the battle's end: with the recorded car, each record's health fraction (0 for
  // a part no longer on the car) and finalised; another car or none is logged and changes nothing.
  // Nothing happens to an empty or finalised record.
  void CheckCar(const Car* car);
};

// The item numbers of the wire form (through the loaded game definitions; none loaded: 0 and empty).
u16 CrashItemNumber(const SharedString& item);
SharedString CrashItemName(u32 number);
