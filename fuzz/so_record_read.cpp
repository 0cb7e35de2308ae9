// Arbitrary bytes as one of the records that server-object calls carry and the user record keeps.
//
// Input: byte 0 picks the record (its value modulo the number of records; bit 7 picks the bit-stream
// form of records that have one), the rest is the record as JSON text or as bits. Invariants: nothing
// crashes, nothing past the input is read, a successful bit read writes back to bits that read again
// to the same bits, and the JSON form settles after one pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Core/Base/Log.h"
#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "GameShared/ServerObject/SOAccountRecords.h"
#include "GameShared/ServerObject/SOExhibitionRecords.h"
#include "FuzzSupport.h"

using fuzz::Require;

namespace {

// A record through its four operations over an opaque object.
struct Record {
  void* (*make)();
  void (*drop)(void*);
  void (*toDict)(const void*, Dict&);
  void (*fromDict)(void*, const Dict&);
  const SOFieldTable* bits;  // null: the record has only its Dict form
};

template <class R>
Record Tabled() {
  return Record{[]() -> void* { return new R(); }, [](void* p) { delete static_cast<R*>(p); },
                [](const void* p, Dict& d) { SOWriteFieldsToDict(R::Fields(), p, d); },
                [](void* p, const Dict& d) { SOReadFieldsFromDict(R::Fields(), p, d); }, &R::Fields()};
}

template <class R>
Record DictOnly() {
  return Record{[]() -> void* { return new R(); }, [](void* p) { delete static_cast<R*>(p); },
                [](const void* p, Dict& d) { static_cast<const R*>(p)->WriteToDict(d); },
                [](void* p, const Dict& d) { static_cast<R*>(p)->ReadFromDict(d); }, nullptr};
}

const std::vector<Record>& Records() {
  static const std::vector<Record> records = {
      Tabled<PlayerGameplayResult>(),
      Tabled<BattleRewardBonus>(),
      Tabled<RankedEventBattleResult>(),
      Tabled<ExplorationResult>(),
      Tabled<RewardExchangeToken>(),
      Tabled<RewardTempBlueprint>(),
      Tabled<HangarVisitorEvent>(),
      Tabled<HangarVisitorLeaver>(),
      Tabled<Craftsman>(),
      Tabled<TrackedRecipe>(),
      Tabled<MultiInstantCraft>(),
      Tabled<QuestEventSource>(),
      Tabled<GamePoll>(),
      Tabled<GamePollData>(),
      Tabled<GiveawayMailMessage>(),
      Tabled<AdminMailMessage>(),
      Tabled<CaptchaState>(),
      Tabled<ClientCaptchaState>(),
      DictOnly<FactionWarDisplayState>(),
      Tabled<LeaderboardEntry>(),
      Tabled<HangarSelectedEnvPreset>(),
      DictOnly<HangarDecoration>(),
      Tabled<ExhibitionUserCounters>(),
      Tabled<BrawlExhibitionUserCounters>(),
  };
  return records;
}

std::string Json(const Record& r, const void* p) {
  Dict d;
  r.toDict(p, d);
  String out;
  d.WriteJson(out);
  return std::string(out.c_str(), out.Length());
}

// The record read from a JSON text, written back as JSON.
std::string Pass(const Record& r, const std::string& json) {
  Dict d;
  Require(ParseJSONToDict(StringView(json.c_str(), u32(json.size())), d));
  void* p = r.make();
  r.fromDict(p, d);
  std::string out = Json(r, p);
  r.drop(p);
  return out;
}

std::vector<u8> Bits(const Record& r, const void* p, u32& bits) {
  BitStream s;
  SOWriteFields(*r.bits, p, s);
  bits = s.bitsUsed;
  return std::vector<u8>(s.data, s.data + s.BytesUsed());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  LogDispatcher::SetGlobalMask(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  const Record& r = Records()[(input[0] & 0x7F) % Records().size()];
  std::vector<u8> bytes(input + 1, input + size);

  if ((input[0] & 0x80) && r.bits) {
    BitStream in(bytes.empty() ? nullptr : bytes.data(), u32(bytes.size()));
    void* p = r.make();
    SOReadFields(*r.bits, p, in);
    Require(in.readOffset <= in.bitsUsed);
    if (in.m_allReadOk) {
      u32 n = 0;
      std::vector<u8> first = Bits(r, p, n);
      BitStream again(first.empty() ? nullptr : first.data(), u32(first.size()));
      again.bitsUsed = n;
      void* back = r.make();
      SOReadFields(*r.bits, back, again);
      Require(again.m_allReadOk);
      u32 m = 0;
      Require(Bits(r, back, m) == first && m == n);
      r.drop(back);
    }
    r.drop(p);
    return 0;
  }

  Dict d;
  if (!ParseJSONToDict(StringView(reinterpret_cast<const char*>(bytes.data()), u32(bytes.size())), d)) return 0;
  void* p = r.make();
  r.fromDict(p, d);
  const std::string settled = Pass(r, Json(r, p));
  r.drop(p);
  Require(Pass(r, settled) == settled);
  return 0;
}
