/*
 * Draws the developer overlays of a view: labels and boxes over world entities, a ground grid,
 * recorded and player cameras, readouts, and text over the screen. CollectLabelCandidates turns
 * live entities into plain records; DrawEntityLabels filters such records and returns indices into
 * the same array, which DrawEntityBounds then uses. ComposeViewDebug runs the world-space part
 * from flags and debug state, and ends by giving the view request queue its turn. The screen
 * overlays go through a painter, and two adapters near the end pass sink and painter calls on to
 * the view.
 */
#include "Game/App/AppDebugDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/Console/CVar.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Renderer/ViewDebugDraw.h"
#include "Game/App/GameCvars.h"
#include "Game/Car/Car.h"
#include "Game/Durnvale/Character/DvCharacter.h"
#include "Game/AI/Navigation/RoadSystem.h"
#include "Game/App/DevWindowImGui.h"
#include "Game/App/NavMeshDebugDraw.h"
#include "Game/WorldEntities/Nav3dDebugDraw.h"
#include "Rend/RenderDevice.h"

// Variables of the developer windows whose owners are not in the tree yet; each moves to its owner's
// register when that module lands (names, defaults and ranges are the owners').
CVar PartsDecals_ConfigWindow("PartsDecals.ConfigWindow", "0", 0, 1);
CVar Client_Correction_Draw("Client.Correction.Draw", "0", 0, 1);

// The u8 cast wraps the index at 256: with next = 250, i = 5 reads slot 255 and i = 6 reads slot
// 0.
void LatencyHistory::Plot(f32 (&out)[kSamples]) const {
  // The write index is the oldest sample once the ring has wrapped, and an unwritten zero before.
  for (u32 i = 0; i < kSamples; ++i) out[i] = samples[static_cast<u8>(next + i)];
}

u32 LatencyHistory::PushFrameCounts(u64 submitted, u64 completed, String& text) {
  // A completed count running ahead gives 0, since the unsigned subtraction would wrap to a huge
  // number. The cap keeps the value printable through %d; 120 submitted and 118 completed give 2.
  const u32 latency = submitted > completed ? static_cast<u32>(std::min<u64>(submitted - completed, 0x7fffffff)) : 0;
  Push(static_cast<f32>(latency));
  text.Format("Latency %d", static_cast<i32>(latency));
  return latency;
}

void FormatDistanceReadout(const DistanceReadout& r, String& out) {
  out.Format("%s : %f", r.label.c_str(), static_cast<double>(Distance(r.from, r.to)));
}

void FormatComputedValue(const ComputedValueReadout& r, String& out) {
  if (r.valid)
    out.Format("%s : %f", r.label.c_str(), static_cast<double>(r.value));
  else
    out.Format("%s : can't be calcinated", r.label.c_str());
}

void FormatNearbyEntity(const NearbyEntity& e, const char* className, String& out) {
  out.Format("%-16s %-20s %-16s dist=%-6.2f world=%c", className, e.name.c_str(), e.defName.c_str(),
             static_cast<double>(e.distance), e.world ? 'Y' : 'N');
  if (e.mass > 0) out.AppendFormat(" mass=%-g", static_cast<double>(e.mass));
}

// ---- entity labels ----

LabelClasses LabelClasses::FromRegistry() {
  LabelClasses c;
  c.light = ClassRegistry::FindByName("LightEntity");
  c.car = ClassRegistry::FindByName("Car");
  c.touchable = ClassRegistry::FindByName("Touchable");
  c.clip = ClassRegistry::FindByName("Clip");
  c.areaClipVolume = ClassRegistry::FindByName("AreaClipVolume");
  c.effect = ClassRegistry::FindByName("EffectEntity");
  c.pathObject = ClassRegistry::FindByName("PathObject");
  c.decal = ClassRegistry::FindByName("DecalEntity");
  c.sceneCollision = ClassRegistry::FindByName("SceneCollisionEntity");
  return c;
}

namespace {
// A null or unregistered class matches nothing, so a mode that asks for it alone selects no
// entity. Mode 1 asks for the opposite and then lets lights through as well.
bool IsOf(const ClassDescriptor& cls, const ClassDescriptor* of) { return of && of->IsRegistered() && cls.IsA(*of); }

// Zero inside the box. For a box from 0 to 10 on each axis, p = (13, 5, 14) clamps to (10, 5, 10),
// a distance of 5.
f32 DistanceToBox(const Vec3& p, const Aabb& box) {
  const Vec3 nearest{std::clamp(p.x, box.min.x, box.max.x), std::clamp(p.y, box.min.y, box.max.y),
                     std::clamp(p.z, box.min.z, box.max.z)};
  return Distance(p, nearest);
}

constexpr f32 kDebugViewDistance = 100.0f;
constexpr f32 kLabelDistance = 50.0f;
constexpr f32 kLabelFadeStart = 37.5f;
constexpr u32 kMaxLabels = 256;
constexpr u32 kMaxModelEntities = 128;
}  // namespace

// Scene collision is refused before the mode is looked at, so no mode shows it. Modes 9 to 15 have
// no filter of their own and take everything else; 16 and up take nothing.
bool LabelModeSelects(u32 mode, const ClassDescriptor& cls, u32 networkId, const LabelClasses& c) {
  if (IsOf(cls, c.sceneCollision)) return false;
  switch (mode) {
    case 0: return false;
    case 1: return !IsOf(cls, c.light);
    case 2: return networkId != kNoNetworkId;
    case 3: return IsOf(cls, c.car);
    case 4: return IsOf(cls, c.touchable) || IsOf(cls, c.clip) || IsOf(cls, c.areaClipVolume);
    case 5: return IsOf(cls, c.light);
    case 6: return IsOf(cls, c.effect);
    case 7: return IsOf(cls, c.pathObject);
    case 8: return IsOf(cls, c.decal);
    default: return mode <= 15;
  }
}

// The entity must have a class, as its name is read without a check; CollectLabelCandidates skips
// those that have none. The entity pointer and the two visibility flags are not set here but by
// that caller.
LabelCandidate LabelCandidate::FromEntity(const EngineEntity& e) {
  LabelCandidate c;
  c.cls = e.GetClass();
  c.networkId = e.NetworkId();
  c.id = static_cast<i32>(e.Handle());
  c.className = c.cls->Name();
  if (e.Def()) c.defName = e.Def()->Name();
  const Transform& t = e.GetTransform();
  c.origin = t.position;
  // A rotated box is no longer axis-aligned, so all eight corners are transformed and their
  // extremes taken. The bits of i pick the sides: i = 5 is hi.x, lo.y, hi.z. The first corner
  // starts both limits.
  const Matrix4 m = t.ToMatrixWithScale();
  const Vec3& lo = e.m_localBoundsMin;
  const Vec3& hi = e.m_localBoundsMax;
  for (u32 i = 0; i < 8; ++i) {
    const Vec3 corner = m.TransformPoint(Vec3{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    if (i == 0) {
      c.worldBounds.min = c.worldBounds.max = corner;
      continue;
    }
    c.worldBounds.min = Vec3{std::min(c.worldBounds.min.x, corner.x), std::min(c.worldBounds.min.y, corner.y),
                             std::min(c.worldBounds.min.z, corner.z)};
    c.worldBounds.max = Vec3{std::max(c.worldBounds.max.x, corner.x), std::max(c.worldBounds.max.y, corner.y),
                             std::max(c.worldBounds.max.z, corner.z)};
  }
  c.hasSceneItem = e.m_sceneItem != kNoSceneItem;
  c.hasModel = e.m_renderModel != nullptr;
  return c;
}

u32 LabelAlpha(f32 distance) {
  if (distance <= kLabelFadeStart) return 255;
  if (distance >= kLabelDistance) return 0;
  // Fades with the square of the distance, meeting 255 at 37.5 and 0 at 50 without a jump. At 45
  // it is 255 * (2500 - 2025) / (2500 - 1406.25) = 110.7, cut to 110.
  const f32 full = kLabelDistance * kLabelDistance;
  const f32 start = kLabelFadeStart * kLabelFadeStart;
  return static_cast<u32>(255.0f * (full - distance * distance) / (full - start));
}

// The filters run from wide to narrow: class and view, then models, then 100 units for debugViews,
// then 50 units for text. The result stores indices, so it is good only together with the same
// candidates array.
LabelPassResult DrawEntityLabels(u32 mode, const LabelCandidate* candidates, u32 count, const Vec3& camera,
                                 bool showDefs, const LabelClasses& classes, AppDebugSink& sink, bool collectModels) {
  LabelPassResult result;
  if (mode == 0) return result;
  String text;
  for (u32 i = 0; i < count; ++i) {
    const LabelCandidate& c = candidates[i];
    if (!c.cls || !LabelModeSelects(mode, *c.cls, c.networkId, classes)) continue;
    // Mode 3 skips the view test, so cars behind the camera are handled too. Otherwise an entity
    // with a scene item goes by visibleInView, one without by its bounds.
    if (mode != 3 && !(c.hasSceneItem ? c.visibleInView : c.boundsInFrustum)) continue;
    // Taken before the distance tests, so bounds can be drawn for models beyond 100 units. Past
    // 128 models the rest get no box but can still get labels.
    if (collectModels && c.hasModel && c.hasSceneItem && result.modelEntities.Size() < kMaxModelEntities)
      result.modelEntities.PushBack(i);
    const bool path = IsOf(*c.cls, classes.pathObject);
    // A path object is measured to its bounds, not its origin, so it stays labelled while the
    // camera is inside or near the box of a long path.
    const f32 distance = path ? DistanceToBox(camera, c.worldBounds) : Distance(camera, c.origin);
    if (distance >= kDebugViewDistance) continue;
    result.debugViews.PushBack(i);
    // Skips with continue, not break: after 256 labels, later candidates still enter modelEntities
    // and debugViews.
    if (distance >= kLabelDistance || result.labels >= kMaxLabels) continue;
    const u32 color = (LabelAlpha(distance) << 24) | 0x00ffffffu;
    text.Format("%d:%s", c.id, c.className);
    sink.Text3(c.origin, 0, color, text.c_str());
    if (showDefs) {
      text.Format("def: %.*s", static_cast<int>(c.defName.len), c.defName.ptr);
      sink.Text3(c.origin, 1, color, text.c_str());
    }
    ++result.labels;
  }
  return result;
}

void DrawEntityBounds(const LabelCandidate* candidates, const LabelPassResult& result, DebugDrawView& draw) {
  for (u32 index : result.modelEntities) {
    const Aabb& b = candidates[index].worldBounds;
    Vec3 corners[8];
    for (u32 i = 0; i < 8; ++i)
      corners[i] = Vec3{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
    draw.AddBoxEdges(corners, kEntityBoundsColor);
  }
}

// ---- other drawings of the pass ----

void DrawGroundGrid(const Vec3& camera, i32 camMode, DebugDrawView& draw) {
  f32 cx = 0, cz = 0;
  // In mode 2 the grid follows the camera in steps of 10, so its lines do not slide along with it:
  // x = 37 gives 30, and floor takes -3 to -10. With 20 units to each side, the camera stays over
  // the grid.
  if (camMode == 2) {
    cx = std::floor(camera.x / 10.0f) * 10.0f;
    cz = std::floor(camera.z / 10.0f) * 10.0f;
  }
  constexpr i32 kHalf = 20;
  for (i32 i = -kHalf; i <= kHalf; ++i) {
    const f32 o = static_cast<f32>(i);
    draw.AddLine(Vec3{cx + o, 0, cz - kHalf}, Vec3{cx + o, 0, cz + kHalf}, kGroundGridColor);
    draw.AddLine(Vec3{cx - kHalf, 0, cz + o}, Vec3{cx + kHalf, 0, cz + o}, kGroundGridColor);
  }
}

namespace {
void DrawFrustumBox(const Matrix4& m, u32 color, DebugDrawView& draw) {
  Vec3 corners[8];
  for (u32 i = 0; i < 8; ++i) {
    // Corners of clip space, with x and y from -1 to 1 and depth from 0 to 1, so m must map clip
    // space to the world; the division by w undoes the perspective.
    const Vec4 clip{(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f, 1.0f};
    const Vec4 w = m.Transform(clip);
    // A degenerate transform puts the corner at infinity; keep it at the undivided point instead.
    const f32 inv = std::fabs(w.w) > 1e-12f ? 1.0f / w.w : 1.0f;
    corners[i] = Vec3{w.x * inv, w.y * inv, w.z * inv};
  }
  draw.AddBoxEdges(corners, color);
}
}  // namespace

void DrawRecordedCameras(const RecordedCamera* cameras, u32 count, DebugDrawView& draw) {
  for (u32 i = 0; i < count; ++i)
    for (u32 k = 0; k < 2; ++k) DrawFrustumBox(cameras[i].frustum[k], kRecordedCameraColors[k], draw);
}

void DrawDistanceReadout(const DistanceReadout& r, u32 debugDisplayMode, AppDebugSink& sink) {
  if (!r.shown) return;
  // Display mode 4 drops the line in the world but keeps the label.
  if (debugDisplayMode != 4) sink.AddLine(r.from, r.to, kReadoutLineColor);
  String text;
  FormatDistanceReadout(r, text);
  sink.ScreenLabel(r.screenX, r.screenY, kReadoutTextColor, kReadoutBackColor, text.c_str());
}

void DrawComputedValue(const ComputedValueReadout& r, AppDebugSink& sink) {
  if (!r.shown) return;
  String text;
  FormatComputedValue(r, text);
  sink.ScreenLabel(r.screenX, r.screenY, kReadoutTextColor, kReadoutBackColor, text.c_str());
}

void DrawBodyMasses(const BodyMass* entries, u32 count, u32 massMode, AppDebugSink& sink) {
  // Mode 1 writes the mass, mode 2 adds the body's three axes; any other value draws nothing.
  if (massMode != 1 && massMode != 2) return;
  static constexpr u32 kAxisColors[3] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u};
  String text;
  for (u32 i = 0; i < count; ++i) {
    const Vec3 origin = entries[i].world.Translation();
    text.Format("mass=%g", static_cast<double>(entries[i].mass));
    sink.Text3(origin, 0, 0xffffffffu, text.c_str());
    if (massMode == 2)
      for (u32 a = 0; a < 3; ++a) sink.AddLine(origin, origin + entries[i].world.Axis(a), kAxisColors[a]);
  }
}

void DrawPlayerCameras(const PlayerCameraDebug* players, u32 count, f32 verticalFovDegrees, f32 aspect,
                       AppDebugSink& sink) {
  constexpr u32 kWhite = 0xffffffffu;
  String text;
  // The array index is the player's slot and becomes the label, so unconnected slots must stay in
  // the array as gaps.
  for (u32 slot = 0; slot < count && slot < kDebugPlayerSlots; ++slot) {
    const PlayerCameraDebug& p = players[slot];
    if (!p.connected) continue;
    FrustumCamera camera;
    camera.position = p.position;
    camera.forward = p.direction;
    camera.aspect = aspect;
    // A camera looking straight up or down needs another up axis for its frustum.
    if (std::fabs(p.direction.y) > 0.99f) camera.up = Vec3{0, 0, 1};
    DrawCameraFrustum(sink, camera, verticalFovDegrees, kWhite, kWhite);
    sink.AddLine(p.position, p.position + p.direction * 10.0f, kWhite);
    text.Format("%d", static_cast<i32>(slot));
    sink.Text3(p.position, 0, kWhite, text.c_str());
  }
}

LabelPassResult ComposeViewDebug(AppDebugState& state, const AppViewDebugInputs& in, const LabelClasses& classes,
                                 void* commandList, AppDebugSink& sink) {
  LabelPassResult result;
  const u32 mode = in.flags & VIEW_DEBUG_LABEL_MODE;
  if (mode != 0) {
    result = DrawEntityLabels(mode, in.candidates, in.candidateCount, in.camera, in.showDefs, classes, sink,
                              in.showBounds || in.showBones);
    if (in.showBounds) DrawEntityBounds(in.candidates, result, sink);
  }
  if (in.flags & VIEW_DEBUG_GROUND_GRID) DrawGroundGrid(in.camera, GameCvarInt("cam_mode", 0), sink);
  if (in.flags & VIEW_DEBUG_GENERAL) {
    // players must point to at least kDebugPlayerSlots entries, as the inputs' own count is not
    // consulted.
    if (in.showPlayerCameras && in.players)
      DrawPlayerCameras(in.players, kDebugPlayerSlots, in.verticalFovDegrees, in.aspect, sink);
    if (in.showDistance) DrawDistanceReadout(state.distance, in.debugDisplayMode, sink);
    DrawBodyMasses(state.bodyMasses.Data(), state.bodyMasses.Size(), in.massMode, sink);
    if (in.showComputed) DrawComputedValue(state.computed, sink);
  }
  if (in.showRecordedCameras) DrawRecordedCameras(state.recordedCameras.Data(), state.recordedCameras.Size(), sink);
  DrawNav3dDebug(in.world, sink);
  if ((in.flags & VIEW_DEBUG_AI) && (in.flags & VIEW_DEBUG_AI_ROADS))
    if (const RoadSystem* roads = RoadSystem::Get()) roads->DebugDraw(sink);
  if (in.flags & VIEW_DEBUG_NAVMESH) {
    // The window keeps its open popups between frames.
    static ImGuiDevWindowUi s_navMeshWindow;
    DrawNavMeshDebug(sink, ImGuiDevWindowUi::Shows(kNavMeshWindowSwitch) ? &s_navMeshWindow : nullptr, &in.camera);
  }
  DrawCharacterHuds(in.playerEntity, sink);
  // The local player's car and the cars nested in it: the repair overlay while its switch is on.
  if (Car* car = AsCar(in.playerEntity)) {
    car->DrawRepairDebug(sink);
    for (EngineEntity* c = car->FirstChild(); c; c = c->NextSibling())
      if (Car* nested = AsCar(c)) nested->DrawRepairDebug(sink);
  }
  state.viewRequests.RunReady(commandList);
  return result;
}

// Requests are served in the order pushed, one per round: a push moves IDLE to WAITING, MarkReady
// moves that to READY, and RunReady serves the first. Two pending requests therefore need two
// rounds. A push in WAITING or READY just adds to the queue.
void ViewRequestQueue::Push(Callback callback, void* user) {
  CORE_CHECK(callback != nullptr);
  m_requests.PushBack(Request{callback, user});
  if (m_state == IDLE) m_state = WAITING;
}

void ViewRequestQueue::MarkReady() {
  // Ignored when idle, so a mark made with no request pending does not carry over to one pushed
  // later.
  if (m_state == WAITING) m_state = READY;
}

bool ViewRequestQueue::RunReady(void* commandList) {
  if (m_state != READY) return false;
  // Set to IDLE before the callback runs, so a Push from inside it moves the queue to WAITING
  // again. The request is copied out and erased first, so the callback may change the vector
  // freely.
  m_state = IDLE;
  if (m_requests.Empty()) return false;
  const Request request = m_requests[0];
  m_requests.EraseAt(0);
  request.callback(request.user, commandList);
  if (!m_requests.Empty()) m_state = WAITING;
  return true;
}

// ---- tool window write-backs ----

void StoreScreenshotWindowOpen(bool open) {
  if (CVar* v = CVar::Find("g_showScreenshotWindow")) v->SetInt(open ? 1 : 0);
}

void ClosePartsDecalsWindow() { PartsDecals_ConfigWindow.SetInt(0); }

// Each component is clamped before normalising, which can turn the direction: (2, 0, 1) becomes
// (1, 0, 1) and then about (0.707, 0, 0.707).
void ApplyWindEdit(WindDebugSettings& wind) {
  wind.force = std::clamp(wind.force, 0.0f, 1.0f);
  const Vec3 d{std::clamp(wind.direction.x, -1.0f, 1.0f), std::clamp(wind.direction.y, -1.0f, 1.0f),
               std::clamp(wind.direction.z, -1.0f, 1.0f)};
  wind.direction = d.Normalized();
}

// ---- screen overlays ----

namespace {
f32 TextWidth(OverlayPainter& painter, OverlayPainter::Font font, const char* text, f32 scale) {
  f32 w = 0;
  for (const char* p = text; *p; ++p) w += painter.CharWidth(font, *p);
  return w * scale;
}
}  // namespace

void DrawNearbyEntities(const AppDebugState& state, f32 refX, f32 refY, OverlayPainter& painter) {
  if (!state.showNearby || state.nearby.Empty()) return;
  const OverlayPainter::Font font = OverlayPainter::FONT_DEFAULT;
  Vector<String> lines;
  f32 width = 0;
  // The lines are formatted and measured first, because the panel behind them needs the widest
  // line and has to be drawn before the text.
  for (const NearbyEntity& e : state.nearby) {
    const ClassDescriptor* cls = e.classIndex < ClassRegistry::Count() ? ClassRegistry::Get(e.classIndex) : nullptr;
    String line;
    FormatNearbyEntity(e, cls ? cls->Name() : "?", line);
    width = std::max(width, TextWidth(painter, font, line.c_str(), 1.0f));
    lines.PushBack(static_cast<String&&>(line));
  }
  const f32 x = refX - 200.0f;
  const f32 y = refY + 30.0f;
  const f32 lineHeight = painter.LineHeight(font);
  painter.FillRect(x, y, width, lineHeight * static_cast<f32>(lines.Size()), 0x80ffffffu);
  for (u32 i = 0; i < lines.Size(); ++i)
    painter.DrawText(font, x, y + lineHeight * static_cast<f32>(i), 0xff000000u, lines[i].c_str());
}

void DrawScreenDebugText(const AppDebugState& state, const ScreenDebugHooks& hooks, f32 refX, f32 refY,
                         OverlayPainter& painter) {
  DrawNearbyEntities(state, refX, refY, painter);
  if (hooks.aiDebugText) hooks.aiDebugText(hooks.user, painter);
  if (hooks.gameViewText) hooks.gameViewText(hooks.user, painter);
  if (voicechat_draw.Int() != 0 && hooks.voiceChatText) hooks.voiceChatText(hooks.user, painter);
}

void DrawLowQualityLabel(bool overlaysOn, const PerformanceFrameInputs& in, OverlayPainter& painter) {
  if (!overlaysOn || r_ultraLowQuality.Int() == 0) return;
  static const char kText[] = "Ultra low quality";
  OverlayPainter::Font font = OverlayPainter::FONT_DEFAULT;
  painter.NamedFont("GamePerformanceWidget", &font);
  const f32 scale = 0.85f * in.uiScale;
  const f32 x = in.screenWidth - 5.0f * in.uiScale - TextWidth(painter, font, kText, scale);
  const f32 y = in.screenHeight - 10.0f * in.uiScale - painter.LineHeight(font) * scale;
  painter.DrawTextScaled(font, x, y, scale, 0xffd8d8d8u, kText);
}

void DrawPostUiOverlays(AppDebugState& state, bool performanceEnabled, bool clientProgram,
                        const PerformanceFrameInputs& in, OverlayPainter& painter) {
  if (performanceEnabled && (!clientProgram || GameCvarInt("ui_draw", 1) != 0)) state.performance.Draw(painter, in);
  if (state.screenshotNoticeTimer <= 0) return;
  state.screenshotNoticeTimer = std::max(0.0f, state.screenshotNoticeTimer - in.frameTime);
  static const char kText[] = "Screenshot saved...";
  const OverlayPainter::Font font = OverlayPainter::FONT_DEFAULT;
  // Fully opaque while 2 seconds or more remain, then a linear fade: 1 second left gives 1 * 127.5
  // + 0.5 = 128. The timer has already been lowered by this frame's time, held at 0.
  const u32 alpha = static_cast<u32>(std::min(state.screenshotNoticeTimer, 2.0f) * 127.5f + 0.5f);
  const f32 x = (in.screenWidth - TextWidth(painter, font, kText, 1.0f)) * 0.5f;
  painter.DrawText(font, x, in.screenHeight * 0.3f, (alpha << 24) | 0x00ffffffu, kText);
}

// ---- the main view's pass ----

CVar MainView_DebugFlags("MainView.DebugFlags", "0", 0, 0x7fffffff);

u32 MainViewDebugFlags() { return static_cast<u32>(MainView_DebugFlags.Int()); }

void ViewDebugSink::ScreenLabel(f32 x, f32 y, u32 textColor, u32 backColor, const char* text) {
  if (!text) return;
  // Sized from the line height: the view measures no glyphs.
  const f32 line = m_target.LineHeight() > 0.0f ? m_target.LineHeight() : 16.0f;
  // Estimates half a line height per character: 5 characters at the fallback height of 16 give 40.
  // The panel adds 2 on each side and is submitted before the text it backs.
  const f32 width = 0.5f * line * static_cast<f32>(std::strlen(text));
  m_target.AddScreenPanel(x - 2.0f, y - 2.0f, x + width + 2.0f, y + line + 2.0f, 0.0f, backColor);
  m_target.AddScreenText(x, y, textColor, text);
}

// Tests the box's bounding sphere against a cone around the frustum, so it may accept a box just
// outside the view. There is no far limit. direction must have unit length, since along is used as
// a distance.
bool BoundsInViewCone(const Aabb& box, const Vec3& position, const Vec3& direction, f32 verticalFovDegrees,
                      f32 aspect) {
  const Vec3 centre{0.5f * (box.min.x + box.max.x), 0.5f * (box.min.y + box.max.y), 0.5f * (box.min.z + box.max.z)};
  const f32 radius = 0.5f * Distance(box.min, box.max);
  const Vec3 d{centre.x - position.x, centre.y - position.y, centre.z - position.z};
  const f32 along = d.x * direction.x + d.y * direction.y + d.z * direction.z;
  if (along < -radius) return false;
  const f32 lateral = Distance(d, Vec3{direction.x * along, direction.y * along, direction.z * along});
  // The cone's half angle takes the frustum's corners.
  const f32 tanV = std::tan(0.5f * verticalFovDegrees * 3.14159265f / 180.0f);
  const f32 tanH = tanV * std::max(aspect, 1.0f);
  const f32 tanHalf = std::sqrt(tanV * tanV + tanH * tanH);
  // With 90 degrees and aspect 1, tanV and tanH are 1 and tanHalf is 1.414. A sphere of radius 1
  // at along = 10 passes up to 14.14 + 1.73 = 15.87 sideways; the root widens the radius because
  // the cone's side is slanted.
  return lateral <= std::max(along, 0.0f) * tanHalf + radius * std::sqrt(1.0f + tanHalf * tanHalf);
}

void CollectLabelCandidates(EntityWorld& world, const Vec3& position, const Vec3& direction,
                            f32 verticalFovDegrees, f32 aspect, Vector<LabelCandidate>& out) {
  out.Clear();
  world.Container().ForEachLive([&](EngineEntity* e) {
    if (e->IsRemoved() || !e->GetClass()) return;
    LabelCandidate c = LabelCandidate::FromEntity(*e);
    c.entity = e;
    c.boundsInFrustum = BoundsInViewCone(c.worldBounds, position, direction, verticalFovDegrees, aspect);
    // Both flags come from the same cone test here; no visibility result of the renderer enters.
    c.visibleInView = c.hasSceneItem && c.boundsInFrustum;
    out.PushBack(c);
  });
}

// ---- the screen overlays' painter ----

f32 ViewOverlayPainter::LineHeight(Font font) { return font == FONT_BIG ? 1.5f * kLineHeight : kLineHeight; }

// Every character has the same width, so TextWidth becomes the character count times half the line
// height, times the scale.
f32 ViewOverlayPainter::CharWidth(Font font, char) { return 0.5f * LineHeight(font); }

void ViewOverlayPainter::DrawText(Font font, f32 x, f32 y, u32 argb, const char* text) {
  DrawTextScaled(font, x, y, 1.0f, argb, text);
}

void ViewOverlayPainter::DrawTextScaled(Font, f32 x, f32 y, f32, u32 argb, const char* text) {
  if (!text) return;
  m_view.AddScreenText(x, y, argb, text);
  ++m_counts.texts;
}

void ViewOverlayPainter::FillRect(f32 x, f32 y, f32 width, f32 height, u32 argb) {
  m_view.AddScreenPanel(x, y, x + width, y + height, 0.0f, argb);
  ++m_counts.rects;
}

void ViewOverlayPainter::DrawPolyline(const Point* points, u32 count, f32) {
  // A piece takes the colour of its end point, so the first point's colour is not read. One point
  // or none draws nothing.
  for (u32 i = 1; i < count; ++i) {
    m_view.AddScreenLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, points[i].color);
    ++m_counts.lines;
  }
}

void ViewOverlayPainter::DrawLine(f32 x0, f32 y0, f32 x1, f32 y1, u32 argb) {
  m_view.AddScreenLine(x0, y0, x1, y1, argb);
  ++m_counts.lines;
}

// Class 0 white, 2 red; every other class takes class 1's yellow.
u32 ViewOverlayPainter::ClassColor(u32 colourClass) const {
  return colourClass == 0 ? 0xffffffffu : (colourClass == 2 ? 0xffff4040u : 0xffffff40u);
}

void ViewOverlayPainter::DrawText(f32 x, f32 y, u32 color, f32 scale, const char* text) {
  DrawTextScaled(FONT_DEFAULT, x, y, scale, color, text);
}
