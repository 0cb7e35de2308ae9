/*
 * Ties each registry body to the field table that reads and writes it, then gathers the six
 * messages into one set. The order of the entries in an SO_FIELDS line is the wire order, and the
 * quoted names are the Dict keys, so changing either breaks peers that keep the old form. The rows
 * feed the set definition, the definition feeds the set object, and other code gets that object
 * through SORegistryP::Set().
 */
#include "GameShared/ServerObject/SORegistryMessages.h"

SO_FIELDS(SORegistryFilter, SOField<&SORegistryFilter::incExcGroup>("incExcGroup"),
          SOField<&SORegistryFilter::exclusive>("exclusive"))
SO_FIELDS(SOHeartBeatBody, SOField<&SOHeartBeatBody::soService>("soService"),
          SOField<&SOHeartBeatBody::filter>("filter"))
SO_FIELDS(SORefreshOwnageBody, SOField<&SORefreshOwnageBody::list>("list"))
SO_FIELDS(SORemoveIfMineBody, SOField<&SORemoveIfMineBody::obj>("obj"))
SO_FIELDS(SOFindOrCreateBody, SOField<&SOFindOrCreateBody::obj>("obj"),
          SOField<&SOFindOrCreateBody::assignOwner>("assignOwner"))
SO_FIELDS(SORegistryResultBody, SOField<&SORegistryResultBody::error>("error"),
          SOField<&SORegistryResultBody::obj>("obj"))
SO_FIELDS(SORefreshOwnageResultBody, SOField<&SORefreshOwnageResultBody::error>("error"),
          SOField<&SORefreshOwnageResultBody::notOwnerList>("notOwnerList"))

namespace {

// Declared ahead because the definition below passes its own address to the factory as a template
// argument.
extern const SOMsgSetDef kSORegistryPDef;

const SOMsgRow kSORegistryPRows[] = {
    SOMsg<SORegistryP::SOServiceHeartBeat>(),
    SOMsg<SORegistryP::RefreshOwnage>(),
    SOMsg<SORegistryP::RemoveIfMine>(),
    SOMsg<SORegistryP::FindOrCreate>(),
    SOMsg<SORegistryP::Result>(),
    SOMsg<SORegistryP::RefreshOwnageResult>(),
};

// The row count is taken from the array, so a message added to the rows is counted without a
// second edit.
const SOMsgSetDef kSORegistryPDef = {"SORegistryP",
                                     SORegistryP::kMsgSetId,
                                     SORegistryP::kSignature,
                                     kSORegistryPRows,
                                     u16(sizeof kSORegistryPRows / sizeof kSORegistryPRows[0]),
                                     &SOSetFactory<&kSORegistryPDef>};

SOMessageSet g_soRegistryP(kSORegistryPDef);

}  // namespace

SOMessageSet& SORegistryP::Set() { return g_soRegistryP; }
