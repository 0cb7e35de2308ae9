/*
 * Reads, writes and checks chapters whose pages are stored as ISO 8601 texts and held as
 * millisecond times. Reading never rejects anything: a bad page time becomes 0 and keeps its place
 * in the list. Faults such as repeated names or times that do not rise are left to Validate, which
 * appends its findings to the caller's report.
 */
#include "GameShared/LoreScheduleContainer.h"

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/SettingsFields.h"

namespace {

// Only a text is a page time here; a number or a text that does not parse gives 0.
i64 ReadPageStart(const Dict& page) {
  const DictValue* v = Settings::Find(page, "start");
  i64 ms = 0;
  if (v && v->IsString() && ParseIsoDateTime(v->AsStringView(), ms)) return ms;
  return 0;
}

}  // namespace

void LoreChapterSchedule::ReadFromDict(const Dict& in) {
  name = Settings::ReadName(in, "name");
  pages.Clear();
  const DictValue* v = Settings::Find(in, "pages");
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  pages.Reserve(array->Count());
  static const Dict empty;
  // Each element yields one page, even when it is not an object, so page indexes match the
  // positions in the settings.
  for (const DictValue& element : *array) {
    const Dict* object = element.AsDict();
    pages.PushBack(ReadPageStart(object ? *object : empty));
  }
}

void LoreChapterSchedule::WriteToDict(Dict& out) const {
  Settings::WriteName(out, "name", name);
  DictArray& array = Settings::WriteArray(out, "pages", pages.Size());
  for (i64 start : pages) {
    StaticString32_t text;
    FormatIsoDateTime(text, start, false);
    Settings::WriteText(array.Append().MakeDict(), "start", StringView(text.c_str(), text.Length()));
  }
}

void LoreScheduleContainer::ReadFromDict(const Dict& in) { Settings::ReadRecordList(in, "chapters", chapters); }

void LoreScheduleContainer::WriteToDict(Dict& out) const { Settings::WriteRecordList(out, "chapters", chapters); }

bool LoreScheduleContainer::Validate(String& errors) const {
  bool ok = true;
  for (u32 c = 0; c < chapters.Size(); ++c) {
    const LoreChapterSchedule& chapter = chapters[c];
    // The search covers earlier chapters too, so each chapter of a repeated name reports itself
    // once: two chapters sharing a name give two lines.
    for (u32 other = 0; other < chapters.Size(); ++other)
      if (other != c && chapters[other].name == chapter.name) {
        errors.AppendFormat("Duplicate chapter name '%s'.\n", chapter.name.c_str());
        ok = false;
        break;
      }
    const Vector<i64>& pages = chapter.pages;
    // Writing the bound as i + 1 avoids the unsigned wrap that Size() - 1 would have on an empty
    // list. Starts of 100, 0, 200 stop at pages 0 and 1, which is also how an unreadable time,
    // read as 0, shows up after a valid one. Only the first bad pair of a chapter is reported.
    for (u32 i = 0; i + 1 < pages.Size(); ++i)
      if (pages[i] < 0 || pages[i + 1] <= pages[i]) {
        errors.AppendFormat("Not continuous 'start' times for pages in chapter %s; pages %d and %d\n",
                            chapter.name.c_str(), i32(i), i32(i + 1));
        ok = false;
        break;
      }
  }
  return ok;
}
