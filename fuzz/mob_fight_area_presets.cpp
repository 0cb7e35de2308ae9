// The mob fight area presets file over arbitrary bytes.
//
// Input: an XML text read as "gamedata/mob_fight_area_presets.xml" into the process-wide list.
// Invariants: no crash or hang; every kept preset has a weight in 1..kMaxWeight and a relation of a
// relationship group, the held sum is theirs, and a draw lands on a kept preset.
#include <cstddef>
#include <cstdint>

#include "Core/Xml/XmlDocument.h"
#include "Game/Gameplay/Modes/MobFightArea.h"
#include "Game/Entity/RelationshipTable.h"
#include "FuzzSupport.h"
#include "FuzzXml.h"

using fuzz::Require;

DURN_FUZZ_QUIET_LOG_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  XmlDocument doc;
  if (!fuzz::LoadXml(doc, data, size)) return 0;
  MobFightAreaPresets::LoadFromDocument(doc, MobFightAreaPresets::kPath);
  Require(MobFightAreaPresets::Ready());
  i64 sum = 0;
  const Vector<MobFightAreaPreset>& all = MobFightAreaPresets::All();
  for (const MobFightAreaPreset& p : all) {
    Require(p.weight >= 1 && p.weight <= MobFightAreaPresets::kMaxWeight);
    Require(p.relation >= 0 && p.relation < static_cast<i32>(RelationshipTable::kGroupCount));
    sum += p.weight;
  }
  Require(sum == MobFightAreaPresets::WeightSum());
  const MobFightAreaPreset* drawn = MobFightAreaPresets::Draw();
  Require(all.Empty() ? drawn == nullptr : (drawn >= all.Data() && drawn < all.Data() + all.Size()));
  MobFightAreaPresets::Clear();
  return 0;
}
