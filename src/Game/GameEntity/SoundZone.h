// `SoundZone`: a volume of the level (everywhere, box, sphere or cylinder) that holds soundscape tags
// while the listener is inside and that the sound system and the listener placement consult for
// their space parameters through the zone registry. Each process evaluates its own listener every
// 0.1 s. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"

struct SoundZoneRecord;

// Sound tags from text separated by commas and blanks (interned), and back joined with ", ".
void ParseSoundTags(StringView text, Vector<u32>& out);
String JoinSoundTags(const Vector<u32>& tags);

class alignas(16) SoundZone : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  static constexpr f32 kThinkInterval = 0.1f;  // seconds

  SoundZone();
  ~SoundZone() override;
  // "shape", "priority" and "tags" switch the tags off first when the listener was inside; the
  // space values update the registry record and go on to the base, as does every other name.
  bool SetAttribute(StringView name, StringView text) override;
  bool SpawnReadsAttribute(StringView name) const override;
  // "tags" joined with ", ", "relationship" the group; else the base's.
  bool GetAttribute(StringView name, PropertyValue& value) override;
  // The base's, the level node's "tags" ("@" alone: none), then the zone's registry record.
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  void Think() override;
  void Remove() override;
  void OnTransformChanged(bool moved, const Transform& transform) override;

  bool Inside() const { return m_inside; }
  i32 ZoneId() const { return m_zoneId; }
  const Vector<u32>& Tags() const { return m_tags; }

  i32 m_priority = 0;
  i32 m_shape = 0;
  bool m_isSoundSpaceEnabled = false;
  f32 m_soundSpaceHorizontal = 0.0f;
  f32 m_soundSpaceVertical = 0.0f;
  bool m_isListenerSpaceOverrideEnabled = false;
  f32 m_listenerSpaceHorizontal = 0.0f;
  f32 m_listenerSpaceVertical = 0.0f;

 private:
  void FillRecord(SoundZoneRecord& r) const;
  void UpdateRecord();
  void SwitchTagsOff();

  Vector<u32> m_tags;  // name ids
  bool m_inside = false;
  i32 m_zoneId = -1;
};
