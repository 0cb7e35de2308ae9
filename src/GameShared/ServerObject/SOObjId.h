// Server-object ids and addresses: the class hash with its table of class names, the service ids, the
// formatted text form of ids ("<circuit>:so:Party:77") with its parser, and the table hash.
//
// The id and address types are the proto layer's; this file adds what the server-object framework
// knows about them. The class-name table and the circuit name are process-wide and written on the main
// thread (class registration at start-up, the circuit setting).
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Net/Proto/ProtoIds.h"

using SOObjId = ObjID;
using SOAddress = NetObjID;

enum ServiceId : u16 {
  SVC_UNKNOWN = 0,
  SVC_ADMIN = 1,
  SVC_DEDICATED_SERVER = 2,
  SVC_DS_FARM = 3,
  SVC_AUTH = 4,
  SVC_CONFIG = 5,
  SVC_GAME_DATA_SERVICE = 6,
  SVC_GM_TOOLS = 7,
  SVC_SO_SERVICE = 8,
  SVC_CL_SO_SERVICE = 9,
  SVC_CHAT_SERVICE = 10,
  SVC_CL_CHAT_CLIENT = 11,
  SVC_SV_SO_REGISTRY = 12,
  SVC_CL_SO_REGISTRY = 13,
  SVC_STRESS_TOOL_SERVICE = 14,
  SVC_API_SERVICE = 15,
  SVC_INTERCIRCUIT_EXPLORER = 16,
  SVC_INTERCIRCUIT_HUB = 17,
  SVC_LEADERBOARD_SERVICE = 18,
  SVC_LEADERBOARD_PROXY = 19,
  SVC_MATCH_MAKER = 20,
  SVC_AUCTION_HOUSE = 21,
  SVC_NEWS_FEED = 22,
  SVC_LEVIATHAN_SERVICE = 23,
  SVC_LEVIATHAN_PROXY = 24,
  SVC_BLUEPRINT_EXHIBITION = 25,
  SVC_BRAWL_SERVICE = 26,
  SVC_BRAWL_PROXY = 27,
  SVC_MATCH_MAKER_PROXY = 28,
  SVC_BLUEPRINT_JAM = 29,
  SVC_CONTEST_SERVICE = 30,
  SVC_NOT_LISTED = 31,
};

inline constexpr u16 kSOClassTypeBase = 0x4000;
inline constexpr u32 kSOClassNameMax = 63;

// The 14-bit hash of a class name (FNV-1a 32 over sign-extended bytes, low 14 bits); stores the name
// in its slot of the class-name table when the slot is empty. A name longer than 63 bytes traps.
u16 SOClassNameHash(StringView name);
// The same hash without touching the table.
u16 SOClassNameHashOnly(StringView name);
// The class name stored for a hash (its low 14 bits), "" when none.
const char* SOClassNameOf(u16 hash);
inline SOObjId SOMakeClassId(StringView className, u64 number) {
  return SOObjId{u16(kSOClassTypeBase | SOClassNameHash(className)), number};
}

// "" outside 0..30.
const char* GetServiceName(u32 id);
// The id whose name equals the text exactly, else SVC_NOT_LISTED.
ServiceId GetServiceIdByName(StringView name);

// The circuit name at the front of formatted ids (the sv_circuit setting).
void SOSetCircuitName(StringView name);
const char* SOCircuitName();

// The formatted text and its parser, as installed into the id hooks by the application's start-up.
// Parsing takes three fields "kind:name:number" or four with a leading circuit name; a class name of
// more than 63 bytes does not parse (its hash would not be the class's). Parsing never stores a class
// name: only the classes' own registration fills the table.
void SOFormatObjId(const ObjID& id, ProtoIdText& out);
bool SOParseObjId(StringView text, ObjID& out);
void SOInstallIdTextHooks();

// The hash of the server-object tables (used with a power-of-two bucket mask).
u64 SOObjIdHash(const SOObjId& id);
struct SOObjIdHasher {
  u64 operator()(const SOObjId& id) const { return SOObjIdHash(id); }
};
