// The custom HUD marker definition table: its file, its order and its lookups.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cfloat>
#include <cmath>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/Text/TextUtil.h"
#include "Core/Xml/XmlDocument.h"
#include "Game/Gameplay/Objectives/CustomHudMarkers.h"

namespace {

// Filled by a load, then sorted by name hash, with each `index` equal to its position. Lookups
// hand out pointers into this storage, so they die with the next clear or load.
Vector<CustomHudMarkerDef> g_defs;
// Set by the loader's worker, read on the main thread once the definition set is awaited.
std::atomic<bool> g_loaded{false};

// The order must follow the enum's values, since the position is cast to the type and back.
const char* const kTypeTexts[] = {"attack", "defence", "movement", "attention"};

// The leading decimal number of the text, whatever the process's locale; no number gives 0.
f32 ParseLeadingFloat(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\v' || *text == '\f') ++text;
  // `std::from_chars` does not accept a leading plus sign.
  if (*text == '+') ++text;
  const char* end = text;
  while (*end) ++end;
  f64 value = 0.0;
  const std::from_chars_result r = std::from_chars(text, end, value, std::chars_format::general);
  // An out-of-range result leaves `value` untouched, so the sign of the exponent decides: "1e400"
  // becomes infinity and "1e-400" becomes zero, each keeping its minus sign.
  if (r.ec == std::errc::result_out_of_range) {
    // Past the double range: the standard conversion saturates (or underflows to zero).
    const bool negative = *text == '-';
    const char* digits = negative ? text + 1 : text;
    bool tiny = false;
    for (const char* c = digits; c < r.ptr; ++c)
      if (*c == 'e' || *c == 'E') tiny = c[1] == '-';
    if (tiny) return negative ? -0.0f : 0.0f;
    return negative ? -HUGE_VALF : HUGE_VALF;
  }
  if (r.ec != std::errc()) return 0.0f;
  // Fits a double but not a float, such as 1e39; casting it directly would be undefined.
  if (value > FLT_MAX) return HUGE_VALF;
  if (value < -FLT_MAX) return -HUGE_VALF;
  return static_cast<f32>(value);
}

// Only the first character counts: "true", "Yes" and "1" are true, while "on" and an empty text
// are false.
bool ParseBoolFirstChar(const char* text) {
  const char c = text[0];
  return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

u32 InternAttr(const XmlNode& node, const char* name) { return NameTable::Intern(StringView(node.GetAttribute(name))); }

// Fills a freshly made definition. Duration, removability and the position delta are guarded by
// `HasAttribute`, so a missing attribute keeps the struct's default instead of turning into 0 or
// false.
void ReadDef(const XmlNode& node, CustomHudMarkerDef& d) {
  d.name = SharedString(node.GetAttribute("name"));
  d.markerType = ParseCustomHudMarkerType(StringView(node.GetAttribute("markerType")));
  d.targetType = ParseCustomHudMarkerTargetType(StringView(node.GetAttribute("targetType")));
  d.relationship = ParseCustomHudMarkerRelationship(StringView(node.GetAttribute("relationship")));
  if (node.HasAttribute("duration")) d.duration = ParseLeadingFloat(node.GetAttribute("duration"));
  if (node.HasAttribute("canBeRemoved")) d.canBeRemoved = ParseBoolFirstChar(node.GetAttribute("canBeRemoved"));
  d.quickMsg.Assign(node.GetAttribute("quickMsg"));
  d.quickMsg_base.Assign(node.GetAttribute("quickMsg_base"));
  d.ico = InternAttr(node, "ico");
  d.effectIco = InternAttr(node, "effectIco");
  // The XML reader's unsigned form: decimal or 0x hex, a sign allowed, negative 0, past 32 bits the top.
  d.color = node.GetUIntAttribute("color", 0);
  d.chatMsg.Assign(node.GetAttribute("chatMsg"));
  d.sound = InternAttr(node, "sound");
  d.voiceSound.Assign(node.GetAttribute("voiceSound"));
  if (node.HasAttribute("min_pos_delta")) d.min_pos_delta = ParseLeadingFloat(node.GetAttribute("min_pos_delta"));
  d.hud_template = InternAttr(node, "hud_template");
  d.hud_template_outside = InternAttr(node, "hud_template_outside");
  const StringView list(node.GetAttribute("map_template_list"));
  if (!list.empty()) {
    Vector<StringView> pieces;
    SplitString(list, CharSet("|"), 0, pieces);
    for (const StringView& piece : pieces)
      if (!piece.empty()) d.map_template_list.PushBack(NameTable::Intern(piece));
  }
}

}  // namespace

const char* CustomHudMarkerTypeText(CustomHudMarkerType type) {
  const u32 v = static_cast<u32>(type);
  return v < 4 ? kTypeTexts[v] : "";
}

CustomHudMarkerType ParseCustomHudMarkerType(StringView text) {
  for (u32 i = 0; i < 4; ++i)
    if (text == StringView(kTypeTexts[i])) return static_cast<CustomHudMarkerType>(i);
  return CustomHudMarkerType::none;
}

CustomHudMarkerTargetType ParseCustomHudMarkerTargetType(StringView text) {
  if (text == StringView("coordinates")) return CustomHudMarkerTargetType::coordinates;
  if (text == StringView("entity")) return CustomHudMarkerTargetType::entity;
  return CustomHudMarkerTargetType::none;
}

// An empty text allows every relation, so all bits are set. One unknown word voids the whole list:
// "friend|enemy" gives two bits, "friend|foe" gives 0.
u32 ParseCustomHudMarkerRelationship(StringView text) {
  if (text.empty()) return 0xFFFFFFFFu;
  Vector<StringView> pieces;
  SplitString(text, CharSet("|"), 0, pieces);
  u32 mask = 0;
  for (const StringView& piece : pieces) {
    if (piece == StringView("friend"))
      mask |= 1u << kMarkerRelationFriend;
    else if (piece == StringView("neutral"))
      mask |= 1u << kMarkerRelationNeutral;
    else if (piece == StringView("enemy"))
      mask |= 1u << kMarkerRelationEnemy;
    else
      return 0;
  }
  return mask;
}

// A request mask of 0 asks for no particular relation and passes. Otherwise each requested bit
// must be in the definition: asking for friend and enemy does not fit one that allows only friend.
// The first mismatch is the one logged.
bool IsCustomHudMarkerDefFit(const CustomHudMarkerDef& def, CustomHudMarkerType markerType,
                             CustomHudMarkerTargetType targetType, u32 relationshipMask) {
  const char* what = nullptr;
  if (markerType != def.markerType)
    what = "marker type";
  else if (targetType != def.targetType)
    what = "target type";
  else if (relationshipMask != 0 && (relationshipMask & def.relationship) != relationshipMask)
    what = "relationship";
  if (!what) return true;
  CORE_LOG(LOG_ERROR, "IsCustomHudMarkerDefFit(): def '%s', %s does not fit", def.name.c_str(), what);
  return false;
}

void CustomHudMarkers::LoadDefs() {
  g_loaded.store(false, std::memory_order_release);
  ClearDefs();
  XmlDocument document;
  const bool ok = document.LoadFile(StringView(kDefsPath));
  if (!ok) CORE_LOG(LOG_WARNING, "CustomHudMarkers::LoadDefs(): cannot read '%s'", kDefsPath);
  // Called after a failed read too: the table then counts as loaded but empty, so a name lookup
  // returns null without the "not loaded" error.
  OnDefsFileLoaded(ok, document);
}

// Appends to the table without clearing it, so the caller has to clear first, as `LoadDefs` does.
void CustomHudMarkers::OnDefsFileLoaded(bool success, const XmlDocument& document) {
  if (success) {
    const XmlNode root = document.Child("CustomHudMarkers");
    if (root) {
      const u32 n = root.CountChildrenNamed("Marker");
      if (g_defs.Capacity() < g_defs.Size() + n) g_defs.Reserve(g_defs.Size() + n);
      for (XmlNode m = root.Child("Marker"); m; m = m.NextSibling("Marker")) {
        g_defs.PushBack(CustomHudMarkerDef{});
        ReadDef(m, g_defs.Back());
      }
    }
  }
  std::sort(g_defs.begin(), g_defs.end(), [](const CustomHudMarkerDef& a, const CustomHudMarkerDef& b) {
    return SharedString::LessByHash(a.name, b.name);
  });
  // Has to follow the sort, or `GetDefByIndex` would return a different definition for a stored
  // index.
  for (u32 i = 0; i < g_defs.Size(); ++i) g_defs[i].index = i;
  // Comes last: the release store pairs with the acquire in `DefsLoaded`, so a thread that sees
  // true also sees the finished, sorted table.
  g_loaded.store(true, std::memory_order_release);
}

// An emptied table is not a loaded one: lookups refuse until the next load.
void CustomHudMarkers::ClearDefs() {
  g_loaded.store(false, std::memory_order_release);
  g_defs.Clear();
}

bool CustomHudMarkers::DefsLoaded() { return g_loaded.load(std::memory_order_acquire); }

// Null means either an unknown name or a table not loaded yet; only the second is logged. The scan
// goes through the whole table and makes no use of the sort order.
const CustomHudMarkerDef* CustomHudMarkers::FindDefByName(const SharedString& name) {
  if (!DefsLoaded()) {
    CORE_LOG(LOG_ERROR, "CustomHudMarkers::FindDefByName(): definitions are not loaded");
    return nullptr;
  }
  for (const CustomHudMarkerDef& d : g_defs)
    if (d.name == name) return &d;
  return nullptr;
}

// Unlike the lookup by name, this does not test the loaded flag, so the caller must know that the
// load is over.
const CustomHudMarkerDef* CustomHudMarkers::GetDefByIndex(u32 index) {
  return index < g_defs.Size() ? &g_defs[index] : nullptr;
}

u32 CustomHudMarkers::DefCount() { return g_defs.Size(); }
