// An engine entity's level element: spawning from it and the definition, saving into it, single
// attributes by name and the reflected level attributes of the class chain.
//
// Transforms are stored as the bit patterns of their floats, so a save and a load give the same bits.
// A transform from a file or the editor that breaks the validity rules never reaches the entity: the
// creator's transform (or the current one) stays, with an ERROR.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/Colors/Color.h"
#include "Core/Containers/NameTable.h"
#include "Core/Guid.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/Parse.h"
#include "Core/Text/String.h"
#include "Core/Text/TextTime.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/ActionEvents.h"
#include "Engine/Entity/EngineComponents.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EngineUtils.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/PropertyTable.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Renderer/RenderModel.h"
#include "Engine/Renderer/Scene.h"
#include "Engine/Renderer/XmlValues.h"
#include "Engine/Entity/EntityMeshItem.h"

namespace {
// SaveBase leaves YPRHex out only when all three angles are smaller than this in absolute value.
// Spawn then reads zero angles, so a rotation that small is not kept through a save.
constexpr f32 kAngleEpsilon = 5e-4f;
constexpr f32 kScaleEpsilon = 5e-4f;

// Id 0 and an id without text both give an empty string, so the result can go straight to "%s" or
// an attribute value without a null check.
const char* NameText(u32 id) {
  const char* t = id ? NameTable::GetText(id) : nullptr;
  return t ? t : "";
}


// The length is compared first because a view need not end in NUL. The match is exact and
// case-sensitive: "pos" matches neither "Pos" nor "position".
bool Equals(StringView a, const char* b) {
  const size_t n = std::strlen(b);
  return a.len == n && std::memcmp(a.ptr, b, n) == 0;
}

// A NUL-terminated copy of a view (attribute texts are short; longer ones are cut).
struct CText {
  char text[512];
  explicit CText(StringView v) {
    // One byte is kept for the terminator, so a view of 600 characters is cut to 511.
    const u32 n = v.len < sizeof(text) - 1 ? v.len : static_cast<u32>(sizeof(text) - 1);
    // The copy is skipped for an empty view, whose pointer may be null; memcpy must not be given a
    // null pointer even for zero bytes.
    if (n) std::memcpy(text, v.ptr, n);
    text[n] = '\0';
  }
};

void ReadHex3(const XmlNode& e, const char* name, Vec3& out) { ReadHexVec3(e, name, out); }

// Counterpart of ReadHexVec3: (1, 0, -2) is written as "3f800000 0 c0000000". Three words of eight
// digits, two spaces and the terminator need 27 bytes, so the buffer holds every value.
void AppendHex3(XmlNode& e, const char* name, const Vec3& v) {
  u32 bits[3];
  const f32 f[3] = {v.x, v.y, v.z};
  // memcpy takes the bits as they are; reading the floats through a u32 pointer would break the
  // aliasing rules.
  std::memcpy(bits, f, sizeof bits);
  char text[40];
  std::snprintf(text, sizeof text, "%x %x %x", bits[0], bits[1], bits[2]);
  e.AppendAttribute(name, text);
}

// Writes words, whereas FormatMember writes reflected booleans as "1" and "0".
void AppendBool(XmlNode& e, const char* name, bool v) { e.AppendAttribute(name, v ? "true" : "false"); }

// Every row of the class chain, most derived first.
template <class Fn>
void ForEachRow(const PropertyTable* t, Fn&& fn) {
  // When fn returns false the whole walk ends, base tables included, not just the current table.
  for (; t; t = t->base)
    for (u32 i = 0; i < t->count; ++i)
      if (!fn(t->rows[i])) return;
}

// The first match wins, so a derived class's row hides a base row of the same name. The row's
// field accessor is not checked here; callers must test it before use.
const PropertyRow* FindLevelRow(const PropertyTable* t, StringView name) {
  const PropertyRow* found = nullptr;
  ForEachRow(t, [&](const PropertyRow& r) {
    if ((r.flags & PropertyRow::kLevelAttribute) && r.name && Equals(name, r.name)) {
      found = &r;
      return false;
    }
    return true;
  });
  return found;
}

// Up to n floats into v (the rest keep their values); the count read.
u32 ReadFloats(const char* text, f32* v, u32 n) { return ParseFloatList(text, v, n); }

// Scales to unit length: (3, 0, 4) has a squared length of 25, so inv is 0.2 and the result is
// (0.6, 0, 0.8).
void Normalise3(Vec3& v) {
  const f32 sq = v.x * v.x + v.y * v.y + v.z * v.z;
  // A length of 1e-6 or less becomes the zero vector instead of being divided by, so a direction
  // member can be zero as well as unit length.
  if (sq <= 1e-12f) {
    v = Vec3(0, 0, 0);
    return;
  }
  const f32 inv = 1.0f / std::sqrt(sq);
  v = Vec3(v.x * inv, v.y * inv, v.z * inv);
}

// Text to a member by row type. `setAttributeRule` selects the whole-word boolean rule of
// SetAttribute over the first-character rule of the level loader. False when the text does not
// convert (the member is unchanged then) or the type has no text form.
bool ConvertInto(const PropertyRow& row, void* member, const char* text, bool setAttributeRule) {
  switch (row.kind) {
    case PropertyKind::Int: {
      // Parsed in 64 bits and then clamped, so "3000000000" stores 2147483647 instead of wrapping
      // to a negative number.
      const i64 v = ParseInt64(StringView(text));
      *static_cast<i32*>(member) = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : static_cast<i32>(v);
      return true;
    }
    case PropertyKind::Color: {
      u32 c = 0xFFFFFFFFu;
      const bool ok = ParseColor(StringView(text), c);
      // Only the SetAttribute rule refuses a bad colour. The level loader stores whatever c holds
      // after the failed parse, having started from 0xFFFFFFFF.
      if (!ok && setAttributeRule) return false;
      *static_cast<u32*>(member) = c;
      return true;
    }
    case PropertyKind::Float: *static_cast<f32*>(member) = static_cast<f32>(ParseDouble(StringView(text))); return true;
    case PropertyKind::Bool:
      *static_cast<bool*>(member) = setAttributeRule ? ParseBool(text) : XmlTextIsTrue(text);
      return true;
    case PropertyKind::String:
    case PropertyKind::SharedString: static_cast<String*>(member)->Assign(text); return true;
    case PropertyKind::Name: *static_cast<u32*>(member) = NameTable::Intern(StringView(text)); return true;
    case PropertyKind::Guid: *static_cast<Guid*>(member) = Guid::FromString(StringView(text)); return true;
    case PropertyKind::Vec3:
    case PropertyKind::Direction: {
      Vec3& v = *static_cast<Vec3*>(member);
      // Seeded from the member so that a short list changes only its leading parts: "1 2" on (5,
      // 6, 7) gives (1, 2, 7).
      f32 f[3] = {v.x, v.y, v.z};
      ReadFloats(text, f, 3);
      v = Vec3(f[0], f[1], f[2]);
      // Done after the merge with the old parts, so the finished vector is what gets unit length,
      // not just the numbers in the text.
      if (row.kind == PropertyKind::Direction) Normalise3(v);
      return true;
    }
    case PropertyKind::Float4: {
      Vec4& v = *static_cast<Vec4*>(member);
      f32 f[4] = {v.x, v.y, v.z, v.w};
      ReadFloats(text, f, 4);
      v = Vec4(f[0], f[1], f[2], f[3]);
      return true;
    }
    default: return false;
  }
}

// A member by row type as the level file writes it; false for types without a text form.
bool FormatMember(const PropertyRow& row, const void* member, char* out, u32 size) {
  // One scratch buffer per component, joined with spaces below, which is the list form ConvertInto
  // reads back.
  char a[32], b[32], c[32], d[32];
  switch (row.kind) {
    case PropertyKind::Int: std::snprintf(out, size, "%d", *static_cast<const i32*>(member)); return true;
    case PropertyKind::Color: FormatColorBytes(out, size, *static_cast<const u32*>(member)); return true;
    case PropertyKind::Float: FormatFloatFixed3(out, size, *static_cast<const f32*>(member)); return true;
    case PropertyKind::Bool: std::snprintf(out, size, "%s", *static_cast<const bool*>(member) ? "1" : "0"); return true;
    case PropertyKind::String:
    case PropertyKind::SharedString:
      std::snprintf(out, size, "%s", static_cast<const String*>(member)->c_str());
      return true;
    case PropertyKind::Name: std::snprintf(out, size, "%s", NameText(*static_cast<const u32*>(member))); return true;
    case PropertyKind::Guid:
      std::snprintf(out, size, "%s", Guid::ToString(*static_cast<const Guid*>(member)).c_str());
      return true;
    case PropertyKind::Vec3:
    case PropertyKind::Direction: {
      // Works on a copy: the text shows the unit direction while the member itself stays as it is.
      Vec3 v = *static_cast<const Vec3*>(member);
      if (row.kind == PropertyKind::Direction) Normalise3(v);
      FormatFloatFixed3(a, sizeof a, v.x);
      FormatFloatFixed3(b, sizeof b, v.y);
      FormatFloatFixed3(c, sizeof c, v.z);
      std::snprintf(out, size, "%s %s %s", a, b, c);
      return true;
    }
    case PropertyKind::Float4: {
      const Vec4& v = *static_cast<const Vec4*>(member);
      FormatFloatFixed3(a, sizeof a, v.x);
      FormatFloatFixed3(b, sizeof b, v.y);
      FormatFloatFixed3(c, sizeof c, v.z);
      FormatFloatFixed3(d, sizeof d, v.w);
      std::snprintf(out, size, "%s %s %s %s", a, b, c, d);
      return true;
    }
    default: return false;
  }
}

bool ScriptBool(const ScriptTable* t, const char* key, bool def) {
  bool v = def;
  // v counts only when GetBool reports success. A null table or a failed lookup gives the caller's
  // default.
  if (t && t->GetBool(key, v)) return v;
  return def;
}
}  // namespace

// Builds the entity's state in layers: the creator's transform and the definition first, then the
// level element where it has a say, and the reflected properties last. A null or empty xmlNode
// skips the element's layer, leaving the definition's values. An entity without a scene gets no
// new pose.
void EngineEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  const XmlNode* element = xmlNode && !xmlNode->IsNull() ? xmlNode : nullptr;
  if (Scene* scene = GetScene()) {
    // The old pose is given back before a new one is taken, so spawning again does not hold two.
    scene->FreePose(m_pose);
    m_pose = scene->AllocatePose();
  }
  // Set before the element is looked at, so a valid transform is already in place if the one from
  // the file is refused.
  SetTransform(transform);
  if (element) {
    if (element->HasAttribute("Pos") || element->HasAttribute("PosHex")) {
      // These defaults stand in for attributes SaveBase omits: no YPRHex means no rotation and no
      // ScaleHex means a scale of 1.
      Vec3 pos(0, 0, 0), ypr(0, 0, 0), scale(1, 1, 1);
      ReadHex3(*element, "PosHex", pos);
      ReadHex3(*element, "YPRHex", ypr);
      ReadHex3(*element, "ScaleHex", scale);
      Transform t;
      t.position = pos;
      t.rotation = Quat::FromYawPitchRoll(ypr.x, ypr.y, ypr.z);
      t.scale = scale;
      SetTransform(t);  // refused with an ERROR when the file's values break the rules
    } else {
      const StringView name = GetName();
      CORE_LOG(LOG_ERROR, "BaseEntity::Load: Empty 'Pos' attribute for entity '%.*s'", static_cast<int>(name.len),
               name.ptr);
    }
  }
  if (m_pose) m_pose->changed = true;

  // Model and skin: "@" or a missing attribute is the definition's, an empty value no model.
  u32 model = m_def ? m_def->model : 0, skin = m_def ? m_def->skin : 0;
  // With a definition model of A, a Model of "@" keeps A, "B" replaces it, and an empty value
  // gives 0, for which SetModel is not called at all. Skin follows the same three cases.
  if (element) {
    const XmlAttribute m = element->Attribute("Model");
    if (!m.IsNull() && std::strcmp(m.Value(), "@") != 0)
      model = m.Value()[0] ? NameTable::Intern(StringView(m.Value())) : 0;
    const XmlAttribute s = element->Attribute("Skin");
    if (!s.IsNull() && std::strcmp(s.Value(), "@") != 0)
      skin = s.Value()[0] ? NameTable::Intern(StringView(s.Value())) : 0;
  }
  if (model)
    SetModel(model, skin ? SkinRequest{1, skin} : SkinRequest{0, 0},
             (m_setupFlags & ENTITY_SETUP_BACKGROUND_MODEL) != 0);

  // The bit is written both ways, so a value left from earlier does not survive when the table
  // lacks the key.
  if (ScriptBool(defTable, "inherit_view_distance", false))
    m_sceneFlags |= ENTITY_SCENE_INHERIT_VIEW_DISTANCE;
  else
    m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_INHERIT_VIEW_DISTANCE);
  if (element) {
    if (MeshItem* item = MeshItemOf(*this))
      item->disableOccludee = XmlTextIsTrue(element->GetAttribute("disableOccludee"));
    // The attribute is looked at only for entities that accept collision, the same condition under
    // which SaveBase writes it.
    if (m_sceneFlags & ENTITY_SCENE_ACCEPTS_COLLISION) {
      const XmlAttribute c = element->Attribute("collision");
      // An attribute without text keeps collision on.
      if (!c.IsNull() && c.Value()[0]) {
        if (XmlTextIsTrue(c.Value()))
          m_setupFlags |= ENTITY_SETUP_COLLISION;
        else
          m_setupFlags &= static_cast<u8>(~ENTITY_SETUP_COLLISION);
      }
    }
  }
  // Kept apart from the group set below, which comes from the element alone.
  if (m_def) m_defaultFadeGroup = m_def->fadeGroup;
  if (element) {
    const XmlAttribute f = element->Attribute("fadeGroup");
    // A missing attribute goes through the parser as "Unknown". An invalid result is replaced by
    // group 0, because SaveBase requires the stored group to be below FADE_GROUP_INVALID.
    u32 group = ParseFadeGroup(StringView(f.IsNull() ? "Unknown" : f.Value()));
    if (group == FADE_GROUP_INVALID) group = 0;
    SetFadeGroup(static_cast<i32>(group));
  }
  if (ScriptBool(defTable, "near_fade", false)) SetNearFade(true);

  // Dust is on unless something turns it off. The element may override the definition table,
  // except for tree items, where the table alone decides.
  bool dust = ScriptBool(defTable, "dust", true);
  if (element && !HasTreeItem()) {
    const XmlAttribute d = element->Attribute("dust");
    if (!d.IsNull() && d.Value()[0]) dust = XmlTextIsTrue(d.Value());
  }
  // Only the off case is acted on; nothing here switches dust on. The setting lives in up to three
  // places, the scene flag, the mesh item and the tree record, and they are cleared together.
  if (!dust) {
    m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_DUST);
    if (MeshItem* item = MeshItemOf(*this)) item->dust = false;
    if (HasTreeItem()) GetScene()->Trees().Record(m_sceneItem).dust = false;
  }
  // Like dust, this can only switch the transition off; a definition that allows it leaves the
  // item and the flag as they were.
  if (m_def && !m_def->lod_transition) {
    if (MeshItem* item = MeshItemOf(*this)) item->lodTransition = false;
    m_sceneFlags &= static_cast<u8>(~ENTITY_SCENE_LOD_TRANSITION);
  }
  if (element) {
    if (XmlTextIsTrue(element->GetAttribute("hideInCinematic")))
      m_cinematicFlags |= ENTITY_CINEMATIC_HIDDEN;
    else
      m_cinematicFlags &= static_cast<u8>(~ENTITY_CINEMATIC_HIDDEN);
    // Comes last, so reflected level attributes land on top of whatever the steps above have set.
    LoadProperties(*element);
  }
}

// With omitPlacement set, Guid, Name, the transform and the collision attribute are left out, and
// the rest is still written. The element may already hold attributes from an earlier save.
void EngineEntity::SaveBase(XmlNode& e, bool omitPlacement) {
  // Required even when omitPlacement keeps the Guid out of the element.
  CORE_CHECK(!m_guid.IsNull());
  if (!omitPlacement) {
    e.SetAttribute("Guid", Guid::ToString(m_guid).c_str());
    if (m_name) e.SetAttribute("Name", NameText(m_name));
  }
  if (m_def) {
    // Name() is a view, while SetAttribute needs terminated text.
    const CText def(m_def->Name());
    e.SetAttribute("Def", def.text);
  } else {
    e.SetAttribute("Def", "***No EntityDef***");
  }
  if (!omitPlacement) {
    // All three are removed first because YPRHex and ScaleHex are written back only when they
    // differ from the defaults. An old YPRHex would otherwise stay on an entity since turned back
    // to zero.
    e.RemoveAttribute("PosHex");
    e.RemoveAttribute("YPRHex");
    e.RemoveAttribute("ScaleHex");
    AppendHex3(e, "PosHex", m_transform.position);
    // The stored rotation may be up to 0.01 off unit length; the angles come from its unit form.
    const Vec3 ypr = m_transform.rotation.Normalized().ToYawPitchRoll();
    // One angle at or above the limit is enough to write all three, each with its exact bits.
    if (std::fabs(ypr.x) >= kAngleEpsilon || std::fabs(ypr.y) >= kAngleEpsilon || std::fabs(ypr.z) >= kAngleEpsilon)
      AppendHex3(e, "YPRHex", ypr);
    const Vec3& s = m_transform.scale;
    if (std::fabs(s.x - 1.0f) > kScaleEpsilon || std::fabs(s.y - 1.0f) > kScaleEpsilon ||
        std::fabs(s.z - 1.0f) > kScaleEpsilon)
      AppendHex3(e, "ScaleHex", s);
  }
  ModelManager* mm = ModelManager::Get();
  // While the fallback model is shown, neither Model nor Skin is written, so the fallback's name
  // does not enter the element as if it had been chosen. An entity without a model does get here
  // and writes an empty Model, which Spawn reads as no model.
  if (!m_renderModel || !mm || m_renderModel != mm->Fallback()) {
    const u32 model = m_renderModel ? m_renderModel->name : 0;
    // "@" is written when the model is the definition's own, so a later change of the definition's
    // model also reaches this entity. The skin is treated alike.
    e.AppendAttribute("Model", m_renderModel && m_def && model == m_def->model ? "@" : NameText(model));
    const u32 skin = GetSkinName();
    e.AppendAttribute("Skin", m_def && skin == m_def->skin ? "@" : NameText(skin));
  }
  MeshItem* item = MeshItemOf(*this);
  AppendBool(e, "dust", item && item->dust);
  AppendBool(e, "disableOccludee", item && item->disableOccludee);
  // Checked while still signed: a negative group would become a huge index in the cast below.
  CORE_CHECK(m_fadeGroup >= 0 && m_fadeGroup < static_cast<i32>(FADE_GROUP_INVALID));
  e.SetAttribute("fadeGroup", FadeGroupName(static_cast<u32>(m_fadeGroup)));
  if (!omitPlacement && (m_sceneFlags & ENTITY_SCENE_ACCEPTS_COLLISION))
    AppendBool(e, "collision", (m_setupFlags & ENTITY_SETUP_COLLISION) != 0);
  AppendBool(e, "hideInCinematic", (m_cinematicFlags & ENTITY_CINEMATIC_HIDDEN) != 0);
  SaveProperties(e);
}

// Returns whether the attribute was taken. The fixed names are tried before the reflected rows, so
// a row named "dust", for example, cannot be reached from here.
bool EngineEntity::SetBaseAttribute(StringView name, StringView textView) {
  const CText c(textView);
  const char* text = c.text;
  if (Equals(name, "name")) {
    // The rename goes through the world's container instead of writing m_name directly, so it
    // needs a world. An empty name is refused.
    if (!text[0] || !m_world) return false;
    m_world->Container().RenameEntity(this, NameTable::Intern(StringView(text)));
    return true;
  }
  if (Equals(name, "pos") || Equals(name, "scale")) {
    // Room for a fourth number exposes lists that are too long: "1 2 3" reads three and passes,
    // while "1 2" and "1 2 3 4" are both refused.
    f32 v[4];
    if (ParseFloatList(text, v, 4) != 3) return false;
    Transform t = m_transform;
    (Equals(name, "pos") ? t.position : t.scale) = Vec3(v[0], v[1], v[2]);
    // The change is made on a copy, and SetTransform's answer is passed on, so a transform it
    // refuses is reported as not taken.
    return SetTransform(t);
  }
  if (Equals(name, "rot")) {
    // Same trick as for pos, with a fifth slot to catch anything beyond the four parts of the
    // rotation.
    f32 v[5];
    if (ParseFloatList(text, v, 5) != 4) return false;
    Transform t = m_transform;
    t.rotation = Quat(v[0], v[1], v[2], v[3]);
    return SetTransform(t);
  }
  if (Equals(name, "collision")) {
    const bool on = ParseBool(text);
    // Physics is created or released only when the bit really changes, so setting the same value
    // twice does not run InitPhysics twice.
    if (on != ((m_setupFlags & ENTITY_SETUP_COLLISION) != 0)) {
      m_setupFlags =
          static_cast<u8>(on ? (m_setupFlags | ENTITY_SETUP_COLLISION) : (m_setupFlags & ~ENTITY_SETUP_COLLISION));
      // Entities that do not accept collision still store the flag but get no physics from it.
      if (m_sceneFlags & ENTITY_SCENE_ACCEPTS_COLLISION) {
        if (on)
          InitPhysics();
        else
          ReleasePhysics();
      }
    }
    return true;
  }
  if (Equals(name, "hideInCinematic")) {
    m_cinematicFlags = static_cast<u8>(ParseBool(text) ? (m_cinematicFlags | ENTITY_CINEMATIC_HIDDEN)
                                                       : (m_cinematicFlags & ~ENTITY_CINEMATIC_HIDDEN));
    return true;
  }
  if (Equals(name, "fadeGroup")) {
    // Expects the group's number, as GetBaseAttribute returns it, whereas Spawn and SaveBase use
    // the group's name.
    const i32 g = ParseInt(StringView(text));
    if (g < 0 || g >= static_cast<i32>(FADE_GROUP_INVALID)) return false;
    SetFadeGroup(g);
    return true;
  }
  if (Equals(name, "dust")) {
    // A mesh item is preferred, then a tree record. With neither there is nowhere to keep the
    // value, and the attribute is refused.
    if (MeshItem* item = MeshItemOf(*this)) {
      item->dust = ParseBool(text);
      return true;
    }
    if (HasTreeItem()) {
      GetScene()->Trees().Record(m_sceneItem).dust = ParseBool(text);
      return true;
    }
    return false;
  }
  if (Equals(name, "disableOccludee")) {
    MeshItem* item = MeshItemOf(*this);
    if (!item) return false;
    item->disableOccludee = ParseBool(text);
    return true;
  }
  // Anything else must be a level attribute of the class chain. A row without a field accessor has
  // no member to write and counts as not taken.
  const PropertyRow* row = FindLevelRow(GetPropertyTable(), name);
  if (!row || !row->field) return false;
  return ConvertInto(*row, row->field(this), text, true);
}

// Returns false, leaving value untouched, when the name is unknown or the entity lacks the item
// that holds it. "model" and "skin" can be read here but are not among the fixed names
// SetBaseAttribute takes.
bool EngineEntity::GetBaseAttribute(StringView name, PropertyValue& value) {
  if (Equals(name, "name")) {
    value.SetText(GetName());
    return true;
  }
  if (Equals(name, "model")) {
    // No model reads as the text "NULL", unlike the empty string SaveBase writes for it.
    value.SetText(StringView(m_renderModel ? NameText(m_renderModel->name) : "NULL"));
    return true;
  }
  if (Equals(name, "skin")) {
    value.SetText(StringView(HasMeshItem() ? NameText(GetSkinName()) : ""));
    return true;
  }
  if (Equals(name, "pos") || Equals(name, "scale")) {
    const Vec3& v = Equals(name, "pos") ? m_transform.position : m_transform.scale;
    const f32 f[3] = {v.x, v.y, v.z};
    value.SetFloats(f, 3);
    return true;
  }
  if (Equals(name, "rot")) {
    const Quat& q = m_transform.rotation;
    const f32 f[4] = {q.x, q.y, q.z, q.w};
    value.SetFloats(f, 4);
    return true;
  }
  if (Equals(name, "collision")) {
    value.SetBool((m_setupFlags & ENTITY_SETUP_COLLISION) != 0);
    return true;
  }
  if (Equals(name, "fadeGroup")) {
    value.SetInt(m_fadeGroup);
    return true;
  }
  if (Equals(name, "hideInCinematic")) {
    value.SetBool((m_cinematicFlags & ENTITY_CINEMATIC_HIDDEN) != 0);
    return true;
  }
  if (Equals(name, "dust")) {
    if (MeshItem* item = MeshItemOf(*this)) {
      value.SetBool(item->dust);
      return true;
    }
    if (HasTreeItem()) {
      value.SetBool(GetScene()->Trees().Record(m_sceneItem).dust);
      return true;
    }
    return false;
  }
  if (Equals(name, "disableOccludee")) {
    MeshItem* item = MeshItemOf(*this);
    if (!item) return false;
    value.SetBool(item->disableOccludee);
    return true;
  }
  const PropertyRow* row = FindLevelRow(GetPropertyTable(), name);
  if (!row || !row->field) return false;
  const void* m = row->field(this);
  switch (row->kind) {
    case PropertyKind::Int: value.SetInt(*static_cast<const i32*>(m)); return true;
    // The colour's bits are passed on as a signed number, so 0xFFFFFFFF reads as -1.
    case PropertyKind::Color: value.SetInt(static_cast<i32>(*static_cast<const u32*>(m))); return true;
    case PropertyKind::Float: value.SetFloat(*static_cast<const f32*>(m)); return true;
    case PropertyKind::Bool: value.SetBool(*static_cast<const bool*>(m)); return true;
    case PropertyKind::String:
    case PropertyKind::SharedString:
    case PropertyKind::Name:
    case PropertyKind::Guid: {
      char text[512];
      // The result can be ignored because FormatMember handles all four kinds listed here. Text
      // beyond 511 characters is cut.
      FormatMember(*row, m, text, sizeof text);
      value.SetText(StringView(text));
      return true;
    }
    case PropertyKind::Vec3:
    case PropertyKind::Direction: {
      // Normalised on a copy, so a reader sees the same direction that a save would write.
      Vec3 v = *static_cast<const Vec3*>(m);
      if (row->kind == PropertyKind::Direction) Normalise3(v);
      const f32 f[3] = {v.x, v.y, v.z};
      value.SetFloats(f, 3);
      return true;
    }
    case PropertyKind::Float4: {
      const Vec4& v = *static_cast<const Vec4*>(m);
      const f32 f[4] = {v.x, v.y, v.z, v.w};
      value.SetFloats(f, 4);
      return true;
    }
    default: return false;
  }
}

// Walks the whole chain without stopping, so when a derived and a base row share a name, both
// members receive the attribute. FindLevelRow, by contrast, reaches only the derived one.
void EngineEntity::LoadProperties(const XmlNode& element) {
  ForEachRow(GetPropertyTable(), [&](const PropertyRow& row) {
    if ((row.flags & PropertyRow::kLevelAttribute) && row.name && row.field) {
      const XmlAttribute a = element.Attribute(row.name);
      // A missing attribute leaves the member as it was. The last argument selects the loader's
      // rules, under which a bad colour does not fail.
      if (!a.IsNull()) ConvertInto(row, row.field(this), a.Value(), false);
    }
    if ((row.flags & PropertyRow::kEventList) && row.field && row.spawner) {
      // The field holds the head of a list, bound by reference so that ReadFromXml is handed the
      // entity's own pointer and not a local copy.
      auto& list = *static_cast<ActionEventSpawner**>(row.field(this));
      // Lists share one element: each child names its list in Spawner, and a row picks out those
      // that match its own. Children matching no row are skipped.
      for (XmlNode c = element.Child("ActionEvent"); !c.IsNull(); c = c.NextSibling("ActionEvent"))
        if (std::strcmp(c.GetAttribute("Spawner"), row.spawner) == 0)
          ActionEventSpawner::ReadFromXml(list, c, GetName());
    }
    return true;
  });
}

// Lets ApplyLevelAttributes pass over what spawning has dealt with. The comparison is
// case-sensitive, so "Pos" is covered but "pos" is not.
bool EngineEntity::SpawnReadsAttribute(StringView name) const {
  // The container and the scene reader take the first three; Spawn the rest of the engine's table.
  static const char* const kPlacement[] = {"Def",   "Name",  "Guid",   "Pos",      "PosHex",          "YPRHex",
                                           "ScaleHex", "Model", "Skin", "dust", "disableOccludee", "fadeGroup",
                                           "collision", "hideInCinematic"};
  for (const char* p : kPlacement)
    if (Equals(name, p)) return true;
  return FindLevelRow(GetPropertyTable(), name) != nullptr;
}

void EngineEntity::ApplyLevelAttributes(const XmlNode& element) {
  // The removed state is tested again before each attribute, so if SetAttribute leaves the entity
  // removed, the rest are not applied to it.
  for (XmlAttribute a = element.FirstAttribute(); a && !IsRemoved(); a = a.Next()) {
    const StringView name(a.Name());
    // Without this, attributes would be applied twice and under other rules: the element stores
    // fadeGroup as a name, for instance, while SetBaseAttribute parses a number.
    if (SpawnReadsAttribute(name)) continue;
    if (!SetAttribute(name, StringView(a.Value()))) {
      // Keys no class takes are common in older files; a class logs a value it refuses itself.
      StaticString512_t text;
      CORE_LOG(LOG_DEBUG, "EngineEntity::ApplyLevelAttributes: '%s'=\"%s\" not taken by %s", a.Name(), a.Value(),
               Describe(text));
    }
  }
}

void EngineEntity::SaveProperties(XmlNode& element) {
  ForEachRow(GetPropertyTable(), [&](const PropertyRow& row) {
    if ((row.flags & PropertyRow::kLevelAttribute) && row.field) {
      // A level row with a field must have a name to be saved under; LoadProperties merely skips a
      // row whose name is null.
      CORE_CHECK(row.name != nullptr && row.name[0]);
      char text[512];
      // Kinds without a text form write nothing, so the element keeps whatever it held under that
      // name.
      if (FormatMember(row, row.field(this), text, sizeof text)) element.SetAttribute(row.name, text);
    }
    if ((row.flags & PropertyRow::kEventList) && row.field && row.spawner) {
      // Spawners are appended in list order, and each is written with the row's spawner text, the
      // key by which LoadProperties sorts the children back into their lists.
      const ActionEventSpawner* list = *static_cast<ActionEventSpawner**>(row.field(this));
      for (const ActionEventSpawner* s = list; s; s = s->next) {
        XmlNode child = element.AppendChild("ActionEvent");
        ActionEventSpawner::WriteToXml(*s, child, StringView(row.spawner));
      }
    }
    return true;
  });
}

// A missing attribute leaves out unchanged, so callers put their default there first. The bits are
// not checked here: "7fc00000" becomes a NaN, and for a transform it is SetTransform that has to
// refuse it.
void ReadHexVec3(const XmlNode& e, const char* name, Vec3& out) {
  const XmlAttribute a = e.Attribute(name);
  if (a.IsNull()) return;
  // Zeroed so that a short list is still defined: "3f800000" alone gives (1, 0, 0).
  u32 bits[3] = {0, 0, 0};
  ParseHexList(a.Value(), bits, 3);
  f32 v[3];
  std::memcpy(v, bits, sizeof v);
  out = Vec3(v[0], v[1], v[2]);
}
