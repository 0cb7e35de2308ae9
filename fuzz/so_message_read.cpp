// Arbitrary bytes as a server-object message, in its bit-stream form or its JSON form.
//
// Input: byte 0 picks the form (bit 7: JSON), bytes 1-4 the set id and bytes 5-6 the message id (low
// byte first; an id pair that names no class picks one by its value modulo the number of classes of
// every set), the rest is the message. Seeds name their class by ids, so sets added later leave them
// valid (tests/GameShared/ServerObject/SOFuzzSeeds_test.cpp makes them). Invariants: nothing crashes, nothing past
// the input is read, a bit-stream read that succeeds writes back to bytes that read again to the same
// bytes, and the JSON form settles after one pass (writing and reading it again changes nothing).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOMessageSets.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

struct Class {
  const SOMessageSet* set;
  u16 id;
};

constexpr size_t kPrefix = 7;

std::vector<Class>& Classes() {
  static std::vector<Class> classes;
  return classes;
}

std::vector<u8> Wire(const ProtoMessage& m) {
  BitStream s;
  m.Write(s);
  return std::vector<u8>(s.data, s.data + s.BytesUsed());
}

std::string Json(const ProtoMessage& m) {
  Dict d;
  m.WriteToDict(d);
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

ProtoMsgPtr FromJson(const Class& c, const std::string& json) {
  Dict d;
  Require(ParseJSONToDict(StringView(json.c_str(), u32(json.size())), d));
  ProtoMsgPtr m(c.set->CreateMessage(c.id));
  m->ReadFromDict(d);
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  SOClassNameHash(StringView("Party"));
  SOInstallIdTextHooks();
  u32 n = 0;
  const SOMessageSet* const* sets = SOAllMessageSets(n);
  for (u32 s = 0; s < n; ++s)
    for (u32 id = 1; id <= sets[s]->GetMessageCount(); ++id)
      if (sets[s]->Row(id)->create) Classes().push_back(Class{sets[s], u16(id)});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < kPrefix || size > 0x40000) return 0;
  const u32 setId = u32(input[1]) | u32(input[2]) << 8 | u32(input[3]) << 16 | u32(input[4]) << 24;
  const u16 msgId = u16(input[5] | input[6] << 8);
  const Class* picked = nullptr;
  for (const Class& k : Classes())
    if (k.set->GetSetId() == setId && k.id == msgId) picked = &k;
  const Class& c = picked ? *picked : Classes()[(setId ^ msgId) % Classes().size()];
  const bool json = (input[0] & 0x80) != 0;
  std::vector<u8> bytes(input + kPrefix, input + size);

  if (json) {
    Dict d;
    if (!ParseJSONToDict(StringView(reinterpret_cast<const char*>(bytes.data()), u32(bytes.size())), d)) return 0;
    ProtoMsgPtr m(c.set->CreateMessage(c.id));
    m->ReadFromDict(d);
    ProtoMsgPtr second = FromJson(c, Json(*m));
    const std::string settled = Json(*second);
    Require(Json(*FromJson(c, settled)) == settled);
    return 0;
  }

  BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
  ProtoMsgPtr m(c.set->CreateMessage(c.id));
  m->Read(in);
  Require(in.readOffset <= in.bitsUsed);
  if (!in.m_allReadOk) return 0;
  const std::vector<u8> first = Wire(*m);
  BitStream again(first.empty() ? nullptr : first.data(), u32(first.size()));
  ProtoMsgPtr back(c.set->CreateMessage(c.id));
  back->Read(again);
  Require(again.m_allReadOk);
  Require(Wire(*back) == first);
  Require(Json(*back) == Json(*m));
  return 0;
}
