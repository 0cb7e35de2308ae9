/*
 * Holds cluster access records and console-variable values, both filled from dictionaries, and
 * applies the latter to the running process. Cluster names act as keys: Find returns the first
 * match, so Validate reports repeats. Variable values stay in their raw form until Apply, which
 * tests each name before it converts the value to text and sets it.
 */
#include "GameShared/ClusterSettings.h"

#include "Core/Base/Log.h"
#include "Core/Console/CVar.h"
#include "GameShared/SettingsFields.h"

namespace {

// "Game.*" matches each name that starts with "Game.", and "*" alone matches every name. An
// asterisk elsewhere in an entry is an ordinary character. An empty list allows nothing.
bool Allowed(const Vector<String>& allowList, StringView name) {
  for (const String& entry : allowList) {
    const StringView e = entry.View();
    if (e.len > 0 && e.ptr[e.len - 1] == '*') {
      const StringView prefix = e.Sub(0, e.len - 1);
      if (name.len >= prefix.len && name.Sub(0, prefix.len) == prefix) return true;
    } else if (e == name) {
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- KubeConfig ----

const KubeClusterCreds* KubeConfig::Find(const SharedString& cluster) const {
  // The pointer leads into m_creds, so it must not be kept across a new ReadFromDict.
  for (const KubeClusterCreds& c : m_creds)
    if (c.cluster == cluster) return &c;
  return nullptr;
}

bool KubeConfig::Validate(String& errors) const {
  bool ok = true;
  for (u32 i = 0; i < m_creds.Size(); ++i) {
    const KubeClusterCreds& c = m_creds[i];
    // Only earlier entries are searched, and the search ends at the first hit, so three records
    // for one cluster give two messages.
    for (u32 j = 0; j < i; ++j)
      if (m_creds[j].cluster == c.cluster) {
        errors.AppendFormat("Non-unique creds for cluster '%s'\n", c.cluster.c_str());
        ok = false;
        break;
      }
    if (c.apiServerURL.Empty() || c.token.Empty()) {
      errors.AppendFormat("Invalid url/token for cluster '%s'\n", c.cluster.c_str());
      ok = false;
    }
  }
  return ok;
}

void KubeConfig::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "creds", m_creds); }

void KubeConfig::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "creds", m_creds, [](const KubeClusterCreds& c, Dict& o) {
    Settings::WriteName(o, "cluster", c.cluster);
    Settings::WriteText(o, "apiServerURL", c.apiServerURL.View());
    Settings::WriteText(o, "token", c.token.View());
    Settings::WriteName(o, "ns", c.ns);
    // Optional: no key is written when it is empty.
    if (!c.caFile.Empty()) Settings::WriteText(o, "caFile", c.caFile.View());
  });
}

// ---- GameClientRemoteConfig ----

bool GameClientRemoteConfig::Validate(String& errors) const {
  bool ok = true;
  for (u32 i = 0; i < m_cvars.Count(); ++i) {
    const DictValue& v = m_cvars.ValueAt(i);
    // Other kinds, such as null, a list or a nested object, are reported under their key.
    if (v.IsBool() || v.IsNumber() || v.IsString()) continue;
    errors.AppendFormat("%s: illegal value type. Allowed types are bool, number or string.\n",
                        m_cvars.KeyAt(i).c_str());
    ok = false;
  }
  return ok;
}

void GameClientRemoteConfig::ReadFromDict(const Dict& in) { Settings::ReadRaw(in, "cvars", m_cvars); }

void GameClientRemoteConfig::WriteToDict(Dict& out) const { Settings::WriteRaw(out, "cvars", m_cvars); }

u32 GameClientRemoteConfig::Apply(const Vector<String>& allowList) const {
  u32 set = 0;
  for (u32 i = 0; i < m_cvars.Count(); ++i) {
    const char* name = m_cvars.KeyAt(i).c_str();
    CVar* variable = CVar::Find(StringView(name));
    const char* refusal = nullptr;
    // The order matters. The null test must come first because the next branch uses the pointer,
    // and the flags are tested before the list so that even an entry of "*" cannot open a
    // protected variable.
    if (!variable)
      refusal = "unknown";
    else if (variable->HasFlag(CVAR_SECRET) || variable->HasFlag(CVAR_READONLY) || variable->HasFlag(CVAR_CHEAT))
      refusal = "protected";
    else if (!Allowed(allowList, StringView(name)))
      refusal = "not allowed";
    if (refusal) {
      CORE_LOG(LOG_WARNING, "GameClientRemoteConfig: %s console variable '%s' skipped", refusal, name);
      continue;
    }
    // Booleans and numbers become text too, since SetString takes text for each type of variable.
    // A value it turns down is not counted.
    const String text = Settings::ValueText(m_cvars.ValueAt(i));
    if (variable->SetString(text.View())) ++set;
  }
  return set;
}
