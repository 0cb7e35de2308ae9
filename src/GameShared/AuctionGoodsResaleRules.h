// How soon and how cheaply bought goods may be sold again: a rule per goods, and a default rule for
// goods without one. A rule's period is in seconds; its coefficient c gives the lowest resale price
// ceil((1 - c) * purchase price).
#pragma once
#include "Core/Containers/Vector.h"
#include "GameShared/ServerObject/SOAuctionMessages.h"
#include "GameShared/ServerObject/UserRoles.h"

struct AuctionGoodsResaleRule {
  AuctionGoods goods;  // read from and written as its text form
  i64 restrictionPeriod = 0;
  f32 restrictionPriceCoef = 0;
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class AuctionGoodsResaleRules final : public PersistableData {
 public:
  i64 defaultRestrictionPeriod = 0;
  f32 defaultRestrictionPriceCoef = 0;
  Vector<AuctionGoodsResaleRule> rules;

  bool Load() override { return false; }
  // Every rule is checked; a rule with invalid goods is not compared with the others.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
