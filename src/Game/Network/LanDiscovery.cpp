/*
 * Works out the address, service name and URL a LAN server announces, and turns the locator's
 * answers into Lua tables for the scripts. Addresses are u32 in host order throughout, so the top
 * byte is the first octet wherever one is tested or printed. For answers, DeliverLanReplies looks
 * up the script function, has PushLanServerEntries build its one argument and calls it in
 * protected mode. Nothing is kept between calls.
 */
#include "Game/Network/LanDiscovery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Net/LanLocator.h"

bool IsLanUnadvertisable(u32 host) {
  return host == 0 || (host >> 24) == 127 || (host >> 16) == 0xA9FE || (host >> 24) == 10 ||
         (host >> 20) == 0xAC1 || (host >> 16) == 0xC0A8;
}

u32 LanAdvertisedHost(u32 boundHost, u32 (*resolveOwnHostName)()) {
  if (!IsLanUnadvertisable(boundHost)) return boundHost;
  // A null resolver counts as a name that does not resolve. The resolved address is returned as it
  // is, without a second range test.
  return resolveOwnHostName ? resolveOwnHostName() : 0;
}

u32 ResolveOwnHostName() {
  char host[256] = {};
  // The last byte is kept out of the call and stays zero, since gethostname need not terminate a
  // name it had to cut.
  if (gethostname(host, sizeof(host) - 1) != 0) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) return 0;
  u32 found = 0;
  // The address is copied out before the list is freed, because the list owns the sockaddr it is
  // read from.
  for (addrinfo* a = result; a && !found; a = a->ai_next)
    if (a->ai_family == AF_INET) found = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(result);
  return found;
}

void MakeLanServiceName(StaticString32_t& out, StringView productName) {
  char text[32];
  // The precision bounds the read, as a StringView need not end in a zero. The prefix takes 5 of
  // the 31 characters, which leaves 26 for the name.
  std::snprintf(text, sizeof text, "game-%.*s", static_cast<int>(productName.size()), productName.data());
  out = text;
}

void MakeLanServerUrl(StaticString256_t& out, u32 host, u16 port) {
  char text[64];
  std::snprintf(text, sizeof text, "%s%u.%u.%u.%u:%d", kLanUrlPrefix, host >> 24, (host >> 16) & 0xFF,
                (host >> 8) & 0xFF, host & 0xFF, static_cast<int>(port));
  out = text;
}

namespace {
// Expects the table on top of the stack. Once the value is pushed the table is at -2, and
// lua_setfield pops the value, so calls can follow one another.
void SetField(lua_State* L, const char* key, const char* text) {
  lua_pushstring(L, text ? text : "");
  lua_setfield(L, -2, key);
}
void SetField(lua_State* L, const char* key, lua_Integer value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

// The port of "zvgame://host:port" (the text after the last ":" once the prefix is gone); 0 when none.
lua_Integer UrlPort(const char* url) {
  const size_t prefix = std::strlen(kLanUrlPrefix);
  if (std::strncmp(url, kLanUrlPrefix, prefix) == 0) url += prefix;
  const char* colon = std::strrchr(url, ':');
  if (!colon) return 0;
  const long port = std::strtol(colon + 1, nullptr, 10);
  return port > 0 && port <= 65535 ? port : 0;
}
}  // namespace

void PushLanServerEntries(lua_State* L, const LanLocatorResult* results, u32 count) {
  lua_createtable(L, static_cast<int>(count), 0);
  for (u32 i = 0; i < count; ++i) {
    const LanLocatorResult& r = results[i];
    lua_createtable(L, 0, 8);
    char address[16];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u", r.senderHost >> 24, (r.senderHost >> 16) & 0xFF,
                  (r.senderHost >> 8) & 0xFF, r.senderHost & 0xFF);
    // The address shown is the sender's; the URL supplies only the port.
    SetField(L, "address", address);
    SetField(L, "port", UrlPort(r.url.c_str()));
    // The locator keeps half the measured round trip.
    SetField(L, "ping", static_cast<lua_Integer>(r.latencyMs) * 2);
    SetField(L, "serverName", r.type.c_str());
    SetField(L, "mapName", r.properties.GetString(SharedStringKey("map"), ""));
    SetField(L, "gameplay", r.properties.GetString(SharedStringKey("gameplay"), ""));
    SetField(L, "curPlayers", static_cast<lua_Integer>(r.properties.GetInt64(SharedStringKey("players"), 0)));
    SetField(L, "maxPlayers", static_cast<lua_Integer>(r.properties.GetInt64(SharedStringKey("maxPlayers"), 0)));
    // Lua arrays start at 1. The call pops the finished entry, so the outer table is on top again
    // for the next pass and for the caller.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

void DeliverLanReplies(lua_State* L, const LanLocatorResult* results, u32 count) {
  if (!L) return;
  // Whichever step below ends the delivery, the stack goes back to this height, which also drops
  // an error message left by lua_pcall.
  const int top = lua_gettop(L);
  lua_getglobal(L, "network");
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, "OnServerReply");
    if (lua_isfunction(L, -1)) {
      PushLanServerEntries(L, results, count);
      if (lua_pcall(L, 1, 0, 0) != 0)
        CORE_LOG(LOG_ERROR, "network.OnServerReply: %s", lua_isstring(L, -1) ? lua_tostring(L, -1) : "error");
    }
  }
  lua_settop(L, top);
}
