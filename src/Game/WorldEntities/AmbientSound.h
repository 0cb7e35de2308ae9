// `AmbientSound`: a level entity that plays one cue at its position (wind in a canyon, machinery, a
// radio). It starts at spawn unless marked silent; level logic starts and stops it with "Play" and
// "Stop", and a script starts it by name on the server and on every client. With its obstruction
// test on it keeps sample points around itself, casts one ray per update from the listener to one of
// them and gives the cue's "obstruction" parameter the share of blocked points, which the sound
// designers use to muffle the cue. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Containers/Vector.h"
#include "Engine/Entity/PropertyTable.h"
#include "Game/Entity/BaseEntity.h"

class DebugDrawView;

class alignas(16) AmbientSound : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static const PropertyTable s_properties;
  static constexpr i32 kChannel = 4;
  static constexpr f32 kThinkInterval = 0.05f;
  static constexpr f32 kFirstThink = 0.1f;
  static constexpr u32 kRayCollisionMask = 14;
  static constexpr i32 kUntested = 0;
  static constexpr i32 kClear = 1;
  static constexpr i32 kBlocked = 2;

  AmbientSound();
  const PropertyTable* GetPropertyTable() const override { return &s_properties; }
  // "soundname", "start_silent", "obstruction_test" and "obstruction_radius" stop the sound, take
  // the value, set up again and start it unless silent; other names are the base's.
  bool SetAttribute(StringView name, StringView text) override;
  // Spawn also reads "soundname".
  bool SpawnReadsAttribute(StringView name) const override;
  // "soundname" (text) and "relationship" (the group); other names are the engine entity's.
  bool GetAttribute(StringView name, PropertyValue& value) override;
  // The definition's "start_silent" and "sound", the level's "soundname" ("@" or none: no sound),
  // set-up, and the start unless silent (first think after 0.1 s).
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // The base's, then "soundname" ("@" for none).
  void Save(XmlNode* xmlNode, bool transformOmitted) override;
  // Every 0.05 s: follows the cue's end, then tests one sample point while the listener is in range.
  void Think() override;
  // Every sound of the entity stops first.
  void Remove() override;
  void DebugInfo(void* view) override;
  void Draw(DebugDrawView& view) const;

  void SetupSound();
  void InitObstruction();
  void Start();
  void Stop();
  // Starts the ambient sound of that name in the main world, then tells every player to do the same.
  static void PlayByName(StringView name);
  // What this process's ambient sounds did: the plays by name that found their entity, and the starts
  // of an entity with a cue (at spawn, by name or by the "Play" action).
  struct Figures {
    u32 playedByName = 0, started = 0;
  };
  static const Figures& RunFigures();

  bool IsPlaying() const { return m_playing; }
  u32 Sound() const { return m_sound; }
  f32 HearingDistance() const { return m_hearingDistance; }
  const Vector<Vec3>& SamplePoints() const { return m_samplePoints; }
  const Vector<i32>& SampleResults() const { return m_sampleResults; }
  u32 NextSample() const { return m_nextSample; }

  bool m_startSilent = false;      // "start_silent"
  bool m_testObstruction = false;  // "obstruction_test"
  f32 m_obstructionRadius = 1.0f;  // "obstruction_radius"

 private:
  void SetSound(StringView name);

  bool m_playing = false;
  u32 m_sound = 0;  // cue name id, 0 for none
  f32 m_hearingDistance = -1.0f;
  Vector<Vec3> m_samplePoints;  // offsets from the entity position
  u32 m_nextSample = 0;
  Vector<i32> m_sampleResults;
};
