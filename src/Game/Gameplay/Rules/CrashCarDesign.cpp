/*
 * Keeps a record of what a car was built from and which of its parts survived, and carries that
 * record over a bit stream. OnCarSpawn fills it from the live car, and CheckCar later finds the
 * same parts by entity id and stores their health, once. Write and Read mirror each other field by
 * field, so a change to one needs the same change in the other. Items travel as positions in the
 * GameDefinitions list, so both ends must hold the same items in the same order. Entity ids are
 * not sent.
 */
#include "Game/Gameplay/Rules/CrashCarDesign.h"

#include <cmath>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarPart.h"
#include "Game/Entity/DyeingComponent.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/KepItemComponent.h"
#include "GameShared/GameDefinitions.h"

namespace {
constexpr f32 kTiny = 5e-4f;

// Turns NaN, infinity and tiny noise into a plain 0: 0.0004 becomes 0, while -0.0006 is kept.
f32 Tidy(f32 v) { return std::isfinite(v) && std::fabs(v) >= kTiny ? v : 0.0f; }
Vec3 Tidy(const Vec3& v) { return Vec3(Tidy(v.x), Tidy(v.y), Tidy(v.z)); }
// Anything outside 1 to 23 becomes 0. It is applied on recording, writing and reading alike, so a
// bad byte from the stream cannot get into the record.
i32 SlotValue(i32 v) { return v >= 1 && v <= 23 ? v : 0; }

SharedString ItemOf(const EngineEntity& e) {
  const u32 name = GetEntityKepItem(&e).name;
  const char* text = name ? NameTable::GetText(name) : nullptr;
  return text && *text ? SharedString(text) : SharedString();
}
SharedString DyeOf(const EngineEntity& e) {
  const DyeingComponent* dyeing = GetDyeingComponent(&e);
  if (!dyeing) return SharedString();
  const StringView name = dyeing->GetDyeName();
  return name.len ? SharedString(SharedStringKey(name)) : SharedString();
}
// A share from 0 to 1, so 30 of 120 gives 0.25. An entity without health, or with no positive
// maximum, counts as whole, while a share that is not finite counts as 0.
f32 HealthOf(const EngineEntity& e) {
  const HealthComponent* health = HealthComponentType::Get(&e);
  if (!health || !(health->MaxHealth() > 0.0f)) return 1.0f;
  const f32 f = health->resists.health / health->MaxHealth();
  return std::isfinite(f) ? (f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f)) : 0.0f;
}
i32 EntityIdOf(const EngineEntity& e) { return static_cast<i32>(e.Handle()); }
// The part's two cover items as the car's own snapshot names them.
SharedString CoverOf(const EngineEntity& e, u32 index) {
  const char* text = CarSnapshot().coverName ? CarSnapshot().coverName(e, index) : nullptr;
  return text && *text ? SharedString(text) : SharedString();
}

// Marks the stream itself as failed, so a caller that checks only the stream also sees the
// refusal.
void Fail(BitStream& in) { in.m_lastReadOK = in.m_allReadOk = false; }

void WritePart(BitStream& out, const CrashCarPartRecord& p) {
  const bool damaged = p.health < 1.0f;
  const bool item = p.item.Length() != 0;
  // Bit 1 says that a health value follows, bit 2 that the item numbers follow, so a whole part
  // without an item costs no space for either. Dye and covers go only with an item.
  out.WriteU8(static_cast<u8>((damaged ? 1 : 0) | (item ? 2 : 0)));
  if (damaged) out.WriteFloat(p.health);
  if (item) {
    // Four 16-bit numbers in one word, the item lowest. Item 5 with cover1 7 and nothing else is 5
    // + (7 << 32).
    const u64 numbers = u64(CrashItemNumber(p.item)) | u64(CrashItemNumber(p.dye)) << 16 |
                        u64(CrashItemNumber(p.cover1)) << 32 | u64(CrashItemNumber(p.cover2)) << 48;
    out.Write64(numbers);
  }
  out.WriteU8(static_cast<u8>(SlotValue(p.slotValue)));
  out.Write64(ShortVec3::Pack(Tidy(p.position)));
  out.WriteBool(p.mirrored);
}

bool ReadPart(BitStream& in, CrashCarPartRecord& p) {
  // Cleared first, because a field whose flag is not set is never read and must hold its default.
  p = CrashCarPartRecord{};
  const u8 flags = in.ReadU8Value();
  if (flags & 1) {
    const f32 h = in.ReadFloat();
    p.health = std::isfinite(h) ? (h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h)) : 0.0f;
  }
  if (flags & 2) {
    const u64 numbers = in.Read64Value();
    p.item = CrashItemName(static_cast<u32>(numbers & 0xFFFF));
    p.dye = CrashItemName(static_cast<u32>(numbers >> 16 & 0xFFFF));
    p.cover1 = CrashItemName(static_cast<u32>(numbers >> 32 & 0xFFFF));
    p.cover2 = CrashItemName(static_cast<u32>(numbers >> 48 & 0xFFFF));
  }
  p.slotValue = SlotValue(in.ReadU8Value());
  p.position = Tidy(ShortVec3::Unpack(in.Read64Value()));
  p.mirrored = in.ReadBool();
  return in.m_allReadOk;
}
}  // namespace

// The place in the item list plus one, so that 0 can mean no item; the first item is 1. The search
// stops at 0xFFFE items to keep the result within 16 bits, and an item beyond that is sent as 0.
// Each call walks the list.
u16 CrashItemNumber(const SharedString& item) {
  if (item.Length() == 0 || !GameDefinitions::IsLoaded()) return 0;
  const GameDefinitions& defs = GameDefinitions::Get();
  const u32 n = defs.ItemCount() < 0xFFFF ? defs.ItemCount() : 0xFFFE;
  for (u32 i = 0; i < n; ++i)
    if (defs.ItemAt(i).name == item) return static_cast<u16>(i + 1);
  return 0;
}

// The reverse of CrashItemNumber; a number past the end of the list gives an empty name, not a
// read outside it.
SharedString CrashItemName(u32 number) {
  if (number == 0 || !GameDefinitions::IsLoaded() || number > GameDefinitions::Get().ItemCount())
    return SharedString();
  return GameDefinitions::Get().ItemAt(number - 1).name;
}

void CrashCarDesign::Reset() {
  finalised = false;
  blueprintType = 0;
  chassis = CrashCarPartRecord{};
  parts.clear();
  decals.clear();
}

void CrashCarDesign::Write(BitStream& out) const {
  if (!HasDesign()) {
    out.WriteBool(false);
    return;
  }
  out.WriteBool(true);
  out.WriteBool(finalised);
  out.WriteU8(blueprintType);
  WritePart(out, chassis);
  // Cut to the limit that Read accepts, since a larger count would make it refuse the whole
  // record.
  const u32 partCount = parts.size() < kMaxParts ? static_cast<u32>(parts.size()) : kMaxParts;
  out.WriteVarUInt32(partCount);
  for (u32 i = 0; i < partCount; ++i) WritePart(out, parts[i]);
  const u32 decalCount = decals.size() < kMaxDecals ? static_cast<u32>(decals.size()) : kMaxDecals;
  out.WriteVarUInt32(decalCount);
  for (u32 i = 0; i < decalCount; ++i) {
    const CrashCarDecalRecord& d = decals[i];
    out.WriteU16(CrashItemNumber(d.item));
    out.WriteFloat(d.position.x);
    out.WriteFloat(d.position.y);
    out.WriteFloat(d.position.z);
    out.WriteUInt32(PackQuaternion32(d.rotation));
    out.WriteFloat(d.value);
  }
}

// A record without a design is a good read and leaves this one empty. A false return can leave it
// partly filled.
bool CrashCarDesign::Read(BitStream& in) {
  Reset();
  if (!in.ReadBool()) return in.m_allReadOk;
  finalised = in.ReadBool();
  blueprintType = in.ReadU8Value();
  if (!ReadPart(in, chassis)) return false;
  const u32 partCount = in.ReadVarUInt32();
  // Checked before the resize, so a damaged count cannot ask for a huge allocation.
  if (!in.m_allReadOk || partCount > kMaxParts) {
    CORE_LOG(LOG_ERROR, "CrashCarDesign: %u parts (at most %u); the record is refused", partCount, kMaxParts);
    Fail(in);
    return false;
  }
  parts.resize(partCount);
  for (CrashCarPartRecord& p : parts)
    if (!ReadPart(in, p)) return false;
  const u32 decalCount = in.ReadVarUInt32();
  if (!in.m_allReadOk || decalCount > kMaxDecals) {
    CORE_LOG(LOG_ERROR, "CrashCarDesign: %u decals (at most %u); the record is refused", decalCount, kMaxDecals);
    Fail(in);
    return false;
  }
  decals.resize(decalCount);
  for (CrashCarDecalRecord& d : decals) {
    d.item = CrashItemName(in.ReadU16Value());
    // Read into variables first because the order of x, y and z must match Write; C++ does not fix
    // the order in which constructor arguments are evaluated.
    const f32 x = in.ReadFloat(), y = in.ReadFloat(), z = in.ReadFloat();
    d.position = Vec3(x, y, z);
    d.rotation = UnpackQuaternion32(in.ReadUInt32Value());
    d.value = in.ReadFloat();
    if (!in.m_allReadOk) return false;
  }
  return in.m_allReadOk;
}

void CrashCarDesign::OnCarSpawn(const Car* car) {
  Reset();
  if (!car) {
    CORE_LOG(LOG_ERROR, "CrashCarDesign::OnCarSpawn: Invalid car.");
    return;
  }
  blueprintType = car->m_carClass;
  chassis.entityId = EntityIdOf(*car);
  chassis.item = ItemOf(*car);
  chassis.dye = DyeOf(*car);
  // Can be asked only after the chassis is filled in; the Reset below then drops the half-made
  // record.
  if (!HasDesign()) {
    const StringView name = car->GetName();
    CORE_LOG(LOG_ERROR, "CrashCarDesign::OnCarSpawn: car '%.*s' has no item; nothing is recorded", static_cast<int>(name.len),
             name.ptr);
    Reset();
    return;
  }
  for (u32 i = 0; i < car->PartCount(); ++i) {
    const CarPart* part = car->PartAt(i);
    if (!part || part->IsRemoved()) continue;
    CrashCarPartRecord r;
    r.entityId = EntityIdOf(*part);
    r.item = ItemOf(*part);
    r.dye = DyeOf(*part);
    r.cover1 = CoverOf(*part, 0);
    r.cover2 = CoverOf(*part, 1);
    const Transform& local = part->GetLocalTransform();
    r.position = Tidy(local.position);
    r.slotValue = SlotValue(part->m_orientationIndex);
    // A negative scale on one axis is enough to count as mirrored.
    r.mirrored = local.scale.x < 0.0f || local.scale.y < 0.0f || local.scale.z < 0.0f;
    parts.push_back(r);
  }
  const u32 items = GameDefinitions::IsLoaded() ? GameDefinitions::Get().ItemCount() : 0;
  for (const Car::Decal& d : car->m_decals) {
    // Without loaded definitions items is 0, and every decal is dropped here.
    if (d.itemIndex < 0 || static_cast<u32>(d.itemIndex) >= items) continue;
    CrashCarDecalRecord r;
    r.item = GameDefinitions::Get().ItemAt(static_cast<u32>(d.itemIndex)).name;
    r.position = d.position;
    r.rotation = d.rotation;
    r.value = d.scale;
    decals.push_back(r);
  }
}

// Works once per spawn: after finalised is set, further calls change nothing. A missing or
// different car leaves the record open, so a later call with the right one can still complete it.
void CrashCarDesign::CheckCar(const Car* car) {
  if (!HasDesign() || finalised) return;
  if (!car || EntityIdOf(*car) != chassis.entityId) {
    if (car) CORE_LOG(LOG_ERROR, "CrashCarDesign::CheckCar: Invalid entityId.");
    CORE_LOG(LOG_ERROR, "CrashCarDesign::FinalizeCarState: Invalid car.");
    return;
  }
  chassis.health = HealthOf(*car);
  for (CrashCarPartRecord& r : parts) {
    r.health = 0.0f;  // shot off unless it is still on the car
    // Parts are matched by entity id and not by position in the list, because OnCarSpawn skipped
    // empty and removed entries.
    for (u32 i = 0; i < car->PartCount(); ++i) {
      const CarPart* part = car->PartAt(i);
      if (part && !part->IsRemoved() && EntityIdOf(*part) == r.entityId) {
        r.health = HealthOf(*part);
        break;
      }
    }
  }
  finalised = true;
}
