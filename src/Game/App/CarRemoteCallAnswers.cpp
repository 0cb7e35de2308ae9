#include "Game/App/CarRemoteCallAnswers.h"

#include "Engine/Entity/EntityIdTable.h"
#include "Game/App/GameLogic.h"
#include "Game/Car/Car.h"
#include "Game/Car/CarRemoteCalls.h"
#include "Game/Players/PlayerTable.h"

namespace {
void (*s_next)(CarRemoteCall, Car*, i32) = nullptr;

// The slot's entity is cleared on a client only: the server keeps it, since its respawn of that slot
// removes the slot's previous car (the wreck) through it.
void Answer(CarRemoteCall call, Car* car, i32 value) {
  if (call == CarRemoteCall::InvalidatePlayerEntityPtr && GameLogic::IsClient() && value >= 0 &&
      static_cast<u32>(value) < PlayerTable::kSlots)
    PlayerTable::At(static_cast<u32>(value)).entity = kNoEntityHandle;
  if (s_next) s_next(call, car, value);
}
}  // namespace

namespace CarRemoteCallAnswers {
void Install() {
  if (CarThink().remoteCall == &Answer) return;
  s_next = CarThink().remoteCall;
  CarThink().remoteCall = &Answer;
}

void Remove() {
  if (CarThink().remoteCall == &Answer) CarThink().remoteCall = s_next;
  s_next = nullptr;
}
}  // namespace CarRemoteCallAnswers
