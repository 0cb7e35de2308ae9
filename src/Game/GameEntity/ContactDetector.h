// Small map entities of the practice range and the levels: the contact detector, an invisible sensor body that hands
// every collision it receives to its listeners (the high striker's sensor), and the speed meter, which
// shows in km/h how fast the first entity entering the 5 m sphere around it moves between two of its
// thinks, for `duration` seconds. Main thread only.
#pragma once
#include "Core/Containers/Vector.h"
#include "Game/Entity/BaseEntity.h"
#include "Game/GameEntity/AnimatedEntity.h"
#include "Game/GameEntity/NumericDisplay.h"

struct ContactEvent;
class ContactDetector;
struct EntityDef;
struct PreservedAssetSet;
class XmlNode;

// One listener: a method called on a live entity found by handle, or a function called without one.
struct ContactListener {
  using Method = void (*)(EngineEntity* listener, ContactDetector& detector, const ContactEvent& contact, u32 side,
                          u32 otherSide);
  using Function = void (*)(ContactDetector& detector, const ContactEvent& contact, u32 side, u32 otherSide);
  EntityHandle listener = kNoEntityHandle;
  Method method = nullptr;
  Function function = nullptr;
};

class alignas(16) ContactDetector : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  // Appended in order (the list grows by doubling); there is no removal.
  void AddListener(const ContactListener& listener) { m_listeners.PushBack(listener); }
  u32 ListenerCount() const { return m_listeners.Size(); }
  // A copy of the list is walked, so a listener added during the call hears only the next contact;
  // listeners whose entity is gone are skipped and kept.
  void OnCollision(const ContactEvent& contact, u32 side, u32 otherSide) override;

 private:
  Vector<ContactListener> m_listeners;
};

ContactDetector* AsContactDetector(EngineEntity* entity);

// The speed shown for a displacement over an interval, km/h rounded to the nearest whole number (0 for
// an interval that is not positive or a value out of range).
u32 SpeedMeterKmh(f32 distance, f32 seconds);

class alignas(16) SpeedMeter : public BaseEntity {
 public:
  static ClassDescriptor s_class;
  static constexpr f32 kRadius = 5.0f;
  SpeedMeter() { m_display.owner = this; }
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  void WriteNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  bool ReadNetState(const SnapshotContext& context, BitStreamDelta& stream) override;
  // The measured entity as the sphere query found it (tests and the query both come here).
  void Detect(EngineEntity* entity);
  void Show(u32 kmh);
  u32 Shown() const { return m_display.value; }
  i32 State() const { return m_state; }
  // Its definition loads the digits alone; its preview shows the digits standing still.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  static void SpawnPreview(EngineEntity& preview, const ScriptTable& definition, i32 stage);

 private:
  NumericDisplayDigits m_display;
  f64 m_holdUntil = 0.0;
  EntityHandle m_measured = kNoEntityHandle;
  Vec3 m_startPosition;
  f64 m_startTime = 0.0;
  f32 m_duration = 1.0f;
  i32 m_state = 1;  // 1 waiting, 2 measuring
};

// What the spook asks of the main view: whether its world box is in the view, and whether the line from
// the camera to its centre is clear (mask 14, the spook left out). Filled by the view; empty: no camera,
// the spook does nothing.
struct SpookViewHooks {
  // Whether there is a main view camera this frame (none: there is, once `inView` is installed).
  bool (*hasView)() = nullptr;
  bool (*inView)(const EngineEntity& spook) = nullptr;
  bool (*lineClear)(const EngineEntity& spook) = nullptr;
};
SpookViewHooks& SpookView();

// The spook's look-away rule for one think. `inView`; `clear` is asked only when a visibility check is
// due. Returns true when it transitions (out of view after having been seen, past its transition time).
struct SpookWatch {
  f64 nextCheck = 0.0, nextTransition = 0.0;
  f32 transitionTime = 0.0f;
  bool seen = false;
  template <class LineClear>
  bool Step(f64 now, bool inView, LineClear&& clear) {
    if (inView) {
      if (now < nextCheck) return false;
      nextCheck = now + 0.5;
      if (clear()) seen = true;
      return false;
    }
    if (!seen || now < nextTransition) return false;
    seen = false;
    nextTransition = now + transitionTime;
    return true;
  }
};

// A prop that changes only while nobody looks: once the local camera has seen it, it takes a random
// skin of "spook_skins" and a random activity of "spook_activities", with "transition_sound", as soon
// as it is out of view. Runs on every machine. Main thread only.
class alignas(16) Spook : public AnimatedEntity {
 public:
  static ClassDescriptor s_class;
  void Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) override;
  void Think() override;
  // The transition: the sound, a random skin and a random activity (each when listed).
  void Transition();
  // The picked activity keeps playing until the next transition.
  void PlayTransitionActivity(EActivity activity) { StartActivity(activity, true); }
  // The base entity's assets, then every listed skin of the model.
  static void Precache(PreservedAssetSet& set, const EntityDef& def, const XmlNode* element);
  const SpookWatch& Watch() const { return m_watch; }
  u32 SkinCount() const { return m_skins.Size(); }
  u32 ActivityCount() const { return m_activities.Size(); }
  i32 LastSkin() const { return m_lastSkin; }

 private:
  Vector<i32> m_skins;
  Vector<EActivity> m_activities;
  u32 m_sound = 0;
  SpookWatch m_watch;
  i32 m_lastSkin = -1;
};
