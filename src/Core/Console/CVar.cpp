/*
 * Collects statically defined variables into a sorted, hash-indexed registry and carries changes
 * to them through one accept-or-refuse path. Constructors link definitions into a list; Init turns
 * that list into the array, applies the defaults and fills the index that Find walks. Setters
 * write the new value first, then call NotifyChanged, and put the old value back if it is refused,
 * so callbacks and hooks read the proposed value in the variable itself. ParseValue is the quiet
 * route without notification. CVarBackup and ApplyCommandLineCvars work on top through SetString.
 * The state is file-wide and unlocked.
 */
#include "Core/Console/CVar.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Core/Base/Assert.h"
#include "Core/Colors/Color.h"
#include "Core/Colors/ValueText.h"
#include "Core/CommandLine.h"
#include "Core/Console/ConsoleText.h"
#include "Core/Containers/HashIndex.h"
#include "Core/Containers/Hash.h"
#include "Core/Text/Parse.h"
#include "Core/Memory/GlobalHeap.h"
#include "Core/Memory/TempMemory.h"

namespace {

// The list head after the build: every later registration traps, a second build does nothing.
CVar* const kSealed = reinterpret_cast<CVar*>(uintptr_t(0xFFFFFFFFu));

// All constant-initialised, so definitions in any module may register before these are touched.
CVar* s_listHead = nullptr;
// Entry i here, s_hashes[i] and the number i stored in s_index describe the same variable, so the
// array must not be reordered once indexing has begun.
CVar* s_vars[CVarRegistry::kMaxVariables] = {};
// The name hash of each variable beside it, so that a chain walk skips other names without touching
// their definitions.
u32 s_hashes[CVarRegistry::kMaxVariables] = {};
u32 s_count = 0;
HashIndex s_index;  // 1024 buckets
CVarRegistry::DefaultMismatch* s_mismatches = nullptr;
u32 s_mismatchCount = 0;
u32 s_mismatchCapacity = 0;

CVar::ValidateFn s_validateHook = nullptr;
CVar::NotifyFn s_serviceSyncHook = nullptr;
CVar::NotifyFn s_archiveHook = nullptr;

template <class T>
T Clamp(T v, T lo, T hi) {
  return std::min(std::max(v, lo), hi);  // an empty range gives the maximum
}

void AddMismatch(CVar* variable, StringView text) {
  if (s_mismatchCount == s_mismatchCapacity) {
    const u32 grown = s_mismatchCapacity ? s_mismatchCapacity * 2 : 16;
    auto* bigger =
        static_cast<CVarRegistry::DefaultMismatch*>(GlobalHeap::Alloc(sizeof(CVarRegistry::DefaultMismatch) * grown));
    for (u32 i = 0; i < s_mismatchCount; ++i) {
      // The new block is raw memory, so each entry is move-constructed into it and the old one
      // destroyed before the old block is freed. Capacity runs 16, 32, 64 and so on.
      new (&bigger[i])
          CVarRegistry::DefaultMismatch{s_mismatches[i].variable, std::move(s_mismatches[i].canonicalText)};
      s_mismatches[i].~DefaultMismatch();
    }
    if (s_mismatches) GlobalHeap::Free(s_mismatches);
    s_mismatches = bigger;
    s_mismatchCapacity = grown;
  }
  auto* m = new (&s_mismatches[s_mismatchCount++]) CVarRegistry::DefaultMismatch{variable, String()};
  m->canonicalText.Assign(text);
}

}  // namespace

// ---- definition and registration ----

CVar::CVar(const char* name, CVarType type, const char* defaultText, u32 flags, ChangeCallback callback)
    : m_type(type), m_name(name), m_defaultText(defaultText), m_flags(flags), m_callback(callback) {
  // Strings and colours keep zero bounds, which the parsing and setting code doesn't read for
  // those types.
  if (type == CVAR_INT) {
    m_min.i = INT_MIN;
    m_max.i = INT_MAX;
  } else if (type == CVAR_FLOAT) {
    m_min.f = -FLT_MAX;
    m_max.f = FLT_MAX;
  }
  Register();
}

CVar::CVar(const char* name, const char* defaultText, i32 minimum, i32 maximum, u32 flags, ChangeCallback callback)
    : m_type(CVAR_INT), m_name(name), m_defaultText(defaultText), m_flags(flags), m_callback(callback) {
  m_min.i = minimum;
  m_max.i = maximum;
  Register();
}

CVar::CVar(const char* name, const char* defaultText, f32 minimum, f32 maximum, u32 flags, ChangeCallback callback)
    : m_type(CVAR_FLOAT), m_name(name), m_defaultText(defaultText), m_flags(flags), m_callback(callback) {
  m_min.f = minimum;
  m_max.f = maximum;
  Register();
}

void CVar::Register() {
  CORE_CHECK(m_name != nullptr);
  m_nameLength = static_cast<u32>(std::strlen(m_name));
  CORE_CHECK(s_listHead != kSealed);  // registered after the registry was built
  // Only pointers are linked and nothing is allocated, so this can run during static construction
  // in any module order. The name and default text are not copied either and must outlive the
  // variable.
  m_next = s_listHead;
  s_listHead = this;
}

// ---- lookup ----

CVar* CVar::Find(StringView name) {
  if (name.len == 0) return nullptr;
  // The hash ignores case and must be the same function Init uses to fill s_hashes, or lookups
  // would miss.
  const u32 hash = Fnv1a32Lower(name);
  for (u32 i = s_index.First(hash); i != HashIndex::kNone; i = s_index.Next(i)) {
    if (s_hashes[i] != hash) continue;
    CVar* v = s_vars[i];
    // Different names can share a full hash, so length and text make the final decision.
    if (v->m_nameLength == name.len && ConsoleText::EqualsNoCase(v->m_name, name.ptr, name.len)) return v;
  }
  return nullptr;
}

// ---- values ----

void CVar::FormatValue() {
  switch (m_type) {
    case CVAR_INT: IntToString(m_text, value.i); break;
    case CVAR_FLOAT: FloatToString(m_text, value.f); break;
    case CVAR_COLOR: ColorToString(m_text, value.color); break;
    // For a string variable m_text is the value itself; for the other types it is only a rendering
    // of `value`.
    case CVAR_STRING: break;
    default: CORE_TRAP();
  }
}

const char* CVar::GetString() {
  FormatValue();
  return m_text.c_str();
}

void CVar::ParseValue(StringView text) {
  switch (m_type) {
    case CVAR_INT:
      value.i = ParseIntClamped(text, m_min.i, m_max.i);
      break;  // a number past 32 bits clamps, never wraps
    case CVAR_FLOAT: value.f = Clamp(static_cast<f32>(ParseDouble(text)), m_min.f, m_max.f); break;
    case CVAR_STRING: m_text.Assign(text); break;
    case CVAR_COLOR: value.color = ParsePackedColor(text); break;
    default: CORE_TRAP();
  }
}

bool CVar::NotifyChanged() {
  bool result = true;
  // Until a validation hook is installed, cheat and synced variables take the plain callback
  // branch like the others.
  if ((m_flags & (CVAR_CHEAT | CVAR_SYNCED)) && s_validateHook) {
    result = s_validateHook(this);
    // The hook's verdict stands: a callback that refuses an accepted change is a fault of its definition.
    if (result && m_callback) m_callback(this, m_userData);
  } else if (m_callback) {
    result = m_callback(this, m_userData);
  }
  if ((m_flags & CVAR_SERVICE_SYNC) && result && s_serviceSyncHook) s_serviceSyncHook(this);
  // This runs whatever the result, and before the caller restores a refused value, so on a refusal
  // the hook still sees the attempted one.
  if ((m_flags & CVAR_ARCHIVE) && s_archiveHook) s_archiveHook(this);
  return result;
}

bool CVar::SetString(StringView text) {
  // Called for its side effect: m_text may be stale after a numeric change, and it is about to be
  // saved as the text to fall back on.
  GetString();
  TempMemoryScope scope;
  String saved(TempMemoryScope::Allocator());
  saved.Assign(m_text.View());
  ParseValue(text);
  bool accepted = NotifyChanged();
  if (accepted) {
    m_flags |= CVAR_MODIFIED;
  } else {
    // The rollback goes through ParseValue, so no callback or hook is told that the old value is
    // back.
    ParseValue(saved.View());
  }
  saved.Free();
  return accepted;
}

bool CVar::SetInt(i32 v) {
  if (m_type == CVAR_INT) {
    v = Clamp(v, m_min.i, m_max.i);
  } else {
    // A colour uses all 32 bits and has zero bounds, so clamping it would turn any colour into 0.
    CORE_CHECK(m_type == CVAR_COLOR);
  }
  return CommitInt(v);
}

bool CVar::SetFloat(f32 x) {
  CORE_CHECK(m_type == CVAR_FLOAT);
  x = Clamp(x, m_min.f, m_max.f);
  const f32 previous = value.f;
  value.f = x;
  // The comparison follows the clamp: with a range of 0 to 1 and a value of 1, setting 5 becomes 1
  // and succeeds with no notification and no CVAR_MODIFIED.
  if (x == previous) return true;
  if (!NotifyChanged()) {
    value.f = previous;
    return false;
  }
  m_flags |= CVAR_MODIFIED;
  return true;
}

bool CVar::SetBool(bool b) {
  CORE_CHECK(m_type == CVAR_INT);
  return CommitInt(b ? 1 : 0);
}

bool CVar::SetIntRange(i32 minimum, i32 maximum) {
  CORE_CHECK(m_type == CVAR_INT && minimum <= maximum);
  const Bound oldMin = m_min, oldMax = m_max;
  m_min.i = minimum;
  m_max.i = maximum;
  // A value that already fits needs no notification. Otherwise, narrowing to 0..10 with a value of
  // 50 commits 10; if that is refused, CommitInt restores 50 and the old bounds return below.
  if (value.i >= minimum && value.i <= maximum) return true;
  if (CommitInt(Clamp(value.i, minimum, maximum))) return true;
  m_min = oldMin;
  m_max = oldMax;
  return false;
}

bool CVar::CommitInt(i32 v) {
  if (v == value.i) return true;
  const i32 previous = value.i;
  // Stored before notifying, because the callback receives only the variable and reads the
  // proposed value from it.
  value.i = v;
  if (!NotifyChanged()) {
    value.i = previous;
    return false;
  }
  m_flags |= CVAR_MODIFIED;
  return true;
}

bool CVar::IsDefault() const {
  switch (m_type) {
    case CVAR_INT: return value.i == (m_defaultText ? static_cast<i32>(std::strtol(m_defaultText, nullptr, 10)) : 0);
    // The tolerance is absolute: with a default of "0.5", a value of 0.500001 still counts as
    // default.
    case CVAR_FLOAT: return std::fabs(StrToFloat(m_defaultText) - value.f) < 1e-5f;
    case CVAR_STRING: return m_text.View() == StringView(m_defaultText ? m_defaultText : "");
    case CVAR_COLOR: return ParsePackedColor(StringView(m_defaultText)) == value.color;
    default: CORE_TRAP();
  }
}

i32 CVar::Int() const {
  CORE_CHECK(m_type == CVAR_INT);
  return value.i;
}

f32 CVar::Float() const {
  CORE_CHECK(m_type == CVAR_FLOAT);
  return value.f;
}

u32 CVar::Color() const {
  CORE_CHECK(m_type == CVAR_COLOR);
  return value.color;
}

// Each hook has a single slot: installing another replaces the former, and null removes it.
void CVar::SetValidateHook(ValidateFn hook) { s_validateHook = hook; }
void CVar::SetServiceSyncHook(NotifyFn hook) { s_serviceSyncHook = hook; }
void CVar::SetArchiveHook(NotifyFn hook) { s_archiveHook = hook; }

// ---- registry ----

void CVarRegistry::Init() {
  if (s_listHead == kSealed) return;
  for (CVar* v = s_listHead; v; v = v->m_next) {
    CORE_CHECK(s_count < kMaxVariables);
    s_vars[s_count++] = v;
  }
  // Sealed before any default is applied, so a callback that defines a variable traps and one that
  // calls Init again returns at once.
  s_listHead = kSealed;
  // Static construction order across modules is unspecified; sorting gives a stable order. It has
  // to come before indexing, since the index stores array positions.
  std::sort(s_vars, s_vars + s_count,
            [](const CVar* a, const CVar* b) { return std::strcmp(a->m_name, b->m_name) < 0; });

  for (u32 i = 0; i < s_count; ++i) {
    CVar* v = s_vars[i];
    // Only variables already indexed can be found, so a hit means an earlier one has this name.
    // For the same reason, a callback run by the SetString below cannot yet find its own variable
    // or later ones by name.
    CORE_CHECK(CVar::Find(StringView(v->m_name, v->m_nameLength)) ==
               nullptr);  // two names equal without regard to case
    // Being an ordinary accepted change, this also sets CVAR_MODIFIED on the variable.
    const bool accepted = v->SetString(StringView(v->m_defaultText));
    CORE_CHECK(accepted);  // a default that its callback or the validation hook refuses
    const char* canonical = v->GetString();
    // A float default written "0.50" reads back as "0.5" and is recorded, as is a default that was
    // clamped to its range.
    if (std::strcmp(canonical, v->m_defaultText ? v->m_defaultText : "") != 0) AddMismatch(v, StringView(canonical));
    s_hashes[i] = Fnv1a32Lower(StringView(v->m_name, v->m_nameLength));
    s_index.Add(s_hashes[i], i);
  }
}

bool CVarRegistry::IsBuilt() { return s_listHead == kSealed; }

void CVarRegistry::ResetCheatVariables() {
  for (u32 i = 0; i < s_count; ++i)
    if (s_vars[i]->HasFlag(CVAR_CHEAT)) s_vars[i]->ResetToDefault();
}

void CVarRegistry::Shutdown() {
  for (u32 i = 0; i < s_count; ++i) s_vars[i]->m_text.Free();
  // The list head stays sealed, so IsBuilt remains true and a later Init does nothing; At now
  // returns null for any index.
  s_count = 0;
  // Released here, not by the static destructors: those run after the global heap has stopped freeing.
  s_index.Free();
  for (u32 i = 0; i < s_mismatchCount; ++i) s_mismatches[i].~DefaultMismatch();
  if (s_mismatches) GlobalHeap::Free(s_mismatches);
  s_mismatches = nullptr;
  s_mismatchCount = s_mismatchCapacity = 0;
}

u32 CVarRegistry::Count() { return s_count; }
CVar* CVarRegistry::At(u32 index) { return index < s_count ? s_vars[index] : nullptr; }
u32 CVarRegistry::MismatchCount() { return s_mismatchCount; }
void CVarRegistry::ClearMismatches() {
  for (u32 i = 0; i < s_mismatchCount; ++i) s_mismatches[i].~DefaultMismatch();
  // The block and its capacity are kept for reuse; references obtained from Mismatch end here.
  s_mismatchCount = 0;
}
const CVarRegistry::DefaultMismatch& CVarRegistry::Mismatch(u32 index) {
  CORE_CHECK(index < s_mismatchCount);
  return s_mismatches[index];
}

// ---- backups ----

void CVarBackup::Save(CVar* variable) {
  CORE_CHECK(variable != nullptr);
  if (m_count == m_capacity) {
    const u32 grown = m_capacity ? m_capacity * 2 : 8;
    auto* bigger = static_cast<Entry*>(GlobalHeap::Alloc(sizeof(Entry) * grown));
    for (u32 i = 0; i < m_count; ++i) {
      new (&bigger[i]) Entry{m_entries[i].variable, std::move(m_entries[i].text)};
      m_entries[i].~Entry();
    }
    if (m_entries) GlobalHeap::Free(m_entries);
    m_entries = bigger;
    m_capacity = grown;
  }
  Entry* e = new (&m_entries[m_count++]) Entry{variable, String()};
  // The text is copied because GetString returns the variable's own buffer, which later changes
  // rewrite.
  e->text.Assign(StringView(variable->GetString()));
}

void CVarBackup::Restore() {
  // Going backwards lets the oldest save win when a variable was saved twice: saved at 1, set to
  // 2, saved again and set to 3, it goes to 2 and then 1. A variable that refuses its saved text
  // keeps the value it has.
  for (u32 i = m_count; i-- > 0;) m_entries[i].variable->SetString(m_entries[i].text.View());
  Clear();
}

void CVarBackup::Clear() {
  for (u32 i = 0; i < m_count; ++i) m_entries[i].~Entry();
  if (m_entries) GlobalHeap::Free(m_entries);
  m_entries = nullptr;
  m_count = m_capacity = 0;
}

void ApplyCommandLineCvars() {
  CommandLine::Get().ForEachCvar([](StringView name, StringView value) {
    CVar* variable = CVar::Find(name);
    // The return leaves only the lambda, so the remaining groups are still applied. Before the
    // registry is built Find returns null for each name, so this must run after CVarRegistry::Init
    // to have an effect.
    if (!variable || variable->HasFlag(CVAR_CHEAT)) return;
    variable->SetString(value);
  });
}
