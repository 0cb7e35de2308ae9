// The commands a cinematic sequence is made of, as the class and type registries know them, and the
// world system that plays a sequence document.
//
// Commands are classes of the class registry (`CinematicCmd_Base` and four kinds); each kind's
// fields are reflected with their defaults, editor limits and descriptions, so the editor shows them,
// sequence documents store them as attributes of a "Command" element and the player reads them
// back. A command is owned by whoever made it (the editor's entry list or `CinematicSystem`'s command
// list) and goes through `Rtti::Destroy`.
//
//   <Cinematic time="10">
//     <Command type="Fade" layer="0" comment="" startTime="0" color="0 0 0 1" fadeTime="1"/>
//   </Cinematic>
//
// `CinematicSystem` is the level's player. What is built here is the document side it needs: load
// (a "type" that names no command class refuses the whole document with an ERROR and keeps nothing
// of it), play, stop, clear, the elapsed time and the hold word. What each command does while it
// plays is the cinematics' own and is not here yet. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Engine/Entity/EntityWorld.h"

class XmlNode;
class XmlDocument;
class TypeInfo;
class CinematicSystem;

// Four floats: red, green, blue, alpha.
struct CinematicColor {
  f32 r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

class CinematicCmd_Base : public RttiBase {
 public:
  static ClassDescriptor s_class;
  static constexpr const char* kClassPrefix = "CinematicCmd_";
  static constexpr f32 kDefaultDuration = 1.0f;  // seconds

 protected:
  // Only the kinds are made: the root has no factory, so no document or script makes one by name.
  CinematicCmd_Base();

 public:
  ~CinematicCmd_Base() override = default;

  // The reflected fields of the class chain as attributes of `element`, then "duration" when the
  // user set one.
  virtual void WriteXml(XmlNode& element) const;
  // The same fields back (a missing attribute leaves the field as it is); a "duration" makes the
  // duration the user's.
  virtual void ReadXml(const XmlNode& element);
  // Seconds the command runs.
  virtual f32 Duration() const { return m_duration; }
  // A paused preview continues (only the camera animation has something to pick up again).
  virtual void Resume() {}

  void SetUserDuration(f32 seconds) {
    m_duration = seconds;
    m_userDuration = true;
  }
  bool HasUserDuration() const { return m_userDuration; }
  // "CameraAnimation" for `CinematicCmd_CameraAnimation`: the class name without the prefix.
  StringView TypeText() const;
  // The registry record of the object's class (its fields and the bases' fields).
  const TypeInfo* ReflectedType() const;

  f32 startTime = 0.0f;  // seconds from the start of the sequence

 protected:
  f32 m_duration = kDefaultDuration;
  bool m_userDuration = false;
};

class CinematicCmd_CameraAnimation : public CinematicCmd_Base {
 public:
  static ClassDescriptor s_class;
  CinematicCmd_CameraAnimation();
  void Resume() override { ++m_resumeCount; }
  u32 ResumeCount() const { return m_resumeCount; }

  u32 cameraName = 0;  // AssetName: NameTable id
  f32 scale = 1.0f;    // playback speed multiplier

 private:
  u32 m_resumeCount = 0;
};

class CinematicCmd_Fade : public CinematicCmd_Base {
 public:
  static ClassDescriptor s_class;
  CinematicCmd_Fade();
  CinematicColor color;
  f32 fadeTime = 1.0f;  // seconds
};

class CinematicCmd_SpawnEntity : public CinematicCmd_Base {
 public:
  static ClassDescriptor s_class;
  CinematicCmd_SpawnEntity();
  u32 defName = 0;    // AssetName
  u32 entityTag = 0;  // AssetName
  Vec3 spawnPos;
  f32 yaw = 0.0f;  // degrees
  f32 pitch = 0.0f;
  f32 roll = 0.0f;
};

class CinematicCmd_ActionEvent : public CinematicCmd_Base {
 public:
  static ClassDescriptor s_class;
  static constexpr i32 kNoScriptRef = -2;
  CinematicCmd_ActionEvent();
  // Releases the script reference it holds.
  ~CinematicCmd_ActionEvent() override;
  u32 entityTag = 0;   // AssetName: an entity definition name or a tag
  u32 actionName = 0;  // AssetName
  String param;
  i32 scriptRef = kNoScriptRef;  // a script registry reference the command owns
};

namespace CinematicCmd {
// The kind a cinematic file names a command class by: the class name after "CinematicCmd_"; null
// for a name without the prefix or the prefix alone.
const char* KindName(const char* className);
}  // namespace CinematicCmd

// Registers the five command classes and the player's class with its place among the world
// systems; a second call changes nothing.
void RegisterCinematicCommands();

class CinematicSystem : public EntityWorldSystem {
 public:
  static ClassDescriptor s_class;
  CinematicSystem();
  ~CinematicSystem() override;

  // The level's player: the first world system of exactly this class, or null.
  static CinematicSystem* Of(const EntityWorld* world);

  void Update(const WorldSystemContext& context) override;

  // Active and not held.
  bool IsPlaying() const { return m_active && m_hold == 0; }
  // Playing, with a camera animation command whose start time is not after the elapsed time: the
  // main view then renders through the animated camera.
  bool CameraCommandStarted() const;
  bool IsActive() const { return m_active; }
  // Refused while a sequence is active; otherwise the commands are cleared and the document loaded;
  // on success the sequence starts at 0.
  enum class PlayResult { Started, StillActive, LoadFailed };
  PlayResult Play(const XmlDocument& document);
  // The running commands finish; no sequence is active and the elapsed time is 0.
  void Stop();
  // Stop, then every command is destroyed.
  void Clear();
  // Reads "Cinematic" ("time") and a command of class "CinematicCmd_" + "type" for each "Command".
  // False (an ERROR naming the element) when the root is missing or a type names no command class:
  // the commands read so far are dropped and the list stays empty.
  bool Load(const XmlDocument& document);

  f32 Elapsed() const { return m_elapsed; }
  f32 Length() const { return m_length; }
  void SetHold(u32 hold) { m_hold = hold; }
  u32 Hold() const { return m_hold; }
  u32 CommandCount() const { return m_commands.Size(); }
  CinematicCmd_Base* Command(u32 i) const { return m_commands[i]; }

 private:
  void DestroyCommands();

  Vector<CinematicCmd_Base*> m_commands;
  f32 m_elapsed = 0.0f;  // seconds
  f32 m_length = 0.0f;   // seconds
  u32 m_hold = 0;
  bool m_active = false;
};
