/*
 * Fetches one user's blueprints and keeps the list, with at most one live request. Download
 * answers at once from a held list, adds a waiter to a running request, or starts a call whose
 * continuation reaches the downloader only through a weak reference to m_token. Dropping that
 * token is what makes a late result be ignored. Finish stores the outcome and then settles the
 * waiters.
 */
#include "Game/App/UserBlueprintsDownloader.h"

#include <utility>

#include "Core/Base/Log.h"
#include "Core/ErrorCode.h"

namespace user_blueprints {
// Not owned here; null until a back-end link installs its calls.
UserBlueprintsCalls* s_calls = nullptr;
}  // namespace user_blueprints

UserBlueprintsCalls* UserBlueprintsCalls::Get() { return user_blueprints::s_calls; }
void UserBlueprintsCalls::Install(UserBlueprintsCalls* calls) { user_blueprints::s_calls = calls; }

const char* UserBlueprintsDownloader::MethodOf(Mode mode) {
  switch (mode) {
    case kActive:
      return "DownloadActiveBlueprint";
    case kFavourites:
      return "DownloadFavouriteBlueprints";
    case kTestDrive:
      return "DownloadAllBlueprintsForTestDrive";
  }
  return "DownloadActiveBlueprint";
}

SOObjId UserBlueprintsDownloader::ProfileObjectId(u64 userId) { return SOMakeClassId(StringView("UserProfile"), userId); }

void UserBlueprintsDownloader::BreakWaiters() {
  // A writer that goes without a result fails its future with PROMISE_BROKEN.
  m_waiters.Clear();
}

void UserBlueprintsDownloader::DropToken() {
  if (!m_token.IsEmpty()) m_token.Reset();  // the owner side leaves OPERATION_CANCELLED
}

ResultFuture UserBlueprintsDownloader::Download(u64 userId) {
  if (userId == m_userId && m_state == kDone) return MakeReadyResultFuture(ErrorCode::OK);
  if (userId == m_userId && m_state == kRunning) {
    m_waiters.PushBack(PromiseWriter<DictValue>());
    return m_waiters.Back().GetFuture();
  }
  // A switch of user breaks the waiters of the old one and empties the list, so Results() does not
  // show one user's blueprints under another's id.
  if (userId != m_userId) {
    BreakWaiters();
    m_results.Clear();
    m_userId = userId;
  }
  // State and token are in place before the call is made, since a future that is already complete,
  // as for a missing object, may run Finish before Download returns. The token is new for each
  // request, so an older continuation cannot mistake this request for its own.
  m_state = kRunning;
  DropToken();
  m_token = PromiseRef::Create(this);

  const SOObjId id = ProfileObjectId(userId);
  UserBlueprintsCalls* calls = UserBlueprintsCalls::Get();
  Future<UserBlueprintList> call = calls && calls->HasObject(id)
                                       ? calls->Call(id, MethodOf(m_mode))
                                       : MakeReadyFuture(Result<UserBlueprintList>::Error(ErrorCode::SO_NOT_FOUND));
  return std::move(call).Then([alive = m_token.Weak()](Result<UserBlueprintList>& result) -> Result<DictValue> {
    auto* self = alive.Get<UserBlueprintsDownloader>();
    if (!self) return Result<DictValue>::Ok();  // reset or switched to another user: dropped
    return self->Finish(result);
  });
}

Result<DictValue> UserBlueprintsDownloader::Finish(Result<UserBlueprintList>& result) {
  DropToken();
  if (!result.IsOk()) {
    CORE_LOG(LOG_ERROR,
             m_mode == kActive ? "UserBlueprintsDownloader. Error downloading active blueprint: %s."
                               : "UserBlueprintsDownloader. Error downloading blueprints: %s.",
             ErrorCodeName(result.Code()));
    // Back to idle with nothing held, and the waiters told: a failure kept as done would answer every
    // later call for this user with no blueprints, and its waiters would never hear.
    m_state = kIdle;
    m_results.Clear();
    // Moved out before any is settled: a continuation may call Download again and add a waiter to
    // m_waiters, which would disturb a loop over that vector.
    Vector<PromiseWriter<DictValue>> waiters = std::move(m_waiters);
    m_waiters = Vector<PromiseWriter<DictValue>>();
    for (PromiseWriter<DictValue>& w : waiters) w.SetError(result.Code());
    return Result<DictValue>::Error(result.Code(), std::move(result.Detail()));
  }
  m_state = kDone;
  m_results.Clear();
  UserBlueprintList& got = result.Value();
  m_results.Reserve(got.Size());
  for (UserBlueprint& b : got) m_results.PushBack(std::move(b));
  // By now the state and results are final, so a waiter that reads Results() from its continuation
  // sees the new list.
  Vector<PromiseWriter<DictValue>> waiters = std::move(m_waiters);
  m_waiters = Vector<PromiseWriter<DictValue>>();
  for (PromiseWriter<DictValue>& w : waiters) w.SetValue(DictValue());
  return Result<DictValue>::Ok();
}

// The destructor runs this too, so a call still under way finds no downloader behind its token.
void UserBlueprintsDownloader::Reset() {
  m_state = kIdle;
  m_userId = 0;
  m_results.Clear();
  BreakWaiters();
  DropToken();
}
