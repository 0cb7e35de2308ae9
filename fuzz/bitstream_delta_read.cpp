// Delta records read against a baseline, both taken from the input.
//
// Input: a schema length n, a flags byte, a 16-bit baseline length b, then n schema bytes (each a
// field kind and its parameter), b baseline bytes, and the rest as the delta record. Both streams are
// views over exact-size copies. The reader must stay within both streams, and a record read without
// failure must leave a copy that is itself a valid plain record of the same fields and values. Script
// tables are applied through the tests' own `sys` table functions and compare by the length of their
// plain form (entry order is the interpreter's).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/Core/Script/TestSysLua.h"
#include "Core/Base/Log.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Utils/BitStream/BitStreamDelta.h"
#include "Core/Utils/BitStream/ScriptTableCoding.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

constexpr u32 kKinds = 20;

struct Field {
  u32 kind;
  u32 param;
};

// One field read; the value comes back as text so that every kind compares the same way.
std::string ReadField(BitStreamDelta& d, const Field& f) {
  std::string v;
  auto put = [&](const void* p, size_t n) { v.append(static_cast<const char*>(p), n); };
  switch (f.kind) {
    case 0: {
      u8 x = d.ReadU8();
      put(&x, 1);
      break;
    }
    case 1: {
      u8 x = d.ReadU8Sticky();
      put(&x, 1);
      break;
    }
    case 2: {
      u16 x = d.ReadU16();
      put(&x, 2);
      break;
    }
    case 3: {
      u32 x = d.ReadUInt32();
      put(&x, 4);
      break;
    }
    case 4: {
      u64 x = d.Read64();
      put(&x, 8);
      break;
    }
    case 5: {
      u32 x = d.ReadBits(1 + f.param % 32);
      put(&x, 4);
      break;
    }
    case 6: {
      bool x = d.ReadBool();
      put(&x, 1);
      break;
    }
    case 7: {
      u64 x = d.Read48();
      put(&x, 8);
      break;
    }
    case 8: {
      u32 x = d.ReadVarUInt32();
      put(&x, 4);
      break;
    }
    case 9: {
      u32 x = std::bit_cast<u32>(d.ReadFloat());
      put(&x, 4);
      break;
    }
    case 10: {
      Vec3 x = d.ReadVec3();
      u32 b[3] = {std::bit_cast<u32>(x.x), std::bit_cast<u32>(x.y), std::bit_cast<u32>(x.z)};
      put(b, 12);
      break;
    }
    case 11: {
      u8 buf[16];
      u32 n = 1 + f.param % 16;
      std::memset(buf, 0, sizeof buf);
      d.ReadBytes(buf, n);
      put(buf, n);
      break;
    }
    case 12: {
      char buf[64];
      u32 maxLen = 1 + f.param % 64;
      d.ReadCString(buf, maxLen);
      Require(std::strlen(buf) < maxLen);
      v = buf;
      break;
    }
    case 13: {
      f32 x = d.ReadUnitFloatU8();
      put(&x, 4);
      break;
    }
    case 14: {
      f32 x = d.ReadRangeU16(-5.0f, 5.0f);
      put(&x, 4);
      break;
    }
    case 15: {
      Vec3 x = d.ReadNormalizedVec();
      put(&x, 16);
      break;
    }
    case 16: {
      Vec3 x = d.ReadShortVec3ex();
      put(&x, 16);
      break;
    }
    case 17: {
      Quat x = d.ReadQuaternion32();
      put(&x, 16);
      break;
    }
    case 18: {
      Vec3 x = d.ReadDirectionSpherical();
      put(&x, 16);
      break;
    }
    default: {
      ScriptTable t;
      d.ReadScriptTable(t);
      BitStream plain;
      Require(WriteScriptTable(plain, t));
      put(&plain.bitsUsed, 4);
      break;
    }
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  CmdSystem::Init();
  Require(ScriptSystem::Create());
  Require(ScriptSystem::Get()->RunScriptChunk(TestSysLua().c_str(), "=sys", false));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 4) return 0;
  size_t n = input[0] % 48, flags = input[1], b = size_t(input[2]) | size_t(input[3]) << 8;
  size_t at = 4;
  if (size < at + n) return 0;
  std::vector<Field> schema;
  for (size_t i = 0; i < n; ++i) schema.push_back(Field{input[at + i] % kKinds, u32(input[at + i] / kKinds)});
  at += n;
  if (b > size - at) b = size - at;
  std::vector<u8> baseBytes(input + at, input + at + b);
  std::vector<u8> inBytes(input + at + b, input + size);
  BitStream base(baseBytes.empty() ? nullptr : baseBytes.data(), u32(baseBytes.size()));
  BitStream in(inBytes.empty() ? nullptr : inBytes.data(), u32(inBytes.size()));
  // Cut a few bits off the ends so that records also end inside bytes.
  base.bitsUsed -= std::min<u32>(base.bitsUsed, (flags >> 2) & 7);
  in.bitsUsed -= std::min<u32>(in.bitsUsed, (flags >> 5) & 7);

  BitStream copy;
  BitStreamDelta d(flags & 1 ? &base : nullptr, &copy, nullptr, &in);
  d.noBaseline = (flags & 2) != 0;
  std::vector<std::string> values;
  for (const Field& f : schema) values.push_back(ReadField(d, f));
  Require(in.readOffset <= in.bitsUsed);
  Require(base.readOffset <= base.bitsUsed);
  if (d.failed) {
    ScriptSystem::Get()->StepGC();
    return 0;
  }

  // The copy read back as a plain record gives the same values and the same copy.
  BitStream again;
  BitStreamDelta plain(nullptr, &again, nullptr, &copy);
  for (size_t i = 0; i < schema.size(); ++i) Require(ReadField(plain, schema[i]) == values[i]);
  Require(!plain.failed);
  Require(copy.readOffset == copy.bitsUsed);
  Require(again.bitsUsed == copy.bitsUsed);
  bool tables = false;
  for (const Field& f : schema) tables |= f.kind == kKinds - 1;
  if (!tables) Require(std::memcmp(again.data, copy.data, copy.BytesUsed()) == 0);
  ScriptSystem::Get()->StepGC();
  return 0;
}
