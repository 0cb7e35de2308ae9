// Per-user and machine folders of the program, the executable's path and the single-instance lock.
//
// This platform's folders: local application data = $XDG_DATA_HOME, else ~/.local/share;
// documents = ~/Documents; program data = <local application data>/ProgramData. The game user
// folder is <local application data>/Vesnor/<application name>; the variable DURNVALE_USER_DIR
// replaces it as a whole (tests, portable installs).
//
// `Platform::InitUserPaths` runs once on the main thread at start, before anything asks for a user
// folder (asking earlier is a broken invariant); afterwards the cached paths are read-only and may
// be read from any thread. Paths use '/' and hold at most 260 characters; an empty path means the
// folder cannot be determined.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"

namespace Platform {
// The product folder name under "Vesnor" (default "Durnvale"); set before InitUserPaths.
void SetApplicationName(StringView name);
StringView ApplicationName();
// Reads the environment and fills every cached folder (again when called again).
void InitUserPaths();
bool UserPathsReady();
const FilePath& LocalAppDataPath();
const FilePath& ProgramDataPath();
// The current user's name (login name, else $USER), empty when unknown.
const FilePath& UserName();
// Full path of the running executable, empty when unavailable.
FilePath GetExecutablePath();

// An exclusive, advisory lock on a lock file, held until Release or destruction. A second holder in
// another process (or another lock object in this one) fails to acquire.
class SingleInstanceLock {
 public:
  SingleInstanceLock() = default;
  ~SingleInstanceLock() { Release(); }
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  // Creates the lock file (and its folders) when missing; true when this object holds the lock.
  bool Acquire(StringView lockFilePath);
  void Release();
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};
}  // namespace Platform

// <local application data>/Vesnor/<application name>, or DURNVALE_USER_DIR.
const FilePath& Platform_GetGameUserDir();
// <documents>/My Games/<application name>.
const FilePath& Platform_GetLegacyUserDir();
inline FilePath Platform_GetExecutablePath() { return Platform::GetExecutablePath(); }
