#include "Game/Config/AppVersion.h"

#ifndef DURN_APP_VERSION
#define DURN_APP_VERSION "0.0.0.0"  // a build that did not go through the project's CMake files
#endif

namespace AppVersion {
const char* Text() { return DURN_APP_VERSION; }
const char* BuildMark() { return DURN_APP_VERSION " (" __DATE__ ")"; }
}  // namespace AppVersion
