// The debriefing presentation's copy of a battle's participants and result summary, kept after the
// battle's own data is gone. The game UI's debriefing handler captures once per debriefing (the
// `captured` and state guards), starts the presentation when the record holds anything and clears it
// when the debriefing ends. Main thread only.
//
// The record is written over the car design type of the game (`Design`: default-constructible and
// copy-assignable), so that this layer needs nothing of the car designs themselves.
#pragma once
#include "Core/Base/Types.h"
#include "Core/Containers/Vector.h"
#include "Core/Text/String.h"
#include "Core/Types/SharedString.h"

constexpr u32 kDebriefingPlayerSlots = 32;
constexpr i32 kNoPresentation = -1;

// One entry of the battle result's summary.
struct DebriefingSummaryEntry {
  i32 values[2] = {0, 0};
  SharedString texts[4];
  u8 blob[16] = {};
  i32 last = 0;

  static void Assign(DebriefingSummaryEntry& to, const DebriefingSummaryEntry& from) {
    to.values[0] = from.values[0];
    to.values[1] = from.values[1];
    if (&to != &from) {
      for (u32 i = 0; i < 4; ++i) to.texts[i] = from.texts[i];
    }
    for (u32 i = 0; i < 16; ++i) to.blob[i] = from.blob[i];
    to.last = from.last;
  }
};

struct DebriefingResult {
  u8 flags[2] = {0, 0};
  DebriefingSummaryEntry summary;
  Vector<DebriefingSummaryEntry> entries;
  Vector<DebriefingSummaryEntry> others;
};

struct DebriefingPlayer {
  String name;
  i32 value = 0;
};

template <class Design>
struct DebriefingSource {
  u8 fromExtraList = 0;
  u32 index = 0;
  Design design;
};

template <class Design>
struct DebriefingParticipants {
  const DebriefingPlayer* players = nullptr;  // kDebriefingPlayerSlots records
  const DebriefingPlayer* extra = nullptr;
  u32 extraCount = 0;
  const DebriefingSource<Design>* present = nullptr;
  u32 presentCount = 0;
};

template <class Design>
struct DebriefingParticipant {
  u8 fromExtraList = 0;
  i32 value = 0;
  String name;
  Design design;
};

template <class Design>
struct DebriefingPresentation {
  u8 captured = 0;
  i32 state = kNoPresentation;
  Vector<DebriefingParticipant<Design>> participants;
  DebriefingResult result;

  // Fills the record unless a presentation was captured or runs. A result whose first summary text
  // is empty leaves the result copy as it was (the participants are refreshed all the same).
  void Capture(const DebriefingParticipants<Design>& from, const DebriefingResult& battle) {
    if (captured || state != kNoPresentation) return;
    if (from.presentCount) {
      participants.Clear();
      for (u32 i = 0; i < from.presentCount; ++i) {
        const DebriefingSource<Design>& s = from.present[i];
        DebriefingParticipant<Design> p;
        p.fromExtraList = s.fromExtraList;
        p.design = s.design;
        const DebriefingPlayer* source = nullptr;
        if (s.fromExtraList && s.index < from.extraCount) {
          source = &from.extra[s.index];
        } else if (s.index < kDebriefingPlayerSlots && from.players) {
          source = &from.players[s.index];
        }
        if (source) {
          p.name = source->name;
          p.value = source->value;
        }
        participants.PushBack(static_cast<DebriefingParticipant<Design>&&>(p));
      }
    }
    if (battle.summary.texts[0].Empty()) return;
    result.entries.Clear();
    result.others.Clear();
    result.flags[0] = battle.flags[0];
    result.flags[1] = battle.flags[1];
    DebriefingSummaryEntry::Assign(result.summary, battle.summary);
    for (const DebriefingSummaryEntry& e : battle.entries) result.entries.PushBack(e);
    for (const DebriefingSummaryEntry& e : battle.others) result.others.PushBack(e);
  }
};
