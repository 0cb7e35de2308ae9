// The game's requests of the user server objects in the back end, over the process's server-object
// container: the exploration functions' calls to a player's "KepUser" (from a server) and to the local
// user's "KepUser", "UserProfile" and "Achievements" objects, and the blueprint downloads of a user's
// "UserProfile". The target is taken from the container by its get-or-create operation as a bare ghost
// (an address to call, no replica of the record), and the call goes to the object's owner by name.
// Without a container, or for a class the container cannot make, a call fails at once with
// SO_NOT_FOUND.
//
// The client side of the three user classes is only that address here: `RegisterUserObjectReplicas`
// gives each class a field-less replica so that the container can hold one.
//
// Main thread only.
#pragma once
#include "Core/Futures/Future.h"
#include "Core/Types/Dict.h"
#include "Game/Gameplay/Script/ExplorationBackEnd.h"
#include "Game/App/UserBlueprintsDownloader.h"

// Registers them (again after a class registry reset); a class already registered keeps its id.
void RegisterUserObjectReplicas();

// A blueprint download's answer as the user profile gives it: one record {"name", "design" (the car
// design's dictionary), "defName"} for the active blueprint, an array of such records for the lists. A
// record that is not an object, or has no name, is refused with the whole answer (PROTO_INVALID_RESPONSE,
// logged with where it was): a half-read list would be kept as the user's blueprints.
Result<UserBlueprintList> ReadUserBlueprintsAnswer(const DictValue& answer, bool single, const char* method);

class UserObjectCalls final : public ExplorationBackEnd, public UserBlueprintsCalls {
 public:
  // Installs the one instance as both services unless one is installed already.
  static void Install();

  // The user id of the container's accepted log-in; 0 without one.
  static i64 LocalUserId();

  // ExplorationBackEnd.
  ResultFuture CallUserObject(const SOObjId& id, const char* method, Dict&& params) override;
  bool LocalServicesReady() const override;
  ResultFuture CallLocalObject(const char* className, const char* method, Dict&& params) override;
  // The move to another instance belongs to the match making; until it exists a transfer fails with
  // UNIMPLEMENTED (logged by the caller's completion).
  ResultFuture TransferToNewInstance(u32 slot, Dict&& params) override;

  // UserBlueprintsCalls.
  bool HasObject(const SOObjId& id) override;
  Future<UserBlueprintList> Call(const SOObjId& id, const char* method) override;
};
