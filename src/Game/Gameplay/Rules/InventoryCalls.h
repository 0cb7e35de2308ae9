// The inventory windows' UI-game calls: an item stack used or removed by the local player, run by the
// server's gameplay rules (`OnInventoryItemUsed`, `OnInventoryItemRemoved`); nothing without rules.
// The stack's bit-stream form is the item reference (the item services' form), then the count as u32;
// a stack that does not read (or no item services to read it) runs nothing.
#pragma once
#include "Core/Base/Types.h"
#include "Game/Entity/DamageInfo.h"
#include "Game/Network/UiGameRpc.h"

class BitStream;

struct ItemStack {
  DamageItems::ItemRef item;
  u32 count = 0;
  void Write(BitStream& stream) const;
  bool Read(BitStream& stream);
};

namespace InventoryCalls {
extern const UiGameRpcMethod<ItemStack> SV_OnInventoryItemUsed;
extern const UiGameRpcMethod<ItemStack> SV_OnInventoryItemRemoved;
// The inventory window's item actions: code 1 uses, 0x800000 removes; only for a local player below
// 32 with an entity. The future is let go at once.
void OnItemAction(u32 action, const ItemStack& stack, i32 localPlayer, bool hasEntity);
}  // namespace InventoryCalls
