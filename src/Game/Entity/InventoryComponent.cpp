/*
 * Keeps a player's item stacks, category counts and cargo entities in step as items come and go.
 * AddToPlayer finds the inventory through the gameplay hooks, tests physical cargo with CanAdd and
 * passes the item to Add, which opens a stack when none has room and may spawn cargo for it.
 * Remove takes one item from the smallest stack, and OnCargoDied works backwards from a dead cargo
 * entity to its stack. Both lower the counts through CountDown and fill the gap of an emptied
 * stack with the last entry, so entry order and indices do not last.
 */
#include "Game/Entity/InventoryComponent.h"

#include <cstdint>

#include <algorithm>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameplayHooks.h"
#include "Game/Entity/HealthComponent.h"
#include "Game/Entity/PlayerIndexComponents.h"

u32 InventoryComponent::s_typeId = ComponentKind::kUnregistered;
ComponentKind InventoryComponent::s_kind = InventoryComponentType::Describe("InventoryComponent");

namespace {
// False also when the hook is not installed; `out` is meaningful only after true.
bool ItemInfo(const DamageItems::ItemRef& item, InventoryItemInfo* out) {
  return Gameplay().inventoryItem && Gameplay().inventoryItem(item, out);
}

void CountDown(InventoryComponent& inv, u32 index) {
  InventoryEntry& e = inv.entries[index];
  // The range test keeps the default category INVENTORY_NUM from indexing past the array. The
  // entry itself stays even at count 0; the callers delete it.
  if (e.category >= 0 && e.category < INVENTORY_NUM) --inv.categoryCounts[e.category];
  --e.count;
}

// The cargo of a stack died: the player loses one item of it, unless the stack's own removal killed it.
void OnCargoDied(EngineEntity* cargo, const DamageInfo& request, f32) {
  const i32 player = GetEntityPlayerIndex(cargo);
  if (player != -1 && !request.Has(DMG_SUICIDE_DESPAWN)) {
    EngineEntity* owner = Gameplay().playerEntity ? Gameplay().playerEntity(player) : nullptr;
    if (InventoryComponent* inv = InventoryComponent::Get(owner)) {
      for (u32 i = 0; i < inv->entries.Size(); ++i) {
        if (EntityIdTable::Get(inv->entries[i].cargo) != cargo) continue;
        if (Gameplay().itemLost) Gameplay().itemLost(player, inv->entries[i].item);
        // The handle is cleared before the count drops because the stack may live on: with 3 items
        // it continues with 2 and no cargo.
        inv->entries[i].cargo = kNoEntityHandle;
        CountDown(*inv, i);
        if (inv->entries[i].count < 1) {
          inv->entries[i] = inv->entries.Back();
          inv->entries.PopBack();
        }
        break;
      }
    }
  }
  // Runs for a despawn kill and for cargo without a player too, so the entity goes whether or not
  // a stack was found.
  if (!cargo->IsRemoved()) cargo->Remove();
}
}  // namespace

InventoryComponent* InventoryComponent::Get(const EngineEntity* entity) { return InventoryComponentType::Get(entity); }

bool IsPhysicalCargo(const DamageItems::ItemRef& item) {
  InventoryItemInfo info;
  return ItemInfo(item, &info) && info.physicalCargo;
}

bool InventoryComponent::AddToPlayer(i32 player, const DamageItems::ItemRef& item) {
  EngineEntity* owner = Gameplay().playerEntity ? Gameplay().playerEntity(player) : nullptr;
  InventoryComponent* inv = Get(owner);
  if (!inv) return false;
  CORE_CHECK(!owner->IsReplica());
  // Only physical cargo can be refused here; other items go to Add without a capacity test.
  if (IsPhysicalCargo(item) && !inv->CanAdd(item)) return false;
  inv->Add(item);
  return true;
}

bool InventoryComponent::CanAdd(const DamageItems::ItemRef& item) const {
  InventoryItemInfo info;
  if (!ItemInfo(item, &info)) return false;
  // Room in an existing stack is enough, since only a new stack needs a socket. With a limit of 3,
  // a stack of 2 accepts the item and a stack of 3 does not.
  for (const InventoryEntry& e : entries)
    if (e.item == item && e.count < info.stackLimit) return true;
  const GameplayHooks& hooks = Gameplay();
  return hooks.isCar && hooks.isCar(entity) && hooks.carHasFreeCargoSocket && hooks.carHasFreeCargoSocket(entity);
}

i32 InventoryComponent::CountOf(const DamageItems::ItemRef& item) const {
  i32 n = 0;
  // One item can fill several stacks, so they are summed: stacks of 3 and 1 give 4.
  for (const InventoryEntry& e : entries)
    if (e.item == item) n += e.count;
  return n;
}

EntityHandle InventoryComponent::SpawnCargo(const DamageItems::ItemRef& item, const InventoryItemInfo& info) {
  const GameplayHooks& hooks = Gameplay();
  const i32 player = GetEntityPlayerIndex(entity);
  EngineEntity* car = player != -1 && hooks.playerEntity ? hooks.playerEntity(player) : nullptr;
  // Add can be called without CanAdd, so car and socket are tested here as well. Without them the
  // stack keeps its item and simply has no cargo.
  if (!car || !hooks.isCar || !hooks.isCar(car) || !hooks.carHasFreeCargoSocket || !hooks.carHasFreeCargoSocket(car))
    return kNoEntityHandle;
  u32 def = info.cargoDef;
  if (!def) {
    const u32 fallback = NameTable::Intern(StringView("Extraction_Cargo1"));
    if (hooks.entityDefExists && hooks.entityDefExists(fallback)) {
      def = fallback;
    } else {
      CORE_LOG(LOG_ERROR, "Can't find default cargo def %s", "Extraction_Cargo1");
      CORE_LOG(LOG_ERROR, "Wrong `cargo_def` for entity %s", item.name ? NameTable::GetText(item.name) : "");
      return kNoEntityHandle;
    }
  }
  EngineEntity* cargo = hooks.spawnCargo ? hooks.spawnCargo(car, def) : nullptr;
  if (!cargo || cargo->IsRemoved()) return kNoEntityHandle;
  if (HealthComponent* h = HealthComponentType::Get(cargo)) h->diedListeners.Add(&OnCargoDied);
  return cargo->Handle();
}

void InventoryComponent::Add(const DamageItems::ItemRef& item) {
  CORE_CHECK(!entity->IsReplica());
  InventoryItemInfo info;
  if (!ItemInfo(item, &info)) return;
  u32 index = entries.Size();
  for (u32 i = 0; i < entries.Size(); ++i)
    if (entries[i].item == item && entries[i].count < info.stackLimit) {
      index = i;
      break;
    }
  const bool fresh = index == entries.Size();
  // A full stack does not match above, so the same item may get a second entry. Count and category
  // total rise together below, which CountDown relies on.
  if (fresh) {
    InventoryEntry e;
    e.item = item;
    e.category = info.category >= 0 && info.category < INVENTORY_NUM ? info.category : INVENTORY_OTHER;
    entries.PushBack(e);
  }
  ++entries[index].count;
  ++categoryCounts[entries[index].category];
  if (fresh && info.physicalCargo) {
    const EntityHandle cargo = SpawnCargo(item, info);
    entries[index].cargo = cargo;
  }
}

void InventoryComponent::Remove(const DamageItems::ItemRef& item) {
  CORE_CHECK(!entity->IsReplica());
  u32 index = entries.Size();
  // Finds the smallest stack of the item, the earliest on a tie: counts 3, 1, 2 pick the second.
  // Cargo is touched only when that stack gives up its last item.
  for (u32 i = 0; i < entries.Size(); ++i)
    if (entries[i].item == item && (index == entries.Size() || entries[i].count < entries[index].count)) index = i;
  if (index == entries.Size()) return;
  if (entries[index].count <= 1) {
    if (EngineEntity* cargo = EntityIdTable::Get(entries[index].cargo)) {
      // Cleared before the kill below, so that OnCargoDied finds no matching entry and cannot
      // count the same item down twice.
      entries[index].cargo = kNoEntityHandle;
      if (!(Gameplay().removeCargoPart && Gameplay().removeCargoPart(cargo))) {
        const StringView def = cargo->Def() ? cargo->Def()->Name() : StringView();
        CORE_LOG(LOG_WARNING, "Cargo entity %.*s is not CarPart", static_cast<int>(def.len), def.ptr);
        DamageInfo kill(cargo, cargo, HealthComponent::GetHealth(cargo), kDamageCargoDespawnFlags);
        HealthComponent::ApplyDamageToEntity(cargo, kill);
      }
    }
  }
  CountDown(*this, index);
  if (entries[index].count <= 0) {
    entries[index] = entries.Back();
    entries.PopBack();
  }
}

bool InventoryComponent::ChangeResource(u32 type, i64 delta) {
  // The type is unsigned, so this one comparison also turns away a negative number converted by a
  // caller.
  if (type >= kResourceTypes) return false;
  i64 v = 0;
  // A sum past the 64-bit range holds at its end.
  if (__builtin_add_overflow(resources[type], delta, &v)) v = delta > 0 ? INT64_MAX : 0;
  resources[type] = v < 0 ? 0 : v;
  return true;
}
