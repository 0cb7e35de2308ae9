// Which elements of a level's files belong to the gameplay, environment preset and festivals of the
// current load. An element may restrict itself with "GameplaysList", "EnvironmentsList" and
// "FestivalsList" (each an attribute, or else the first child element of that name whose text is the
// list): ';'-separated tokens, a token that begins with a quote running to the next same quote. A
// gameplay or environment the filter leaves empty admits any list; with no festival active only the
// name "Empty" is active. Built once per use, main thread.
//
// The filter belongs with the developer tools' level content; the level loaders use it, so it lives
// with them until those tools have a place of their own. `SceneLayerFilter` is the loaders' name for it.
#pragma once
#include <string>
#include <vector>

#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"

class XmlNode;

class LevelContentFilter {
 public:
  static constexpr u32 kMaxGameplayTokens = 64;
  static constexpr u32 kMaxGameplayText = 512;

  // The gameplay's filter name, the environment preset id (negative: none) and the active festival
  // kinds (1 "Halloween" … 7 "ChinaNY2024"; 0 and unknown kinds are skipped).
  static LevelContentFilter Build(StringView gameplay, i32 environment, const u32* festivals, u32 festivalCount);

  bool Accepts(const XmlNode& element) const;
  bool HasFestival(const std::vector<std::string>& tokens) const;
  const std::vector<std::string>& FestivalNames() const { return m_festivals; }

 private:
  std::string m_gameplay;
  std::string m_environment;
  std::vector<std::string> m_festivals;  // sorted
};
using SceneLayerFilter = LevelContentFilter;

// Splits at ';' (runs of it give no empty token); a token that begins with '"' or '\'' runs to the next
// same quote and loses both. `maxTokens` and `maxChars` of 0 set no limit.
std::vector<std::string> SplitFilterTokens(StringView text, u32 maxTokens = LevelContentFilter::kMaxGameplayTokens,
                                           u32 maxChars = LevelContentFilter::kMaxGameplayText);
