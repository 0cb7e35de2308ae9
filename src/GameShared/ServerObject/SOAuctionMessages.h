// The requests a user's server object sends to the auction-house service (`AH`): orders, their
// cancellation and listing, quotes and price histories of one kind of goods. Ids the set counts
// without a body here create nothing.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SOMessageTable.h"
#include "GameShared/ServerObject/SOServiceBodies.h"

// An item as the goods carry it: its name and qualifier, and a time that is absolute or relative.
// Bit form: a flags byte (1 name, 2 qualifier, 4 time, 8 absolute), then the name and the qualifier
// as texts and the time in 64 bits, each only when its flag is set. Its text form is the name.
struct ItemRef {
  static constexpr u8 kHasName = 1, kHasQualifier = 2, kHasTime = 4, kAbsolute = 8;
  SharedString name;
  SharedString qualifier;
  i64 time = 0;
  bool absolute = false;
  void Write(BitStream& s) const;
  void Read(BitStream& s);
};

// One kind of tradeable goods: a resource in packs of 10, 100 or 1000 units, or an item.
struct Goods {
  static constexpr u8 kResourceNone = 23;
  static constexpr i32 kPackNone = 3;
  u8 resourceType = kResourceNone;  // 0..22 of the resource table
  i32 pack = kPackNone;             // 0, 1, 2 for 10, 100, 1000 units
  ItemRef item;

  // The type and pack form goods the auction trades (each resource in its own pack sizes).
  bool IsTradeableResource() const;
  bool IsItem() const { return !item.name.Empty() && !IsTradeableResource(); }
};

// The name of a resource type 0..22, else "".
const char* ResourceTypeName(u32 type);
// The type of a resource name, Goods::kResourceNone when the text names none.
u8 ResourceTypeByName(StringView name);

// Goods: one bit, 1 then the item's bit form, or 0 then the resource type (8 bits) and the pack (32
// bits). In a Dict a nested object: "def" with the item's text for an item; "resType" and "count"
// (10, 100, 1000) for tradeable resource goods; nothing else. Read from a Dict, "def" makes an item;
// otherwise a count other than 10, 100, 1000 is no pack and an unknown "resType" no resource.
template <>
struct SOCodec<Goods> {
  static constexpr SOFieldKind kKind = SOFieldKind::RECORD;
  static void Write(const Goods& v, BitStream& s);
  static void Read(Goods& v, BitStream& s);
  static void ToDict(const Goods& v, Dict& d, const char* key);
  static void FromDict(Goods& v, const Dict& d, const char* key);
  // The Dict shape (its keys) and the fewest bits: an item without flags, nine bits.
  static const SOFieldTable* Record();
};

struct AHOrderBody {
  String ahName;
  i64 userUid = 0;
  Goods goods;
  i64 price = 0;
  i32 count = 0;
  i32 holdCount = 0;      // count less the user's limit, never below 0
  bool instant = false;   // no standing order asked for
  bool has2step = false;  // the user's record carries two-step verification
  static const SOFieldTable& Fields();
};

struct AHCancelOrderBody {
  String ahName;
  i64 userUid = 0;
  Goods goods;
  i64 price = 0;
  i32 count = 0;
  bool isSell = false;
  static const SOFieldTable& Fields();
};

struct AHUserOrdersBody {
  String ahName;
  i64 userUid = 0;
  static const SOFieldTable& Fields();
};

struct AHGoodsQueryBody {
  String ahName;
  Goods goods;
  static const SOFieldTable& Fields();
};

namespace AH {
inline constexpr u32 kMsgSetId = 0xbcbd568au;
inline constexpr u32 kSignature = 0xdc565a86u;
SO_MESSAGE_DEF(AH, kMsgSetId, Sell, 9, AHOrderBody);
SO_MESSAGE_DEF(AH, kMsgSetId, Buy, 11, AHOrderBody);
SO_MESSAGE_DEF(AH, kMsgSetId, CancelOrder, 12, AHCancelOrderBody);
SO_MESSAGE_DEF(AH, kMsgSetId, CancelAllOrders, 13, SOUidBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetUserOrders, 14, AHUserOrdersBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetUserOrdersCount, 15, SOUserUidBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetQuoteEx, 17, AHGoodsQueryBody);
SO_MESSAGE_DEF(AH, kMsgSetId, GetDealsPriceHistory, 18, AHGoodsQueryBody);
SOMessageSet& Set();
}  // namespace AH
