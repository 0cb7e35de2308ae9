// The ballistic sight of a weapon that aims by arc instead of a straight line: each frame the local
// player's weapon predicts where its current projectile would land, and the view's overlay draws the
// flight arc (ground-arc mode) and an impact marker. The settings come from the weapon's definition
// when the component is made ("air_sight", "trajectory_opacity", "aim_opacity", "aim_radius",
// "min_sight_height"); on an entity that is no weapon the component removes itself at once. The
// prediction's launch (the shot's frame, speed and gravity) and the trajectory come from the shot road
// and the projectiles, the drawing goes to the view's overlay: none of them present, nothing is
// predicted or drawn. Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Vector.h"
#include "Game/Entity/ComponentStorages.h"

class Weapon;

// What the view's augmented-reality overlay offers the sight.
class ArtilleryOverlay {
 public:
  // The arc's near and far widths; false when the overlay has none.
  virtual bool ArcWidths(f32* nearWidth, f32* farWidth) const = 0;
  virtual void DrawSegment(const Vec3& from, const Vec3& to, f32 fromWidth, f32 toWidth, u32 colour) = 0;
  virtual void DrawImpactMarker(const Vec3& at, f32 radius, u32 colour) = 0;
  // The view's resolution level shift (0-31) and render scale.
  virtual u32 ResolutionShift() const = 0;
  virtual f32 RenderScale() const = 0;

 protected:
  ~ArtilleryOverlay() = default;
};

struct ArtilleryComponent {
  static constexpr u32 kMaxArcSegments = 47;
  EngineEntity* entity = nullptr;  // the weapon
  i32 sightMode = 0;               // 0 ground arc, 1 air sight
  f32 arcOpacity = 1.0f, markerOpacity = 1.0f, markerRadius = 15.0f, minSightHeight = 0.0f;
  Vec3 launchPoint, impactPoint, impactNormal, launchVelocity;
  Vec3 gravity;  // the world's gravity times the projectile's factor
  f32 flightTime = 0.0f, impactExtra = 0.0f;
  bool enabled = false;

  // The settings of the weapon's definition; false (and the record goes) for an entity that is no weapon.
  static ArtilleryComponent* GetOrAdd(EngineEntity* entity);
  Weapon* GetWeapon() const;
  // One prediction of the component's weapon; the predictor's hit flag.
  bool Predict();
  void Draw(ArtilleryOverlay& overlay) const;
  // Returns the number of arc segments drawn (the closing one to the impact included).
  u32 DrawArc(ArtilleryOverlay& overlay, u32 colour, f32 widthScale) const;
  bool HasImpactMarker() const;
  void ResetPrediction();
  // The per-frame pass: the local player's weapons (and those below its entity) predict.
  void Update(f32 dt);

  static u32 s_typeId;
  static ComponentKind s_kind;
};
using ArtilleryComponentType = ComponentType<ArtilleryComponent, ComponentStorageKind::Inline, 32, true>;

// The speed factor of a launch at `pitchDeg`: 1 at 45 degrees, `coef` from `slowdownPitch` away from
// it, linear between (1 when the slow-down pitch is 0.1 or less).
f32 WeaponPitchSlowdownFactor(f32 pitchDeg, f32 slowdownPitch, f32 coef);
