// The user configuration: the console variables marked as user settings (CVAR_ARCHIVE) kept from one
// run to the next in "user_config.xml" ("user_config_dev.xml" for developer runs) of the game user
// folder, with a legacy copy in the documents folder read when the user folder has none.
//
// File format:
//   <UserConfig>
//     <CVars version="N">            version only when the current settings version is not 0
//       <cl_maxFps val="60"/>        one element per setting, named like the variable
//     </CVars>
//   </UserConfig>
// A reader takes the first top-level `UserConfig`, any order of settings, and skips names that are not
// registered user settings or have an empty `val`. `CvarsAutoReset` in "gamedata/user_bindings.lua"
// (CURRENT_VERSION and per-name {reset_in_version, custom, value}) lets a release reset chosen settings
// once for files older than the entry.
//
// Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/String.h"
#include "Core/Containers/Vector.h"

class XmlDocument;

enum UserFileReadResult : u32 {
  USER_FILE_READ = 0,
  USER_FILE_NOT_FOUND = 1,
  USER_FILE_DEFAULTS = 2,  // the user refused to retry
  USER_FILE_PARSE_ERROR = 3,
};

namespace UserConfig {
// Once per process: runs "gamedata/user_bindings.lua" and takes CvarsAutoReset.CURRENT_VERSION.
void InitUserSettings();
// "user_config[_dev].xml" in the given folder.
FilePath UserConfigPath(StringView folder);
void CaptureUserSettingDefaults();
bool RestoreUserSettingDefault(StringView name);
void LoadUserConfig();
void SaveUserConfig();
// The two halves that touch no file: apply a parsed document, build the document that would be saved.
void ApplyUserConfig(const XmlDocument& document);
void BuildUserConfigDocument(XmlDocument& document);
// Reads and parses a file outside the game data; a read failure other than "not found" asks the user
// (Retry / Cancel) until it reads or the user cancels, which also stops every later ask of this run.
UserFileReadResult ReadUserFileWithRetry(StringView path, XmlDocument& document);
// The whole native file; false with errno's code on failure, code 223 at 4 GiB or more.
bool ReadWholeFile(StringView path, Vector<u8>& buffer, u32* errorCode);

i32 CurrentSettingsVersion();
// Forgets the once-flag, the version, the captured defaults and the retry refusal (tests).
void ResetForTests();
}  // namespace UserConfig
