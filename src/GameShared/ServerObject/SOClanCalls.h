// The calls a user's server object makes on its clan's object (class "Clan"): battle results, the
// clan's name and looking-for-members settings, invitations, join requests, member roles and quest
// events. Each packs its arguments under fixed keys and calls the clan's method of the same name through
// the container's MakeCall; a clan the container cannot give fails at once with SO_NOT_FOUND.
#pragma once
#include "Core/Base/StringView.h"
#include "Core/Base/Types.h"
#include "Core/Futures/Future.h"
#include "Core/Types/Dict.h"
#include "GameShared/ServerObject/SOGameModule.h"
#include "GameShared/ServerObject/SOLeaderboardMessages.h"
#include "GameShared/ServerObject/SOObjId.h"

class SOContainer;

// The server-object id of a clan: the class "Clan" with the clan id as the object number.
SOObjId MakeClanId(u64 clanId);

namespace ClanCalls {

// The argument objects, key by key in the order the clan reads them.
namespace Args {
Dict ClanPvp_ProcessResult(i64 memberId, i64 gsid, i32 battleRating, i32 damageTotal, bool isClanPvpQueue);
Dict PveLeviathan_ProcessResult(i64 memberId, i64 gsid, i32 battleRating);
Dict ChangeNameTag(i64 changer, StringView name, StringView tag);
Dict RejectInvite(i64 invitee, bool notifyMembers);
Dict UpdateLookingForMembers(i64 updater, ClanLfmPolicy newPolicy, i32 minLevel, StringView lang);
Dict RemoveJoinRequest(i64 uid);
Dict ChangeRole(i64 callerUid, i64 targetUid, u8 clanMemberRole);
Dict Quest_HandleEvent(i64 contributor, i32 evSource, i32 evType, const Dict& evMeta);
}  // namespace Args

// The call of `method` on the clan with the arguments; ignoreResult as MakeCall takes it.
SOCallFuture Call(SOContainer& container, const SOObjId& clan, StringView method, Dict&& args, u8 ignoreResult);

SOCallFuture ClanPvp_ProcessResult(SOContainer& c, const SOObjId& clan, i64 memberId, i64 gsid, i32 battleRating,
                                   i32 damageTotal, bool isClanPvpQueue);
SOCallFuture PveLeviathan_ProcessResult(SOContainer& c, const SOObjId& clan, i64 memberId, i64 gsid, i32 battleRating);
SOCallFuture ChangeNameTag(SOContainer& c, const SOObjId& clan, i64 changer, StringView name, StringView tag);
SOCallFuture RejectInvite(SOContainer& c, const SOObjId& clan, i64 invitee, bool notifyMembers);
SOCallFuture UpdateLookingForMembers(SOContainer& c, const SOObjId& clan, i64 updater, ClanLfmPolicy newPolicy,
                                     i32 minLevel, StringView lang);
SOCallFuture RemoveJoinRequest(SOContainer& c, const SOObjId& clan, i64 uid);
SOCallFuture ChangeRole(SOContainer& c, const SOObjId& clan, i64 callerUid, i64 targetUid, u8 clanMemberRole);
SOCallFuture Quest_HandleEvent(SOContainer& c, const SOObjId& clan, i64 contributor, i32 evSource, i32 evType,
                               const Dict& evMeta);

}  // namespace ClanCalls
