/*
 * Adapts the game data definitions to the function pointers that the stripe loader and the speech
 * check call. The stripe lookups are written into a shared struct, while the speech lookups are
 * returned by value. The speech lookups fetch the definitions on each call instead of keeping a
 * pointer.
 */
#include "Game/App/DefinitionLookupsSetup.h"

#include "Core/Containers/NameTable.h"
#include "Game/Gameplay/Objectives/StripeDefLoader.h"
#include "GameShared/GameDataDefs.h"

namespace {
// The loaded game data's view, when it is the installed one.
const GameDataDefs* Defs() {
  const GameDataDefs* defs = LoadedGameDataDefs();
  // Loaded data that is not the installed set counts as none, and the speech lookups then let
  // every name pass.
  return defs && &GameDefinitions::Get() == defs ? defs : nullptr;
}

i32 StripeRarity(const char* name) {
  const i32 rarity = ItemRarityFromText(name);
  return rarity == kItemRarityNone ? -1 : rarity;
}

i32 StripeSubtype(const char* name) { return GameDefinitions::Get().SubtypeIndex(StringView(name ? name : "")); }

bool SpeechItemExists(const SharedString& name) {
  const GameDataDefs* defs = Defs();
  return !defs || defs->FindItem(name) != nullptr;
}

i32 SpeechSubtype(u32 nameId) {
  const GameDataDefs* defs = Defs();
  if (!defs) return 1;  // nothing to judge by: the name passes
  return defs->SubtypeIndex(StringView(NameTable::GetText(nameId), NameTable::GetLength(nameId)));
}
}  // namespace

void InstallDefinitionLookups() {
  StripeDefLookups& stripes = GetStripeDefLookups();
  stripes.itemRarity = &StripeRarity;
  stripes.itemSubtype = &StripeSubtype;
}

SpeechDef::Lookups SpeechDefLookups() {
  SpeechDef::Lookups lookups;
  lookups.itemDefExists = &SpeechItemExists;
  lookups.findSubtype = &SpeechSubtype;
  return lookups;
}
