// The program's version texts, fixed when the program is built: the version, four decimal numbers
// joined by points (major, minor, patch, build number; the build's CMake settings DURN_APP_VERSION and
// DURN_BUILD_NUMBER), and the build mark, the version, a blank and the build date in the compiler's
// date form in parentheses ("1.0.0.0 (Dec 30 2026)").
#pragma once

namespace AppVersion {
const char* Text();
const char* BuildMark();
}  // namespace AppVersion
