/*
 * Two counters carry the whole state, tickets held and tickets on their way. BeginSubmit raises
 * the second by what it puts in the request; FinishSubmit has to follow with that same number
 * whatever the outcome, or those tickets stay unavailable.
 */
#include "GameShared/ServerObject/SOContestTickets.h"

#include "Core/Base/Log.h"
#include "GameShared/ServerObject/SOJamBrawlContestMessages.h"

void ContestTickets::Add(i64 count) {
  if (count > 0) m_held += count;
}

ProtoMsgPtr ContestTickets::BeginSubmit(const SharedString& contest, i64 uid, const SharedString& machineGuid) {
  const i64 count = Available();
  if (count <= 0) return ProtoMsgPtr();
  ContestProto::SubmitTickets* m = ContestProto::SubmitTickets::Create();
  m->contest = contest;
  m->uid = uid;
  m->machineGuid = machineGuid;
  m->ticketsCount = count;
  m_onTheWay += count;
  return ProtoMsgPtr(m);
}

void ContestTickets::FinishSubmit(i64 sent, ErrorCode answer) {
  // Taking off more than is on its way would turn that counter negative and make Available()
  // exceed Held().
  if (sent <= 0 || sent > m_onTheWay) {
    CORE_LOG(LOG_ERROR, "ContestTickets: an answer for %lld tickets, %lld on their way", (long long)sent,
             (long long)m_onTheWay);
    return;
  }
  // With 10 on their way and 3 gained since, OK turns 13 held into 3; another answer leaves all 13
  // available.
  m_onTheWay -= sent;
  if (answer == ErrorCode::OK) {
    m_held -= sent;
    return;
  }
  CORE_LOG(LOG_WARNING, "ContestTickets: %lld tickets not taken (%d), the user keeps them", (long long)sent,
           i32(answer));
}
