/*
 * Packs a car design, held as nested text dictionaries, into a compact bit message and unpacks it
 * again. WriteNet and ReadNet walk the same field order: chassis, parts, decals, hero text, type
 * and group settings; a change to one needs the same change in the other. Items travel as indices
 * into the entity definition table, so both ends need the same definitions in the same order.
 * Writing goes to a scratch stream first and reading clears the design on failure, so neither side
 * leaves a partial result.
 */
#include "Game/Editor/CarDesignNet.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/StaticString.h"
#include "Core/Text/String.h"
#include "Core/Types/Dict.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ValuePacking.h"
#include "Engine/Entity/EntityDef.h"
#include "Game/Car/CarDesignSpawn.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SODesignStandIns.h"

namespace CarDesignNet {
namespace {
constexpr u8 kName = 1, kTime = 4, kAbsolute = 8;
constexpr u8 kNoParent = 255;
constexpr u32 kMaxTextDecals = 24;
constexpr u8 kDefaultAutonomous = 128, kDefaultSemiAutonomous = 4;
// The fewest bits a part takes: an unnamed item, the position, the fixed fields and three clear
// presence bits. A count is held against them before any part is made.
constexpr u32 kMinPartBits = 8 + 64 + 5 + 1 + 4 + 1 + 1 + 3;
constexpr u32 kMinDecalBits = 8 + 64 + 32 + 32;
constexpr f32 kSnap = 0.0005f;
constexpr f32 kTwoPi = 6.28318530718f;

// A missing key and a value that is not a string both give an empty view, which callers treat as
// absent.
StringView Attr(const Dict& d, const char* key) {
  const DictValue* v = d.Find(SharedStringKey(key));
  return v && v->IsString() ? v->AsStringView() : StringView();
}

// Only the first character counts: "1", "true" and "Yes" pass, while "0", "on" and an empty text
// do not.
bool Truthy(StringView t) {
  return t.len && (t.ptr[0] == '1' || t.ptr[0] == 't' || t.ptr[0] == 'T' || t.ptr[0] == 'y' || t.ptr[0] == 'Y');
}

// An integer text; `fallback` when absent or not a number.
i64 Int(const Dict& d, const char* key, i64 fallback) {
  const StringView t = Attr(d, key);
  // strtoll needs a terminated text, so the view is copied into a small buffer; 32 characters or
  // more count as no number. Trailing text is ignored: "12abc" gives 12.
  if (!t.len || t.len >= 32) return fallback;
  char text[32];
  std::memcpy(text, t.ptr, t.len);
  text[t.len] = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  return end == text ? fallback : static_cast<i64>(v);
}

// Up to `n` floats separated by white space; missing ones keep their defaults. False for a value that
// is not finite (the packed forms need finite values).
bool Floats(const Dict& d, const char* key, f32* out, u32 n) {
  const StringView t = Attr(d, key);
  if (!t.len) return true;
  // Too long for the buffer with its closing zero: refused rather than cut, since a cut could
  // change a number.
  if (t.len >= 256) return false;
  char text[256];
  std::memcpy(text, t.ptr, t.len);
  text[t.len] = 0;
  const char* p = text;
  for (u32 i = 0; i < n; ++i) {
    char* end = nullptr;
    const f32 v = std::strtof(p, &end);
    // Stops at the first thing that is not a number, so "1 2" read for three floats sets two and
    // leaves the third at its default.
    if (end == p) break;
    // strtof also accepts texts such as "inf" and "nan", and a large number can overflow to
    // infinity.
    if (!std::isfinite(v)) return false;
    out[i] = v;
    p = end;
  }
  return true;
}

// Turns packing noise around zero into an exact 0, which lets Zero() recognise a default position:
// 0.0004 becomes 0, 0.001 stays.
f32 Snapped(f32 v) { return std::fabs(v) < kSnap ? 0.0f : v; }

bool Position(const Dict& d, const char* key, Vec3& out) {
  f32 c[3] = {0, 0, 0};
  if (!Floats(d, key, c, 3)) return false;
  out = Vec3(Snapped(c[0]), Snapped(c[1]), Snapped(c[2]));
  return true;
}

// An empty text is a valid empty item; only a text that does not parse fails.
bool Item(StringView text, ItemRef& out) {
  out = ItemRef{};
  return !text.len || out.Parse(text);
}

// A decal's rotation from its yaw, pitch and angle.
Quat DecalRotation(const f32 ypa[3]) {
  const f32 s = std::sin(ypa[2] * 0.5f);
  return Quat(std::sin(ypa[0]) * std::cos(ypa[1]) * s, std::sin(ypa[1]) * s, std::cos(ypa[0]) * std::cos(ypa[1]) * s,
              std::cos(ypa[2] * 0.5f));
}

// Brings an angle into 0 up to a full turn, so -1 becomes about 5.283. A value within kSnap of
// either end becomes exactly 0, because both ends mean the same angle.
f32 NormalizeAngle(f32 a) {
  while (a < 0.0f) a += kTwoPi;
  while (a > kTwoPi) a -= kTwoPi;
  return a < kSnap || kTwoPi - a < kSnap ? 0.0f : a;
}

void DecalAngles(const Quat& q, f32 ypa[3]) {
  // Rounding can push w just past 1, where acos would give NaN; the axis height is clamped for
  // asin below for the same reason.
  const f32 w = q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w);
  f32 angle = 2.0f * std::acos(w);
  Vec3 axis(q.x, q.y, q.z);
  const f32 len = axis.Length();
  if (len <= 0.0f) {
    angle = 0.0f;
    axis = Vec3(1, 0, 0);
  } else {
    axis = axis * (1.0f / len);
  }
  const f32 ay = axis.y < -1.0f ? -1.0f : (axis.y > 1.0f ? 1.0f : axis.y);
  ypa[0] = NormalizeAngle(std::atan2(axis.x, axis.z));
  ypa[1] = NormalizeAngle(std::asin(ay));
  ypa[2] = NormalizeAngle(angle);
}

bool Zero(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

// A packed position, snapped; false for one longer than any writer packs (the packing shortens those),
// which only made-up bytes hold.
// Packing rounds each component to a 65534th of the length, so a vector of up to 32768 can read back
// up to a unit longer, and a vector read just under the bound would pack again over it and no longer
// travel: the reader allows the rounding and shortens one near the bound, by under three units, to a
// length that packs back inside it.
constexpr f32 kMaxPackedLength = 32768.0f + 1.0f;
constexpr f32 kKeptPackedLength = 32766.0f;
bool ReadPosition(BitStream& s, Vec3& out) {
  const Vec3 v = ShortVec3::Unpack(s.Read64Value());
  out = Vec3(Snapped(v.x), Snapped(v.y), Snapped(v.z));
  const f32 length = out.Length();
  // Written as a negated comparison so that a NaN length is refused too. A length of 32768.5 is
  // accepted and then shortened to 32766, while 32770 fails.
  if (!s.m_lastReadOK || !(length <= kMaxPackedLength)) return false;
  if (length > kKeptPackedLength) out = out * (kKeptPackedLength / length);
  return true;
}

void SetVec(Dict& d, const char* key, const Vec3& v) {
  StaticString<128> t;
  t.Format("%.6g %.6g %.6g", double(v.x), double(v.y), double(v.z));
  d.SetString(SharedStringKey(key), t.View());
}
void SetInt(Dict& d, const char* key, i64 v) {
  StaticString<32> t;
  t.Format("%lld", static_cast<long long>(v));
  d.SetString(SharedStringKey(key), t.View());
}
void SetItem(Dict& d, const char* key, const ItemRef& item) {
  String text;
  item.ToString(text);
  d.SetString(SharedStringKey(key), text.View());
}

// Finds or creates the array under `key`; a value of another kind there is replaced by an empty
// array.
DictArray& ArrayOf(Dict& d, const char* key) {
  DictValue& v = d.GetOrAdd(SharedStringKey(key));
  if (!v.AsArray()) v.MakeArray();
  return *v.AsArray();
}

const Dict* FirstOf(const Dict& d, const char* key) {
  const DictArray* a = d.FindArray(SharedStringKey(key));
  return a && a->Size() ? (*a)[0].AsDict() : nullptr;
}

u8 BlueprintType(const Dict& d) { return ReadCarDesignType(d); }

const char* BlueprintTypeName(u8 type) {
  switch (type) {
    case 1:
      return "Leviathan";
    case 2:
      return "Helicopter";
    default:
      return "Car";
  }
}

// Writes a presence bit, then the item if there is one, and returns whether an item was there.
// Failure goes through `ok` instead, because WritePart needs the return value to decide whether a
// cover dye follows.
bool WritePresentItem(StringView text, BitStream& s, bool& ok) {
  ItemRef item;
  if (!Item(text, item)) ok = false;
  s.WriteBool(!item.name.Empty());
  if (!item.name.Empty()) ok = WriteItem(item, s) && ok;
  return !item.name.Empty();
}

bool WritePart(const Dict& p, bool welded, BitStream& s) {
  bool ok = true;
  ItemRef item;
  Vec3 pos;
  ok = Item(Attr(p, "def"), item) && Position(p, "weld_pos", pos);
  ok = ok && WriteItem(item, s);
  s.Write64(ShortVec3::Pack(pos));
  const i64 rot = Int(p, "weld_rot_idx", 0);
  // Valid rotation indices are 0 to 23; anything else is sent as 0, and the reader likewise drops
  // 24 to 31, which five bits could still hold.
  s.WriteUIntBits(rot >= 1 && rot <= 23 ? u32(rot) : 0u, 5);
  s.WriteBool(Truthy(Attr(p, "weld_mirror")));
  const i64 group = Attr(p, "weaponGroup").len ? Int(p, "weaponGroup", 1) : 0;
  // Zero stands for no group, whether absent or given as 0. Other values are held to 1..7: -3
  // becomes 1 and 9 becomes 7. A text that is not a number counts as 1.
  s.WriteUIntBits(group == 0 ? 0u : u32(group < 1 ? 1 : (group > 7 ? 7 : group)), 4);
  s.WriteBool(welded);
  s.WriteBool(Truthy(Attr(p, "powerExhaustFirst")));
  WritePresentItem(Attr(p, "dye"), s, ok);
  if (WritePresentItem(Attr(p, "cover"), s, ok)) {
    // Two keys can name the cover's dye and "cover_dye" wins. The reader stores it under
    // "cover_dye" whichever was used.
    const StringView coverDye = Attr(p, "cover_dye").len ? Attr(p, "cover_dye") : Attr(p, "codye");
    WritePresentItem(coverDye, s, ok);
  }
  // The byte 255 means no parent, so an absent index and -1, which masks to 255, both leave out
  // the three parent bytes.
  const u8 parent = u8(Int(p, "parentIndex", kNoParent) & 0xFF);
  s.WriteBool(parent != kNoParent);
  if (parent != kNoParent) {
    s.WriteU8(parent);
    s.WriteU8(u8(Int(p, "parentSocketType", 0) & 0xFF));
    s.WriteU8(u8(Int(p, "parentSocketIndex", 0) & 0xFF));
  }
  return ok;
}

// A presence bit and the item; false when the item does not read.
bool ReadPresentItem(BitStream& s, Dict& d, const char* key, bool& present) {
  present = s.ReadBool();
  if (!present) return s.m_lastReadOK;
  ItemRef item;
  if (!ReadItem(item, s)) return false;
  SetItem(d, key, item);
  return true;
}

bool ReadPart(BitStream& s, Dict& root, Dict& chassis) {
  ItemRef item;
  if (!ReadItem(item, s)) return false;
  Dict p;
  SetItem(p, "def", item);
  Vec3 pos;
  if (!ReadPosition(s, pos)) return false;
  if (!Zero(pos)) SetVec(p, "weld_pos", pos);
  const u32 rot = s.ReadBitsValue(5);
  if (rot >= 1 && rot <= 23) SetInt(p, "weld_rot_idx", rot);
  if (s.ReadBool()) p.SetString(SharedStringKey("weld_mirror"), "1");
  const u32 group = s.ReadBitsValue(4);
  if (group) SetInt(p, "weaponGroup", group);
  // Tells which list the part came from; it is needed only at the end, when the part goes to the
  // chassis or to the root.
  const bool welded = s.ReadBool();
  if (s.ReadBool()) p.SetString(SharedStringKey("powerExhaustFirst"), "1");
  bool present = false;
  // The order of the two calls matters: after them `present` speaks of the cover, not the dye.
  if (!ReadPresentItem(s, p, "dye", present) || !ReadPresentItem(s, p, "cover", present)) return false;
  if (present && !ReadPresentItem(s, p, "cover_dye", present)) return false;
  if (s.ReadBool()) {
    SetInt(p, "parentIndex", s.ReadU8Value());
    SetInt(p, "parentSocketType", s.ReadU8Value());
    SetInt(p, "parentSocketIndex", s.ReadU8Value());
  }
  // The single bits and bytes above are not checked one by one. This flag collects their failures,
  // and ReadNet sets it to true before the parts are read.
  if (!s.m_allReadOk) return false;
  // A part without an item is never part of a design.
  if (!item.name.Empty()) ArrayOf(welded ? chassis : root, "Part").Append().MakeDict() = std::move(p);
  return true;
}

// The reverse of IndexOf: 0 means none, and n means definition n - 1. Null comes back for 0, for a
// missing table and for an index past its end.
const EntityDef* DefAt(u32 oneBased) {
  const EntityDefTable* defs = EntityDefTable::Get();
  return oneBased && defs && oneBased - 1 < defs->Count() ? defs->At(oneBased - 1) : nullptr;
}

u32 IndexOf(const SharedString& name) {
  const EntityDefTable* defs = EntityDefTable::Get();
  const EntityDef* def = defs ? defs->Find(NameTable::Intern(name.View())) : nullptr;
  // Adding one keeps 0 free for "none". An index of 0xFFFF or more would then no longer fit the 16
  // bits WriteItem gives it, so it counts as not found.
  return def && def->index < 0xFFFFu ? def->index + 1 : 0;
}
}  // namespace

// Writes a flags byte and then only the fields it announces. Unknown names are refused before the
// first write, so a failure adds nothing to the stream.
bool WriteItem(const ItemRef& item, BitStream& stream) {
  u8 flags = 0;
  u32 ids = 0;
  if (!item.name.Empty()) {
    const u32 name = IndexOf(item.name);
    const u32 perk = item.qualifier.Empty() ? 0 : IndexOf(item.qualifier);
    if (!name || (!item.qualifier.Empty() && !perk)) {
      CORE_LOG(LOG_ERROR, "CarDesign: item '%.64s:%.64s' is no definition; it cannot travel", item.name.c_str(),
               item.qualifier.c_str());
      return false;
    }
    flags |= kName;
    // The name takes the low half and the qualifier the high half: definitions 4 and 9 become 5
    // and 10, sent as 0x000A0005.
    ids = name | (perk << 16);
  }
  if (item.time != 0) flags |= kTime;
  if (item.absolute) flags |= kAbsolute;
  stream.WriteU8(flags);
  if (flags & kName) stream.WriteUInt32(ids);
  if (flags & kTime) stream.WriteS64(item.time);
  return true;
}

bool ReadItem(ItemRef& item, BitStream& stream) {
  item = ItemRef{};
  const u8 flags = stream.ReadU8Value();
  // Unknown flag bits are refused, since they would announce fields this reader cannot skip.
  if (!stream.m_lastReadOK || (flags & ~(kName | kTime | kAbsolute))) return false;
  if (flags & kName) {
    const u32 ids = stream.ReadUInt32Value();
    const EntityDef* name = DefAt(ids & 0xFFFFu);
    const EntityDef* perk = DefAt(ids >> 16);
    // A set name flag must come with a valid name index, so 0 fails here, while a qualifier of 0
    // just means none.
    if (!stream.m_lastReadOK || !name || ((ids >> 16) && !perk)) {
      if (stream.m_lastReadOK) CORE_LOG(LOG_ERROR, "CarDesign: item index 0x%08x is past the definitions", ids);
      item = ItemRef{};
      return false;
    }
    item.name.AssignText(name->Name());
    if (perk) item.qualifier.AssignText(perk->Name());
  }
  if (flags & kTime) item.time = stream.ReadS64Value();
  item.absolute = (flags & kAbsolute) != 0;
  if (!stream.m_lastReadOK) {
    item = ItemRef{};
    return false;
  }
  return true;
}

bool WriteNet(const CarDesign& design, BitStream& stream) {
  const Dict& root = design.data;
  // An empty dictionary stands in for a missing chassis, so every lookup below falls back to its
  // default.
  static const Dict kNone;
  const Dict* chassisPtr = FirstOf(root, "Chassis");
  const Dict& chassis = chassisPtr ? *chassisPtr : kNone;
  // All fields go into this local stream and reach the caller's only at the very end, so a failure
  // leaves the caller's stream untouched.
  BitStream s;
  bool ok = true;
  ItemRef item;
  Vec3 pos;
  ok = Item(Attr(chassis, "def"), item) && Position(chassis, "pos", pos);
  ok = ok && WriteItem(item, s);
  s.Write64(ShortVec3::Pack(pos));
  if (!Item(Attr(chassis, "dye"), item)) ok = false;
  ok = ok && WriteItem(item, s);
  const i64 group = Int(chassis, "weaponGroup", 0);
  s.WriteUIntBits(u32(group < 0 ? 0 : (group > 8 ? 8 : group)), 4);

  const DictArray* welded = chassis.FindArray(SharedStringKey("Part"));
  const DictArray* loose = root.FindArray(SharedStringKey("Part"));
  u32 count = 0;
  // Counts with the same test the writing loop uses: a dictionary with a non-empty "def". If the
  // two differed, the count sent would not match the parts that follow.
  for (const DictArray* list : {welded, loose})
    if (list)
      for (const DictValue& v : *list) count += v.AsDict() && Attr(*v.AsDict(), "def").len ? 1 : 0;
  if (count > kMaxParts) {
    CORE_LOG(LOG_ERROR, "CarDesign: %u parts are more than a battle design carries (%u)", count, kMaxParts);
    return false;
  }
  s.WriteVarUInt32(count);
  for (const DictArray* list : {welded, loose}) {
    if (!list) continue;
    // WritePart stands before `&& ok`, so it runs for each part even after an earlier one has
    // failed.
    for (const DictValue& v : *list)
      if (v.AsDict() && Attr(*v.AsDict(), "def").len) ok = WritePart(*v.AsDict(), list == welded, s) && ok;
  }

  const DictArray* decals = root.FindArray(SharedStringKey("Decal"));
  u32 decalCount = 0;
  if (decals)
    for (const DictValue& v : *decals) decalCount += v.AsDict() && Attr(*v.AsDict(), "def").len ? 1 : 0;
  if (decalCount > kMaxDecals) decalCount = kMaxDecals;  // the text readers keep 24
  s.WriteUIntBits(decalCount, 5);
  u32 written = 0;
  if (decals) {
    for (const DictValue& v : *decals) {
      const Dict* d = v.AsDict();
      // Once `decalCount` decals are written the rest are passed over, so the number sent still
      // matches.
      if (!d || !Attr(*d, "def").len || written == decalCount) continue;
      ++written;
      f32 ypa[3] = {0, 0, 0}, scale = 1.0f;
      ok = Item(Attr(*d, "def"), item) && Position(*d, "pos", pos) && Floats(*d, "rot", ypa, 3) &&
           Floats(*d, "scale", &scale, 1) && ok;
      ok = WriteItem(item, s) && ok;
      s.Write64(ShortVec3::Pack(pos));
      s.WriteUInt32(PackQuaternion32(DecalRotation(ypa)));
      s.WriteFloat(scale);
    }
  }
  const StringView hero = Attr(root, "carHero");
  // The reader's buffer needs room for a closing zero, and a zero inside the text would end it
  // early on the other side, so both cases fail the design.
  if (hero.len >= kMaxTextBytes || (hero.len && std::memchr(hero.ptr, 0, hero.len))) ok = false;
  s.WriteCString(ok && hero.len ? hero.ptr : "", ok ? u32(hero.len) : 0u);
  s.WriteU8(BlueprintType(root));
  const Dict* groups = FirstOf(root, "LeviathanConfig");
  // A design without a group configuration sends 128 and 4, the pair ReadNet recognises as the
  // default and leaves out.
  s.WriteU8(u8(groups ? Int(*groups, "autonomousGroups", kDefaultAutonomous) & 0xFF : kDefaultAutonomous));
  s.WriteU8(u8(groups ? Int(*groups, "semiAutonomousGroups", kDefaultSemiAutonomous) & 0xFF : kDefaultSemiAutonomous));
  if (!ok) {
    CORE_LOG(LOG_ERROR, "CarDesign: a value of the design cannot travel in a battle message; nothing is written");
    return false;
  }
  stream.AppendRange(s, 0, s.bitsUsed);
  return true;
}

bool ReadNet(CarDesign& design, BitStream& stream) {
  design.Clear();
  // The caller's flag is set aside and restarted so that it reports only this design's reads. At
  // the end it becomes true only if it was true before and the design was read.
  const bool before = stream.m_allReadOk;
  stream.m_allReadOk = true;
  Dict& root = design.data;
  Dict chassis;
  bool ok = true;
  ItemRef item;
  ok = ReadItem(item, stream);
  if (ok) {
    SetItem(chassis, "def", item);
    Vec3 pos;
    ok = ReadPosition(stream, pos) && ReadItem(item, stream);
    if (!Zero(pos)) SetVec(chassis, "pos", pos);
    if (ok && !item.name.Empty()) SetItem(chassis, "dye", item);
    const u32 group = stream.ReadBitsValue(4);
    if (group) SetInt(chassis, "weaponGroup", group > 8 ? 8 : group);
  }
  const u32 count = ok ? stream.ReadVarUInt32() : 0;
  // The claimed count is weighed against the bits left before any part is built. A part takes at
  // least 87 bits, so 10 parts need 870. The 64-bit product cannot overflow.
  if (ok && stream.m_allReadOk && (count > kMaxParts || u64(count) * kMinPartBits > stream.BitsLeftToRead())) {
    CORE_LOG(LOG_ERROR, "CarDesign: a battle design claims %u parts; refused", count);
    ok = false;
  }
  for (u32 i = 0; ok && i < count; ++i) ok = ReadPart(stream, root, chassis);
  const u32 decals = ok ? stream.ReadBitsValue(5) : 0;
  // The same test for decals, at 136 bits or more each.
  if (ok && u64(decals) * kMinDecalBits > stream.BitsLeftToRead()) ok = false;
  for (u32 i = 0; ok && i < decals; ++i) {
    ok = ReadItem(item, stream);
    if (!ok) break;
    Dict d;
    SetItem(d, "def", item);
    Vec3 pos;
    if (!ReadPosition(stream, pos)) {
      ok = false;
      break;
    }
    if (!Zero(pos)) SetVec(d, "pos", pos);
    f32 ypa[3];
    DecalAngles(UnpackQuaternion32(stream.ReadUInt32Value()), ypa);
    // Angles, positions and scales at their defaults are left out of the dictionary, where a
    // missing key reads as the same value.
    if (ypa[0] != 0.0f || ypa[1] != 0.0f || ypa[2] != 0.0f) SetVec(d, "rot", Vec3(ypa[0], ypa[1], ypa[2]));
    const f32 scale = stream.ReadFloat();
    if (!std::isfinite(scale)) ok = false;
    StaticString<32> t;
    t.Format("%.9g", double(scale));  // every float's text reads back as the same float
    if (scale != 1.0f) d.SetString(SharedStringKey("scale"), t.View());
    // The text readers keep at most 24 decals; so does a design read from the battle form.
    if (!item.name.Empty() && i < kMaxTextDecals) ArrayOf(root, "Decal").Append().MakeDict() = std::move(d);
  }
  char hero[kMaxTextBytes] = {};
  // The hero text is read only while all is well; the three bytes after it are read regardless,
  // and their values are used only once the checks below pass.
  if (ok) ok = stream.ReadCString(hero, kMaxTextBytes);
  const u8 type = stream.ReadU8Value();
  const u8 autonomous = stream.ReadU8Value();
  const u8 semi = stream.ReadU8Value();
  ok = ok && stream.m_allReadOk;
  stream.m_allReadOk = before && ok;
  if (!ok) {
    design.Clear();
    return false;
  }
  // A type byte other than 1 or 2 becomes "Car".
  root.SetString(SharedStringKey("type"), BlueprintTypeName(type));
  if (hero[0]) root.SetString(SharedStringKey("carHero"), hero);
  // Added last because ReadPart puts the welded parts into this local dictionary, which is moved
  // away here.
  ArrayOf(root, "Chassis").Append().MakeDict() = std::move(chassis);
  if (autonomous != kDefaultAutonomous || semi != kDefaultSemiAutonomous) {
    Dict& g = ArrayOf(root, "LeviathanConfig").Append().MakeDict();
    SetInt(g, "autonomousGroups", autonomous);
    SetInt(g, "semiAutonomousGroups", semi);
  }
  return true;
}

bool IsLeviathan(const CarDesign& design) { return BlueprintType(design.data) == 1; }
}  // namespace CarDesignNet
