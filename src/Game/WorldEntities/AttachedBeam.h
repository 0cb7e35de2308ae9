// `AttachedBeamEntity`: a beam effect between two points, each of which may ride on another entity
// (on one of its model's bones) with a local offset, and a looping work sound along the beam at the
// point nearest the listener. Scripts make it (`CreateAttachedBeam`); it goes when either anchor is
// removed, and falls silent and hidden while an anchor is invalid without being removed. Clients get
// the offsets, anchors and bones through the net state and draw the same beam. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/Entity/GameRpc.h"

class BitStreamDelta;
class EntityWorld;
struct ScriptArgs;

class alignas(16) AttachedBeamEntity : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  // Anchor reference kinds: a network id of the current level, or an entity handle.
  static constexpr u8 kNetworkAnchor = 0;
  static constexpr u8 kHandleAnchor = 1;

  ~AttachedBeamEntity() override;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  // Follows the anchors: a removed anchor removes the beam (not on a client copy, which follows the
  // authority); an invalid one releases the beam item and stops the sound. Otherwise the beam item
  // is made once its "beam_effect" has loaded and moved to the ends, and the "work_sound" plays at
  // the point of the beam nearest the listener.
  void Think() override;
  // Releases the beam item and stops the sound, then the base entity's removal.
  void Remove() override;
  void OnParticleEffectLoaded(ParticleEffect* effect, const Vec4* params) override;

  // Both offsets (packed as 64-bit unit-vector words), the anchors' network ids + 1 (0 for none) and
  // both bones. An anchor known only by handle cannot reach a peer: it goes as none, with an ERROR.
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The anchors become network references of the current level; false when the stream fails.
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;

  // A beam of definition `defName` (world bits 1), null without that definition or when creation
  // fails. Anchors are kept by network id when they have one, else by handle; an anchor already
  // being removed is refused (null, ERROR).
  static AttachedBeamEntity* Create(EntityWorld& world, StringView defName, const Vec4& startOffset,
                                    const Vec4& endOffset, EngineEntity* startEntity, EngineEntity* endEntity,
                                    i32 startBone, i32 endBone);
  // The world the Lua function `CreateAttachedBeam` makes its beams in, and whether the game runs as a
  // multiplayer client (which makes none: its beams come from the authority). The game logic sets its
  // main world and clears it before the world goes (none: the function makes no beam and logs why).
  static void SetScriptWorld(EntityWorld* world, bool (*isClient)() = nullptr);
  static EntityWorld* ScriptWorld();
  // The script function `CreateAttachedBeam` (registered with the game's first function table).
  static i32 CreateFromScript(ScriptArgs& args);
  // Replaces the beam item by one of `effect` (its fallback while not loaded) between the two ends.
  void CreateBeam(ParticleEffect* effect);

  // The end points: the anchor's bone placement applied to the offset, or the offset itself.
  Vec3 StartPoint() const;
  Vec3 EndPoint() const;
  // The point of the segment nearest to `listener` (the start for a beam of no length).
  static Vec3 NearestOnBeam(const Vec3& start, const Vec3& end, const Vec3& listener);
  bool HasBeamItem() const;
  i32 SoundInstance() const { return m_sound; }

  Vec4 m_startOffset;
  Vec4 m_endOffset;
  Game::EntityReference m_startAnchor;
  Game::EntityReference m_endAnchor;
  i32 m_startBone = -1;
  i32 m_endBone = -1;

 private:
  // The anchor's entity, or null when the reference names none that is valid now.
  static EngineEntity* Resolve(const Game::EntityReference& anchor);
  static Vec3 Point(const Game::EntityReference& anchor, const Vec4& offset, i32 bone);
  void ReleaseBeam();
  void StopSound();

  i32 m_sound = -1;
};
