/*
 * Moves archived console variables between the registry and an XML file. Loading picks a file,
 * parses it and hands the document to ApplyUserConfig, which passes each setting through the
 * script's reset table before it reaches a variable; saving builds a document from the registry
 * and writes it out. The settings version, the captured defaults and the refusal to retry are
 * shared by these functions for the whole run. CaptureUserSettingDefaults records whatever the
 * variables hold at that moment, so it has to run before a configuration is applied if the
 * captured texts are to be defaults.
 */
#include "Engine/App/UserConfig.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "Core/FileSystem/OsFiles.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Platform/MessageBox.h"
#include "Core/Platform/SystemInfo.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Xml/XmlDocument.h"

namespace {

CVar cfg_saveOnlyModification("cfg_saveOnlyModification", CVAR_INT, "1");

bool s_initialized = false;
// Written into saved files. It comes from the script table, or from the last applied file when
// there is no table.
i32 s_currentVersion = 0;
bool s_retryRefused = false;

// Holds a plain pointer to a registered variable, so the variable has to outlive its entry in
// s_defaults.
struct CapturedDefault {
  CVar* variable;
  String text;
};
Vector<CapturedDefault> s_defaults;

constexpr u32 kErrorFileTooLarge = 223;
// Sizes below this limit fit in 32 bits, which the cast before the buffer is resized in
// ReadWholeFile relies on.
constexpr u64 kMaxUserFileBytes = u64(4) << 30;

// False without a script system or without the table; stored texts are then applied as they are,
// with no reset rules.
bool AutoResetTable(ScriptTable& out) {
  ScriptSystem* scripts = ScriptSystem::Get();
  return scripts && scripts->Globals().GetTable("CvarsAutoReset", out);
}

bool EqualsNoCase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// One stored (name, text) pair as the reset rules say.
void ApplyStored(CVar* variable, const char* name, const char* text, i32 fileVersion, bool haveTable,
                 const ScriptTable& table) {
  if (!variable || !variable->HasFlag(CVAR_ARCHIVE) || text[0] == 0) return;
  ScriptTable entry;
  if (!haveTable || !table.GetTable(name, entry)) {
    variable->SetString(text);
    return;
  }
  i32 resetIn = 0;
  bool custom = false;
  entry.GetInt("reset_in_version", resetIn);
  entry.GetBool("custom", custom);
  // A file at or past the entry's version has already been through this reset, so its text stands.
  // With reset_in_version 5, a file of version 4 is reset, while one of version 5 keeps what the
  // user chose.
  if (resetIn <= fileVersion) {
    variable->SetString(text);
    return;
  }
  const StringView stored(text);
  // These two settings translate one old value instead of returning to a default: a stored "0"
  // becomes "1" here, and a stored "1" becomes "3" for r_vsync.
  if (custom && StringView(name) == StringView("s_dynamicRangeMode")) {
    if (stored == StringView("0")) variable->SetString("1");
  } else if (custom && StringView(name) == StringView("r_vsync")) {
    if (stored == StringView("1")) variable->SetString("3");
  } else {
    // A value given in the table wins over the variable's own default, so a script can choose the
    // text to reset to.
    String value;
    if (entry.GetString("value", value))
      variable->SetString(value.View());
    else
      variable->ResetToDefault();
  }
  CORE_LOG(LOG_INFO, "user setting '%s' reset to default value", name);
}

// Collects in memory the pieces that the XML serializer hands out, so the document can be written
// to the file as one block.
struct StringWriter : IXmlWriter {
  String text;
  void Write(const void* data, size_t length) override {
    text.Append(static_cast<const char*>(data), static_cast<u32>(length));
  }
};

}  // namespace

namespace UserConfig {

void InitUserSettings() {
  if (s_initialized) return;
  // Set before the work, so a run without a script system is not tried again by the later calls.
  // Most functions here call this one first, which makes their order free as far as the script is
  // concerned.
  s_initialized = true;
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return;
  scripts->ExecFile("gamedata/user_bindings.lua");
  ScriptTable table;
  if (AutoResetTable(table)) table.GetInt("CURRENT_VERSION", s_currentVersion);
}

FilePath UserConfigPath(StringView folder) {
  FilePath path(folder);
  path.AppendPath(DeveloperRun ? "user_config_dev.xml" : "user_config.xml");
  return path;
}

void CaptureUserSettingDefaults() {
  InitUserSettings();
  s_defaults.Clear();
  for (u32 i = 0; i < CVarRegistry::Count(); ++i) {
    CVar* v = CVarRegistry::At(i);
    if (!v->HasFlag(CVAR_ARCHIVE)) continue;
    s_defaults.PushBack(CapturedDefault{v, String(v->GetString())});
  }
}

// Looks only at what the last capture recorded, so a name that was not an archived variable then,
// or any name before a capture, gives false.
bool RestoreUserSettingDefault(StringView name) {
  InitUserSettings();
  for (const CapturedDefault& d : s_defaults) {
    if (StringView(d.variable->Name()) == name) {
      d.variable->SetString(d.text.View());
      return true;
    }
  }
  return false;
}

// The error code is written only on failure, and the buffer may hold part of the file in that
// case. An empty file succeeds with an empty buffer.
bool ReadWholeFile(StringView path, Vector<u8>& buffer, u32* errorCode) {
  FilePath p(path);
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *errorCode = static_cast<u32>(errno);
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // errno is copied at once because the close at the end may overwrite it.
  if (!ok) *errorCode = static_cast<u32>(errno);
  if (ok && static_cast<u64>(st.st_size) >= kMaxUserFileBytes) {
    *errorCode = kErrorFileTooLarge;
    ok = false;
  }
  if (ok) {
    buffer.Resize(static_cast<u32>(st.st_size));
    u64 done = 0;
    // read may return fewer bytes than asked for, so the loop goes on from `done` until the size
    // reported by fstat is reached.
    while (done < buffer.Size()) {
      const ssize_t n = read(fd, buffer.Data() + done, buffer.Size() - done);
      // Zero bytes before the expected size means that the file became shorter after fstat. errno
      // says nothing in that case, so EIO is reported instead.
      if (n <= 0) {
        *errorCode = n < 0 ? static_cast<u32>(errno) : static_cast<u32>(EIO);
        ok = false;
        break;
      }
      done += static_cast<u64>(n);
    }
  }
  close(fd);
  return ok;
}

UserFileReadResult ReadUserFileWithRetry(StringView path, XmlDocument& document) {
  for (;;) {
    // Tested on every pass and before any reading, so after one Cancel later calls return the
    // defaults result without touching the file.
    if (s_retryRefused) return USER_FILE_DEFAULTS;
    Vector<u8> buffer;
    u32 error = 0;
    if (ReadWholeFile(path, buffer, &error)) {
      if (document.LoadBuffer(reinterpret_cast<const char*>(buffer.Data()), buffer.Size())) return USER_FILE_READ;
      CORE_LOG(LOG_ERROR, "Failed to parse file '%.*s': %s", static_cast<int>(path.len), path.ptr,
               document.StatusDescription());
      return USER_FILE_PARSE_ERROR;
    }
    // A missing file, or a path that runs through something that is not a directory, is an
    // ordinary first run and must not bring up the message box.
    if (error == ENOENT || error == ENOTDIR) return USER_FILE_NOT_FOUND;
    CORE_LOG(LOG_ERROR, "Failed to read file '%.*s' (error %u).", static_cast<int>(path.len), path.ptr, error);
    MessageBoxRequest box;
    box.title = ApplicationName.Length() ? ApplicationName.c_str() : "Application";
    box.text =
        "Something went wrong while reading user settings.\n\nIf you use OneDrive sync, make sure OneDrive is "
        "running.\n\nRetry - try again.\nCancel - continue with default settings.";
    box.buttons = MESSAGE_BOX_RETRY_CANCEL;
    box.icon = MESSAGE_BOX_ICON_WARNING;
    if (ShowMessageBox(box) != MESSAGE_BOX_ANSWER_RETRY) {
      s_retryRefused = true;
      return USER_FILE_DEFAULTS;
    }
  }
}

void LoadUserConfig() {
  InitUserSettings();
  XmlDocument doc;
  const FilePath userPath = UserConfigPath(Platform_GetGameUserDir());
  // A file in the user folder hides the legacy one completely: if it exists but cannot be read or
  // parsed, the variables stay as they are and the legacy folder is not tried.
  if (PathExists(userPath)) {
    Vector<u8> buffer;
    u32 error = 0;
    if (!ReadWholeFile(userPath, buffer, &error) ||
        !doc.LoadBuffer(reinterpret_cast<const char*>(buffer.Data()), buffer.Size())) {
      CORE_LOG(LOG_ERROR, "Failed to read file '%s'", userPath.c_str());
      return;
    }
  } else {
    const FilePath& legacy = Platform_GetLegacyUserDir();
    if (legacy.Length() == 0) return;
    if (ReadUserFileWithRetry(UserConfigPath(legacy), doc) != USER_FILE_READ) return;
  }
  ApplyUserConfig(doc);
}

void ApplyUserConfig(const XmlDocument& doc) {
  InitUserSettings();
  XmlNode root = doc.Child("UserConfig");
  if (!root) return;
  ScriptTable table;
  const bool haveTable = AutoResetTable(table);
  if (haveTable) table.GetInt("CURRENT_VERSION", s_currentVersion);
  XmlNode cvars = root.Child("CVars");
  if (!cvars) return;
  const i32 fileVersion = cvars.GetIntAttribute("version", 0);
  // Without a table there is no version of our own, so the file's version is carried over and the
  // next save writes it back.
  if (!haveTable) s_currentVersion = fileVersion;

  bool seenType = false, seenPreset = false, taaFromMsaa = false;
  i32 ssaoType = 0, ssaoPreset = 0;
  for (XmlNode n = cvars.FirstChild(); n; n = n.NextSibling()) {
    if (!n.IsElement()) continue;
    const char* name = n.Name();
    const char* text = n.GetAttribute("val");
    // The name the setting is applied under. It differs from the element's name only for the MSAA
    // conversion below, and the reset rules are then looked up under the new name.
    const char* applyName = name;
    if (EqualsNoCase(name, "g_ssaoType")) {
      seenType = true;
      ssaoType = n.GetIntAttribute("val", 0);
    } else if (EqualsNoCase(name, "g_ssaoPreset")) {
      seenPreset = true;
      ssaoPreset = n.GetIntAttribute("val", 0);
    } else if (EqualsNoCase(name, "MainView.MSAA")) {
      // Any stored MSAA level other than 0 turns into TAA "1"; a stored 0 is applied under its own
      // name.
      if (n.GetIntAttribute("val", 0) != 0) {
        applyName = "MainView.TAA";
        text = "1";
        taaFromMsaa = true;
      }
    } else if (EqualsNoCase(name, "MainView.TAA") && taaFromMsaa) {
      // Keeps a later TAA element from undoing the conversion. If TAA comes first in the file, the
      // MSAA element overwrites it, so TAA ends as "1" in either order.
      continue;
    }
    ApplyStored(CVar::Find(applyName), applyName, text, fileVersion, haveTable, table);
  }
  // The old pair folds into one variable after the loop, so the result does not depend on element
  // order and replaces a MainView.SSAO read from the same file. Type 0 gives 0 whatever the
  // preset; type 1 with preset 2 gives 3. One of the pair alone changes nothing here.
  if (seenType && seenPreset) {
    if (CVar* ssao = CVar::Find("MainView.SSAO")) // A preset at the top of the integer range keeps it rather than wrapping round.
    ssao->SetInt(ssaoType == 0 ? 0 : (ssaoPreset < std::numeric_limits<i32>::max() ? ssaoPreset + 1 : ssaoPreset));
  }
}

void BuildUserConfigDocument(XmlDocument& doc) {
  InitUserSettings();
  XmlNode root = doc.CreateRoot("UserConfig");
  XmlNode cvars = root.AppendChild("CVars");
  if (s_currentVersion != 0) cvars.AppendAttribute("version", static_cast<int>(s_currentVersion));
  const bool onlyModified = cfg_saveOnlyModification.Int() != 0;
  for (u32 i = 0; i < CVarRegistry::Count(); ++i) {
    CVar* v = CVarRegistry::At(i);
    if (!v->HasFlag(CVAR_ARCHIVE)) continue;
    // With the default of cfg_saveOnlyModification, untouched settings stay out of the file and so
    // follow the program's defaults when those change.
    if (onlyModified && !v->HasFlag(CVAR_MODIFIED)) continue;
    cvars.AppendChild(v->Name()).AppendAttribute("val", v->GetString());
  }
}

void SaveUserConfig() {
  XmlDocument doc;
  BuildUserConfigDocument(doc);
  StringWriter writer;
  doc.Save(writer, "  ", kXmlFormatIndent);
  const FilePath path = UserConfigPath(Platform_GetGameUserDir());
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = write(fd, writer.text.c_str(), writer.text.Length());
  (void)written;
  close(fd);
}

i32 CurrentSettingsVersion() { return s_currentVersion; }

void ResetForTests() {
  s_initialized = false;
  s_currentVersion = 0;
  s_retryRefused = false;
  s_defaults.Clear();
}

}  // namespace UserConfig
