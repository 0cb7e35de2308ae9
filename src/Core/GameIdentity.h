// Who this process is: the program kind and the product's names, filled once by the program's entry
// before anything else and read by every subsystem afterwards (any thread, no lock: it does not change
// after start-up).
#pragma once
#include "Core/Text/String.h"

enum ProgramKindValue : u32 {
  PROGRAM_KIND_CLIENT = 1,
  PROGRAM_KIND_BACK_END = 2,
  PROGRAM_KIND_DEDICATED_SERVER = 3,
};

// The kind lives in the platform layer's `ProgramKind` (Platform/SystemInfo.h), which the record's
// filler writes together with `ApplicationName`.
struct GameIdentityRecord {
  String productName;  // user folders, the single-instance lock, the window title, executable names
  String agentName;    // user-agent header, replay folders
  String projectName;  // service and server labels
  String shortName;    // project tag of metrics and service keys
};

GameIdentityRecord& GameIdentity();
// Fills the record: the kind and the three names, then the short name ("qz" for exactly "Durnvale",
// otherwise the project name with A-Z lowered).
void FillGameIdentity(u32 kind, StringView name);
// Program kinds 2, 3 and 8 are the server kinds.
bool IsServerProgramKind(u32 kind);
u32 CurrentProgramKind();

// Whether two builds may meet (a replay, a dedicated server, a service peer): version texts
// major.minor.patch.build split at '.' (the first 512 characters, at most 32 parts, empty parts
// skipped). Either empty: false. Either under four parts: the texts must be identical. Otherwise the
// first three parts must be; the fourth and later ones are not compared.
bool IsBuildCompatible(StringView a, StringView b);
