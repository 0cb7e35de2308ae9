// Levels on which a client platform loads lower-quality textures: each condition names a platform and a
// map, a gameplay or both; the application lowers the texture quality for a level that matches a condition
// of the platform it runs on and returns to the user's choice afterwards.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/UserRoles.h"

struct TextureQualityLoweringCondition {
  i32 platform = 0;       // EClientPlatform; 0 (Unknown) for a missing or misspelt name
  SharedString map;       // empty: every map
  SharedString gameplay;  // empty: every gameplay
  void ReadFromDict(const Dict& in);
  void WriteToDict(Dict& out) const;
};

class TextureQualityLoweringSettings final : public PersistableData {
 public:
  Vector<TextureQualityLoweringCondition> conditions;

  // Whether a level of this map and gameplay, loaded on this platform, matches a condition.
  bool LowersQuality(i32 platform, const SharedString& map, const SharedString& gameplay) const;

  bool Load() override { return false; }
  bool Validate(String& errors) const override;
  void ReadFromDict(const Dict& in) override;
  void WriteToDict(Dict& out) const override;
};
