// `UserBlueprintsDownloader`: the client's fetch of one user's car blueprints from the back end (his
// active blueprint, his favourites, or every blueprint offered for a test drive, fixed by the owner),
// kept for repeated readers, with later callers for the same user waiting on the running download.
//
// The request goes to the user's "UserProfile" server object through `UserBlueprintsCalls`. A result
// that arrives after a reset or a switch to another user is dropped (the request's liveness token has
// no owner then). A failed download fails its waiters too and leaves the downloader idle, so the next
// Download asks again instead of answering "no blueprints" forever.
//
// Game thread only; futures run their continuations synchronously when set.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Futures/Future.h"
#include "Core/Futures/PromiseRef.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"
#include "GameShared/ServerObject/SODesignStandIns.h"
#include "GameShared/ServerObject/SOObjId.h"

struct UserBlueprint {
  String name;
  CarDesign design;
  SharedString defName;  // the blueprint's definition name
};
using UserBlueprintList = Vector<UserBlueprint>;

// The client stubs of the user profile object's three downloads ("DownloadActiveBlueprint" gives one
// record, the other two a list; all arrive here as a list). Installed by the client's back-end link;
// none installed: every download fails with SO_NOT_FOUND.
class UserBlueprintsCalls {
 public:
  static UserBlueprintsCalls* Get();
  static void Install(UserBlueprintsCalls* calls);
  // The client's server-object container holds (or made) the object of that id.
  virtual bool HasObject(const SOObjId& id) = 0;
  // The call `method` with an empty argument dictionary, call flag 0.
  virtual Future<UserBlueprintList> Call(const SOObjId& id, const char* method) = 0;

 protected:
  ~UserBlueprintsCalls() = default;
};

class UserBlueprintsDownloader {
 public:
  enum Mode : u32 { kActive = 0, kFavourites = 1, kTestDrive = 2 };
  enum State : u32 { kIdle = 0, kRunning = 1, kDone = 2 };

  explicit UserBlueprintsDownloader(Mode mode) : m_mode(mode) {}
  ~UserBlueprintsDownloader() { Reset(); }
  UserBlueprintsDownloader(const UserBlueprintsDownloader&) = delete;
  UserBlueprintsDownloader& operator=(const UserBlueprintsDownloader&) = delete;

  // Success means that Results() now holds the user's blueprints.
  ResultFuture Download(u64 userId);
  // Forgets the user, the results and the running request; waiters fail with PROMISE_BROKEN.
  void Reset();

  State GetState() const { return m_state; }
  u64 UserId() const { return m_userId; }
  const UserBlueprintList& Results() const { return m_results; }
  // The method of a mode ("DownloadActiveBlueprint", ...).
  static const char* MethodOf(Mode mode);
  // {class hash of "UserProfile" | 0x4000, user id}.
  static SOObjId ProfileObjectId(u64 userId);

 private:
  void BreakWaiters();
  void DropToken();
  Result<DictValue> Finish(Result<UserBlueprintList>& result);

  Mode m_mode;
  State m_state = kIdle;
  u64 m_userId = 0;
  UserBlueprintList m_results;
  Vector<PromiseWriter<DictValue>> m_waiters;
  PromiseRef m_token;
};
