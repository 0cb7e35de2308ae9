/*
 * Tests whether an XML element is admitted under one gameplay, one environment id and a set of
 * festivals. Build turns the caller's values into text once; Accepts then looks up to three lists
 * in the element, splits each into tokens and rejects at the first list without a match. An
 * element that carries none of the lists is accepted. The festival names stay sorted and unique
 * because HasFestival searches them by bisection.
 */
#include "Game/GameEntity/LevelContentFilter.h"

#include <algorithm>
#include <cstdio>

#include "Core/Xml/XmlDocument.h"
#include "Game/Entity/Festivals.h"

namespace {

// The list an element gives under `name`: its attribute, else the text of its first child of that name.
bool FindList(const XmlNode& element, const char* name, StringView& out) {
  // An attribute that is present but empty still wins over a child element, and its empty list
  // matches nothing.
  const XmlAttribute a = element.Attribute(name);
  if (!a.IsNull()) {
    out = StringView(a.Value());
    return true;
  }
  const XmlNode child = element.Child(name);
  if (!child) return false;
  const char* text = child.Text();
  out = StringView(text ? text : "");
  return true;
}

bool HasToken(const std::vector<std::string>& tokens, const std::string& wanted) {
  return std::find(tokens.begin(), tokens.end(), wanted) != tokens.end();
}
}  // namespace

std::vector<std::string> SplitFilterTokens(StringView text, u32 maxTokens, u32 maxChars) {
  std::vector<std::string> out;
  const u32 end = maxChars && text.len > maxChars ? maxChars : static_cast<u32>(text.len);
  u32 i = 0;
  while (i < end && (!maxTokens || out.size() < maxTokens)) {
    if (text.ptr[i] == ';') {
      ++i;
      continue;
    }
    const char quote = text.ptr[i];
    if (quote == '"' || quote == '\'') {
      // A quoted token may hold ';': "a;b";c gives a;b and c. Without a closing quote the token
      // runs to the end, and i then passes end, which stops the loop.
      u32 j = i + 1;
      while (j < end && text.ptr[j] != quote) ++j;
      out.emplace_back(text.ptr + i + 1, j - i - 1);
      i = j + 1;
      continue;
    }
    u32 j = i;
    while (j < end && text.ptr[j] != ';') ++j;
    out.emplace_back(text.ptr + i, j - i);
    i = j;
  }
  return out;
}

LevelContentFilter LevelContentFilter::Build(StringView gameplay, i32 environment, const u32* festivals,
                                             u32 festivalCount) {
  LevelContentFilter f;
  f.m_gameplay.assign(gameplay.ptr, gameplay.len);
  if (environment >= 0) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", environment);
    f.m_environment = text;
  }
  for (u32 i = 0; i < festivalCount; ++i)
    if (festivals[i] > 0 && festivals[i] < kFestivalCount) f.m_festivals.emplace_back(FestivalName(festivals[i]));
  if (f.m_festivals.empty()) f.m_festivals.emplace_back(FestivalName(0));
  std::sort(f.m_festivals.begin(), f.m_festivals.end());
  f.m_festivals.erase(std::unique(f.m_festivals.begin(), f.m_festivals.end()), f.m_festivals.end());
  return f;
}

bool LevelContentFilter::HasFestival(const std::vector<std::string>& tokens) const {
  for (const std::string& t : tokens)
    if (std::binary_search(m_festivals.begin(), m_festivals.end(), t)) return true;
  return false;
}

bool LevelContentFilter::Accepts(const XmlNode& element) const {
  StringView list;
  // The default limits apply here, so a gameplay name beyond them is not found; the other two
  // lists are read without limits.
  if (!m_gameplay.empty() && FindList(element, "GameplaysList", list) && !HasToken(SplitFilterTokens(list), m_gameplay))
    return false;
  if (!m_environment.empty() && FindList(element, "EnvironmentsList", list) &&
      !HasToken(SplitFilterTokens(list, 0, 0), m_environment))
    return false;
  if (FindList(element, "FestivalsList", list) && !HasFestival(SplitFilterTokens(list, 0, 0))) return false;
  return true;
}
