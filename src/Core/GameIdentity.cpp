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
