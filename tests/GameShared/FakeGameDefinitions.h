// Game data definitions for the settings tests: a few items, hold rules, recipes, craftsmen and shop
// bundles, installed for the life of the object.
#pragma once
#include "Core/Containers/Vector.h"
#include "GameShared/GameDefinitions.h"

namespace settingstest {

class FakeGameDefinitions final : public GameDefinitions {
 public:
  Vector<ItemDefInfo> items;
  Vector<AuctionGoodsHoldDef> holds;
  SharedString defaultHold;
  Vector<SharedString> recipes;
  Vector<SharedString> craftsmen;
  Vector<SharedString> bundles;

  FakeGameDefinitions() { Install(this); }
  ~FakeGameDefinitions() { Install(nullptr); }

  ItemDefInfo& AddItem(const char* name, bool tradeable = true, u32 gameModules = 1) {
    ItemDefInfo& item = items.EmplaceBack();
    item.name = SharedString(name);
    item.tradeable = tradeable;
    item.gameModules = gameModules;
    return item;
  }

  const ItemDefInfo* FindItem(const SharedString& name) const override {
    for (const ItemDefInfo& i : items)
      if (i.name == name) return &i;
    return nullptr;
  }
  const AuctionGoodsHoldDef* FindHoldDef(const SharedString& name) const override {
    for (const AuctionGoodsHoldDef& h : holds)
      if (h.name == name) return &h;
    return nullptr;
  }
  const AuctionGoodsHoldDef* DefaultHoldDef() const override { return FindHoldDef(defaultHold); }
  bool HasRecipe(const SharedString& name) const override { return Contains(recipes, name); }
  bool HasCraftsman(const SharedString& name) const override { return Contains(craftsmen, name); }
  bool HasBundle(const SharedString& name) const override { return Contains(bundles, name); }
  // A reward holding "invalid" fails, with one message naming the context.
  bool CheckReward(const RewardDesc& reward, const char* context, String& errors) const override {
    if (!reward.data.Find(SharedStringKey("invalid"))) return true;
    errors.AppendFormat("%s: reward is not valid\n", context);
    return false;
  }

 private:
  static bool Contains(const Vector<SharedString>& list, const SharedString& name) {
    for (const SharedString& s : list)
      if (s == name) return true;
    return false;
  }
};

}  // namespace settingstest
