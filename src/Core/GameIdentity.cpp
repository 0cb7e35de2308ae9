/*
 * Keeps one process-wide identity record and compares version texts by their first three parts.
 * FillGameIdentity writes the platform globals and the record without a lock, so it has to finish
 * before other threads read either.
 */
#include "Core/GameIdentity.h"

#include "Core/Platform/SystemInfo.h"

GameIdentityRecord& GameIdentity() {
  static GameIdentityRecord s_identity;
  return s_identity;
}

void FillGameIdentity(u32 kind, StringView name) {
  GameIdentityRecord& id = GameIdentity();
  ProgramKind = kind;
  ApplicationName = name;
  id.productName = name;
  id.agentName = name;
  id.projectName = name;
  if (name == StringView("Durnvale")) {
    id.shortName = "qz";
    return;
  }
  id.shortName.Clear();
  for (u32 i = 0; i < name.len; ++i) {
    char c = name.ptr[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    id.shortName.PushBack(c);
  }
}

u32 CurrentProgramKind() { return ProgramKind; }
bool IsServerProgramKind(u32 kind) { return kind == 2 || kind == 3 || kind == 8; }

namespace {
constexpr u32 kVersionChars = 512;
constexpr u32 kVersionParts = 32;

u32 SplitVersionParts(StringView text, StringView (&parts)[kVersionParts]) {
  if (text.len > kVersionChars) text.len = kVersionChars;
  u32 count = 0;
  u32 start = 0;
  for (u32 i = 0; i <= text.len && count < kVersionParts; ++i) {
    if (i < text.len && text.ptr[i] != '.') continue;
    if (i > start) parts[count++] = StringView(text.ptr + start, i - start);
    start = i + 1;
  }
  return count;
}
}  // namespace

bool IsBuildCompatible(StringView a, StringView b) {
  if (a.empty() || b.empty()) return false;
  StringView pa[kVersionParts];
  StringView pb[kVersionParts];
  if (SplitVersionParts(a, pa) < 4 || SplitVersionParts(b, pb) < 4) return a == b;
  return pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2];
}
