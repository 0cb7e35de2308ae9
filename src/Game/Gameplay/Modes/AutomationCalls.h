// Client automation requests (game message 198): a client script asks the server to run a named
// automation with optional parameters. Layout after the id: the name's bytes and a zero byte, one bit
// set when parameters follow, then the parameter table (the script table coding). The client sends
// only while `sv_allowClientAutomatization` is set; the server never trusts that and checks its own
// value, refusing every request while it is 0.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"

class BitStream;
class ScriptTable;

namespace AutomationCalls {
constexpr u8 kMessageId = 198;
constexpr u32 kMaxNameBytes = 255;
// Registers the server's handler of 198 (start-up; again does no harm).
void Install();
void Uninstall();
// The whole message; false when the table cannot be written (a cyclic one), the stream then unusable.
bool WriteRequest(BitStream& out, const char* name, const ScriptTable* parameters);
// The server's reading after the id: false (logged) for a message that ends early or fails its table.
bool ReadRequest(BitStream& in, String& name, ScriptTable& parameters, bool& hasParameters);
// What the server does with a client's request: refused while its own setting is 0, else read and
// handed on (the automation commands themselves belong to the network layer's owner).
void OnServerRequest(u32 clientNum, BitStream& stream);
// Requests the server took since start-up (for the tests and the console).
u32 AcceptedCount();
}  // namespace AutomationCalls
