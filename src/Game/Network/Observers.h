// The battle's observers: the clients that joined to watch, by client number, and the reservations
// the dedicated-server services make for users expected to watch. An observer holds no player slot.
//
// Main thread only.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"

namespace Observers {
struct Record {
  i32 clientNum = -1;
  u32 value = 0;       // from the user's reservation (0: none)
  u64 reference = 0;   // from the user's reservation (0: none)
  String name;
  u64 uid = 0;
  i32 platform = 0;
};
struct Reservation {
  u64 uid = 0;
  u64 reference = 0;
  u32 value = 0;
};

// A user expected to watch; a user already reserved keeps his first entry (false).
bool AddReservation(const Reservation& reservation);
const Reservation* FindReservation(u64 uid);
void ClearReservations();

// The observer of a client number, or null.
const Record* Find(u32 clientNum);
// A client already listed is refused (false).
bool Add(const Record& record);
// The client's record goes (the last record takes its place); false when it was not listed.
bool Remove(u32 clientNum);
u32 Count();
const Record& At(u32 index);
void Clear();
}  // namespace Observers
