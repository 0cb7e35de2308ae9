/*
 * Builds a comparable key from a load request and the hangar service's current hangar and variant.
 * The hangar's name is looked up in the game definitions, which give the map the request's path is
 * checked against.
 */
#include "Game/App/LevelPreserveKey.h"

#include "Game/App/GameLogic.h"
#include "Game/Gameplay/Rules/LevelLoadRequest.h"
#include "Game/WorldEntities/Services/GameServicesLocator.h"
#include "Game/WorldEntities/Services/HangarService.h"
#include "GameShared/GameDefinitions.h"

namespace {
// Splits the value low byte first, so the hash doesn't depend on the machine's byte order:
// 0x01020304 is fed as 04 03 02 01.
void Word(LevelContentHash& hash, u32 value) {
  const u8 b[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
  hash.Update(b, 4);
}

const HangarDef* FindHangar(const SharedString& name) {
  const GameDefinitions& defs = GameDefinitions::Get();
  for (u32 i = 0; i < defs.HangarCount(); ++i)
    if (defs.HangarAt(i).name == name) return &defs.HangarAt(i);
  return nullptr;
}
}  // namespace

StringView HangarLevelName(const HangarDef& hangar, i32 variant) {
  if (hangar.maps.Empty()) return StringView();
  for (const HangarMapDef& m : hangar.maps)
    if (m.presetId == variant) return m.map.View();
  // Reached when no map lists the variant; the empty check above keeps index 0 in range.
  return hangar.maps[0].map.View();
}

LevelPreserveKey ComputeLevelPreserveKey(const LevelLoadRequest& request) {
  LevelPreserveKey key;
  const HangarService* service = GameServicesLocator::GetHangarService();
  if (!service) return key;
  SharedString name;
  i32 variant = -1;
  service->CurrentHangar(name, variant);
  const HangarDef* hangar = FindHangar(name);
  if (!hangar) return key;
  // A mismatch doesn't stop the hashing below, so a nonzero hash doesn't imply a valid key.
  key.valid = IsHangarLevel(request) && LevelFileName(request.mapPath.View()) == HangarLevelName(*hangar, variant);
  LevelContentHash hash;
  Word(hash, name.Hash());
  for (u32 festival : request.festivals) Word(hash, festival);
  // With variant 3 and requested preset 5, neither number is hashed and variantMatched stays
  // false.
  if (variant != -1 && variant == request.envSettingPreset) {
    Word(hash, static_cast<u32>(variant));
    key.variantMatched = true;
  }
  key.hash = hash.Final();
  return key;
}
