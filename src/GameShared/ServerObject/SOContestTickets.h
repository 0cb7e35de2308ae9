// A user's contest tickets on their way to the contest service. Every ticket not already on its way
// goes in one request; the tickets leave the user's count only when the service answers OK, so a
// failed send or a refusal keeps them. Tickets on their way are held back from a second request, so
// two submissions never count the same tickets twice; tickets gained meanwhile stay.
#pragma once
#include "Core/Base/Types.h"
#include "Core/ErrorCode.h"
#include "Core/Types/SharedString.h"
#include "Net/Proto/ProtoMessage.h"

class ContestTickets {
 public:
  explicit ContestTickets(i64 held = 0) : m_held(held < 0 ? 0 : held) {}

  // The tickets the user owns, those on their way included.
  i64 Held() const { return m_held; }
  // Those a new request may carry.
  i64 Available() const { return m_held - m_onTheWay; }
  void Add(i64 count);

  // The request for every available ticket, those tickets then on their way; null when none is
  // available (nothing is to be sent).
  ProtoMsgPtr BeginSubmit(const SharedString& contest, i64 uid, const SharedString& machineGuid);
  // The outcome of the request that carried `sent` tickets (a failed send passes its error).
  void FinishSubmit(i64 sent, ErrorCode answer);

 private:
  i64 m_held = 0;
  i64 m_onTheWay = 0;
};
