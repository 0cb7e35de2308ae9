/*
 * Keeps player cars' assets loaded through holders per slot, and serves the user's blueprints from
 * memory or by download. A blueprint request is answered at once, joins a download already running
 * for its slot, or starts one. When that download ends, OnDownloaded stores the result and settles
 * both the request that started it and those that joined. The source of the blueprints is held
 * outside the cache, so it stays installed when a cache is destroyed and another made.
 */
#include "Game/Editor/Designs/CarDesignSystems.h"

#include "Core/Console/CVar.h"
#include "Game/Entity/AssetHolder.h"
#include "Game/Entity/PrecacheHandlers.h"

CVar cl_keepUserCarDesignModelsLoaded("cl_keepUserCarDesignModelsLoaded", "1", 0, 1);

CarDesignManager::CarDesignManager() {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    m_preload[slot] = new AssetHolder("PreloadPlayerCar");
    m_spawned[slot] = new AssetHolder("SpawnedPlayerCar");
  }
  m_spawnedSpare = new AssetHolder("SpawnedPlayerCar");
}

CarDesignManager::~CarDesignManager() {
  delete m_spawnedSpare;
  // The test runs before the decrement, so the body sees 31 down to 0 and the unsigned counter
  // ends the loop without wrapping inside it.
  for (u32 slot = kSlots; slot-- > 0;) {
    delete m_spawned[slot];
    delete m_preload[slot];
  }
}

AssetHolder& CarDesignManager::SpawnedHolder(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return *m_spawned[slot];
}

// The new assets are taken before the old ones go, so that what both designs share stays loaded.
void CarDesignManager::HoldSpawnedPlayerCar(u32 slot, const PreservedAssetSet& set) {
  CORE_CHECK(slot < kSlots);
  // A set larger than any before: every slot's holder and the spare get room for it. The holders
  // rotate through the spare, so the room one slot's car needs must be in all of them; the battle's
  // first spawns bring the highs, and a respawn with a design no larger then takes nothing.
  const u32 sizes[3] = {static_cast<u32>(set.models.size()), static_cast<u32>(set.textures.size()),
                        static_cast<u32>(set.effects.size())};
  bool higher = false;
  // Each kind keeps its own maximum. With highs of 10, 20 and 5, a set of 8, 25 and 5 raises only
  // the textures, and every holder is then asked for room for 10, 25 and 5.
  for (u32 i = 0; i < 3; ++i) {
    if (sizes[i] <= m_heldMost[i]) continue;
    m_heldMost[i] = sizes[i];
    higher = true;
  }
  if (higher) {
    for (AssetHolder* holder : m_spawned) holder->KeepRoomFor(m_heldMost[0], m_heldMost[1], m_heldMost[2]);
    m_spawnedSpare->KeepRoomFor(m_heldMost[0], m_heldMost[1], m_heldMost[2]);
  }
  AssetHolder* next = m_spawnedSpare;
  next->Add(set, 2, 2, 0);
  // Emptied before it becomes the spare, because the next call adds to the spare without clearing
  // it; anything left there would stay held under another slot's car.
  m_spawned[slot]->Clear();
  m_spawnedSpare = m_spawned[slot];
  m_spawned[slot] = next;
}

AssetHolder& CarDesignManager::PreloadHolder(u32 slot) {
  CORE_CHECK(slot < kSlots);
  return *m_preload[slot];
}

// Asks all the slots, whether or not a player uses them; one holder that is not ready is enough
// for false.
bool CarDesignManager::PreloadedDesignsReady(u32 mask) const {
  for (const AssetHolder* holder : m_preload)
    if (!holder->IsReady(mask)) return false;
  return true;
}

Vector<SharedString>& CarDesignManager::Group(u32 slot, u32 group) {
  CORE_CHECK(slot < kSlots && group < kGroupsPerSlot);
  return m_groups[slot][group];
}

bool CarDesignManager::SlotHoldsAssets(u32 slot) const {
  CORE_CHECK(slot < kSlots);
  return !m_groups[slot][0].Empty() || !m_groups[slot][1].Empty();
}

// Leaves the spawned holder alone, so a car already in play keeps its assets when its slot's
// preloading is dropped.
void CarDesignManager::ReleaseSlot(u32 slot) {
  CORE_CHECK(slot < kSlots);
  m_groups[slot][0].Clear();
  m_groups[slot][1].Clear();
  m_preload[slot]->Clear();
}

void CarDesignManager::ClearPreserved() {
  m_preserved.Clear();
  m_preservedHash = 0;
}

namespace {
UserBlueprintCache::Source g_source;

DictValue BlueprintValue(const Dict& blueprint) {
  DictValue v;
  v.SetDictCopy(blueprint);
  return v;
}

// A slot known to be empty: the blueprint names only its slot.
Dict EmptyBlueprint(const BlueprintSlotRef& ref) {
  Dict blueprint;
  Dict slot;
  slot.SetInt("container", ref.containerType);
  slot.SetInt("idx", ref.index);
  blueprint.SetObject("ref", slot);
  return blueprint;
}
}  // namespace

void UserBlueprintCache::SetSource(const Source& source) { g_source = source; }
const UserBlueprintCache::Source& UserBlueprintCache::GetSource() { return g_source; }

UserBlueprintCache::Slot* UserBlueprintCache::FindSlot(const BlueprintSlotRef& ref) {
  for (Slot& slot : m_slots)
    if (slot.ref == ref) return &slot;
  return nullptr;
}

const UserBlueprintCache::Slot* UserBlueprintCache::FindSlot(const BlueprintSlotRef& ref) const {
  for (const Slot& slot : m_slots)
    if (slot.ref == ref) return &slot;
  return nullptr;
}

// The outcome is stored, so the source is asked again only while the stored reference is invalid.
// The unsigned comparison catches negative indices too: -1 turns into 4294967295, which is not
// below 3. Main slot 3 therefore falls back to saved slot 0.
const BlueprintSlotRef& UserBlueprintCache::GetActiveSlotRef() {
  if (!m_activeRef.IsValid() && g_source.activeBlueprint) m_activeRef = g_source.activeBlueprint(g_source.user);
  const bool mainOutOfRange = m_activeRef.containerType == USER_BLUEPRINTS_MAIN &&
                              static_cast<u32>(m_activeRef.index) >= static_cast<u32>(kMainSlots);
  if (!m_activeRef.IsValid() || m_activeRef.containerType < 0 || m_activeRef.containerType > USER_BLUEPRINTS_MAIN ||
      mainOutOfRange)
    m_activeRef = BlueprintSlotRef{USER_BLUEPRINTS_SAVED, 0};
  return m_activeRef;
}

bool UserBlueprintCache::IsDesignLoaded(const BlueprintSlotRef& ref) const {
  const Slot* slot = FindSlot(ref);
  return slot && slot->loaded;
}

const Dict* UserBlueprintCache::FindBlueprint(const BlueprintSlotRef& ref) const {
  const Slot* slot = FindSlot(ref);
  return slot && slot->loaded ? &slot->blueprint : nullptr;
}

ResultFuture UserBlueprintCache::LoadBlueprint(const BlueprintSlotRef& ref, bool force) {
  if (ref.containerType < 0 || ref.containerType > USER_BLUEPRINTS_MAIN)
    return MakeFailedFuture<DictValue>(ErrorCode::WRONG_USER_BLUEPRINTS_CONTAINER_TYPE);
  if (ref.containerType == USER_BLUEPRINTS_MAIN && static_cast<u32>(ref.index) >= static_cast<u32>(kMainSlots))
    return MakeFailedFuture<DictValue>(ErrorCode::WRONG_BLUEPRINT_IDX);
  // Temporary blueprints are the back end's; their slot is not kept here.
  if (ref.containerType == USER_BLUEPRINTS_TEMP) return MakeReadyResultFuture(ErrorCode::OK, DictValue());
  Slot* slot = FindSlot(ref);
  if (slot && slot->loaded && !force) return MakeReadyResultFuture(ErrorCode::OK, BlueprintValue(slot->blueprint));
  // A forced request joins the running download as well, so a slot never has two at once.
  if (slot && slot->loading) {
    ResultPromise& waiter = slot->waiters.EmplaceBack();
    return waiter.GetFuture();
  }
  if (!g_source.download) return MakeFailedFuture<DictValue>(ErrorCode::SO_NOT_FOUND);
  if (!slot) {
    slot = &m_slots.EmplaceBack();
    slot->ref = ref;
  }
  // A forced reload keeps answering from the old content meanwhile.
  slot->loading = true;
  // The future is taken first, since the promise then moves into the continuation. That captures
  // the reference by value and not the slot pointer, because the slot list may grow or shrink
  // before the answer comes.
  ResultPromise answer;
  ResultFuture result = answer.GetFuture();
  g_source.download(g_source.user, ref).Then([ref, answer = std::move(answer)](Result<DictValue>& r) mutable {
    // Looked up again because the cache may have been destroyed during the download. Its
    // destructor fails only the waiters; the request that started the download is answered here.
    UserBlueprintCache* cache = UserBlueprintCache::Get();
    if (!cache) {
      answer.SetError(ErrorCode::GENERIC);
      return;
    }
    cache->OnDownloaded(ref, r, answer);
  });
  return result;
}

void UserBlueprintCache::OnDownloaded(const BlueprintSlotRef& ref, Result<DictValue>& r, ResultPromise& answer) {
  Slot* slot = FindSlot(ref);
  if (!slot) {
    answer.SetError(ErrorCode::OPERATION_CANCELLED);
    return;
  }
  // Taken out of the slot first: a failure erases the slot, and promises left in it would go with
  // it before they were answered.
  Vector<ResultPromise> waiters;
  waiters.Swap(slot->waiters);
  slot->loading = false;
  // An empty slot counts as a successful load: callers get OK with a blueprint holding only "ref",
  // and later requests are answered from memory. An OK result that carries no Dict is stored the
  // same way.
  if (r.code == ErrorCode::OK || r.code == ErrorCode::NO_CAR_DESIGN) {
    const Dict* downloaded = r.code == ErrorCode::OK ? r.value.AsDict() : nullptr;
    slot->blueprint = downloaded ? *downloaded : EmptyBlueprint(ref);
    slot->loaded = true;
    for (ResultPromise& waiter : waiters) waiter.SetResult(ErrorCode::OK, BlueprintValue(slot->blueprint));
    answer.SetResult(ErrorCode::OK, BlueprintValue(slot->blueprint));
    return;
  }
  // Any other failure frees the slot; everybody who waited hears it.
  const ErrorCode failure = r.code;
  // Content kept from before a forced reload goes too, so the next request downloads again. The
  // last slot may move into the gap, so `slot` must not be used after this.
  m_slots.EraseSwap(static_cast<u32>(slot - m_slots.begin()));
  for (ResultPromise& waiter : waiters) waiter.SetError(failure);
  answer.SetError(failure);
}

UserBlueprintCache::UserBlueprintCache(BlueprintRequestGate::Clock clock) : m_gate(clock) {
  BlueprintRequestGate::Set(&m_gate);
}

UserBlueprintCache::~UserBlueprintCache() {
  // Withdrawn only if it is still this cache's gate, so that a gate installed since by someone
  // else stays in place.
  if (BlueprintRequestGate::Get() == &m_gate) BlueprintRequestGate::Set(nullptr);
  // Whoever still waits hears that the answer will not come.
  for (Slot& slot : m_slots)
    for (ResultPromise& waiter : slot.waiters) waiter.SetError(ErrorCode::OPERATION_CANCELLED);
}
