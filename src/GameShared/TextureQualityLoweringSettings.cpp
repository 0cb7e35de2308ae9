/*
 * Holds and checks the conditions under which a level gets lower-quality textures. ReadFromDict
 * fills the list, Validate tests its names against GameDefinitions, and LowersQuality looks
 * through it for one level. A lookup does not depend on an earlier Validate: it works on whatever
 * was read.
 */
#include "GameShared/TextureQualityLoweringSettings.h"

#include "GameShared/GameDefinitions.h"
#include "GameShared/ServerObject/SOUserRecordOps.h"
#include "GameShared/SettingsFields.h"

void TextureQualityLoweringCondition::ReadFromDict(const Dict& in) {
  platform = Settings::ReadEnum(in, "platform", ClientPlatformInfo(), 0);
  map = Settings::ReadName(in, "map");
  gameplay = Settings::ReadName(in, "gameplay");
}

void TextureQualityLoweringCondition::WriteToDict(Dict& out) const {
  Settings::WriteEnum(out, "platform", ClientPlatformInfo(), platform);
  Settings::WriteName(out, "map", map);
  Settings::WriteName(out, "gameplay", gameplay);
}

// One matching condition is enough. Within it the platform must be equal, and a map and a gameplay
// that are both set must both match.
bool TextureQualityLoweringSettings::LowersQuality(i32 platform, const SharedString& map,
                                                   const SharedString& gameplay) const {
  for (const TextureQualityLoweringCondition& c : conditions)
    if (c.platform == platform && (c.map.Empty() || c.map == map) && (c.gameplay.Empty() || c.gameplay == gameplay))
      return true;
  return false;
}

bool TextureQualityLoweringSettings::Validate(String& errors) const {
  // The text may already hold other messages, so success means that it has not grown.
  const u32 before = errors.Length();
  const GameDefinitions& defs = GameDefinitions::Get();
  for (const TextureQualityLoweringCondition& c : conditions) {
    // Such a condition would match every level of its platform.
    if (c.map.Empty() && c.gameplay.Empty())
      errors.Append("TextureQualityLoweringSettings: both gameplay and map in the condition are empty.\n");
    if (!c.map.Empty() && !defs.HasDef(DefKind::Map, c.map))
      errors.AppendFormat("TextureQualityLoweringSettings: map '%s' is not found.\n", c.map.c_str());
    if (!c.gameplay.Empty() && !defs.FindGameplay(c.gameplay))
      errors.AppendFormat("TextureQualityLoweringSettings: gameplay '%s' is not found.\n", c.gameplay.c_str());
    // A misspelt platform name reads as Unknown, so it is reported here.
    if (c.platform <= i32(EClientPlatform::Unknown) || c.platform > i32(EClientPlatform::Ps5)) {
      const char* name = ClientPlatformInfo().NameOf(c.platform);
      errors.AppendFormat("TextureQualityLoweringSettings: unknown platform '%s'.\n", name ? name : "");
    }
  }
  return errors.Length() == before;
}

void TextureQualityLoweringSettings::ReadFromDict(const Dict& in) {
  Settings::ReadRecordList(in, "conditions", conditions);
}

void TextureQualityLoweringSettings::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "conditions", conditions);
}
