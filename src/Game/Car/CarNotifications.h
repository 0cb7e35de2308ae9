// The car's one-off events sent from the server to the clients as entity notifications: the payload
// of each number as one decoded record, its writer and its reader. Entities travel as network ids and
// are looked up only when the event is applied.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Math/Transform.h"
#include "Core/Math/Vector.h"

class BitStream;

enum CarNotification : u32 {
  kCarNoteTeleport = 0,
  kCarNotePartsDetached = 1,
  kCarNotePartList = 2,
  kCarNoteLiftingJack = 3,
  kCarNoteLiftDirection = 4,
  kCarNoteDeathBlow = 5,
  kCarNoteBlastPush = 6,
  kCarNoteUse = 7,
  kCarNoteHorn = 8,
  kCarNoteAmmoAdded = 9,
  kCarNoteHeadlights = 10,
  kCarNotePerkActivated = 11,
  kCarNotePerkDeactivated = 12,
  kCarNoteOverloadEffect = 13,
  kCarNotePerkReactivated = 14,
  kCarNotePerkDeployed = 15,
  kCarNoteWreck = 16,
  kCarNoteRescale = 17,
  kCarNoteCount = 18,
};

// The largest entity list a record holds; a longer list in a payload is refused.
constexpr u32 kCarNoteMaxEntities = 512;

struct CarNotificationEvent {
  u32 number = 0;
  i32 entity = -1;  // network id of the one entity the event names; -1 none
  bool bits[4] = {false, false, false, false};
  u32 entityCount = 0;
  i32 entities[kCarNoteMaxEntities];  // network ids of the list (numbers 1, 2, 13)
  bool hasRecord = false;             // 1: the detach record; 12: the impact record
  u32 recordValue = 0;
  bool recordFlags[3] = {false, false, false};
  Transform transform;
  Vec3 vector;  // 4 direction, 5 velocity, 6 and 15 position
  f32 values[3] = {0.0f, 0.0f, 0.0f};
  u8 byteValue = 0;
  u16 shortValues[2] = {0, 0};
};

// The one record notifications are decoded into and built in (main thread).
CarNotificationEvent& CarNotificationScratch();

// Writes the payload of `event.number`; false (nothing written) for a number outside 0..17 or a list
// longer than the record holds.
bool WriteCarNotification(const CarNotificationEvent& event, BitStream& out);
// Reads the payload of `number` into `out`. False, with `out` unspecified, for a number outside
// 0..17, a payload shorter than its form, a list longer than the bits left can hold or the record
// holds, a transform that is not valid, or a value the event cannot take (a horn, wreck or rescale
// value that is not finite, a rescale duration not above 0).
bool ReadCarNotification(u32 number, BitStream& in, CarNotificationEvent& out);
