// Arbitrary bytes as the records of the market, clan, queue-ban and partner-platform code that travel
// outside the message sets: the filter service's answer body, the partner session and gifts of a
// user record, item reference texts, and the Dict and bit forms of the Dict-only records.
//
// Input: byte 0 picks the reader (its value modulo the number of readers), the rest is its input.
// Invariants: nothing crashes, nothing past the input is read, and a record read from JSON settles
// after one pass (writing it and reading it back changes nothing).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Types/Json.h"
#include "Core/Utils/BitStream/BitStream.h"
#include "FuzzSupport.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOPartnerPlatform.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"
#include "Net/HTTPClient.h"

using fuzz::Require;

namespace {

bool ParseText(const std::string& text, Dict& d) {
  return ParseJSONToDict(StringView(text.c_str(), u32(text.size())), d);
}

// The record read from the text, and the JSON form it settles on.
template <class R>
void RecordThroughJson(const std::string& text) {
  Dict d;
  if (!ParseText(text, d)) return;
  R first;
  SOReadFieldsFromDict(R::Fields(), &first, d);
  Dict out;
  SOWriteFieldsToDict(R::Fields(), &first, out);
  Dict parsed;
  Require(ParseText(fuzz::JsonText(out), parsed));
  R second;
  SOReadFieldsFromDict(R::Fields(), &second, parsed);
  Dict again;
  SOWriteFieldsToDict(R::Fields(), &second, again);
  Require(fuzz::JsonText(again) == fuzz::JsonText(out));
}

template <class R>
void RecordThroughBits(const std::string& bytes) {
  BitStream in(bytes.empty() ? nullptr : reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
  R r;
  SOReadFields(R::Fields(), &r, in);
  Require(in.readOffset <= in.bitsUsed);
}

template <class R>
void Record(const std::string& rest, bool json) {
  if (json)
    RecordThroughJson<R>(rest);
  else
    RecordThroughBits<R>(rest);
}

}  // namespace

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1 || size > 0x40000) return 0;
  const std::string rest(reinterpret_cast<const char*>(input + 1), size - 1);
  switch (input[0] % 16) {
    case 0: {
      HTTPResponse response;
      response.error = 0;
      for (char c : rest) response.body.PushBack(u8(c));
      const DirtyWordsResult r = ParseDirtyWordsResponse(response);
      Require(r.code == ErrorCode::OK || r.code == ErrorCode::PARSE_ERROR || r.code == ErrorCode::QUORRIN_API);
      Require(r.kind >= 0 && r.kind <= 2);
      break;
    }
    case 1: {
      Dict d;
      if (!ParseText(rest, d)) break;
      QuorrinSessionRef session;
      ReadQuorrinSession(session, d);
      Dict out;
      WriteQuorrinSession(session, out);
      QuorrinSessionRef back;
      ReadQuorrinSession(back, out);
      Dict again;
      WriteQuorrinSession(back, again);
      Require(fuzz::JsonText(again) == fuzz::JsonText(out));
      break;
    }
    case 2: {
      ItemRef r;
      if (!r.Parse(StringView(rest.c_str(), u32(rest.size())))) break;
      String text;
      r.ToString(text);
      ItemRef back;
      Require(back.Parse(text.View()));
      String again;
      back.ToString(again);
      Require(again == text);
      break;
    }
    case 3: Record<QuorrinGift>(rest, true); break;
    case 4: Record<AuctionGoodsFilter>(rest, true); break;
    case 5: Record<AuctionQuotesPage>(rest, true); break;
    case 6: Record<AuctionPriceStats>(rest, true); break;
    case 7: Record<ClanInfo>(rest, true); break;
    case 8: Record<ClanSearchQuery>(rest, true); break;
    case 9: Record<MmQueueBans>(rest, true); break;
    case 10: Record<AuctionQuotesPage>(rest, false); break;
    case 11: Record<AuctionGoodsFilter>(rest, false); break;
    case 12: Record<ClanInfo>(rest, false); break;
    case 13: Record<MmQueueBans>(rest, false); break;
    case 14: Record<QuorrinGift>(rest, false); break;
    default: Record<AuctionQuoteEx>(rest, false); break;
  }
  return 0;
}
