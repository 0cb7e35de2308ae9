/*
 * Takes an inventory window action to the gameplay rules: OnItemAction picks one of two remote
 * calls by action code, ItemStack's Write and Read carry the argument, and the call's handler
 * passes player and stack to the current rules.
 */
#include "Game/Gameplay/Rules/InventoryCalls.h"

#include "Core/Utils/BitStream/BitStream.h"
#include "Game/Gameplay/Rules/GameplayRules.h"
#include "Game/WorldEntities/Services/ItemRefServices.h"

void ItemStack::Write(BitStream& s) const {
  if (ItemRefServices* items = ItemRefServices::Installed()) items->Write(item, s);
  s.WriteUInt32(count);
}

// Must read in the order Write uses. The result is the stream's read state after the count, the
// last field.
bool ItemStack::Read(BitStream& s) {
  ItemRefServices* items = ItemRefServices::Installed();
  if (!items) return false;
  items->Read(item, s);
  count = s.ReadUInt32Value();
  return s.m_lastReadOK;
}

namespace InventoryCalls {
const UiGameRpcMethod<ItemStack> SV_OnInventoryItemUsed("SV_OnInventoryItemUsed", [](u32 player, const ItemStack& s) {
  if (GameplayRules* rules = CurrentGameplayRules()) rules->OnInventoryItemUsed(player, s);
});
const UiGameRpcMethod<ItemStack> SV_OnInventoryItemRemoved("SV_OnInventoryItemRemoved",
                                                           [](u32 player, const ItemStack& s) {
                                                             if (GameplayRules* rules = CurrentGameplayRules())
                                                               rules->OnInventoryItemRemoved(player, s);
                                                           });

void OnItemAction(u32 action, const ItemStack& stack, i32 localPlayer, bool hasEntity) {
  if (localPlayer < 0 || localPlayer >= 32 || !hasEntity) return;
  // Codes are compared whole, not as bits: 0x800001 would call neither method.
  if (action == 1) SV_OnInventoryItemUsed.Call(stack);
  if (action == 0x800000) SV_OnInventoryItemRemoved.Call(stack);
}
}  // namespace InventoryCalls
