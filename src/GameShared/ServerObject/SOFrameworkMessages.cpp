/*
 * Binds the message bodies of three protocol sets to their field tables, and each set's messages
 * to a row table, a definition and one set object. The layers build on each other in that order:
 * fields describe a body, rows list the messages that carry the bodies, a definition joins the
 * rows with the set's id and signature, and the set object is constructed from the definition.
 * Outside code reaches the objects through the Set functions or through the combined list at the
 * end, which also takes in the registry's set.
 */
#include "GameShared/ServerObject/SOFrameworkMessages.h"

#include "GameShared/ServerObject/SORegistryMessages.h"

// The order of fields in a table is part of the wire form: SOSameWireForm compares tables row by
// row, so swapping two fields of different kinds makes a different form. The quoted names are the
// Dict keys; renaming one leaves the bits alone but changes what a Dict must contain.
SO_FIELDS(AuthToken, SOField<&AuthToken::signature>("signature"), SOField<&AuthToken::uid>("uid"),
          SOField<&AuthToken::expiresAt>("expiresAt"), SOField<&AuthToken::sessionId>("sessionId"),
          SOField<&AuthToken::role>("role"), SOField<&AuthToken::circuit>("circuit"))
SO_FIELDS(PersistableDataRecord, SOField<&PersistableDataRecord::type>("type"),
          SOField<&PersistableDataRecord::version>("version"), SOField<&PersistableDataRecord::data>("data"))
SO_FIELDS(SOOnlineCount, SOField<&SOOnlineCount::online>("online"), SOField<&SOOnlineCount::ingame>("ingame"),
          SOField<&SOOnlineCount::uniqMacHashes>("uniqMacHashes"))
SO_FIELDS(SOReplicaBody, SOField<&SOReplicaBody::error>("error"), SOField<&SOReplicaBody::partials>("partials"),
          SOField<&SOReplicaBody::content>("content"), SOField<&SOReplicaBody::originDied>("originDied"))
SO_FIELDS(SOLogInBody, SOField<&SOLogInBody::token>("token"), SOField<&SOLogInBody::macHash>("macHash"))
SO_FIELDS(SOWantGhostBody, SOField<&SOWantGhostBody::flags>("flags"))
SO_FIELDS(SOGetOnlineCountBody, SOField<&SOGetOnlineCountBody::needUniqMacHashes>("needUniqMacHashes"))
SO_FIELDS(SOStressBody, SOField<&SOStressBody::payload>("payload"))
SO_FIELDS(SOServerWantGhostBody, SOField<&SOServerWantGhostBody::reason>("reason"),
          SOField<&SOServerWantGhostBody::initData>("initData"), SOField<&SOServerWantGhostBody::flags>("flags"))
SO_FIELDS(SONotificationBody, SOField<&SONotificationBody::method>("method"),
          SOField<&SONotificationBody::params>("params"))
SO_FIELDS(SOResultBody, SOField<&SOResultBody::result>("result"))
SO_FIELDS(SOLoginResultBody, SOField<&SOLoginResultBody::result>("result"), SOField<&SOLoginResultBody::meta>("meta"))
SO_FIELDS(SOOnlineCountResultBody, SOField<&SOOnlineCountResultBody::onlineCount>("onlineCount"))
SO_FIELDS(SOSystemNotificationBody, SOField<&SOSystemNotificationBody::notificationType>("notificationType"),
          SOField<&SOSystemNotificationBody::param>("param"))
SO_FIELDS(SOServerNotificationBody, SOField<&SOServerNotificationBody::method>("method"),
          SOField<&SOServerNotificationBody::params>("params"), SOField<&SOServerNotificationBody::route>("route"))
SO_FIELDS(RPCCallBody, SOField<&RPCCallBody::principal>("principal"), SOField<&RPCCallBody::method>("method"),
          SOField<&RPCCallBody::params>("params"))
SO_FIELDS(RPCResultBody, SOField<&RPCResultBody::callError>("callError"), SOField<&RPCResultBody::result>("result"))
SO_FIELDS(GameDataStoragesBody, SOField<&GameDataStoragesBody::dataStorages>("dataStorages"))

namespace {

// Declared ahead of the definitions, each of which uses its own address as a template argument of
// SOSetFactory and so gets a factory bound to that one set.
extern const SOMsgSetDef kSOContainerPDef;
extern const SOMsgSetDef kRPCPDef;
extern const SOMsgSetDef kGameDataPDef;

// Rows follow the message ids without gaps: index 0 holds Replica with id 1, index 16 holds
// StressMsg with id 17. Adding a message at the end with the next id keeps this match; inserting
// one in the middle would shift the rows after it.
const SOMsgRow kSOContainerPRows[] = {
    SOMsg<SOContainerP::Replica>(),
    SOMsg<SOContainerP::CL_LogIn>(),
    SOMsg<SOContainerP::CL_WantGhost>(),
    SOMsg<SOContainerP::CL_Unghost>(),
    SOMsg<SOContainerP::SV_Unghost>(),
    SOMsg<SOContainerP::SV_WantGhost>(),
    SOMsg<SOContainerP::GetOnlineCount>(),
    SOMsg<SOContainerP::ClientNotificationRebound>(),
    SOMsg<SOContainerP::Result>(),
    SOMsg<SOContainerP::LoginResult>(),
    SOMsg<SOContainerP::CallResult>(),
    SOMsg<SOContainerP::GetOnlineCountResult>(),
    SOMsg<SOContainerP::ClientNotification>(),
    SOMsg<SOContainerP::BroadcastSystemNotification>(),
    SOMsg<SOContainerP::SystemNotification>(),
    SOMsg<SOContainerP::ServerNotification>(),
    SOMsg<SOContainerP::StressMsg>(),
};

const SOMsgRow kRPCPRows[] = {
    SOMsg<RPCP::Call>(),
    SOMsg<RPCP::CallIgnoreRes>(),
    SOMsg<RPCP::Result>(),
};

// The placeholder keeps id 2 at index 1 and makes the row count 2, though one message is
// described.
const SOMsgRow kGameDataPRows[] = {
    SOMsg<GameDataP::UpdateDataStorageResponse>(),
    SOMsgUndescribed(2),
};

// Takes the length from the array's type, so a row added to a table is counted without a second
// edit.
template <class T, u32 N>
constexpr u16 CountOf(const T (&)[N]) {
  return u16(N);
}

// The signature is a constant from the header, not computed from the rows, so editing a row or a
// field table does not change it.
const SOMsgSetDef kSOContainerPDef = {"SOContainerP",    SOContainerP::kMsgSetId,    SOContainerP::kSignature,
                                      kSOContainerPRows, CountOf(kSOContainerPRows), &SOSetFactory<&kSOContainerPDef>};
const SOMsgSetDef kRPCPDef = {"RPCP",    RPCP::kMsgSetId,    RPCP::kSignature,
                              kRPCPRows, CountOf(kRPCPRows), &SOSetFactory<&kRPCPDef>};
const SOMsgSetDef kGameDataPDef = {"GameDataP",    GameDataP::kMsgSetId,    GameDataP::kSignature,
                                   kGameDataPRows, CountOf(kGameDataPRows), &SOSetFactory<&kGameDataPDef>};

// These stay below the definitions they refer to: statics of one source file that need run-time
// initialisation are constructed in the order they are defined.
SOMessageSet g_soContainerP(kSOContainerPDef);
SOMessageSet g_rpcp(kRPCPDef);
SOMessageSet g_gameDataP(kGameDataPDef);

}  // namespace

SOMessageSet& SOContainerP::Set() { return g_soContainerP; }
SOMessageSet& RPCP::Set() { return g_rpcp; }
SOMessageSet& GameDataP::Set() { return g_gameDataP; }

// The array is a function-level static, so the returned pointer stays valid after the call and the
// caller must not free it. The registry's set is fetched when the array is first initialised, and
// count is set to 4 on each call.
const SOMessageSet* const* SOFrameworkMessageSets(u32& count) {
  static const SOMessageSet* const sets[] = {&g_soContainerP, &g_rpcp, &g_gameDataP, &SORegistryP::Set()};
  count = CountOf(sets);
  return sets;
}
