/*
 * Packs an item reference into a compact id with flags and an optional time, and unpacks it on the
 * receiving side. Write turns names into table positions through CompactId, and Read turns them
 * back through FromCompactId, so both ends need the same item and perk tables in the same order. A
 * shared index speeds up the search by item name. The install functions put one pair of adapters
 * into the hook tables of both cars and car parts.
 */
#include "Game/CarParts/Hooks/ItemRefDelta.h"

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Containers/RobinHoodMap.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Game/Car/CarNetState.h"
#include "Game/Car/CarPartNetState.h"
#include "Game/Car/CarPerks.h"
#include "Game/Car/PerkMachineDef.h"
#include "Game/Entity/DamageInfo.h"
#include "GameShared/GameDefinitions.h"

namespace ItemRefDelta {
namespace {
enum : u8 { kHasItem = 1, kHasTime = 4, kAbsolute = 8 };

// Item name id -> table position, rebuilt whenever the table is another one or a lookup finds a stale
// position (a reload in place).
struct ItemIndex {
  const GameDefinitions* defs = nullptr;
  u32 count = 0;
  RobinHoodMap<u32, u32> positions;

  void Rebuild(const GameDefinitions& d) {
    positions.Clear();
    defs = &d;
    count = d.ItemCount();
    for (u32 i = 0; i < count; ++i) {
      const StringView name = d.ItemAt(i).name.View();
      if (name.len) positions.Set(NameTable::Intern(name), i);
    }
  }
  // A stored position is believed only if the item there still bears the name. Otherwise the index
  // is rebuilt and searched a second time; the limit of two attempts keeps a failing lookup from
  // looping.
  bool Find(u32 name, u32* out) {
    const GameDefinitions& d = GameDefinitions::Get();
    if (defs != &d || count != d.ItemCount()) Rebuild(d);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const u32* at = positions.FindValue(name);
      if (!at) return false;
      if (*at < d.ItemCount() && d.ItemAt(*at).name.Equals(StringView(NameTable::GetText(name)))) {
        *out = *at;
        return true;
      }
      Rebuild(d);
    }
    return false;
  }
};
ItemIndex s_items;
bool s_badIdLogged = false;
}  // namespace

bool CompactId(const DamageItems::ItemRef& item, u32* out) {
  *out = 0;
  u32 index = 0;
  // The position plus 1 has to fit into 16 bits, or it would spill into the perk half.
  if (item.Empty() || !s_items.Find(item.name, &index) || index + 1 > 0xFFFFu) return false;
  u32 perk = 0;
  const PerkDefTable& perks = PerkDefTable::Get();
  // An unknown qualifier does not fail the call: the perk half stays 0 and the item travels
  // without it. Item position 4 with perk position 2 gives 5 in the low half and 3 in the high
  // half, 0x00030005.
  if (item.qualifier)
    if (const i32 p = perks.IndexOf(perks.Find(item.qualifier)); p >= 0 && static_cast<u32>(p) + 1 <= 0xFFFFu)
      perk = static_cast<u32>(p) + 1;
  *out = (index + 1) | (perk << 16);
  return true;
}

bool FromCompactId(u32 id, DamageItems::ItemRef& out) {
  out = DamageItems::ItemRef{};
  const u32 item = id & 0xFFFFu, perk = id >> 16;
  bool ok = true;
  const GameDefinitions& defs = GameDefinitions::Get();
  if (item != 0) {
    // Subtracting 1 undoes the writer's offset, so a low half of 5 means position 4. An unnamed
    // table entry is treated like a position outside the table.
    if (item - 1 < defs.ItemCount() && !defs.ItemAt(item - 1).name.Empty())
      out.name = NameTable::Intern(defs.ItemAt(item - 1).name.View());
    else
      ok = false;
  }
  if (perk != 0) {
    if (const PerkDef* def = PerkDefTable::Get().At(perk - 1))
      out.qualifier = def->name;
    else
      ok = false;
  }
  return ok;
}

void Write(const DamageItems::ItemRef& item, BitStreamDelta& stream) {
  u32 id = 0;
  const bool named = CompactId(item, &id);
  u8 flags = 0;
  if (named) {
    flags = kHasItem;
    // A time of 0 is not sent, and the absolute mark goes with it, so the receiver gets 0 and a
    // cleared flag.
    if (item.value != 0) flags = static_cast<u8>(flags | kHasTime | (item.flag ? kAbsolute : 0));
  }
  stream.WriteU8Sticky(flags);
  if (flags & kHasItem) stream.WriteUInt32(id);
  if (flags & kHasTime) stream.WriteDelta64(item.value);
}

bool Read(DamageItems::ItemRef& item, BitStreamDelta& stream) {
  // The reads follow the writer's order and conditions exactly; a field read too many or too few
  // would shift everything after it in the stream.
  const u8 flags = stream.ReadU8Sticky();
  const u32 id = (flags & kHasItem) ? stream.ReadUInt32() : 0;
  const u64 time = (flags & kHasTime) ? stream.Read64() : 0;
  if (stream.failed) return false;
  // Flags such as 4, a time without an item, cannot come from Write. The stream is marked failed
  // because its position can no longer be relied on.
  if (flags != 0 && flags != kHasItem && flags != (kHasItem | kHasTime) &&
      flags != (kHasItem | kHasTime | kAbsolute)) {
    CORE_LOG(LOG_ERROR, "ItemRef: delta flags %u are none of 0, 1, 5, 13; the record is refused",
             static_cast<u32>(flags));
    stream.failed = true;
    return false;
  }
  DamageItems::ItemRef got;
  // An unknown id is milder than bad flags: the record was read to its full length, so the stream
  // stays usable and the call succeeds.
  if (!FromCompactId(id, got) && !s_badIdLogged) {
    s_badIdLogged = true;
    CORE_LOG(LOG_ERROR, "ItemRef: compact id 0x%08x names no loaded item or perk; that name stays empty", id);
  }
  if (got.name) {
    got.value = time;
    got.flag = (flags & kAbsolute) != 0;
  } else {
    got = DamageItems::ItemRef{};  // a time travels only with a name
  }
  // The caller's item is assigned only here, so a failed read leaves it as it was.
  item = got;
  return true;
}

namespace {
// The hooks take their arguments in another order than Read does, hence these thin adapters.
void WritePartItem(const DamageItems::ItemRef& item, BitStreamDelta& stream) { Write(item, stream); }
bool ReadPartItem(BitStreamDelta& stream, DamageItems::ItemRef& out) { return Read(out, stream); }
}  // namespace

void InstallItemBlocks() {
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  if (!net.writeItem) net.writeItem = &WritePartItem;
  if (!net.readItem) net.readItem = &ReadPartItem;
  CarNetBlockHooks& car = CarNetBlocks();
  if (!car.writeItem) car.writeItem = &WritePartItem;
  if (!car.readItem) car.readItem = &ReadPartItem;
}

void RemoveItemBlocks() {
  CarPartNetBlockHooks& net = CarPartNetBlocks();
  // Comparing first leaves an answer that someone else installed in place.
  if (net.writeItem == &WritePartItem) net.writeItem = nullptr;
  if (net.readItem == &ReadPartItem) net.readItem = nullptr;
  CarNetBlockHooks& car = CarNetBlocks();
  if (car.writeItem == &WritePartItem) car.writeItem = nullptr;
  if (car.readItem == &ReadPartItem) car.readItem = nullptr;
}
}  // namespace ItemRefDelta
