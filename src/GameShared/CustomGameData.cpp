/*
 * Decides which maps a role may pick for a gameplay in a custom game, and keeps a few values for
 * each map along with the list of mobs. ReadFromDict drops maps and access entries that offer
 * nothing, and Validate compares the rest with the map and gameplay definitions.
 * GetMapsForGameplay then joins both sources: definitions say which gameplays a map has, and these
 * settings say who may use them. The role "admin" goes by the definitions alone.
 */
#include "GameShared/CustomGameData.h"

#include "GameShared/GameDefinitions.h"
#include "GameShared/SettingsFields.h"

namespace {

// Truthiness of a Dict value: a non-empty text is true, "false" among them.
bool Truthy(const Dict& d, const char* key) {
  const DictValue* v = Settings::Find(d, key);
  return v && v->ToBool();
}

void ReadAccess(const DictArray& gameplays, Vector<CustomGameGameplayAccess>& out) {
  // Entries are appended to the list as it stands, so the caller passes an empty one.
  for (const DictValue& e : gameplays) {
    const Dict* o = e.AsDict();
    if (!o || o->Count() == 0) continue;
    CustomGameGameplayAccess a;
    a.gameplay = SharedString(Settings::ReadText(*o, "gameplay").c_str());
    // Without a gameplay name an entry could never match a lookup, so it is skipped.
    if (a.gameplay.Empty()) continue;
    a.forAll = Truthy(*o, "forAll");
    const DictValue* roles = Settings::Find(*o, "forRoles");
    if (const DictArray* r = roles ? roles->AsArray() : nullptr)
      for (const DictValue& role : *r)
        if (role.IsString()) a.forRoles.PushBack(role.ToSharedString());
    // An entry that admits nobody is dropped. The cast moves the entry into the list, so it must
    // not be used after this.
    if (a.forAll || !a.forRoles.Empty()) out.PushBack(static_cast<CustomGameGameplayAccess&&>(a));
  }
}

}  // namespace

const CustomGameMapData* CustomGameDataContainer::FindMap(const SharedString& map) const {
  // The first map of that name wins, and the pointer is valid only while the maps vector stays
  // unchanged.
  for (const CustomGameMapData& m : maps)
    if (m.map == map) return &m;
  return nullptr;
}

void CustomGameDataContainer::GetMapsForGameplay(const SharedString& gameplay, const SharedString& role,
                                                 Vector<SharedString>& out) const {
  out.Clear();
  const GameDefinitions& defs = GameDefinitions::Get();
  const bool admin = StringView(role.c_str()) == StringView("admin");
  // The loop runs over the definitions, so the result follows their order, and a map known only to
  // the settings never appears.
  for (u32 i = 0; i < defs.MapGameplayCount(); ++i) {
    const MapGameplayDef& def = defs.MapGameplayAt(i);
    i32 state = MGS_UNKNOWN;
    // False means the map does not list this gameplay at all.
    if (!def.StateOf(gameplay, state)) continue;
    if (admin) {
      // Admins need no entry in the settings, only a released gameplay. For other roles the state
      // is not tested here, so an entry with forRoles can open a gameplay before its release.
      if (state == MGS_RELEASED) out.PushBack(def.map);
      continue;
    }
    const CustomGameMapData* m = FindMap(def.map);
    if (!m) continue;
    for (const CustomGameGameplayAccess& a : m->gameplays)
      if (a.gameplay == gameplay) {
        if (a.forAll || Settings::Contains(a.forRoles, role)) out.PushBack(def.map);
        // Only the first entry for the gameplay counts. If it names one role and a later entry is
        // forAll, other roles still do not get the map. Stopping here also keeps the map from
        // being added twice.
        break;
      }
  }
}

i32 CustomGameDataContainer::GetDeathAreaEnvironment(const SharedString& map) const {
  const CustomGameMapData* m = FindMap(map);
  // The same -1 is used for a map without settings and for a map whose settings leave the value
  // out, so callers cannot tell the two apart.
  return m ? m->deathAreaEnvironment : -1;
}

i32 CustomGameDataContainer::GetHurtBoxEnvironment(const SharedString& map) const {
  const CustomGameMapData* m = FindMap(map);
  return m ? m->hurtBoxEnvironment : -1;
}

bool CustomGameDataContainer::IsHelicopterReady(const SharedString& map) const {
  const CustomGameMapData* m = FindMap(map);
  return m && m->helicopterReady;
}

bool CustomGameDataContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  const GameDefinitions& defs = GameDefinitions::Get();
  if (mobList.Empty()) errors.Append("Mob list is empty.\n");
  for (const String& mob : mobList)
    if (mob.Length() == 0) errors.Append("Can`t parse botlist name.\n");
  for (const CustomGameMapData& m : maps) {
    // There is no skip here, so a map without a name can also be reported as having no definition.
    if (m.map.Empty()) errors.Append("One of the map names are empty.\n");
    const MapGameplayDef* def = defs.FindMapGameplays(m.map);
    if (!def) {
      errors.AppendFormat("Can't find def for map '%s'.\n", m.map.c_str());
      // The gameplay checks need the map's definition, so without one they are all skipped.
      continue;
    }
    for (const CustomGameGameplayAccess& a : m.gameplays) {
      const char* map = m.map.c_str();
      const char* gameplay = a.gameplay.c_str();
      if (a.gameplay.Empty()) errors.Append("One of the gameplay names are empty.\n");
      const GameplayDefInfo* g = defs.FindGameplay(a.gameplay);
      if (!g) errors.AppendFormat("Can't find def for gameplay '%s'.\n", gameplay);
      i32 state = MGS_UNKNOWN;
      // When the map does not list the gameplay, the check below treats it like an unknown state.
      const bool listed = def->StateOf(a.gameplay, state);
      if (!listed || state == MGS_UNKNOWN)
        errors.AppendFormat(
            "One of the gameplay (%s: %s) has unknown release state. It's restricted due to #C-112793.\n", map,
            gameplay);
      // Testing listed keeps an unlisted gameplay from getting this message as well. Access by
      // role is not refused here, so unreleased gameplays can be opened to chosen roles.
      if (a.forAll && listed && state != MGS_RELEASED)
        errors.AppendFormat("One of the gameplay (%s: %s) are available for all users but not released.\n", map,
                            gameplay);
      // The pointer is tested again because an unknown gameplay was reported above without leaving
      // the loop.
      if (g && g->coopVsAi)
        errors.AppendFormat(
            "One of the gameplay (%s: %s) are coopVsAi, while we restricted this mode for CustomGame.\n", map,
            gameplay);
    }
  }
  return errors.Length() == before;
}

void CustomGameDataContainer::ReadFromDict(const Dict& in) {
  const DictValue* root = Settings::Find(in, "customGameData");
  const Dict* data = root ? root->AsDict() : nullptr;
  // Returns before anything is cleared, so a missing or empty root keeps the current mobs and
  // maps. Past this point both lists are replaced, even if their keys are absent.
  if (!data || data->Count() == 0) return;
  mobList.Clear();
  const DictValue* mobs = Settings::Find(*data, "mobList");
  if (const DictArray* a = mobs ? mobs->AsArray() : nullptr)
    for (const DictValue& e : *a)
      if (e.IsString()) mobList.PushBack(String(e.AsStringView()));
  maps.Clear();
  const DictValue* mapsData = Settings::Find(*data, "mapsData");
  const Dict* members = mapsData ? mapsData->AsDict() : nullptr;
  if (!members) return;
  for (u32 i = 0; i < members->Count(); ++i) {
    const DictValue& v = members->ValueAt(i);
    CustomGameMapData m;
    const DictArray* gameplays = nullptr;
    if (const Dict* o = v.AsDict()) {
      if (o->Count() == 0) continue;
      const DictValue* g = Settings::Find(*o, "gameplays");
      gameplays = g ? g->AsArray() : nullptr;
      m.deathAreaEnvironment = Settings::ReadInt(*o, "deathAreaEnvironment", -1);
      m.hurtBoxEnvironment = Settings::ReadInt(*o, "hurtBoxEnvironment", -1);
      m.helicopterReady = Truthy(*o, "helicopterReady");
    } else {
      gameplays = v.AsArray();  // the short form: the map's value is its gameplays
    }
    // A map without a gameplay list is dropped together with its other values. A map whose entries
    // are all rejected by ReadAccess is still kept, with no gameplays.
    if (!gameplays || gameplays->Empty()) continue;
    m.map = members->KeyAt(i);
    ReadAccess(*gameplays, m.gameplays);
    maps.PushBack(static_cast<CustomGameMapData&&>(m));
  }
}

void CustomGameDataContainer::WriteToDict(Dict& out) const {
  // With no maps nothing is written, not even the mob list, and an object already in the output
  // stays as it was.
  if (maps.Empty()) return;
  Dict& data = out.GetOrAdd(SharedStringKey("customGameData")).MakeDict();
  data.Clear();
  if (!mobList.Empty()) Settings::WriteTextList(data, "mobList", mobList);
  Dict& mapsData = Settings::WriteNested(data, "mapsData");
  for (const CustomGameMapData& m : maps) {
    // A later map of the same name replaces the earlier one.
    Dict& o = mapsData.GetOrAdd(SharedStringKey(m.map.c_str())).MakeDict();
    o.Clear();
    Settings::WriteRecordList(o, "gameplays", m.gameplays, [](const CustomGameGameplayAccess& a, Dict& g) {
      Settings::WriteName(g, "gameplay", a.gameplay);
      // Written as a number or left out, never as text, because the reader would take the text
      // "false" as true.
      if (a.forAll) Settings::WriteInt(g, "forAll", 1);
      if (!a.forRoles.Empty()) Settings::WriteNameList(g, "forRoles", a.forRoles);
    });
    // Both environments are written even at -1, which reads back as the same value.
    Settings::WriteInt(o, "deathAreaEnvironment", m.deathAreaEnvironment);
    Settings::WriteInt(o, "hurtBoxEnvironment", m.hurtBoxEnvironment);
    if (m.helicopterReady) Settings::WriteInt(o, "helicopterReady", 1);
  }
}
