/*
 * Converts object ids between their packed form and text. The 16-bit idType selects the kind:
 * below 0x4000 it is a service id, from 0x4000 to 0x7FFF a class-name hash, and above that it is
 * printed as unknown. A hash cannot be turned back into a name, so formatting relies on the table
 * that SOClassNameHash fills beforehand. The circuit name set here leads each formatted id and is
 * skipped when parsing.
 */
#include "GameShared/ServerObject/SOObjId.h"

#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Text/StaticString.h"

namespace {

// One row for each 14-bit hash, 64 bytes with the terminator, so 1 MiB in total. Static storage
// starts zeroed, and a first byte of 0 marks a free row.
char g_classNames[0x4000][kSOClassNameMax + 1];
StaticString<255> g_circuit;

// The position is the ServiceId value, so entries must keep the order of that enum.
const char* const kServiceNames[] = {
    "UNKNOWN",
    "Admin",
    "DedicatedServer",
    "DSFarm",
    "Auth",
    "Config",
    "GameDataService",
    "GmTools",
    "SOService",
    "CL_SOService",
    "ChatService",
    "CL_ChatClient",
    "SV_SORegistry",
    "CL_SORegistry",
    "StressToolService",
    "APIService",
    "IntercircuitExplorer",
    "IntercircuitHub",
    "LeaderboardService",
    "LeaderboardProxy",
    "MatchMaker",
    "AuctionHouse",
    "NewsFeed",
    "LeviathanService",
    "LeviathanProxy",
    "BlueprintExhibition",
    "BrawlService",
    "BrawlProxy",
    "MatchMakerProxy",
    "BlueprintJam",
    "ContestService",
};
static_assert(sizeof kServiceNames / sizeof kServiceNames[0] == 31);

u32 Fnv1aSigned(StringView s) {
  u32 h = 0x811c9dc5u;
  // Sign extension matters for bytes from 0x80 up: 0x80 is mixed in as 0xFFFFFF80, which gives
  // another hash than plain FNV-1a. ASCII names hash the same either way.
  for (u32 i = 0; i < s.len; ++i) h = (h ^ u32(i32(i8(s.ptr[i])))) * 16777619u;
  return h;
}

bool Equal(StringView a, const char* b) { return a.len == std::strlen(b) && std::memcmp(a.ptr, b, a.len) == 0; }

// Splits at every colon; false when there are more than max fields.
u32 Split(StringView text, StringView* fields, u32 max) {
  u32 n = 0;
  u32 start = 0;
  for (u32 i = 0; i <= text.len; ++i) {
    // The extra pass at the end closes the last field, so empty text yields one empty field.
    if (i == text.len || text.ptr[i] == ':') {
      if (n == max) return max + 1;
      fields[n++] = StringView(text.ptr + start, i - start);
      start = i + 1;
    }
  }
  return n;
}

bool ParseHex(StringView s, u32& out) {
  // Eight digits fill 32 bits exactly, so the loop below cannot overflow.
  if (s.len == 0 || s.len > 8) return false;
  u32 v = 0;
  for (u32 i = 0; i < s.len; ++i) {
    const char c = s.ptr[i];
    u32 d;
    if (c >= '0' && c <= '9')
      d = u32(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = u32(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = u32(c - 'A' + 10);
    else
      return false;
    v = v * 16 + d;
  }
  out = v;
  return true;
}

// Decimal digits only; an empty field is 0; overflow or another character fails.
bool ParseU64(StringView s, u64& out) {
  u64 v = 0;
  for (u32 i = 0; i < s.len; ++i) {
    const char c = s.ptr[i];
    if (c < '0' || c > '9') return false;
    const u64 d = u64(c - '0');
    // Tests before multiplying. With v at 1844674407370955161 a next digit of 5 passes and gives
    // the largest u64, while 6 fails.
    if (v > (~u64(0) - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

u16 SOClassNameHashOnly(StringView name) { return u16(Fnv1aSigned(name) & 0x3FFF); }

u16 SOClassNameHash(StringView name) {
  CORE_CHECK(name.len <= kSOClassNameMax);
  const u16 h = SOClassNameHashOnly(name);
  char* slot = g_classNames[h];
  // The first name to reach a slot keeps it; a later name with the same hash gets the same number
  // back and leaves the text alone.
  if (slot[0] == 0 && name.len) {
    std::memcpy(slot, name.ptr, name.len);
    slot[name.len] = 0;
  }
  return h;
}

const char* SOClassNameOf(u16 hash) { return g_classNames[hash & 0x3FFF]; }

const char* GetServiceName(u32 id) { return id < 31 ? kServiceNames[id] : ""; }

ServiceId GetServiceIdByName(StringView name) {
  for (u32 i = 0; i < 31; ++i)
    if (Equal(name, kServiceNames[i])) return ServiceId(i);
  return SVC_NOT_LISTED;
}

void SOSetCircuitName(StringView name) { g_circuit = name; }
const char* SOCircuitName() { return g_circuit.c_str(); }

void SOFormatObjId(const ObjID& id, ProtoIdText& out) {
  const unsigned long long n = id.id64;
  if (id.idType < 0x4000)
    out.Format("%s:svc:%s:%llu", g_circuit.c_str(), GetServiceName(id.idType), n);
  else if (id.idType < 0x8000)
    out.Format("%s:so:%s:%llu", g_circuit.c_str(), SOClassNameOf(id.idType), n);
  else
    out.Format("%s:unk:0x%hx:%llu", g_circuit.c_str(), u16(id.idType & 0x3FFF), n);
}

bool SOParseObjId(StringView text, ObjID& out) {
  StringView f[4];
  u32 n = Split(text, f, 4);
  const StringView* p = f;
  // Four fields mean a leading circuit name, which is stepped over without being compared with the
  // local one.
  if (n == 4) {
    ++p;
    n = 3;
  }
  if (n != 3) {
    out = ObjID();
    return false;
  }
  ObjID id;
  if (Equal(p[0], "svc")) {
    id.idType = Equal(p[1], "UNKNOWN") ? 0 : Equal(p[1], "Admin") ? 1 : u16(GetServiceIdByName(p[1]));
  } else if (Equal(p[0], "so")) {
    if (p[1].len > kSOClassNameMax) {
      out = ObjID();
      return false;
    }
    // Texts come from peers: they must not claim slots of the class-name table.
    id.idType = u16(kSOClassTypeBase | SOClassNameHashOnly(p[1]));
  } else if (Equal(p[0], "unk")) {
    StringView hex = p[1];
    if (hex.len > 2 && hex.ptr[0] == '0' && (hex.ptr[1] == 'x' || hex.ptr[1] == 'X'))
      hex = StringView(hex.ptr + 2, hex.len - 2);
    u32 v = 0;
    if (!ParseHex(hex, v)) {
      out = ObjID();
      return false;
    }
    // Sets the two top bits that formatting masks off: 0x12 becomes 0xC012, which prints as 0x12
    // again.
    id.idType = u16(v | 0xC000);
  }
  u64 number = 0;  // not the packed field itself: it is unaligned
  if (!ParseU64(p[2], number)) {
    out = ObjID();
    return false;
  }
  id.id64 = number;
  out = id;
  return true;
}

void SOInstallIdTextHooks() { SetObjIDTextHooks(&SOFormatObjId, &SOParseObjId); }

u64 SOObjIdHash(const SOObjId& id) {
  u64 x = id.id64;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  u32 y = id.idType;
  y *= 0x85ebca6bu;
  y ^= y >> 13;
  y *= 0xc2b2ae35u;
  y ^= y >> 16;
  y *= 0x2745937fu;
  // Folds both halves of x together with y, because the tables use only the low bits as a bucket
  // index. The result fits in 32 bits.
  return (x >> 33) ^ (x & 0xFFFFFFFFull) ^ u64(y);
}
