// Entity movers: level objects moved along a designer's path and turned by fixed steps, driven from
// level scripts through the script object "LogicEntityMover" (method calls on the manager). One `EntitiesMoversManager`
// per game logic keeps one record per moving object; every frame it recomputes each object's transform from the game
// time, so the motion is a pure function of a few replicated numbers: the server replicates the records, and each
// client moves its own copy of the object from them.
//
// Objects with a kinematic body are driven through the body in the physics pre-step and may carry
// riders: a start call may name a trigger definition, from which a `KinematicTrigger` is spawned as a
// child of the moving object, and every entity the trigger reports inside is shifted by the platform's
// displacement each step (translation only: a turning platform does not turn its riders).
//
// At most 255 records exist, the most the replicated count carries; a path is replicated by its
// network id (a path without one is sent as none, with an ERROR once per record). Script input that
// would make a position that is not a number (a moving time or rotation that is not finite, a path
// with such a point) is refused with an ERROR. Game thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Quat.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"
#include "Engine/Entity/EntityIdTable.h"
#include "Game/Entity/GameRpc.h"
#include "Game/Entity/SnapshotStaticObjects.h"

class BitStreamDelta;
class EngineEntity;
class EntityWorld;
class MoverServices;
struct EntityDef;
struct RigidObject;

struct MoverPathPoint {
  Vec3 position;
  f32 time = 0.0f;  // index x moving time
};

struct MoverRecord {
  enum Mode : i32 { kOnce = 0, kRound = 1, kBackAndForth = 2 };

  Vector<MoverPathPoint> points;
  EntityHandle movingObject = kNoEntityHandle;
  Game::EntityReference path = {0, 0xFFFFFFFFu, -1};
  f64 startTime = 0.0;   // 0: stopped
  f32 parameter = 0.0f;  // path time reached at the start time
  f32 movingTime = 0.0f;
  f32 totalTime = 0.0f;
  bool reverse = false;
  bool smooth = false;
  f64 rotationEndTime = 0.0;
  Quat rotationStart = Quat::Identity();
  Quat rotationStep = Quat::Identity();
  i32 rotationCount = 1;
  i32 rotationsLeft = 0;
  f32 rotationDuration = 0.0f;
  bool rotating = false;
  Vec3 lastBodyPosition;
  Quat lastBodyOrientation = Quat::Identity();
  i32 triggerDefIndex = -1;
  Game::EntityReference trigger = {0, 0xFFFFFFFFu, -1};
  i32 mode = kOnce;
  i32 kinematic = 0;
  bool pathIdReported = false;  // the ERROR of a path without network id was logged
};

// The manager is one world-state object of the game logic: `Write` and `Read` are its snapshot state.
class EntitiesMoversManager : public RttiBase, public SnapshotStaticObject {
 public:
  static ClassDescriptor s_class;
  // The replicated count is one byte.
  static constexpr u32 kMaxRecords = 255;

  EntitiesMoversManager(EntityWorld* world, MoverServices* services);
  ~EntitiesMoversManager() override;
  EntitiesMoversManager(const EntitiesMoversManager&) = delete;
  EntitiesMoversManager& operator=(const EntitiesMoversManager&) = delete;

  // ---- the script object's methods ----
  // Start or restart a run towards the end (mode once, round or back and forth). A first call for an
  // object makes its record (the trigger definition is used only then); later calls resume from where
  // the object is. False when refused (logged).
  bool StartMove(EngineEntity* object, EngineEntity* path, StringView triggerDef, f32 movingTime, bool smooth,
                 i32 mode);
  void ReverseStartMove(EngineEntity* object);
  void StopMove(EngineEntity* object);
  // Turns by the Euler angles (degrees) `count` times (0: once), each step lasting `duration`.
  void StartRot(EngineEntity* object, const Vec3& angles, f32 duration, i32 count);
  // Changes the speed, keeping the fraction of the path reached.
  void SetMovingTime(EngineEntity* object, f32 movingTime);

  // The script global "LogicEntityMover" (the class must be registered); withdrawn by Withdraw and by
  // the destructor. False when the script system is missing or the name is taken.
  static constexpr const char* kScriptName = "LogicEntityMover";
  bool Publish();
  void Withdraw();

  // ---- the game logic's ----
  MoverRecord* Find(const EngineEntity* object);
  const Vector<MoverRecord>& Records() const { return m_records; }
  // Once per frame: non-kinematic objects jump to their computed transform, kinematic ones to their
  // body's pose.
  void Update();
  // Before each physics step: kinematic records drive their body and carry their riders.
  void OnPhysicsPreStep();
  // Between levels: every record goes (they name the old level's objects) and the change is marked.
  void Reset();
  // The replicated state, after the count in record order; `Read` applies nothing of a short or
  // damaged state (false, ERROR). The reader's times come to the local clock from the snapshot's
  // server time; a path is found by its network id in the process's network-id list.
  void Write(BitStreamDelta& stream) override;
  bool Read(const SnapshotContext& context, BitStreamDelta& stream) override;

  // ---- its steps, public for the tests ----
  // The position at the current time; passing an end restarts, turns or stops the run by its mode.
  Vec3 EvaluatePath(MoverRecord& r);
  // Position and orientation of `t` from the record; true when either was computed.
  bool ComputeTransform(MoverRecord& r, Transform& t);
  void ComputeRotation(MoverRecord& r, Transform& t);
  bool SpawnTrigger(MoverRecord& r, const EntityDef& def);
  void KinematicStep(MoverRecord& r);
  void CarryRiders(MoverRecord& r, RigidObject& body);

  static Game::EntityReference MakeReference(const EngineEntity* e);
  static EngineEntity* Resolve(const Game::EntityReference& ref);

 private:
  f64 Now() const;
  // The object's record; null (ERROR naming the script method) for no object or no record.
  MoverRecord* RecordOf(EngineEntity* object, const char* action, const char* noRecord);
  void MarkChanged();
  bool InitMovingObject(MoverRecord& r, EngineEntity* object);
  bool InitPath(MoverRecord& r, EngineEntity* path);
  void RefreshPath(MoverRecord& r, EngineEntity* path, f32 movingTime);
  // The path time reached now, not yet clamped or wrapped.
  f32 PathTime(const MoverRecord& r) const;
  void Stop(MoverRecord& r);
  void StartRotation(MoverRecord& r, const Quat& from);

  EntityWorld* m_world;
  MoverServices* m_services;
  Vector<MoverRecord> m_records;
  bool m_published = false;
};
