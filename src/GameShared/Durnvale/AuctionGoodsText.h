// The text form of goods that settings name them by: an item's reference text, or "res:" + resource
// kind + ":" + pack units (10, 100, 1000) for a resource pack, else the empty text.
#pragma once
#include "Core/Text/String.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"

void AuctionGoodsToText(const AuctionGoods& goods, String& out);
// "res:" texts give resource goods (an unknown kind or pack size stays at its none value); any other
// text is read as an item reference (one that does not parse gives no goods).
void AuctionGoodsFromText(StringView text, AuctionGoods& out);
bool SameGoods(const AuctionGoods& a, const AuctionGoods& b);
// A tradeable resource kind in a pack the kind is traded in.
inline bool IsValidResourceBatch(const AuctionGoods& goods) { return goods.IsTradeableResource(); }
