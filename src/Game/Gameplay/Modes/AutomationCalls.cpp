/*
 * Writes, reads and answers a client's request to run a named automation. WriteRequest and
 * ReadRequest must keep the same field order, though only the first handles the message id. The
 * installed handler checks the server's setting before it reads any field, and counts the requests
 * that pass.
 */
#include "Game/Gameplay/Modes/AutomationCalls.h"

#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ScriptTableCoding.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Game/Network/GameMessages.h"

namespace {
u32 s_accepted = 0;
}  // namespace

namespace AutomationCalls {

void Install() { GameMessages::SetServerHandler(kMessageId, &OnServerRequest); }
void Uninstall() { GameMessages::SetServerHandler(kMessageId, nullptr); }

bool WriteRequest(BitStream& out, const char* name, const ScriptTable* parameters) {
  out.WriteU8(kMessageId);
  const u32 n = static_cast<u32>(std::strlen(name));
  // The length is capped at kMaxNameBytes: for a 300-byte name, 255 is passed.
  out.WriteCString(name, n < kMaxNameBytes ? n : kMaxNameBytes);
  const bool has = parameters && parameters->IsValid();
  out.WriteBool(has);
  return !has || WriteScriptTable(out, *parameters);
}

bool ReadRequest(BitStream& in, String& name, ScriptTable& parameters, bool& hasParameters) {
  hasParameters = false;
  if (!in.ReadString(name)) return false;
  // The flag needs one unread bit; a message that ends right after the name is malformed, not one
  // without parameters.
  if (in.readOffset >= in.bitsUsed) return false;
  hasParameters = in.ReadBit();
  if (!hasParameters) return true;
  if (!ScriptSystem::Get()) return false;
  // Both flags start afresh, so the result tells of the table's reading alone.
  in.m_lastReadOK = in.m_allReadOk = true;
  ReadScriptTable(in, parameters);
  return in.m_allReadOk;
}

void OnServerRequest(u32 clientNum, BitStream& stream) {
  if (sv_allowClientAutomatization.Int() == 0) {
    CORE_LOG(LOG_WARNING, "Automation request from client %u refused: sv_allowClientAutomatization is 0", clientNum);
    // Moves the offset to the end, so nothing of the refused request is left to read.
    stream.readOffset = stream.bitsUsed;
    return;
  }
  String name;
  ScriptTable parameters;
  bool has = false;
  if (!ReadRequest(stream, name, parameters, has) || name.Empty()) {
    CORE_LOG(LOG_ERROR, "Automation request from client %u: a malformed message, dropped", clientNum);
    stream.readOffset = stream.bitsUsed;
    return;
  }
  ++s_accepted;
  CORE_LOG(LOG_INFO, "Automation request '%s' from client %u%s", name.c_str(), clientNum, has ? " with parameters" : "");
}

u32 AcceptedCount() { return s_accepted; }

}  // namespace AutomationCalls
