// A server opened for the local network announces itself through the LAN locator; a client searches
// for such servers and hands the answers to the Lua function network.OnServerReply as an array of
// tables {address, port, ping, serverName, mapName, gameplay, curPlayers, maxPlayers}.
// Main thread.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Text/StaticString.h"

struct LanLocatorResult;
struct lua_State;

inline constexpr u64 kLanSearchTimeoutMs = 2000;
inline constexpr const char* kLanUrlPrefix = "zvgame://";

// Addresses other machines cannot reach us by: 0.0.0.0, 127/8, 169.254/16, 10/8, 172.16/12,
// 192.168/16 (host order).
bool IsLanUnadvertisable(u32 host);
// The address a LAN server advertises: the bound one, unless other machines cannot use it; then the
// one the machine's host name resolves to (0 when it resolves to nothing). Host order.
u32 LanAdvertisedHost(u32 boundHost, u32 (*resolveOwnHostName)());
// The first IPv4 address of this machine's host name (host order), 0 when it does not resolve.
u32 ResolveOwnHostName();
// "game-" and the product name, cut to 31 characters.
void MakeLanServiceName(StaticString32_t& out, StringView productName);
// "zvgame://a.b.c.d:port".
void MakeLanServerUrl(StaticString256_t& out, u32 host, u16 port);

// Pushes the Lua array of server entries.
void PushLanServerEntries(lua_State* L, const LanLocatorResult* results, u32 count);
// Calls network.OnServerReply with the entries; answers are dropped when either is missing.
void DeliverLanReplies(lua_State* L, const LanLocatorResult* results, u32 count);
