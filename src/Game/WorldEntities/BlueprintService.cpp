/*
 * Answers questions about the current user's blueprints by forwarding to records that
 * DurnvaleVesnorService owns. The three helpers Blueprints, User and Settings look the service up
 * again on every call and give null or empty settings without it, so the accessors hold no
 * pointers between calls. References and pointers handed out point into those records or into the
 * static fallbacks below.
 */
#include "Game/WorldEntities/BlueprintService.h"

#include "Game/WorldEntities/Services/GameServicesLocator.h"

namespace {
BlueprintService s_service;
// The flag's value is not read; it exists so that Register runs during static initialisation.
[[maybe_unused]] const bool s_registered =
    GameServicesLocator::Register(0, GameServicesLocator::kBlueprintServiceId, &s_service);

// The accessors return containers and settings by reference, so the fallbacks need static
// lifetime.
const BlueprintContainer s_emptyContainer;
const BlueprintSlotSettings s_noSettings;

UserBlueprintsObject* Blueprints() {
  DurnvaleVesnorService* s = DurnvaleVesnorService::Get();
  return s ? s->GetUserBlueprints() : nullptr;
}
KepUserObject* User() {
  DurnvaleVesnorService* s = DurnvaleVesnorService::Get();
  return s ? s->GetKepUser() : nullptr;
}
const BlueprintSlotSettings& Settings() {
  DurnvaleVesnorService* s = DurnvaleVesnorService::Get();
  return s ? s->SlotSettings() : s_noSettings;
}
}  // namespace

BlueprintSlotRef BlueprintService::GetActiveBlueprint() const {
  const UserBlueprintsObject* b = Blueprints();
  return b ? b->ActiveBlueprint() : BlueprintSlotRef{};
}

BlueprintSlotRef BlueprintService::GetActiveLeviathan() const {
  const UserBlueprintsObject* b = Blueprints();
  return b ? b->ActiveLeviathan() : BlueprintSlotRef{};
}

bool BlueprintService::IsActiveLeviathanActiveBlueprint() const {
  const BlueprintSlotRef leviathan = GetActiveLeviathan();
  // Two references that both name no slot could compare equal, so an index of -1 is ruled out
  // before the comparison.
  return leviathan.containerType != kUnsharedContainerType && leviathan.index != -1 &&
         leviathan == GetActiveBlueprint();
}

// With 2 base extra slots, thresholds 10 and 50, progress 30 and 1 bought slot the count is 1 + 2
// + 1 + 1 = 5. The user test in the loop matters because a missing user has progress 0, which
// would still meet a threshold of 0.
i32 BlueprintService::GetMainSlotCount() const {
  const BlueprintSlotSettings& s = Settings();
  const KepUserObject* user = User();
  const i32 progress = user ? user->Progress() : 0;
  i32 count = 1 + s.baseExtraSlots;
  for (const i32 threshold : s.thresholds)
    if (user && progress >= threshold) ++count;
  return count + static_cast<i32>(GetBoughtSlotCount());
}

i32 BlueprintService::GetMaxMainSlotCount() const {
  const BlueprintSlotSettings& s = Settings();
  // The literal 2 stands for the two threshold slots and must follow if their number changes. With
  // 2 base and 4 extra slots the result is 1 + 2 + 2 + 4 = 9.
  return 1 + s.baseExtraSlots + 2 + static_cast<i32>(s.extraSlots.Size());
}

u32 BlueprintService::GetBoughtSlotCount() const {
  const KepUserObject* user = User();
  return user ? user->BoughtUserBlueprints() : 0;
}

const BlueprintContainer& BlueprintService::GetTempBlueprints() const {
  const UserBlueprintsObject* b = Blueprints();
  return b ? b->TempBlueprints() : s_emptyContainer;
}

const BlueprintListEntry* BlueprintService::FindBlueprintEntry(u32 key) const {
  const UserBlueprintsObject* b = Blueprints();
  u32 count = 0;
  const BlueprintListEntry* entries = b ? b->Entries(count) : nullptr;
  if (!entries) return nullptr;
  for (u32 i = 0; i < count; ++i)
    if (entries[i].key == key) return &entries[i];
  return nullptr;
}

const BlueprintContainer& BlueprintService::GetTestDriveBlueprints() const {
  const UserBlueprintsObject* b = Blueprints();
  return b ? b->TestDriveBlueprints() : s_emptyContainer;
}

// Const only for the service: the call can add a deck to the user's record.
KepDeck* BlueprintService::GetDeck(i32 deckType) const {
  KepUserObject* user = User();
  return user ? user->GetOrCreateDeck(deckType) : nullptr;
}

BlueprintService::UnlockedView BlueprintService::GetUnlockedBlueprints() const {
  const KepUserObject* user = User();
  UnlockedView view;
  if (user) view.first = user->UnlockedBlueprints(view.count);
  // A null list forces the count to 0, so callers may loop on the count alone.
  if (!view.first) view.count = 0;
  return view;
}

ResultFuture BlueprintService::SaveUserBlueprint(const BlueprintSlotRef& slot, StringView name,
                                                 const CarDesign& design) const {
  DurnvaleVesnorService* s = DurnvaleVesnorService::Get();
  const UserBlueprintsObject* b = s ? s->GetUserBlueprints() : nullptr;
  // A non-null `b` implies a non-null `s`, which is why the call below needs no check of its own.
  if (!b) return MakeResultFuture(ErrorCode::SO_NOT_FOUND);
  return s->SaveUserBlueprint(b->ServerObjectId(), slot, name, design);
}

ResultFuture BlueprintService::CheatDisabled() const { return MakeReadyResultFuture(ErrorCode::CHEATS_DISABLED); }
