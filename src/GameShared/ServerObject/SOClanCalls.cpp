/*
 * Turns typed clan requests into calls by method name. Each wrapper builds a Dict with its
 * namesake in Args and passes it to Call, which gets the clan's object from the container and
 * hands both to SOContainer::MakeCall. Keys and method names are plain strings, so a change here
 * must be matched by whatever reads them. Nothing is kept between calls.
 */
#include "GameShared/ServerObject/SOClanCalls.h"

#include "GameShared/ServerObject/SOContainer.h"

SOObjId MakeClanId(u64 clanId) { return SOMakeClassId(StringView("Clan"), clanId); }

namespace ClanCalls {

namespace Args {

Dict ClanPvp_ProcessResult(i64 memberId, i64 gsid, i32 battleRating, i32 damageTotal, bool isClanPvpQueue) {
  Dict d;
  d.SetInt64("memberId", memberId);
  d.SetInt64("gsid", gsid);
  d.SetInt("battleRating", battleRating);
  d.SetInt("damageTotal", damageTotal);
  // Booleans travel as the integers 1 and 0, as in RejectInvite.
  d.SetInt("isClanPvpQueue", isClanPvpQueue ? 1 : 0);
  return d;
}

Dict PveLeviathan_ProcessResult(i64 memberId, i64 gsid, i32 battleRating) {
  Dict d;
  d.SetInt64("memberId", memberId);
  d.SetInt64("gsid", gsid);
  d.SetInt("battleRating", battleRating);
  return d;
}

Dict ChangeNameTag(i64 changer, StringView name, StringView tag) {
  Dict d;
  d.SetInt64("changer", changer);
  d.SetString("name", name);
  d.SetString("tag", tag);
  return d;
}

Dict RejectInvite(i64 invitee, bool notifyMembers) {
  Dict d;
  d.SetInt64("invitee", invitee);
  d.SetInt("notifyMembers", notifyMembers ? 1 : 0);
  return d;
}

Dict UpdateLookingForMembers(i64 updater, ClanLfmPolicy newPolicy, i32 minLevel, StringView lang) {
  Dict d;
  d.SetInt64("updater", updater);
  StaticString512_t policy;
  ClanLfmPolicyInfo().ToString(i32(newPolicy), policy, "|");
  // The policy goes out as text, with "|" given as the separator, not as the enum's number.
  d.SetString("newPolicy", policy.View());
  d.SetInt("minLevel", minLevel);
  d.SetString("lang", lang);
  return d;
}

Dict RemoveJoinRequest(i64 uid) {
  Dict d;
  d.SetInt64("uid", uid);
  return d;
}

Dict ChangeRole(i64 callerUid, i64 targetUid, u8 clanMemberRole) {
  Dict d;
  d.SetInt64("callerUid", callerUid);
  d.SetInt64("targetUid", targetUid);
  d.SetInt("clanMemberRole", clanMemberRole);
  return d;
}

Dict Quest_HandleEvent(i64 contributor, i32 evSource, i32 evType, const Dict& evMeta) {
  Dict d;
  d.SetInt64("contributor", contributor);
  d.SetString("evSource", EGameModule_ToString(evSource));
  // The result has the nested shape {contributor, evSource, ev: {type, meta}}. `ev` is a reference
  // into `d`, so filling it fills the result. The source is sent as text, the type as a number.
  Dict& ev = d.GetOrAddDict("ev");
  ev.SetInt("type", evType);
  // GetOrAddDict makes the "meta" entry and the assignment fills it, leaving the caller's evMeta
  // unchanged.
  ev.GetOrAddDict("meta") = evMeta;
  return d;
}

}  // namespace Args

SOCallFuture Call(SOContainer& container, const SOObjId& clan, StringView method, Dict&& args, u8 ignoreResult) {
  // Passes empty creation parameters and ghosting flags 0, where the container's one-argument
  // overload asks for SOGF_FULL. The base container returns null here, so an object can come only
  // from a derived one.
  ServerObject* so = container.GetOrCreateSO(clan, Dict(), 0);
  // A failed future lets callers chain on the result in the same way whether or not the clan was
  // found.
  if (!so) return MakeFailedFuture<DictValue>(ErrorCode::SO_NOT_FOUND);
  // MakeCall is static and sends through SOContainer::g_instance; `container` serves only the
  // lookup above. If the clan is still loading, the arguments wait with the call until loading
  // ends.
  return SOContainer::MakeCall(so, method, static_cast<Dict&&>(args), ignoreResult);
}

SOCallFuture ClanPvp_ProcessResult(SOContainer& c, const SOObjId& clan, i64 memberId, i64 gsid, i32 battleRating,
                                   i32 damageTotal, bool isClanPvpQueue) {
  return Call(c, clan, "ClanPvp_ProcessResult",
              Args::ClanPvp_ProcessResult(memberId, gsid, battleRating, damageTotal, isClanPvpQueue), 0);
}

SOCallFuture PveLeviathan_ProcessResult(SOContainer& c, const SOObjId& clan, i64 memberId, i64 gsid, i32 battleRating) {
  return Call(c, clan, "PveLeviathan_ProcessResult", Args::PveLeviathan_ProcessResult(memberId, gsid, battleRating), 0);
}

SOCallFuture ChangeNameTag(SOContainer& c, const SOObjId& clan, i64 changer, StringView name, StringView tag) {
  return Call(c, clan, "ChangeNameTag", Args::ChangeNameTag(changer, name, tag), 0);
}

SOCallFuture RejectInvite(SOContainer& c, const SOObjId& clan, i64 invitee, bool notifyMembers) {
  return Call(c, clan, "RejectInvite", Args::RejectInvite(invitee, notifyMembers), 0);
}

SOCallFuture UpdateLookingForMembers(SOContainer& c, const SOObjId& clan, i64 updater, ClanLfmPolicy newPolicy,
                                     i32 minLevel, StringView lang) {
  return Call(c, clan, "UpdateLookingForMembers", Args::UpdateLookingForMembers(updater, newPolicy, minLevel, lang), 0);
}

SOCallFuture RemoveJoinRequest(SOContainer& c, const SOObjId& clan, i64 uid) {
  // The final 1 asks for the result to be ignored, as in Quest_HandleEvent; the other wrappers
  // pass 0.
  return Call(c, clan, "RemoveJoinRequest", Args::RemoveJoinRequest(uid), 1);
}

SOCallFuture ChangeRole(SOContainer& c, const SOObjId& clan, i64 callerUid, i64 targetUid, u8 clanMemberRole) {
  return Call(c, clan, "ChangeRole", Args::ChangeRole(callerUid, targetUid, clanMemberRole), 0);
}

SOCallFuture Quest_HandleEvent(SOContainer& c, const SOObjId& clan, i64 contributor, i32 evSource, i32 evType,
                               const Dict& evMeta) {
  return Call(c, clan, "Quest_HandleEvent", Args::Quest_HandleEvent(contributor, evSource, evType, evMeta), 1);
}

}  // namespace ClanCalls
