// Goods the auction's own arbiter never buys (so that it creates no money for them) or never sells (so
// that it creates no items of them), by item definition or resource kind name.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

class AuctionArbiterConfig final : public PersistableData {
 public:
  Vector<SharedString> forbidBuy;
  Vector<SharedString> forbidSell;

  bool Load() override { return false; }
  // Every name must be a tradeable item or a tradeable resource kind.
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
using ArbiterConfig = AuctionArbiterConfig;

// The arbiter's test of one name, shared with the goods holds: one message when it fails.
bool CheckTradeableName(const SharedString& name, String& errors);
