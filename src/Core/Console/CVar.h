// Console variables: named, typed settings that every module defines for itself as static objects and
// that the console, configuration files, the command line and the settings windows read and change by
// name.
//
// Life: the constructor of a static definition links it into the registration list before main;
// `CVarRegistry::Init` (run by `CmdSystem::Init`) sorts the definitions into one array with a hash
// index, sets every default (which runs each change callback once) and seals the list — registering
// after that traps. Names are unique without regard to case; at most 2048 variables.
//
// Threads: none of it takes a lock; the variables, the registry and the hooks belong to the main thread.
// Programming errors (a typed access of the wrong type, an unknown type code, a duplicate name, a
// default that its callback refuses) trap.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Text/String.h"

enum CVarType : u32 {
  CVAR_INT = 0,
  CVAR_FLOAT = 1,
  CVAR_STRING = 2,
  CVAR_COLOR = 3,
};

enum CVarFlags : u32 {
  CVAR_READONLY = 0x01,       // the console's set/seta/toggle/incVar refuse it; code may still set it
  CVAR_CHEAT = 0x02,          // not settable from the command line; checked by the validation hook
  CVAR_SETA = 0x04,           // set by seta (also when refused)
  CVAR_SYNCED = 0x20,         // host-to-client setting; checked by the validation hook
  CVAR_MODIFIED = 0x40,       // an accepted change since the configuration files were read
  CVAR_ARCHIVE = 0x80,        // saved in the user settings; every change attempt calls the archive hook
  CVAR_SERVICE_SYNC = 0x800,  // every accepted change calls the service-sync hook
  // 0x100, 0x200, 0x400, 0x1000 and 0x2000 belong to the modules that read them; stored only.
  // Key material: its text is never expanded into a command line, never named in a message and never
  // taken from a peer; only the process's own secret settings set it.
  CVAR_SECRET = 0x4000,
};

class CVar {
 public:
  // True accepts the change.
  using ChangeCallback = bool (*)(CVar* variable, void* userData);
  using ValidateFn = bool (*)(CVar* variable);
  using NotifyFn = void (*)(CVar* variable);

  union Value {
    i32 i;
    f32 f;
    u32 color;  // 0xAARRGGBB
  };
  union Bound {
    i32 i;
    f32 f;
  };

  // Any type; integers range over all of i32, floats over all finite floats.
  CVar(const char* name, CVarType type, const char* defaultText, u32 flags = 0, ChangeCallback callback = nullptr);
  // An integer with a range.
  CVar(const char* name, const char* defaultText, i32 minimum, i32 maximum, u32 flags = 0,
       ChangeCallback callback = nullptr);
  // A float with a range.
  CVar(const char* name, const char* defaultText, f32 minimum, f32 maximum, u32 flags = 0,
       ChangeCallback callback = nullptr);
  ~CVar() = default;
  CVar(const CVar&) = delete;
  CVar& operator=(const CVar&) = delete;

  // Case-insensitive; null for an empty or unknown name (and before the registry is built).
  static CVar* Find(StringView name);

  // The value as text; for the numeric types rewritten from the value on every call. Valid until the
  // next change.
  const char* GetString();
  // Parses the text by type, notifies, restores the old value on refusal. True when accepted; an
  // accepted change sets CVAR_MODIFIED, also when the value did not change.
  bool SetString(StringView text);
  // CVAR_INT (clamped) or CVAR_COLOR (as is); no notification when the value does not change.
  bool SetInt(i32 value);
  // CVAR_FLOAT only, clamped.
  bool SetFloat(f32 value);
  // CVAR_INT only: 1 or 0, not clamped.
  bool SetBool(bool value);
  // An integer variable's new range; a value outside it is clamped through the change notification,
  // and when that refuses the clamp the old range stays.
  bool SetIntRange(i32 minimum, i32 maximum);
  // Parses the text by type into the value: no notification, no flag change. Integers are held to the
  // variable's range and colour parts to 0..255, also when the text's number does not fit 32 bits.
  void ParseValue(StringView text);
  void ResetToDefault() { ParseValue(StringView(m_defaultText)); }
  // Runs the validation hook or the change callback, then the service-sync and archive hooks. For code
  // that wrote `value` itself.
  bool NotifyChanged();
  bool IsDefault() const;

  // Typed reads (trap on another type).
  i32 Int() const;
  f32 Float() const;
  u32 Color() const;
  bool Bool() const { return Int() != 0; }

  const char* Name() const { return m_name; }
  u32 NameLength() const { return m_nameLength; }
  const char* DefaultText() const { return m_defaultText; }
  CVarType Type() const { return m_type; }
  Bound Minimum() const { return m_min; }
  Bound Maximum() const { return m_max; }
  u32 Flags() const { return m_flags; }
  bool HasFlag(u32 flag) const { return (m_flags & flag) != 0; }
  void AddFlags(u32 flags) { m_flags |= flags; }
  void ClearFlags(u32 flags) { m_flags &= ~flags; }
  void SetCallback(ChangeCallback callback, void* userData) {
    m_callback = callback;
    m_userData = userData;
  }
  void* UserData() const { return m_userData; }
  void SetUserData(void* userData) { m_userData = userData; }

  // Global hooks (null until installed). The validation hook decides on CVAR_CHEAT and CVAR_SYNCED
  // changes; the service-sync hook hears accepted CVAR_SERVICE_SYNC changes; the archive hook hears
  // every CVAR_ARCHIVE change attempt.
  static void SetValidateHook(ValidateFn hook);
  static void SetServiceSyncHook(NotifyFn hook);
  static void SetArchiveHook(NotifyFn hook);

  // The value field, read directly by the owning module with the type it defined.
  Value value{};

 private:
  // Stores an already checked integer value; a refused change restores the old one.
  bool CommitInt(i32 v);
  friend class CVarRegistry;
  void Register();
  void FormatValue();  // the text from the value (numeric types)

  String m_text;
  CVar* m_next = nullptr;
  CVarType m_type;
  const char* m_name;
  const char* m_defaultText;
  Bound m_min{};
  Bound m_max{};
  u32 m_flags;
  ChangeCallback m_callback;
  void* m_userData = nullptr;
  u32 m_nameLength;
};

class CVarRegistry {
 public:
  static constexpr u32 kMaxVariables = 2048;

  struct DefaultMismatch {
    CVar* variable;
    String canonicalText;
  };

  // Builds the registry once (CmdSystem::Init calls it); a second call does nothing.
  static void Init();
  static bool IsBuilt();
  // Puts every CVAR_CHEAT variable back to its default without notification.
  static void ResetCheatVariables();
  // Empties every variable's text, the array, the index and the list of mismatches, releasing their
  // storage (part of CmdSystem::Shutdown).
  static void Shutdown();

  // The variables in name order (byte order, case-sensitive).
  static u32 Count();
  static CVar* At(u32 index);
  // Definitions whose default text is not the canonical text of its value, filled by Init.
  static u32 MismatchCount();
  static const DefaultMismatch& Mismatch(u32 index);
  // Empties the list once it has been reported.
  static void ClearMismatches();
};

// A set of variables saved before tentative changes; Restore sets every saved text back (last saved
// first, each change notified) and empties the list.
class CVarBackup {
 public:
  CVarBackup() = default;
  ~CVarBackup() { Clear(); }
  CVarBackup(const CVarBackup&) = delete;
  CVarBackup& operator=(const CVarBackup&) = delete;

  void Save(CVar* variable);
  void Restore();
  void Clear();
  u32 Count() const { return m_count; }

 private:
  struct Entry {
    CVar* variable;
    String text;
  };
  Entry* m_entries = nullptr;
  u32 m_count = 0;
  u32 m_capacity = 0;
};

// Sets every variable that a "--cvar <name> <value>" group of the process command line names, in
// order; unknown names and cheat variables are skipped. Main thread.
void ApplyCommandLineCvars();
