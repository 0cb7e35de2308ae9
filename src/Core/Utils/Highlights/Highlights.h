// Gameplay highlights (screenshots and video clips of kills and battle ends) through the graphics
// vendor's highlights service. `HighlightsService` is the program's interface; `NvHighlights` drives the
// vendor's SDK through a table of its entry points (`NvgsdkApi`). Where the SDK is not installed — always
// on this platform — there is no table: Init fails once, the wrapper stays failed and every operation
// answers false. Tests hand a table of their own to the constructor.
//
// Threads: the game thread calls the operations; SDK completions and notifications arrive on the SDK's
// threads and write the permission states, overlay flags and the version flag atomically; the
// listeners are called there. A type or significance index outside its table is a broken invariant.
#pragma once
#include <atomic>

#include "Core/Base/Types.h"

namespace Nvgsdk {

// The SDK's record forms, as far as the wrapper fills or reads them.
struct LocalizedText {
  const char* locale;
  const char* text;
};
struct HighlightRecord {
  const char* id;
  bool userDefaultInterest;
  u32 type;          // SDK bit value
  u32 significance;  // SDK bit value
  const LocalizedText* names;
  u32 nameCount;
};
struct ConfigureParams {
  const HighlightRecord* highlights;
  u32 count;
  const char* defaultLocale;
};
struct OpenGroupParams {
  const char* groupId;
  const LocalizedText* descriptions;
  u32 count;
};
struct CloseGroupParams {
  const char* groupId;
  bool destroyHighlights;
};
struct GroupView {
  const char* groupId;
  u32 typeFilter;
  u32 significanceFilter;
};
struct SummaryParams {
  const GroupView* views;
  u32 count;
};
struct ScreenshotParams {
  const char* groupId;
  const char* highlightId;
};
struct VideoParams {
  const char* groupId;
  const char* highlightId;
  i32 startDelta;
  i32 endDelta;
};
struct ScopePermission {
  u32 scope;
  i32 permission;
};
struct Notification {
  u32 kind;  // 0 permissions changed, 1 overlay state changed
  const ScopePermission* permissions;
  u32 permissionCount;
  u32 overlayIndex;
  bool overlayOpen;
};
using NotificationFn = void (*)(const Notification& notification, void* context);
using CompletionFn = void (*)(i32 result, void* context);
using LogFn = void (*)(i32 level, const char* text);
struct CreateParams {
  const char* appName;
  const u32* scopes;
  u32 scopeCount;
  bool pollForCallbacks;
  NotificationFn notify;
  void* notifyContext;
};
struct CreateResponse {
  i32 permissions[3];  // SDK permission values of scopes 0, 1, 2
};
struct Handle;

// The SDK's entry points ("NVGSDK_..." of GfeSDK.dll).
struct Api {
  void (*AttachLogListener)(LogFn fn);
  void (*SetLogLevel)(i32 level);
  void (*SetListenerLogLevel)(i32 level);
  i32 (*Create)(Handle** out, const CreateParams& params, CreateResponse& response);
  void (*Release)(Handle* handle);
  void (*RequestPermissionsAsync)(Handle* handle, const u32* scopes, u32 count, CompletionFn done, void* context);
  void (*ConfigureAsync)(Handle* handle, const ConfigureParams& params, CompletionFn done, void* context);
  void (*OpenGroupAsync)(Handle* handle, const OpenGroupParams& params, CompletionFn done, void* context);
  void (*CloseGroupAsync)(Handle* handle, const CloseGroupParams& params, CompletionFn done, void* context);
  void (*OpenSummaryAsync)(Handle* handle, const SummaryParams& params, CompletionFn done, void* context);
  void (*SetScreenshotHighlightAsync)(Handle* handle, const ScreenshotParams& params, CompletionFn done, void* context);
  void (*SetVideoHighlightAsync)(Handle* handle, const VideoParams& params, CompletionFn done, void* context);
};

// The installed SDK's entry points, or null when the SDK is absent (always here).
const Api* LoadInstalledApi();

}  // namespace Nvgsdk

// Program-side inputs.
struct HighlightDefinition {
  const char* id;
  u32 typeIndex;          // 0-3
  u32 significanceIndex;  // 0-6
  const Nvgsdk::LocalizedText* names;
  u32 nameCount;
};
struct HighlightGroupInfo {
  const char* groupId;
  const Nvgsdk::LocalizedText* descriptions;
  u32 count;
};
struct HighlightGroupView {
  const char* groupId;
  u32 typeFilterIndex;          // 0-4 (4: no filter)
  u32 significanceFilterIndex;  // 0-7 (7: no filter)
};

class HighlightsService {
 public:
  virtual bool Init(const char* appName) = 0;
  virtual bool RequestPermissions(const u32* scopes, u32 count) = 0;
  virtual bool OpenGroup(const HighlightGroupInfo& group) = 0;
  virtual bool CloseGroup(const char* groupId, bool destroyHighlights) = 0;
  virtual bool Configure(const HighlightDefinition* definitions, u32 count, const char* defaultLocale) = 0;
  virtual bool OpenSummary(const HighlightGroupView* views, u32 count) = 0;
  virtual bool SetScreenshotHighlight(const char* groupId, const char* highlightId) = 0;
  virtual bool SetVideoHighlight(const char* groupId, const char* highlightId, i32 startDelta, i32 endDelta) = 0;
  virtual ~HighlightsService() = default;
};

class NvHighlights;

// Hears permission and overlay changes (on the SDK's thread).
class HighlightsListener {
 public:
  virtual void OnChanged(NvHighlights* wrapper, u32 index, u32 state) = 0;

 protected:
  ~HighlightsListener() = default;
};

class NvHighlights final : public HighlightsService {
 public:
  enum Scope : u32 { kScopeMeta = 0, kScopeScreenshots = 1, kScopeVideo = 2 };
  enum PermissionState : u32 { kGranted = 0, kDenied = 1, kMustAsk = 2, kUnknown = 3 };
  static constexpr u32 kMaxOverlays = 8;

  // api: the SDK's entry points; the default is the installed SDK (none here).
  explicit NvHighlights(const Nvgsdk::Api* api = Nvgsdk::LoadInstalledApi());
  ~NvHighlights() override;

  bool Init(const char* appName) override;
  bool RequestPermissions(const u32* scopes, u32 count) override;
  bool OpenGroup(const HighlightGroupInfo& group) override;
  bool CloseGroup(const char* groupId, bool destroyHighlights) override;
  bool Configure(const HighlightDefinition* definitions, u32 count, const char* defaultLocale) override;
  bool OpenSummary(const HighlightGroupView* views, u32 count) override;
  bool SetScreenshotHighlight(const char* groupId, const char* highlightId) override;
  bool SetVideoHighlight(const char* groupId, const char* highlightId, i32 startDelta, i32 endDelta) override;

  void SetPermissionListener(HighlightsListener* listener);
  void SetOverlayListener(HighlightsListener* listener);

  u32 Permission(u32 scope) const { return scope < 3 ? m_permissions[scope].load() : kUnknown; }
  bool OverlayOpen(u32 index) const { return index < kMaxOverlays && m_overlays[index].load() != 0; }
  bool Failed() const { return m_failed != 0; }
  bool VersionError() const { return m_versionFlag.load() != 0; }
  bool Initialized() const { return m_handle != nullptr; }

  // "NVGSDK_SUCCESS", …; "Unknown code" for any other value.
  static const char* ResultName(i32 code);
  // SDK permission value to the stored state.
  static u32 TranslatePermission(i32 sdkValue);
  // Index tables to the SDK's bit values (a value outside the table traps).
  static u32 TypeBits(u32 index, bool allowNoFilter);
  static u32 SignificanceBits(u32 index, bool allowNoFilter);

  // The SDK calls these (public so that the SDK's callbacks reach them).
  static void OnLog(i32 level, const char* text);
  static void OnNotification(const Nvgsdk::Notification& notification, void* context);

 private:
  static void OnPermissionsDone(i32 result, void* context);
  static void OnConfigureDone(i32 result, void* context);
  static void OnOpenGroupDone(i32 result, void* context);
  static void OnCloseGroupDone(i32 result, void* context);
  static void OnSummaryDone(i32 result, void* context);
  static void OnScreenshotDone(i32 result, void* context);
  static void OnVideoDone(i32 result, void* context);
  void HighlightFailed(i32 result, const char* what);

  const Nvgsdk::Api* m_api;
  HighlightsListener* m_permissionListener;
  HighlightsListener* m_overlayListener;
  u8 m_failed = 0;
  std::atomic<u32> m_versionFlag{0};
  std::atomic<u32> m_permissions[3] = {kUnknown, kUnknown, kUnknown};
  std::atomic<u32> m_overlays[kMaxOverlays] = {};
  Nvgsdk::Handle* m_handle = nullptr;
};
