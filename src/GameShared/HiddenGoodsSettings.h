// Goods taken out of circulation on a server without touching the item definitions: items hidden from
// the auction, the exhibition and the profile (and from automatic building), and goods the auction
// may not trade.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/AuctionSettings.h"

class HiddenKepItemContainer final : public PersistableData {
 public:
  Vector<SharedString> items;
  Vector<SharedString> autobuildItems;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

// Item goods first, by item reference; then valid resource batches by kind and batch size; then goods
// that are neither.
bool AuctionGoodsLess(const AuctionGoods& a, const AuctionGoods& b);

class ForbiddenGoodsContainer final : public PersistableData {
 public:
  Vector<AuctionGoods> goods;  // sorted by AuctionGoodsLess

  bool Contains(const AuctionGoods& g) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};

namespace ForbiddenGoods {
// Whether the live storage lists the goods; false without a storage.
bool Contains(const AuctionGoods& g);
}  // namespace ForbiddenGoods
