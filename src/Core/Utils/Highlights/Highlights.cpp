/*
 * Guards each operation with the wrapper's own state before passing it to the SDK's function
 * table, and turns what comes back into stored state and log lines. Init creates the handle and
 * seeds the three permission states; until it has succeeded no operation reaches the SDK, and a
 * failed Init is final for the object. The operations check their arguments, translate program
 * indices into SDK bit values and start an asynchronous call with `this` as context. The outcome
 * arrives later in a static completion function, so a true result does not mean that the SDK
 * succeeded.
 */
#include "Core/Utils/Highlights/Highlights.h"

#include "Core/Base/Assert.h"
#include "Core/Base/Log.h"
#include "Core/CommandLine.h"
#include "Core/Memory/GlobalHeap.h"

namespace {

// Ignores every change. It fills both listener slots while the caller has set none, so
// OnNotification can call through the pointers without a null test.
class NoListener final : public HighlightsListener {
 public:
  void OnChanged(NvHighlights*, u32, u32) override {}
};
NoListener g_noListener;

bool Empty(const char* s) { return !s || !*s; }

// Reports failures only: results below zero are errors, while positive ones such as 1003 (pending)
// stay silent. The format must hold exactly one %s, which receives the result's name.
void LogIfError(i32 result, u32 level, const char* format) {
  if (result < 0) CORE_LOG(level, format, NvHighlights::ResultName(result));
}

}  // namespace

const Nvgsdk::Api* Nvgsdk::LoadInstalledApi() {
  // The vendor library exists only for the other platform's builds.
  return nullptr;
}

NvHighlights::NvHighlights(const Nvgsdk::Api* api)
    : m_api(api), m_permissionListener(&g_noListener), m_overlayListener(&g_noListener) {}

NvHighlights::~NvHighlights() {
  // The handle came from this table's Create, so it goes back through the same table. Without a
  // successful Init there is nothing to release.
  if (m_handle && m_api) m_api->Release(m_handle);
  m_handle = nullptr;
}

// Null puts the do-nothing listener back. The wrapper does not own the listener, which must stay
// alive as long as it is set.
void NvHighlights::SetPermissionListener(HighlightsListener* l) { m_permissionListener = l ? l : &g_noListener; }
void NvHighlights::SetOverlayListener(HighlightsListener* l) { m_overlayListener = l ? l : &g_noListener; }

const char* NvHighlights::ResultName(i32 code) {
  switch (code) {
    case 0: return "NVGSDK_SUCCESS";
    case 1001: return "NVGSDK_SUCCESS_VERSION_OLD_SDK";
    case 1002: return "NVGSDK_SUCCESS_VERSION_OLD_GFE";
    case 1003: return "NVGSDK_SUCCESS_PENDING";
    case 1004: return "NVGSDK_SUCCESS_USER_NOT_INTERESTED";
    case 1005: return "NVGSDK_SUCCESS_PERMISSION_GRANTED";
    case 1006: return "NVGSDK_SUCCESS_LINKED";
    default: break;
  }
  // Ordered by code from -1001 down to -1033 without gaps, because the lookup goes by position: a
  // name inserted in the middle would shift all later ones.
  static const char* const kErrors[] = {
      "NVGSDK_ERR_GENERIC",
      "NVGSDK_ERR_GFE_VERSION",
      "NVGSDK_ERR_SDK_VERSION",
      "NVGSDK_ERR_NOT_IMPLEMENTED",
      "NVGSDK_ERR_INVALID_PARAMETER",
      "NVGSDK_ERR_NOT_SET",
      "NVGSDK_ERR_SHADOWPLAY_IR_DISABLED",
      "NVGSDK_ERR_SDK_IN_USE",
      "NVGSDK_ERR_GROUP_NOT_FOUND",
      "NVGSDK_ERR_FILE_NOT_FOUND",
      "NVGSDK_ERR_HIGHLIGHTS_SETUP_FAILED",
      "NVGSDK_ERR_HIGHLIGHTS_NOT_CONFIGURED",
      "NVGSDK_ERR_HIGHLIGHTS_SAVE_FAILED",
      "NVGSDK_ERR_UNEXPECTED_EXCEPTION",
      "NVGSDK_ERR_NO_HIGHLIGHTS",
      "NVGSDK_ERR_NO_CONNECTION",
      "NVGSDK_ERR_PERMISSION_NOT_GRANTED",
      "NVGSDK_ERR_PERMISSION_DENIED",
      "NVGSDK_ERR_INVALID_HANDLE",
      "NVGSDK_ERR_UNHANDLED_EXCEPTION",
      "NVGSDK_ERR_OUT_OF_MEMORY",
      "NVGSDK_ERR_LOAD_LIBRARY",
      "NVGSDK_ERR_LIB_CALL_FAILED",
      "NVGSDK_ERR_IPC_FAILED",
      "NVGSDK_ERR_CONNECTION",
      "NVGSDK_ERR_MODULE_NOT_LOADED",
      "NVGSDK_ERR_LIB_CALL_TIMEOUT",
      "NVGSDK_ERR_APPLICATION_LOOKUP_FAILED",
      "NVGSDK_ERR_APPLICATION_NOT_KNOWN",
      "NVGSDK_ERR_FEATURE_DISABLED",
      "NVGSDK_ERR_APP_NO_OPTIMIZATION",
      "NVGSDK_ERR_APP_SETTINGS_READ",
      "NVGSDK_ERR_APP_SETTINGS_WRITE",
  };
  // For example, -1022 gives index 21, NVGSDK_ERR_LOAD_LIBRARY, and -1033 gives index 32, the last
  // entry.
  if (code <= -1001 && code >= -1033) return kErrors[-1001 - code];
  return "Unknown code";
}

// The two numberings differ: the SDK's 1 is must-ask and 2 is denied, while kMustAsk is 2 and
// kDenied is 1, so a plain cast would swap them.
u32 NvHighlights::TranslatePermission(i32 v) {
  switch (v) {
    case 0: return kGranted;
    case 1: return kMustAsk;
    case 2: return kDenied;
    default: return kUnknown;
  }
}

u32 NvHighlights::TypeBits(u32 index, bool allowNoFilter) {
  static const u32 kTypes[] = {1, 2, 4, 8};
  if (index < 4) return kTypes[index];
  // The index just past the table means no filter and yields 0. OpenSummary allows it; Configure
  // does not, so a definition with index 4 trips the check.
  CORE_CHECK(allowNoFilter && index == 4);
  return 0;
}

u32 NvHighlights::SignificanceBits(u32 index, bool allowNoFilter) {
  // The values are not a plain shift of the index: they jump from 4 to 16 and from 16 to 256, so
  // index 3 gives 16 and index 4 gives 256.
  static const u32 kSignificance[] = {1, 2, 4, 16, 256, 512, 1024};
  if (index < 7) return kSignificance[index];
  CORE_CHECK(allowNoFilter && index == 7);
  return 0;
}

void NvHighlights::OnLog(i32 level, const char* text) {
  // Levels 2 to 4 are logged as information and all others, 1 included, as warnings. Null text
  // becomes an empty string because %s needs a valid pointer.
  CORE_LOG((level >= 2 && level <= 4) ? LOG_INFO : LOG_WARNING, "NVGSDK: %s", text ? text : "");
}

bool NvHighlights::Init(const char* appName) {
  // Both outcomes are remembered, so repeated calls never run Create a second time.
  if (m_handle) return true;
  if (m_failed) return false;
  if (!m_api) {
    // No SDK on this machine: the same outcome as a creation that cannot load the library.
    m_failed = 1;
    // There is no SDK result to report here, so -1022 is used for its name, the library load
    // error.
    CORE_LOG(LOG_WARNING, "NVGSDK: Can't initialize Nvidia Highlights SDK. Error: %s", ResultName(-1022));
    return false;
  }
  // The log listener and both levels are set before Create so that messages from the creation
  // itself can reach the log.
  m_api->AttachLogListener(&NvHighlights::OnLog);
  const i32 level = CommandLine::HasArg(StringView("--gfe-verbose")) ? 4 : 1;
  m_api->SetLogLevel(level);
  m_api->SetListenerLogLevel(level);

  static const u32 kScopes[3] = {kScopeMeta, kScopeScreenshots, kScopeVideo};
  Nvgsdk::CreateParams params{appName, kScopes, 3, false, &NvHighlights::OnNotification, this};
  // A scope that Create leaves unwritten keeps -1 and is stored as kUnknown; a zero here would
  // read as granted.
  Nvgsdk::CreateResponse response{{-1, -1, -1}};
  Nvgsdk::Handle* handle = nullptr;
  const i32 rc = m_api->Create(&handle, params, response);
  // 1001 and 1002 are successes that remark on an old version, so the handle is kept for them too.
  if (rc == 0 || rc == 1001 || rc == 1002) {
    m_handle = handle;
    CORE_LOG(LOG_INFO, "NVGSDK: Highlights initialized");
    for (u32 i = 0; i < 3; ++i) m_permissions[i].store(TranslatePermission(response.permissions[i]));
    CORE_LOG(LOG_INFO, "NVGSDK: Permission Meta:%d, Screenshots:%d, Video:%d", static_cast<int>(Permission(0)),
             static_cast<int>(Permission(1)), static_cast<int>(Permission(2)));
    return true;
  }
  m_failed = 1;
  CORE_LOG(LOG_WARNING, "NVGSDK: Can't initialize Nvidia Highlights SDK. Error: %s", ResultName(rc));
  return false;
}

// Asks only for scopes in state kMustAsk and drops the rest. With screenshots granted and video at
// must-ask, a request for {1, 2} sends just {2}. The new states come in through OnNotification;
// the completion only logs errors.
bool NvHighlights::RequestPermissions(const u32* scopes, u32 count) {
  // The limit of 3 keeps `ask` within bounds even when the caller repeats a scope.
  if (m_failed || count > 3 || !scopes) return false;
  if (count == 0) return true;
  u32 ask[3];
  u32 n = 0;
  for (u32 i = 0; i < count; ++i)
    if (scopes[i] < 3 && Permission(scopes[i]) == kMustAsk) ask[n++] = scopes[i];
  if (n == 0) return true;
  if (!m_handle) return false;
  m_api->RequestPermissionsAsync(m_handle, ask, n, &NvHighlights::OnPermissionsDone, this);
  return true;
}

bool NvHighlights::Configure(const HighlightDefinition* definitions, u32 count, const char* defaultLocale) {
  if (m_failed || count == 0 || !definitions || Empty(defaultLocale)) return false;
  if (!m_handle) return false;
  auto* records = static_cast<Nvgsdk::HighlightRecord*>(GlobalHeap::Alloc(sizeof(Nvgsdk::HighlightRecord) * count));
  for (u32 i = 0; i < count; ++i) {
    const HighlightDefinition& d = definitions[i];
    records[i] = Nvgsdk::HighlightRecord{
        d.id, true, TypeBits(d.typeIndex, false), SignificanceBits(d.significanceIndex, false), d.names, d.nameCount};
  }
  m_api->ConfigureAsync(m_handle, Nvgsdk::ConfigureParams{records, count, defaultLocale},
                        &NvHighlights::OnConfigureDone, this);
  // Freed as soon as the call returns, so ConfigureAsync must be done reading the records by then.
  // OpenSummary treats its views the same way.
  GlobalHeap::Free(records);
  return true;
}

bool NvHighlights::OpenGroup(const HighlightGroupInfo& group) {
  if (m_failed || Empty(group.groupId) || !m_handle) return false;
  m_api->OpenGroupAsync(m_handle, Nvgsdk::OpenGroupParams{group.groupId, group.descriptions, group.count},
                        &NvHighlights::OnOpenGroupDone, this);
  return true;
}

bool NvHighlights::CloseGroup(const char* groupId, bool destroyHighlights) {
  if (m_failed || Empty(groupId) || !m_handle) return false;
  m_api->CloseGroupAsync(m_handle, Nvgsdk::CloseGroupParams{groupId, destroyHighlights},
                         &NvHighlights::OnCloseGroupDone, this);
  return true;
}

bool NvHighlights::OpenSummary(const HighlightGroupView* views, u32 count) {
  if (m_failed || count == 0 || !views || !m_handle) return false;
  auto* sdkViews = static_cast<Nvgsdk::GroupView*>(GlobalHeap::Alloc(sizeof(Nvgsdk::GroupView) * count));
  for (u32 i = 0; i < count; ++i)
    sdkViews[i] = Nvgsdk::GroupView{views[i].groupId, TypeBits(views[i].typeFilterIndex, true),
                                    SignificanceBits(views[i].significanceFilterIndex, true)};
  m_api->OpenSummaryAsync(m_handle, Nvgsdk::SummaryParams{sdkViews, count}, &NvHighlights::OnSummaryDone, this);
  GlobalHeap::Free(sdkViews);
  return true;
}

bool NvHighlights::SetScreenshotHighlight(const char* groupId, const char* highlightId) {
  // Permission is kUnknown before Init and may be withdrawn later by a notification, so it is read
  // afresh on each call.
  if (m_failed || VersionError() || Permission(kScopeScreenshots) != kGranted || Empty(groupId) || Empty(highlightId))
    return false;
  if (!m_handle) return false;
  m_api->SetScreenshotHighlightAsync(m_handle, Nvgsdk::ScreenshotParams{groupId, highlightId},
                                     &NvHighlights::OnScreenshotDone, this);
  return true;
}

bool NvHighlights::SetVideoHighlight(const char* groupId, const char* highlightId, i32 startDelta, i32 endDelta) {
  // Equal deltas pass; only an end before the start is refused.
  if (m_failed || VersionError() || Permission(kScopeVideo) != kGranted || Empty(groupId) || Empty(highlightId) ||
      endDelta < startDelta)
    return false;
  if (!m_handle) return false;
  m_api->SetVideoHighlightAsync(m_handle, Nvgsdk::VideoParams{groupId, highlightId, startDelta, endDelta},
                                &NvHighlights::OnVideoDone, this);
  return true;
}

void NvHighlights::OnPermissionsDone(i32 result, void*) {
  LogIfError(result, LOG_INFO, "NVGSDK::RequestPermissionsAsync: Error: %s");
}
void NvHighlights::OnConfigureDone(i32 result, void*) {
  LogIfError(result, LOG_INFO, "NVGSDK::ConfigureAsync: Error: %s");
}
void NvHighlights::OnOpenGroupDone(i32 result, void*) {
  LogIfError(result, LOG_INFO, "NVGSDK::OpenGroupAsync: Error: %s");
}
void NvHighlights::OnCloseGroupDone(i32 result, void*) {
  LogIfError(result, LOG_INFO, "NVGSDK::CloseGroupAsync: Error: %s");
}
void NvHighlights::OnSummaryDone(i32 result, void*) {
  LogIfError(result, LOG_WARNING, "NVGSDK::OpenSummaryAsync: Error: %s");
}

// Shared by the screenshot and video completions. Unlike LogIfError it is silent for 0 alone:
// positive results are logged as warnings and negative ones as errors.
void NvHighlights::HighlightFailed(i32 result, const char* format) {
  if (result == 0) return;
  // These are the two version errors. Nothing here clears the flag, so after one of them both
  // highlight setters answer false without calling the SDK.
  if (result == -1003 || result == -1002) m_versionFlag.store(1);
  CORE_LOG(result < 0 ? LOG_ERROR : LOG_WARNING, format, ResultName(result));
}

void NvHighlights::OnScreenshotDone(i32 result, void* context) {
  static_cast<NvHighlights*>(context)->HighlightFailed(result, "NVGSDK: Failed to make screenshot highlight. Code: %s");
}

void NvHighlights::OnVideoDone(i32 result, void* context) {
  static_cast<NvHighlights*>(context)->HighlightFailed(result, "NVGSDK: Failed to start video highlight. Code: %s");
}

void NvHighlights::OnNotification(const Nvgsdk::Notification& n, void* context) {
  NvHighlights* self = static_cast<NvHighlights*>(context);
  if (n.kind == 0) {
    for (u32 i = 0; i < n.permissionCount; ++i) {
      const u32 scope = n.permissions[i].scope;
      // The scope indexes m_permissions, so one outside the table is skipped and the remaining
      // entries are still handled.
      if (scope >= 3) continue;
      const u32 state = TranslatePermission(n.permissions[i].permission);
      // The exchange stores the new state and yields the old one in a single atomic step, so a
      // repeated notification with the same state calls no listener. The store comes first, so a
      // listener that asks Permission() does not find the old value.
      const u32 old = self->m_permissions[scope].exchange(state);
      if (old != state) {
        self->m_permissionListener->OnChanged(self, scope, state);
        CORE_LOG(LOG_INFO, "NVGSDK: Permission changed Meta:%d, Screenshots:%d, Video:%d",
                 static_cast<int>(self->Permission(0)), static_cast<int>(self->Permission(1)),
                 static_cast<int>(self->Permission(2)));
      }
    }
  } else if (n.kind == 1 && n.overlayIndex < kMaxOverlays) {
    // Normalised to 0 or 1 so that the comparison with the stored flag detects real changes only.
    const u32 open = n.overlayOpen ? 1u : 0u;
    if (self->m_overlays[n.overlayIndex].exchange(open) != open)
      self->m_overlayListener->OnChanged(self, n.overlayIndex, open);
  }
}
