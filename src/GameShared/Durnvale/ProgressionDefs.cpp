#include "GameShared/Durnvale/ProgressionDefs.h"

// Both live to the end of the process: their names must not outlive the shared-string table.
FactionDefs& FactionDefs::Global() {
  static FactionDefs* defs = new FactionDefs();
  return *defs;
}

AvatarDefs& AvatarDefs::Global() {
  static AvatarDefs* defs = new AvatarDefs();
  return *defs;
}
