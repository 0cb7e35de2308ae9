/*
 * Reads, writes, checks and searches named scales that give health multipliers by car rating and
 * part rarity. Reading accepts two shapes for a scale, a list of steps or one bare step, while
 * writing produces the list form, so a bare step comes back as a list of one. The search takes the
 * first step above a rating, and so relies on the rising order that the check enforces; reading
 * itself neither sorts nor rejects steps.
 */
#include "GameShared/PlayerCarScale.h"

#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"
#include "GameShared/SettingsLists.h"

namespace {

// The multipliers sit in a nested object keyed by rarity name. A rarity it does not name keeps the
// value already in the array, which is 0 for a fresh step.
void ReadRarities(const Dict& in, const char* key, f32 (&mul)[PlayerCarScaleStep::kRarities]) {
  const DictValue* v = Settings::Find(in, key);
  const Dict* object = v ? v->AsDict() : nullptr;
  if (!object) return;
  for (u32 r = 0; r < PlayerCarScaleStep::kRarities; ++r)
    if (const DictValue* value = Settings::Find(*object, ItemRarityName(i32(r)))) mul[r] = value->ToFloat();
}

// Writes no object at all when every multiplier is 0, since a fresh step already holds zeros and
// reads back the same.
void WriteRarities(Dict& out, const char* key, const f32 (&mul)[PlayerCarScaleStep::kRarities]) {
  bool any = false;
  for (f32 m : mul) any = any || m != 0.0f;
  if (!any) return;
  Dict& object = Settings::WriteNested(out, key);
  // Zeros are left out one by one too. A NaN is unequal to itself, so the second test keeps it out
  // of the output.
  for (u32 r = 0; r < PlayerCarScaleStep::kRarities; ++r)
    if (mul[r] != 0.0f && mul[r] == mul[r]) Settings::WriteReal(object, ItemRarityName(i32(r)), mul[r]);
}

// Leaves the rating alone, because only steps in a list carry one; the caller reads it there.
void ReadStep(const Dict& in, PlayerCarScaleStep& step) {
  ReadRarities(in, "weaponHealthMul", step.weaponHealthMul);
  ReadRarities(in, "wheelHealthMul", step.wheelHealthMul);
  Settings::ReadRealList(in, "numPlayersScale", step.numPlayersScale);
}

}  // namespace

void PlayerCarScaleContainer::ReadFromDict(const Dict& in) {
  entries.Clear();
  const DictValue* v = Settings::Find(in, "rarityScale");
  const Dict* scales = v ? v->AsDict() : nullptr;
  if (!scales) return;
  entries.Reserve(scales->Count());
  for (const auto& member : *scales) {
    PlayerCarScaleEntry& entry = entries.EmplaceBack();
    entry.name = member.key;
    if (const DictArray* array = member.value.AsArray()) {
      entry.steps.Reserve(array->Count());
      for (const DictValue& element : *array) {
        // The step is added before its element is examined, so an element that is not an object
        // still leaves a step with rating 999999 and zero multipliers.
        PlayerCarScaleStep& step = entry.steps.EmplaceBack();
        const Dict* object = element.AsDict();
        if (!object) continue;
        step.rating = Settings::ReadInt(*object, "rating", step.rating);
        ReadStep(*object, step);
      }
    } else if (const Dict* object = member.value.AsDict()) {
      // A single step: its rating is not read, so it holds for every rating below the default bound.
      ReadStep(*object, entry.steps.EmplaceBack());
    }
  }
}

void PlayerCarScaleContainer::WriteToDict(Dict& out) const {
  if (entries.Empty()) return;
  Dict scales;
  for (const PlayerCarScaleEntry& entry : entries) {
    // A scale without steps is not written and is therefore gone after a write and a read.
    if (entry.steps.Empty()) continue;
    DictArray& steps = scales.GetOrAddByKey(entry.name).MakeArray();
    steps.Reserve(entry.steps.Size());
    for (const PlayerCarScaleStep& step : entry.steps) {
      Dict& object = steps.Append().MakeDict();
      Settings::WriteInt(object, "rating", step.rating);
      WriteRarities(object, "weaponHealthMul", step.weaponHealthMul);
      WriteRarities(object, "wheelHealthMul", step.wheelHealthMul);
      if (!step.numPlayersScale.Empty()) Settings::WriteRealList(object, "numPlayersScale", step.numPlayersScale);
    }
  }
  out.SetDictByKey(SharedString("rarityScale"), scales);
}

// FindStep returns the first rating above the one asked for, so with ratings 500 then 300 the
// second step could not be reached. Equal neighbours fail as well.
bool PlayerCarScaleContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (const PlayerCarScaleEntry& entry : entries)
    for (u32 j = 1; j < entry.steps.Size(); ++j)
      if (!(entry.steps[j - 1].rating < entry.steps[j].rating))
        errors.AppendFormat("%s[%s][%u].%s must be less then %s[%s][%u].%s\n", "rarityScale", entry.name.c_str(), j - 1,
                            "rating", "rarityScale", entry.name.c_str(), j, "rating");
  return errors.Length() == before;
}

// The bound is exclusive: with steps rated 100 and 200, a rating of 99 gives the first, 100 gives
// the second and 200 gives null.
const PlayerCarScaleStep* PlayerCarScaleContainer::FindStep(const SharedString& name, i32 rating) const {
  for (const PlayerCarScaleEntry& entry : entries) {
    if (!(entry.name == name)) continue;
    for (const PlayerCarScaleStep& step : entry.steps)
      if (step.rating > rating) return &step;
    // The first scale with the name settles the answer, and a later one of the same name is not
    // tried.
    return nullptr;
  }
  return nullptr;
}
