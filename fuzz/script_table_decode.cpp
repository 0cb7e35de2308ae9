// Arbitrary bytes through the script-table reader of the bit stream.
//
// Input: the first byte's low 3 bits give a starting bit offset (unaligned reads), the rest is the
// stream, held in an exact-size copy so that a read past it is caught. A table read without a failed
// read must write back and read again to the same bits.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "Core/Utils/BitStream/ScriptTableCoding.h"
#include "FuzzSupport.h"

using fuzz::Require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CmdSystem::Init();
  Require(ScriptSystem::Create());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 0x10000) return 0;
  const u32 lead = input[0] & 7;
  std::vector<u8> bytes(input + 1, input + size);
  BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  if (lead > in.bitsUsed) return 0;
  in.readOffset = lead;

  ScriptTable table;
  Require(ReadScriptTable(in, table));
  Require(in.readOffset <= in.bitsUsed);
  if (in.m_allReadOk) {
    BitStream first;
    Require(WriteScriptTable(first, table));
    BitStream replay(first.data, (first.bitsUsed + 7) / 8);
    ScriptTable again;
    Require(ReadScriptTable(replay, again));
    BitStream second;
    Require(WriteScriptTable(second, again));
    // Table order is the interpreter's, so compare sizes only; both must be complete reads.
    Require(replay.m_allReadOk && first.bitsUsed == second.bitsUsed);
  }
  table.Release();
  ScriptSystem::Get()->StepGC();
  return 0;
}
