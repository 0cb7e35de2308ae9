/*
 * Keeps two process-wide lists, observers by client number and reservations by user id. Both adds
 * search their list first, which keeps the keys unique. The finders return pointers into the
 * lists, so a pointer must not be kept across a call that changes its list.
 */
#include "Game/Network/Observers.h"

#include "Core/Base/Assert.h"

namespace observers_list {
Vector<Observers::Record>& Records() {
  // Built on first use, so it is ready even for a caller that runs during static initialisation.
  static Vector<Observers::Record> s_records;
  return s_records;
}
Vector<Observers::Reservation>& Reservations() {
  static Vector<Observers::Reservation> s_reservations;
  return s_reservations;
}
}  // namespace observers_list

using namespace observers_list;

bool Observers::AddReservation(const Reservation& reservation) {
  if (FindReservation(reservation.uid)) return false;
  Reservations().PushBack(reservation);
  return true;
}

const Observers::Reservation* Observers::FindReservation(u64 uid) {
  for (const Reservation& r : Reservations())
    if (r.uid == uid) return &r;
  return nullptr;
}

void Observers::ClearReservations() { Reservations().Clear(); }

const Observers::Record* Observers::Find(u32 clientNum) {
  for (const Record& r : Records())
    if (r.clientNum == i32(clientNum)) return &r;
  return nullptr;
}

bool Observers::Add(const Record& record) {
  // A record with the default client number of -1 is refused here, before the cast to u32.
  if (record.clientNum < 0 || Find(u32(record.clientNum))) return false;
  Records().PushBack(record);
  return true;
}

bool Observers::Remove(u32 clientNum) {
  Vector<Record>& list = Records();
  for (u32 i = 0; i < list.Size(); ++i)
    if (list[i].clientNum == i32(clientNum)) {
      // Order is not kept: removing b from a, b, c, d leaves a, d, c. A loop that removes by index
      // must look at the same index again.
      if (i + 1 != list.Size()) list[i] = list.Back();
      list.PopBack();
      return true;
    }
  return false;
}

u32 Observers::Count() { return Records().Size(); }

const Observers::Record& Observers::At(u32 index) {
  CORE_CHECK(index < Records().Size());
  return Records()[index];
}

void Observers::Clear() { Records().Clear(); }
