/*
 * Reads, writes and checks the settings of matchmaking A/B tests. Reading and writing mirror each
 * other: an optional value travels with a flag that records whether it was set, so a threshold of
 * 0 stays distinct from no threshold across a round trip. Validate works on tests that have
 * already been read and needs the queue definitions loaded first. From there it goes through the
 * whole list and appends each problem it finds instead of stopping at the first.
 */
#include "GameShared/MmQueueAbTestContainer.h"

#include "GameShared/Durnvale/MatchmakingQueueDefs.h"
#include "GameShared/SettingsFields.h"

void MmQueueAbTest::ReadFromDict(const Dict& in) {
  isEnabled = Settings::ReadFlag(in, "isEnabled");
  seed = Settings::ReadInt(in, "seed");
  Settings::ReadNameList(in, "queues", queues);
  const DictValue* threshold = Settings::Find(in, "frustrationThreshold");
  // An explicit null counts as not set, the same as a missing key, while a 0 counts as set.
  hasFrustrationThreshold = threshold && !threshold->IsNull();
  frustrationThreshold = hasFrustrationThreshold ? Settings::ReadInt(in, "frustrationThreshold") : 0;
  const DictValue* registration = Settings::Find(in, "minRegistrationTime");
  hasMinRegistrationTime = registration && !registration->IsNull();
  minRegistrationTime = hasMinRegistrationTime ? Settings::TimestampFromValue(registration) : 0;
}

void MmQueueAbTest::WriteToDict(Dict& out) const {
  Settings::WriteFlag(out, "isEnabled", isEnabled);
  Settings::WriteInt(out, "seed", seed);
  Settings::WriteNameList(out, "queues", queues);
  if (hasFrustrationThreshold) Settings::WriteInt(out, "frustrationThreshold", frustrationThreshold);
  if (hasMinRegistrationTime) Settings::WriteTimestamp(out, "minRegistrationTime", minRegistrationTime);
}

void MmQueueAbTestContainer::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "tests", tests); }

void MmQueueAbTestContainer::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "tests", tests); }

bool MmQueueAbTestContainer::Validate(String& errors) const {
  if (!MatchmakingQueueDefs::IsLoaded()) {
    errors.Append(kQueueDefsNotLoaded);
    return false;
  }
  bool ok = true;
  for (u32 t = 0; t < tests.Size(); ++t) {
    const Vector<SharedString>& queues = tests[t].queues;
    for (const SharedString& queue : queues) {
      if (!MatchmakingQueueDefs::IsDefined(queue)) {
        errors.AppendFormat("MmQueueAbTestSettings. No such queue: '%s'.\n", queue.c_str());
        ok = false;
      }
      // A shared queue is reported from both sides: with "a" in tests 0 and 1, one message comes
      // at t = 0 and another at t = 1.
      for (u32 other = 0; other < tests.Size(); ++other) {
        if (other == t) continue;
        for (const SharedString& used : tests[other].queues)
          if (used == queue) {
            errors.AppendFormat("MmQueueAbTestSettings. Can't use queue for more than one test: '%s'.\n",
                                queue.c_str());
            ok = false;
          }
      }
    }
    // Counts entries, not distinct names: "a", "a" passes here and fails in the duplicate check
    // below.
    if (queues.Size() < 2) {
      errors.Append("MmQueueAbTestSettings. At least two queues are required for AB-test.\n");
      ok = false;
    }
    for (u32 i = 0; i < queues.Size(); ++i)
      for (u32 j = 0; j < queues.Size(); ++j)
        if (i != j && queues[i] == queues[j]) {
          errors.AppendFormat("MmQueueAbTestSettings. Duplicates are not allowed: '%s'.\n", queues[i].c_str());
          ok = false;
        }
  }
  return ok;
}
