/*
 * Carries calls by method name to the back end's user objects and decodes the blueprint answers. A
 * call finds its object through Target(), then goes out through SOContainer::MakeCall, which gives
 * back a future. Install() has to come first, because it registers the replica classes that the
 * container needs to make a ghost. Blueprint downloads continue into ReadUserBlueprintsAnswer,
 * which accepts an answer whole or refuses it. The instance has no fields of its own; what the
 * calls share is the process's container.
 */
#include "Game/App/UserObjectCalls.h"

#include <utility>

#include "Core/Base/Log.h"
#include "Core/ClassRegistry/ClassRegistry.h"
#include "Core/ErrorCode.h"
#include "GameShared/ServerObject/ClientSOContainer.h"
#include "GameShared/ServerObject/SOContainer.h"
#include "GameShared/ServerObject/SOObjId.h"
#include "GameShared/ServerObject/ServerObject.h"

namespace {

// The client's copy of a user object: no fields, never stored; calls go to its owner.
class KepUserReplica : public ServerObject {
 public:
  static ClassDescriptor s_class;
  bool IsPersistent() const override { return false; }
};
class UserProfileReplica : public ServerObject {
 public:
  static ClassDescriptor s_class;
  bool IsPersistent() const override { return false; }
};
class AchievementsReplica : public ServerObject {
 public:
  static ClassDescriptor s_class;
  bool IsPersistent() const override { return false; }
};

}  // namespace

// The registered names leave out "Replica". Object ids are built from the class name, so these
// must match the names that callers pass to SOMakeClassId, such as "UserProfile".
DURN_RTTI_CLASS_NAMED(KepUserReplica, ServerObject, "KepUser");
DURN_RTTI_CLASS_NAMED(UserProfileReplica, ServerObject, "UserProfile");
DURN_RTTI_CLASS_NAMED(AchievementsReplica, ServerObject, "Achievements");

namespace {

// One object serves both interfaces; being static, it outlives the pointers that Install() hands
// out.
UserObjectCalls s_calls;

// The object to call, as a bare ghost of the process's container; null without one.
ServerObject* Target(const SOObjId& id) {
  SOContainer* container = SOContainer::g_instance;
  if (!container || !id.IsServerObject()) return nullptr;
  // A client that serves no back end would keep the object loading for ever, and the call behind it.
  if (container->IsA(CL_SOContainer::s_class) && static_cast<CL_SOContainer*>(container)->GhostableServers().Empty())
    return nullptr;
  // An object the container already holds is returned as it is, so repeated calls to one user
  // share a single ghost.
  return container->GetOrCreateSO(id, Dict(), 0);
}

// Only the name is required: a missing design leaves the default one, and a missing "defName"
// becomes empty. On failure `out` is untouched.
bool ReadRecord(const DictValue& v, UserBlueprint& out) {
  const Dict* d = v.AsDict();
  if (!d) return false;
  const char* name = d->GetString("name", nullptr);
  if (!name || !*name) return false;
  out.name.Assign(StringView(name));
  Dict* design = nullptr;
  if (d->GetDict("design", design) && design) out.design.data = *design;
  out.defName = SharedString(StringView(d->GetString("defName", "")));
  return true;
}

}  // namespace

// Every start-up registers them again: a class registry reset between two start-ups forgets them, and
// registering a registered class keeps its id.
void RegisterUserObjectReplicas() {
  Rtti::RegisterClass(&ServerObject::s_class);
  Rtti::RegisterClass(&KepUserReplica::s_class);
  Rtti::RegisterClass(&UserProfileReplica::s_class);
  Rtti::RegisterClass(&AchievementsReplica::s_class);
  for (const char* name : {"KepUser", "UserProfile", "Achievements"}) SOClassNameHash(StringView(name));
}

// One bad entry refuses the list: with three records of which the second has no name, entry 1 is
// logged and the first, already read, is discarded with the rest. An empty array is a valid
// answer.
Result<UserBlueprintList> ReadUserBlueprintsAnswer(const DictValue& answer, bool single, const char* method) {
  UserBlueprintList list;
  if (single) {
    UserBlueprint b;
    if (!ReadRecord(answer, b)) {
      CORE_LOG(LOG_ERROR, "UserProfile::%s: the answer is no blueprint record", method);
      return Result<UserBlueprintList>::Error(ErrorCode::PROTO_INVALID_RESPONSE);
    }
    list.PushBack(std::move(b));
    return Result<UserBlueprintList>::Ok(std::move(list));
  }
  const DictArray* items = answer.AsArray();
  if (!items) {
    // Null means an empty list only in this branch; where a single record is expected it is
    // refused, as it holds no dictionary.
    if (answer.IsNull()) return Result<UserBlueprintList>::Ok(std::move(list));  // no blueprints at all
    CORE_LOG(LOG_ERROR, "UserProfile::%s: the answer is no list of blueprints", method);
    return Result<UserBlueprintList>::Error(ErrorCode::PROTO_INVALID_RESPONSE);
  }
  list.Reserve(items->Size());
  for (u32 i = 0; i < items->Size(); ++i) {
    UserBlueprint b;
    if (!ReadRecord((*items)[i], b)) {
      CORE_LOG(LOG_ERROR, "UserProfile::%s: entry %u of the answer is no blueprint record", method, i);
      return Result<UserBlueprintList>::Error(ErrorCode::PROTO_INVALID_RESPONSE);
    }
    list.PushBack(std::move(b));
  }
  return Result<UserBlueprintList>::Ok(std::move(list));
}

// The two services are checked separately, so one installed earlier, for example by a test, is
// kept while the other is still filled in.
void UserObjectCalls::Install() {
  RegisterUserObjectReplicas();
  if (!ExplorationBackEnd::Get()) ExplorationBackEnd::Install(&s_calls);
  if (!UserBlueprintsCalls::Get()) UserBlueprintsCalls::Install(&s_calls);
}

// The class check must precede the cast: a process may run a container that is not a client's, and
// that one has no logged-in user.
i64 UserObjectCalls::LocalUserId() {
  SOContainer* container = SOContainer::g_instance;
  if (!container || !container->IsA(CL_SOContainer::s_class)) return 0;
  return static_cast<CL_SOContainer*>(container)->LoggedInUid();
}

ResultFuture UserObjectCalls::CallUserObject(const SOObjId& id, const char* method, Dict&& params) {
  return SOContainer::MakeCall(Target(id), StringView(method), std::move(params));
}

bool UserObjectCalls::LocalServicesReady() const { return LocalUserId() != 0; }

// Builds the object's id from the class name and the local user's id. Without a log-in it fails
// here, before an object for user 0 could be created.
ResultFuture UserObjectCalls::CallLocalObject(const char* className, const char* method, Dict&& params) {
  const i64 uid = LocalUserId();
  if (uid == 0) return MakeResultFuture(ErrorCode::SO_NOT_FOUND);
  return SOContainer::MakeCall(Target(SOMakeClassId(StringView(className), static_cast<u64>(uid))),
                               StringView(method), std::move(params));
}

ResultFuture UserObjectCalls::TransferToNewInstance(u32, Dict&&) { return MakeResultFuture(ErrorCode::UNIMPLEMENTED); }

// Asking may itself create the ghost, since Target() is a get-or-create; the Call that follows
// then finds the same object.
bool UserObjectCalls::HasObject(const SOObjId& id) { return Target(id) != nullptr; }

Future<UserBlueprintList> UserObjectCalls::Call(const SOObjId& id, const char* method) {
  const bool single = StringView(method) == StringView("DownloadActiveBlueprint");
  // Copied because the continuation runs when the answer arrives, and the caller's pointer need
  // not last that long.
  String name{StringView(method)};
  return SOContainer::MakeCall(Target(id), StringView(method), Dict())
      .Then([single, name = std::move(name)](Result<DictValue>& r) -> Result<UserBlueprintList> {
        // A failed call keeps its own code and detail; its value is not read as an answer.
        if (r.code != ErrorCode::OK) return Result<UserBlueprintList>::Error(r.code, std::move(r.detail));
        return ReadUserBlueprintsAnswer(r.value, single, name.c_str());
      });
}
