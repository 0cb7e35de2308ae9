/*
 * Keeps a sound zone's registry record in step with the entity and switches its tags in the sound
 * system as the listener crosses its boundary. FillRecord builds the record both for the registry
 * and for Think's own containment test. m_inside remembers the last result, so tags are added on
 * entry and removed on exit, not on every think. Tags must be switched off before m_tags changes,
 * because removal uses the current list.
 */
#include "Game/GameEntity/SoundZone.h"

#include "Core/Containers/NameTable.h"
#include "Core/Text/TextUtil.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Sound/SoundSystem.h"
#include "Engine/Sound/SoundZoneRegistry.h"

void ParseSoundTags(StringView text, Vector<u32>& out) {
  out.Clear();
  Vector<StringView> parts;
  // Empty parts are skipped, so "wind,, rain" gives two tags; a repeated tag is kept twice.
  SplitString(text, CharSet(", \t"), kSplitSkipEmpty, parts);
  for (const StringView& part : parts) out.PushBack(NameTable::Intern(part));
}

String JoinSoundTags(const Vector<u32>& tags) {
  String joined;
  for (u32 i = 0; i < tags.Size(); ++i) {
    if (i) joined.Append(StringView(", "));
    joined.Append(StringView(NameTable::GetText(tags[i]), NameTable::GetLength(tags[i])));
  }
  return joined;
}

SoundZone::SoundZone() { SetThinkEnabled(true); }

// After Remove both steps do nothing; they matter for a zone destroyed without it.
SoundZone::~SoundZone() {
  SwitchTagsOff();
  if (m_zoneId >= 0) SoundZoneRegistry::Unregister(static_cast<u32>(m_zoneId));
}

void SoundZone::FillRecord(SoundZoneRecord& r) const {
  const Transform& t = GetTransform();
  r.priority = m_priority;
  r.shape = m_shape;
  r.position = t.position;
  r.rotation = t.rotation;
  r.scale = t.scale;
  r.soundSpaceEnabled = m_isSoundSpaceEnabled;
  r.soundSpaceHorizontal = m_soundSpaceHorizontal;
  r.soundSpaceVertical = m_soundSpaceVertical;
  r.listenerSpaceOverrideEnabled = m_isListenerSpaceOverrideEnabled;
  r.listenerSpaceHorizontal = m_listenerSpaceHorizontal;
  r.listenerSpaceVertical = m_listenerSpaceVertical;
}

void SoundZone::UpdateRecord() {
  // Before Spawn there is no record to update; Spawn registers the values set until then.
  if (m_zoneId < 0) return;
  SoundZoneRecord r;
  FillRecord(r);
  SoundZoneRegistry::Update(static_cast<u32>(m_zoneId), r);
}

void SoundZone::SwitchTagsOff() {
  if (m_inside && !m_tags.Empty())
    if (SoundSystem* sound = SoundSystem::Get()) sound->RemoveTags(m_tags.Data(), m_tags.Size());
  // Clearing the flag makes the next Think treat a listener still inside as entering, which adds
  // the tags again.
  m_inside = false;
}

bool SoundZone::SetAttribute(StringView name, StringView text) {
  if (name == StringView("tags")) {
    // The old tags go at once; the new ones come with the next think that finds the listener inside.
    SwitchTagsOff();
    // "@" stands for an empty list, the form in which Save writes it.
    ParseSoundTags(text == StringView("@") ? StringView() : text, m_tags);
    return true;
  }
  if (name == StringView("shape") || name == StringView("priority")) SwitchTagsOff();
  const bool handled = BaseEntity::SetAttribute(name, text);
  UpdateRecord();
  return handled;
}

bool SoundZone::SpawnReadsAttribute(StringView name) const {
  return name == StringView("tags") || BaseEntity::SpawnReadsAttribute(name);
}

bool SoundZone::GetAttribute(StringView name, PropertyValue& value) {
  if (name == StringView("tags")) {
    const String joined = JoinSoundTags(m_tags);
    value.SetText(joined.View());
    return true;
  }
  if (name == StringView("relationship")) {
    value.SetInt(RelationshipGroup());
    return true;
  }
  return BaseEntity::GetAttribute(name, value);
}

void SoundZone::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (xmlNode && !xmlNode->IsNull() && xmlNode->HasAttribute("tags")) {
    const StringView tags(xmlNode->GetAttribute("tags"));
    ParseSoundTags(tags == StringView("@") ? StringView() : tags, m_tags);
  }
  // A second Spawn gives up the old record first, since its id is about to be overwritten.
  if (m_zoneId >= 0) SoundZoneRegistry::Unregister(static_cast<u32>(m_zoneId));
  SoundZoneRecord r;
  FillRecord(r);
  m_zoneId = static_cast<i32>(SoundZoneRegistry::Register(r));
}

void SoundZone::Save(XmlNode* xmlNode, bool transformOmitted) {
  BaseEntity::Save(xmlNode, transformOmitted);
  if (xmlNode) xmlNode->SetAttribute("tags", m_tags.Empty() ? "@" : JoinSoundTags(m_tags).c_str());
}

void SoundZone::Think() {
  SetThinkDelay(kThinkInterval);
  SoundSystem* sound = SoundSystem::Get();
  SoundZoneRecord r;
  FillRecord(r);
  // Without a sound system a default point is tested, so m_inside is still updated although no
  // tags are switched.
  const bool inside = r.Contains(sound ? sound->ListenerAttenuationPoint() : Vec3());
  if (inside == m_inside) return;
  if (sound && !m_tags.Empty()) {
    if (inside)
      sound->AddTags(m_tags.Data(), m_tags.Size());
    else
      sound->RemoveTags(m_tags.Data(), m_tags.Size());
  }
  m_inside = inside;
}

void SoundZone::Remove() {
  BaseEntity::Remove();
  SwitchTagsOff();
  if (m_zoneId >= 0) SoundZoneRegistry::Unregister(static_cast<u32>(m_zoneId));
  // The reset id keeps UpdateRecord and the destructor from using the released record.
  m_zoneId = -1;
}

void SoundZone::OnTransformChanged(bool moved, const Transform& transform) {
  BaseEntity::OnTransformChanged(moved, transform);
  // The record takes its placement from GetTransform, not from the parameter.
  UpdateRecord();
}
