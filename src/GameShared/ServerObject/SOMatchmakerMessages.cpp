/*
 * Gives the matchmaker messages their field tables and registers them as the `MMP` set. Opaque
 * records pass through four small functions that hand their Dict to the general Dict codec, so
 * their content is carried without being interpreted here. The set is built in steps: the rows
 * list the message types, a definition joins them with the set's id, signature and factory, and
 * the set object is constructed from that definition. Other code reaches it through `MMP::Set()`.
 */
#include "GameShared/ServerObject/SOMatchmakerMessages.h"

// Only the content is written, with no wrapper of its own, so the bits are those of a plain Dict.
// The reader below relies on this.
void SOWriteOpaqueRecord(const SOOpaqueRecord& v, BitStream& s) { SOCodec<Dict>::Write(v.content, s); }
void SOReadOpaqueRecord(SOOpaqueRecord& v, BitStream& s) { SOCodec<Dict>::Read(v.content, s); }
// The content goes under the caller's key by the plain Dict codec's rules, and
// `SOOpaqueRecordFromDict` reads it back from the same key.
void SOOpaqueRecordToDict(const SOOpaqueRecord& v, Dict& d, const char* key) {
  SOCodec<Dict>::ToDict(v.content, d, key);
}
void SOOpaqueRecordFromDict(SOOpaqueRecord& v, const Dict& d, const char* key) {
  SOCodec<Dict>::FromDict(v.content, d, key);
}

// Some server and farm fields name a read default other than zero: `acceptingPlayers` is true,
// `maxDS` and `maxLoad` are -1, and `weight` is 1. Dropping `SOReadDefault` from one of them would
// change how a record without that key is understood.
SO_FIELDS(InstanceTransferPlayer, SOField<&InstanceTransferPlayer::uid>("uid"),
          SOField<&InstanceTransferPlayer::mission>("mission"))
SO_FIELDS(InstanceTransferParams, SOField<&InstanceTransferParams::id>("id"),
          SOField<&InstanceTransferParams::requesterGsid>("requesterGsid"),
          SOField<&InstanceTransferParams::players>("players"),
          SOField<&InstanceTransferParams::queueName>("queueName"),
          SOField<&InstanceTransferParams::mapName>("mapName"), SOField<&InstanceTransferParams::gameplay>("gameplay"),
          SOField<&InstanceTransferParams::additionalParams>("additionalParams"))
SO_FIELDS(DSServerInfo, SOField<&DSServerInfo::id>("id"), SOField<&DSServerInfo::clientAddrSet>("clientAddrSet"),
          SOField<&DSServerInfo::queue>("queue"), SOField<&DSServerInfo::playerCount>("playerCount"),
          SOField<&DSServerInfo::uptime>("uptime"),
          SOField<&DSServerInfo::acceptingPlayers, SOReadDefault<bool, true>>("acceptingPlayers"),
          SOField<&DSServerInfo::gracefullShutdownInitiated>("gracefullShutdownInitiated"),
          SOField<&DSServerInfo::crossPlatform>("crossPlatform"),
          SOField<&DSServerInfo::titleSpecificData>("titleSpecificData"))
SO_FIELDS(DSFarmLoad, SOField<&DSFarmLoad::load>("load"), SOField<&DSFarmLoad::procNum>("procNum"),
          SOField<&DSFarmLoad::activeDS>("activeDS"), SOField<&DSFarmLoad::maxDS, SOReadDefault<i32, -1>>("maxDS"),
          SOField<&DSFarmLoad::maxLoad, SOReadDefault<i32, -1>>("maxLoad"), SOField<&DSFarmLoad::region>("region"),
          SOField<&DSFarmLoad::weight, SOReadDefault<f32, 1>>("weight"), SOField<&DSFarmLoad::farmMode>("farmMode"))

SO_FIELDS(MMPlayerBody, SOField<&MMPlayerBody::playerUid>("playerUid"))
SO_FIELDS(MMMatchPlayersBody, SOField<&MMMatchPlayersBody::record>("record"))
SO_FIELDS(MMEnqueueCustomGameBody, SOField<&MMEnqueueCustomGameBody::lid>("lid"),
          SOField<&MMEnqueueCustomGameBody::customGameParams>("customGameParams"))
SO_FIELDS(MMLobbyBody, SOField<&MMLobbyBody::lid>("lid"))
SO_FIELDS(MMStartInstanceTransferBody, SOField<&MMStartInstanceTransferBody::mmRegion>("mmRegion"),
          SOField<&MMStartInstanceTransferBody::params>("params"))
SO_FIELDS(MMServerListUpdateBody, SOField<&MMServerListUpdateBody::update>("update"),
          SOField<&MMServerListUpdateBody::region>("region"))
SO_FIELDS(MMReportLoadBody, SOField<&MMReportLoadBody::status>("status"))
SO_FIELDS(MMServerListRemoveBody, SOField<&MMServerListRemoveBody::id>("id"))
SO_FIELDS(MMCustomBrawlsUpdateBody, SOField<&MMCustomBrawlsUpdateBody::verifiedTimes>("verifiedTimes"))

namespace {

// The definition below passes its own address to `SOSetFactory` as a template argument, and this
// declaration introduces the name ahead of that.
extern const SOMsgSetDef kMMPDef;

// A plain array, without the `SOSparseRows` used for other sets. The definition takes its count,
// now 10, from the array's size, so an added row is counted by itself.
const SOMsgRow kMMPRows[] = {
    SOMsg<MMP::LeaveMM>(),
    SOMsg<MMP::MatchPlayers>(),
    SOMsg<MMP::EnqueueCustomGame>(),
    SOMsg<MMP::RemoveCustomGameFromQueue>(),
    SOMsg<MMP::StartInstanceTransfer>(),
    SOMsg<MMP::Result>(),
    SOMsg<MMP::ServerListUpdate>(),
    SOMsg<MMP::ReportLoad>(),
    SOMsg<MMP::ServerListRemove>(),
    SOMsg<MMP::CustomBrawlsUpdate>(),
};

const SOMsgSetDef kMMPDef = {"MMP",
                             MMP::kMsgSetId,
                             MMP::kSignature,
                             kMMPRows,
                             u16(sizeof kMMPRows / sizeof kMMPRows[0]),
                             &SOSetFactory<&kMMPDef>};

// It stands after the rows and the definition because objects in one file are initialised in the
// order they are defined, and the set is constructed from both.
SOMessageSet g_mmp(kMMPDef);

}  // namespace

SOMessageSet& MMP::Set() { return g_mmp; }
