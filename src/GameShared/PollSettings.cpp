/*
 * Loads and saves the list of polls through the field table of GamePoll, finds a poll by id and
 * checks the whole list for mistakes. The check runs once per poll and appends a message for each
 * fault instead of stopping at the first. Within a poll it first gathers the languages of the
 * questions, then holds the answers to that set, so the order of those two passes matters.
 */
#include "GameShared/PollSettings.h"

#include "Core/Utils/DateTimeText/IsoDateTime.h"
#include "GameShared/SettingsFields.h"

namespace {

// 0 when unset or not a date and time.
i64 TimeOf(const String& text) {
  i64 ms = 0;
  return text.Length() > 0 && ParseIsoDateTime(text.View(), ms) ? ms : 0;
}

const char* FieldText(i32 field) {
  // The position of a name is the field number that CheckPoll tests: 0 and 1 for the first two, 2
  // for "poll".
  static const char* const names[] = {"level", "registration_time", "poll"};
  return field >= 0 && field < 3 ? names[field] : "";
}

bool Contains(const Vector<StringView>& set, StringView code) {
  for (StringView s : set)
    if (s == code) return true;
  return false;
}

void CheckPoll(const GamePollContainer& all, u32 index, String& errors) {
  const GamePoll& p = all.polls[index];
  const char* id = p.id.c_str();
  // Only earlier polls are compared, so the first holder of an id is not reported: three polls
  // with one id give two messages. The break keeps it to one message per poll.
  for (u32 j = 0; j < index; ++j)
    if (all.polls[j].id == p.id) {
      errors.AppendFormat("There're multiple polls with id: %s.\n", id);
      break;
    }
  if (p.id.Length() == 0) errors.Append("You must specify unique id for all polls.\n");
  // An unset or unreadable time counts as 0, so an interval with neither end passes, while a start
  // after 1970 with no end is reported.
  if (TimeOf(p.timeInterval.end) < TimeOf(p.timeInterval.start)) errors.Append("Invalid time interval.");
  if (p.questions.Empty()) errors.AppendFormat("Poll with id: `%s` doesn't have any questions.\n", id);

  // The languages of all questions together. The views point into the poll's own strings, which
  // stay unchanged during the check.
  Vector<StringView> languages;
  for (const GamePollQuestion& q : p.questions)
    for (u32 e = 0; e < q.question.localizationEntries.Size(); ++e) {
      const GamePollLocalizedMessageEntry& entry = q.question.localizationEntries[e];
      // A language counts only where its text is not empty, so an empty "en" entry does not
      // satisfy the English check below.
      if (entry.text.Length() == 0) {
        errors.AppendFormat("Poll with id: %s has empty text for localization: `%s`.\n", id, entry.langcode.c_str());
        continue;
      }
      if (!Contains(languages, entry.langcode.View())) languages.PushBack(entry.langcode.View());
    }
  if (!Contains(languages, StringView("en")))
    errors.AppendFormat("Poll with id: %s doesn't have English localization.\n", id);

  for (const GamePollQuestion& q : p.questions) {
    if (q.answers.Size() > kGamePollMaxAnswers)
      errors.AppendFormat("Poll with id: %s contains question with more than 32 answers.\n", id);
    if (q.answers.Empty()) errors.AppendFormat("Poll with id: %s contains question without any answers.", id);
    // Both sides are widened to i64 so that a difference in signedness cannot distort the
    // comparison.
    if (i64(q.answers.Size()) < i64(q.possibleAnswersNum))
      errors.AppendFormat("Poll with id: %s contains fewer answers than the number of possible answers.", id);
    for (const GamePollLocalizedMessageSet& answer : q.answers) {
      // The count catches a missing language and the loop below an unexpected one. With questions
      // in "en" and "de", an answer in "en" alone has 1 entry against 2 and is reported.
      if (answer.localizationEntries.Size() != languages.Size())
        errors.AppendFormat(
            "Poll with id: %s contains answer messages with different lang code from poll message.\nMost likely you "
            "forgot to specify localization for one of the languages.\n",
            id);
      for (u32 e = 0; e < answer.localizationEntries.Size(); ++e) {
        const GamePollLocalizedMessageEntry& entry = answer.localizationEntries[e];
        if (!Contains(languages, entry.langcode.View()))
          errors.AppendFormat("Poll with id: %s has unexpected lang code for answer message: `%s`\n", id,
                              entry.text.c_str());
        if (entry.text.Length() == 0) errors.AppendFormat("Poll with id: %s has empty answer message field.\n", id);
      }
    }
  }

  for (const GamePollCondition& c : p.conditions) {
    const bool isPoll = c.field == 2;
    if (isPoll && c.op != 4 && c.op != 5)
      errors.AppendFormat(
          "Poll with id: %s has invalid conditions: only operators `==` and `!=` can be applied to `poll` field.\n",
          id);
    // The first two fields take a number or a text, the poll field only a text, and any other
    // field number fails whatever its value.
    const bool suits = (c.field == 0 || c.field == 1) ? (c.value.IsInt() || c.value.IsString())
                       : isPoll                       ? c.value.IsString()
                                                      : false;
    if (!suits)
      errors.AppendFormat("Poll with id: %s has invalid value type for condition: %s.", id, FieldText(c.field));
    // IsString is tested first, so the text is looked at only when there is one.
    if (isPoll && (!c.value.IsString() || c.value.AsStringView().empty()))
      errors.AppendFormat("Poll with id: %s has invalid condition field: %s with empty value.", id, "poll");
  }
}

}  // namespace

// The pointer leads into the list, so it must not be kept across ReadFromDict, which clears the
// list.
const GamePoll* GamePollContainer::Find(const SharedString& id) const {
  for (const GamePoll& p : polls)
    if (p.id == id) return &p;
  return nullptr;
}

// Success means that this call added no text; messages already in the string do not count as
// failures.
bool GamePollContainer::Validate(String& errors) const {
  const u32 before = errors.Length();
  for (u32 i = 0; i < polls.Size(); ++i) CheckPoll(*this, i, errors);
  return errors.Length() == before;
}

// The old polls go first, so input without a "polls" array leaves the list empty. Elements that
// are not objects are skipped.
void GamePollContainer::ReadFromDict(const Dict& in) {
  polls.Clear();
  const DictValue* v = Settings::Find(in, "polls");
  const DictArray* array = v ? v->AsArray() : nullptr;
  if (!array) return;
  for (const DictValue& element : *array)
    if (const Dict* object = element.AsDict()) SOReadFieldsFromDict(GamePoll::Fields(), &polls.EmplaceBack(), *object);
}

void GamePollContainer::WriteToDict(Dict& out) const {
  Settings::WriteRecordList(out, "polls", polls,
                            [](const GamePoll& p, Dict& o) { SOWriteFieldsToDict(GamePoll::Fields(), &p, o); });
}
