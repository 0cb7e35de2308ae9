// Lua remote calls: a global Lua function named by a dotted path, run on the other end of the
// battle connection with script values as its arguments.
//
//   137 (server to client) and 144 (client to server), reliable ordered:
//   id 8, u32 call number, cstring path (parts split at "." and ":"; at most 512 bytes read),
//   u8 argc (below 255), then argc tagged values: u8 tag, value —
//   1 integer u32, 2 number f32, 3 string cstring (256 bytes read), 4 boolean 1 bit, 6 table (the
//   script-table form), 8 Vec3 three f32, 10 Quat packed u32, 12 nil (nothing).
//   A ":" before the last part passes the table that holds the function as the first argument.
//
// Received values are taken as untrusted: the path is walked with raw table reads (no metamethods
// run) and may not start at one of the interpreter's own libraries (os, io, debug, package, the
// loaders and the raw-access and metatable functions), an argument of a tag that cannot travel ends the call (its value cannot be skipped without
// misreading the rest) and nothing is called, and the call runs in protected mode. A server never
// runs a client's 144: its path would name any function of the server's state.
//
// Main thread (the script state's owner).
#pragma once
#include "Core/Base/Types.h"

class BitStream;
struct lua_State;

namespace LuaRemoteCalls {
constexpr u8 kToClientId = 137;
constexpr u8 kToServerId = 144;
constexpr u32 kMaxPathBytes = 512;
constexpr u32 kMaxStringBytes = 256;
constexpr u32 kMaxArgs = 254;

// Writes message `id` with the script values at stack slots first..last of `L`. False (ERROR
// "Unsupported script value type %d for send through BitStream") for a value that cannot travel;
// the stream is then to be discarded.
bool Write(BitStream& out, u8 id, u32 rpcId, const char* path, lua_State* L, int first, int last);
// Reads one call (the stream after the id) and runs it in `L`. False when it did not run.
bool ProcessLuaRpc(BitStream& stream, lua_State* L);
// Calls received and calls that ran without an error, since the program started.
u32 ReceivedCount();
u32 RunCount();
}  // namespace LuaRemoteCalls
