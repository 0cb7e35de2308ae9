// The application's developer output that needs no window toolkit: what the debug windows and
// overlays keep between frames, the screen texts of the overlay stages (through `OverlayPainter`), and
// the decisions of the per-view debug pass (which entities get labels, the ground grid, the one-shot
// view requests, the recorded cameras) through `AppDebugSink`.
//
// The tool windows themselves, the renderer's own debug drawing and the texture uploads come with the
// developer interface and the renderer; they call the write-back helpers below. Main thread only.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Containers/Vector.h"
#include "Core/Math/Box.h"
#include "Core/Math/Matrix4.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Game/App/Overlays.h"
#include "Game/Input/DebugOverlays.h"

struct ClassDescriptor;
class EngineEntity;
class EntityWorld;
struct AppDebugState;

// Renderer latency (frames submitted minus frames completed) of the last 256 frames.
struct LatencyHistory {
  static constexpr u32 kSamples = 256;
  static constexpr f32 kPlotMin = 0.0f;
  static constexpr f32 kPlotMax = 5.0f;
  f32 samples[kSamples] = {};
  u8 next = 0;  // wraps by itself

  void Push(f32 latency) { samples[next++] = latency; }
  // The renderer debug window's step: pushes frames submitted minus frames completed (0 when the
  // counters disagree) and writes "Latency %d".
  u32 PushFrameCounts(u64 submitted, u64 completed, String& text);
  // All samples oldest first; those not written yet are 0.
  void Plot(f32 (&out)[kSamples]) const;
};

struct DistanceReadout {
  bool shown = false;
  Vec3 from, to;
  String label;
  f32 screenX = 0, screenY = 0;
};

struct ComputedValueReadout {
  bool shown = false;
  bool valid = false;
  String label;
  f32 value = 0;
  f32 screenX = 0, screenY = 0;
};

// "%s : %f" with the label and the distance between the two points.
void FormatDistanceReadout(const DistanceReadout& r, String& out);
// "%s : %f" with the label and the value, or "%s : can't be calcinated" when the value is not valid.
void FormatComputedValue(const ComputedValueReadout& r, String& out);

struct NearbyEntity {
  u16 classIndex = 0;
  String name;
  String defName;
  bool world = false;
  f32 distance = 0;
  f32 mass = 0;
};

struct BodyMass {
  Matrix4 world;
  f32 mass = 0;
};

// Each transform maps the clip box (x, y in [-1, 1], z in [0, 1], homogeneous) to world space.
struct RecordedCamera {
  Matrix4 frustum[2];
};

// One line of the nearby-entity list: "%-16s %-20s %-16s dist=%-6.2f world=%c" [" mass=%-g"].
void FormatNearbyEntity(const NearbyEntity& e, const char* className, String& out);

// What the per-view debug pass draws into: world lines (inherited), texts at world points (centred on
// the projected point, `line` text lines below it) and boxed texts at screen points.
class AppDebugSink : public DebugDrawView {
 public:
  virtual void Text3(const Vec3& at, i32 line, u32 color, const char* text) = 0;
  void AddText(const Vec3& at, i32 line, u32 argb, const char* text) override { Text3(at, line, argb, text); }
  virtual void ScreenLabel(f32 x, f32 y, u32 textColor, u32 backColor, const char* text) = 0;

 protected:
  ~AppDebugSink() = default;
};

// The per-view pass into a view's debug drawing: lines and shapes as they are, texts at world points as
// the view's texts, boxed screen labels as a panel under a screen text.
class ViewDebugSink final : public AppDebugSink {
 public:
  explicit ViewDebugSink(DebugDrawView& target) : m_target(target) {}
  void AddLine(const Vec3& from, const Vec3& to, u32 argb) override { m_target.AddLine(from, to, argb); }
  void AddWireSphere(const Vec3& centre, f32 radius, u32 argb) override { m_target.AddWireSphere(centre, radius, argb); }
  void AddOrientedSphere(const Matrix4& world, const Vec3& centre, f32 radius, u32 argb) override {
    m_target.AddOrientedSphere(world, centre, radius, argb);
  }
  f32 ScreenWidth() const override { return m_target.ScreenWidth(); }
  f32 ScreenHeight() const override { return m_target.ScreenHeight(); }
  f32 LineHeight() const override { return m_target.LineHeight(); }
  void AddScreenText(f32 x, f32 y, u32 argb, const char* text) override { m_target.AddScreenText(x, y, argb, text); }
  void AddScreenPanel(f32 x0, f32 y0, f32 x1, f32 y1, f32 cornerRadius, u32 argb) override {
    m_target.AddScreenPanel(x0, y0, x1, y1, cornerRadius, argb);
  }
  bool MaySee(const Vec3& centre, f32 radius) const override { return m_target.MaySee(centre, radius); }
  void Text3(const Vec3& at, i32 line, u32 color, const char* text) override { m_target.AddText(at, line, color, text); }
  void ScreenLabel(f32 x, f32 y, u32 textColor, u32 backColor, const char* text) override;

 private:
  DebugDrawView& m_target;
};

// The screen overlays' painter over a view's debug drawing: texts as its screen texts, filled
// rectangles as its panels, lines and polylines as its screen lines. Glyphs are a fixed cell of the
// font's line height (the view measures none). Counts what it drew.
class ViewDebugDraw;
class ViewOverlayPainter final : public OverlayPainter, public IOverlayPainter {
 public:
  struct Counts {
    u64 texts = 0, rects = 0, lines = 0;
  };
  ViewOverlayPainter(ViewDebugDraw& view, Counts& counts) : m_view(view), m_counts(counts) {}
  // The screen painter's side.
  f32 LineHeight(Font font) override;
  f32 CharWidth(Font font, char c) override;
  void DrawText(Font font, f32 x, f32 y, u32 argb, const char* text) override;
  void DrawTextScaled(Font font, f32 x, f32 y, f32 scale, u32 argb, const char* text) override;
  void FillRect(f32 x, f32 y, f32 width, f32 height, u32 argb) override;
  void DrawPolyline(const Point* points, u32 count, f32 thickness) override;
  void DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, u32 argb) override;
  // The input overlays' side.
  f32 LineHeight() const override { return kLineHeight; }
  u32 ClassColor(u32 colourClass) const override;
  u32 FontColor() const override { return 0xffffffffu; }
  void SetAdditiveText(bool on) override { m_additive = on; }
  void DrawText(f32 x, f32 y, u32 color, f32 scale, const char* text) override;

  static constexpr f32 kLineHeight = 16.0f;

 private:
  ViewDebugDraw& m_view;
  Counts& m_counts;
  bool m_additive = false;
};

// Colours of the per-view pass as the renderer's debug drawing packs them.
constexpr u32 kRecordedCameraColors[2] = {0xff0000ffu, 0xff00ff00u};
constexpr u32 kReadoutLineColor = 0xff55ff55u;
constexpr u32 kReadoutTextColor = 0xff00ff00u;
constexpr u32 kReadoutBackColor = 0x80000000u;
constexpr u32 kGroundGridColor = 0xff808080u;

// ---- entity labels ----

// The classes the label modes name, found in the class registry by name (null: not linked, so no
// entity is of it).
struct LabelClasses {
  const ClassDescriptor* light = nullptr;
  const ClassDescriptor* car = nullptr;
  const ClassDescriptor* touchable = nullptr;
  const ClassDescriptor* clip = nullptr;
  const ClassDescriptor* areaClipVolume = nullptr;
  const ClassDescriptor* effect = nullptr;
  const ClassDescriptor* pathObject = nullptr;
  const ClassDescriptor* decal = nullptr;
  const ClassDescriptor* sceneCollision = nullptr;
  static LabelClasses FromRegistry();
};

// Does label mode `mode` (1–15) take an entity of class `cls` with network id `networkId`? Scene
// collision entities are never taken; mode 0 takes nothing.
bool LabelModeSelects(u32 mode, const ClassDescriptor& cls, u32 networkId, const LabelClasses& classes);

// An entity of the view as the label pass sees it; the caller fills the visibility from the view.
struct LabelCandidate {
  EngineEntity* entity = nullptr;  // the entity, when taken from a world (its own debug view)
  const ClassDescriptor* cls = nullptr;
  u32 networkId = 0xFFFFFFFFu;
  i32 id = -1;
  const char* className = "";
  StringView defName;
  Vec3 origin;
  Aabb worldBounds;
  bool hasSceneItem = false;
  bool hasModel = false;
  bool visibleInView = false;    // its scene item was drawn in the view
  bool boundsInFrustum = false;  // its world box meets the view frustum
  static LabelCandidate FromEntity(const EngineEntity& e);
};

struct LabelPassResult {
  Vector<u32> debugViews;     // candidates within 100 units: they draw their own debug view
  Vector<u32> modelEntities;  // with `collectModels`: taken ones with a model and a scene item (at most 128)
  u32 labels = 0;
};

// The label pass of one view: selection by mode, the visibility rule (mode 3 skips it), distances
// (nearest box point for path objects), "%d:%s" labels within 50 units (at most 256) faded in squared
// distance from 37.5 units, and "def: %s" one line below with `showDefs`. `collectModels` (the bones or
// bounds toggle) also gathers the taken entities that have a model and a scene item.
LabelPassResult DrawEntityLabels(u32 mode, const LabelCandidate* candidates, u32 count, const Vec3& camera,
                                 bool showDefs, const LabelClasses& classes, AppDebugSink& sink,
                                 bool collectModels = false);
// The world boxes of the collected model entities.
constexpr u32 kEntityBoundsColor = 0xaf70ffffu;
void DrawEntityBounds(const LabelCandidate* candidates, const LabelPassResult& result, DebugDrawView& draw);
// The label's alpha at `distance` (255 up to 37.5, 0 from 50 on).
u32 LabelAlpha(f32 distance);

// ---- other drawings of the pass ----

// Lines one unit apart from -20 to 20 on the ground plane (y = 0) in x and z, centred on the origin,
// or with `cam_mode` 2 on the camera's x and z rounded down to multiples of 10.
void DrawGroundGrid(const Vec3& camera, i32 camMode, DebugDrawView& draw);
// The twelve edges of each recorded camera's two frustum boxes, red and green.
void DrawRecordedCameras(const RecordedCamera* cameras, u32 count, DebugDrawView& draw);
// The distance line (not in debug display mode 4) and its boxed text.
void DrawDistanceReadout(const DistanceReadout& r, u32 debugDisplayMode, AppDebugSink& sink);
void DrawComputedValue(const ComputedValueReadout& r, AppDebugSink& sink);
// "mass=%g" at each matrix's origin; mode 2 also its three axes; other modes nothing.
void DrawBodyMasses(const BodyMass* entries, u32 count, u32 massMode, AppDebugSink& sink);

// Connected players' cameras (32 slots): a white frustum to 20 units with the drawing view's field of
// view and aspect (45 degrees without a perspective one), a 10-unit line along the view direction and
// the slot number at the position.
struct PlayerCameraDebug {
  bool connected = false;
  Vec3 position;
  Vec3 direction{0, 0, 1};  // unit
};
constexpr u32 kDebugPlayerSlots = 32;
void DrawPlayerCameras(const PlayerCameraDebug* players, u32 count, f32 verticalFovDegrees, f32 aspect,
                       AppDebugSink& sink);

// Requests that want one view's command list once (a capture, a readback).
class ViewRequestQueue {
 public:
  enum State : u32 { IDLE = 0, WAITING = 1, READY = 2 };
  using Callback = void (*)(void* user, void* commandList);
  // Queues a request; an idle queue starts waiting.
  void Push(Callback callback, void* user);
  // The frame's view is set up: a waiting queue becomes ready.
  void MarkReady();
  // In state READY: runs the first request, removes it and goes back to IDLE (a next request waits for
  // the next MarkReady). False when nothing ran.
  bool RunReady(void* commandList);
  State GetState() const { return m_state; }
  u32 Size() const { return m_requests.Size(); }

 private:
  struct Request {
    Callback callback;
    void* user;
  };
  Vector<Request> m_requests;
  State m_state = IDLE;
};

// Debug flags of a view.
enum AppViewDebugFlags : u32 {
  VIEW_DEBUG_LABEL_MODE = 0xFu,  // bits 0-3: the label mode
  VIEW_DEBUG_GROUND_GRID = 1u << 4,
  VIEW_DEBUG_GENERAL = 1u << 8,
  VIEW_DEBUG_AI = 1u << 9,
  VIEW_DEBUG_AI_ROADS = 1u << 10,  // with VIEW_DEBUG_AI: the road network
  VIEW_DEBUG_NAVMESH = 1u << 11,   // the ground navigation mesh (window, overlay, layers)
};

// One view's part of the per-view pass; the toggles are the developer menu's.
struct AppViewDebugInputs {
  u32 flags = 0;
  Vec3 camera;
  f32 verticalFovDegrees = 45.0f;
  f32 aspect = 1.0f;
  u32 debugDisplayMode = 0;  // the renderer's
  const LabelCandidate* candidates = nullptr;
  u32 candidateCount = 0;
  bool showDefs = false;
  bool showBounds = false;
  bool showBones = false;  // bone labels come with the model's skeleton
  bool showPlayerCameras = false;
  const PlayerCameraDebug* players = nullptr;  // kDebugPlayerSlots entries, or null
  bool showDistance = false;
  u32 massMode = 0;
  bool showComputed = false;
  bool showRecordedCameras = false;
  // The local player's entity (null: none): its on-foot characters draw their HUD while the character
  // HUD option is on.
  EngineEntity* playerEntity = nullptr;
  // The world the view shows (null: none): its world systems' debug drawing (the 3D routes).
  const EntityWorld* world = nullptr;
};

// The developer menu's switches of the main view's pass: the labels' definition names, the model
// entities' boxes, and the local car's repair overlay.
constexpr const char* kViewDebugDefsSwitch = "View debug/Definitions";
constexpr const char* kViewDebugBoundsSwitch = "View debug/Bounds";
constexpr const char* kCarRepairOverlaySwitch = "Car repair overlay";

// The view's debug flags (`MainView.DebugFlags`, the bits of `AppViewDebugFlags`).
u32 MainViewDebugFlags();

// Does the box meet the view cone from `position` along the unit `direction` with vertical field of
// view `verticalFovDegrees` and width over height `aspect`? (Its bounding sphere against the cone that
// holds the frustum; no far plane.)
bool BoundsInViewCone(const Aabb& box, const Vec3& position, const Vec3& direction, f32 verticalFovDegrees,
                      f32 aspect);
// The label candidates of every live entity of `world` as the view sees them: an entity counts as
// drawn in the view, and its box as in the frustum, when its box meets the view cone.
void CollectLabelCandidates(EntityWorld& world, const Vec3& position, const Vec3& direction,
                            f32 verticalFovDegrees, f32 aspect, Vector<LabelCandidate>& out);

// The view's debug drawing in its order (labels, grid with `cam_mode`, the general drawings under bit 8,
// the recorded cameras, the world's 3D routes, the character HUD), then the first one-shot request when the queue is ready. The returned
// candidates draw their own debug views.
LabelPassResult ComposeViewDebug(AppDebugState& state, const AppViewDebugInputs& in, const LabelClasses& classes,
                                 void* commandList, AppDebugSink& sink);

// ---- tool window write-backs ----

// Tool windows run only while the developer interface is active and has a front view.
inline bool ToolWindowsRun(bool developerUiActive, bool hasFrontView) { return developerUiActive && hasFrontView; }
// The screenshot window reports whether it stays open; `g_showScreenshotWindow` takes that.
void StoreScreenshotWindowOpen(bool open);
// The close button of "PartsDecals": `PartsDecals.ConfigWindow` becomes 0.
void ClosePartsDecalsWindow();

struct WindDebugSettings {
  bool enable = true;
  f32 force = 0;
  Vec3 direction;
};
// After an edit of the wind window: force clamped to [0, 1], direction components to [-1, 1] and
// then normalised (zero at a squared length of 1e-12 or less).
void ApplyWindEdit(WindDebugSettings& wind);

// ---- screen overlays ----

struct AppDebugState {
  LatencyHistory latency;
  // The screen message list (with the frame it belongs to) is the overlays' frame-message list: one
  // list, drawn once per frame by the client's overlay pass.
  DebugOverlays screen;
  DistanceReadout distance;
  ComputedValueReadout computed;
  Vector<NearbyEntity> nearby;
  Vector<BodyMass> bodyMasses;
  Vector<RecordedCamera> recordedCameras;
  ViewRequestQueue viewRequests;
  f32 screenshotNoticeTimer = 0;  // seconds
  bool showNearby = false;
  GamePerformanceWidget performance;
};

// Shown for a few seconds after a screenshot was written.
constexpr f32 kScreenshotNoticeSeconds = 5.0f;

// The nearby-entity list from (refX - 200, refY + 30) on a translucent white box as wide as the longest
// line; class names by class index (unknown index: "?").
void DrawNearbyEntities(const AppDebugState& state, f32 refX, f32 refY, OverlayPainter& painter);
// What later modules add to the screen debug text; an empty hook draws nothing.
struct ScreenDebugHooks {
  void* user = nullptr;
  void (*aiDebugText)(void* user, OverlayPainter& painter) = nullptr;
  void (*gameViewText)(void* user, OverlayPainter& painter) = nullptr;
  void (*voiceChatText)(void* user, OverlayPainter& painter) = nullptr;
};
// The application's screen debug text in its order: the nearby-entity list, the AI debug text and the
// game view's text, then the voice chat text with `voicechat_draw`.
void DrawScreenDebugText(const AppDebugState& state, const ScreenDebugHooks& hooks, f32 refX, f32 refY,
                         OverlayPainter& painter);
// "Ultra low quality" at the lower right corner when the overlays are on and `r_ultraLowQuality` is set.
void DrawLowQualityLabel(bool overlaysOn, const PerformanceFrameInputs& in, OverlayPainter& painter);
// The performance overlay (when enabled, and outside the client only with `ui_draw`), then the
// screenshot notice, whose timer runs down by the frame time.
void DrawPostUiOverlays(AppDebugState& state, bool performanceEnabled, bool clientProgram,
                        const PerformanceFrameInputs& in, OverlayPainter& painter);
