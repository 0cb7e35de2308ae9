/*
 * Plays ambient cues according to counted tags. One static state holds the active tags and the
 * entries, each with the handle of its running cue; AddTags and RemoveTags change the counts and
 * then let Update bring the cues in line. Loading only replaces the entries, so tags that are
 * already active start the new cues at the next Update.
 */
#include "Engine/Sound/Soundscape.h"

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/Text/FilePath.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Sound/SoundSystem.h"

namespace {
struct ActiveTag {
  u32 tag;
  u32 count;
};

struct State {
  Vector<SoundscapeEntry> entries;
  Vector<ActiveTag> tags;
  FilePath folder;
};

State& S() {
  static State s;
  return s;
}

i32 FindTag(u32 tag) {
  const Vector<ActiveTag>& tags = S().tags;
  for (u32 i = 0; i < tags.Size(); ++i)
    if (tags[i].tag == tag) return static_cast<i32>(i);
  return -1;
}

void StopCue(SoundscapeEntry& e) {
  if (e.cue == -1) return;
  if (SoundSystem* sound = SoundSystem::Get()) sound->Stop(e.cue);
  // Reset even without a service, so the entry counts as silent from here on.
  e.cue = -1;
}

u32 InternAttribute(const XmlNode& node, const char* name) {
  return NameTable::Intern(StringView(node.GetAttribute(name)));
}
}  // namespace

void Soundscape::LoadSoundscapes(StringView levelFolder) {
  Clear();
  // Set before the file checks, so Folder() names the level even when it has no soundscapes.
  S().folder = levelFolder;
  if (levelFolder.len == 0) return;
  const FilePath path = FilePath::Join(levelFolder, "soundscapes.xml");
  if (path.Empty() || !FileSystem::Exists(path.View())) return;
  XmlDocument doc;
  if (!doc.LoadFile(path.View())) {
    CORE_LOG(LOG_ERROR, "Soundscape::LoadSoundscapes: Read() failed {error: %s, context: %s, path: %s}",
             doc.StatusDescription(), doc.Context(), path.c_str());
    return;
  }
  ReadSoundscapes(doc);
}

void Soundscape::ReadSoundscapes(const XmlDocument& doc) {
  const XmlNode list = doc.Child("soundscapes");
  if (!list) return;
  for (XmlNode n = list.FirstChildElement(); n; n = n.NextSiblingElement()) {
    SoundscapeEntry e;
    e.cueName = InternAttribute(n, "cue-name");
    e.tag = InternAttribute(n, "tag");
    e.preventTag = InternAttribute(n, "prevent-tag");
    S().entries.PushBack(e);
  }
}

void Soundscape::Clear() {
  // The entries hold the handles, so the cues must be stopped before the entries are dropped.
  for (SoundscapeEntry& e : S().entries) StopCue(e);
  S().entries.Clear();
  S().folder.Clear();
}

void Soundscape::AddTags(const u32* tags, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const i32 at = FindTag(tags[i]);
    if (at >= 0)
      ++S().tags[static_cast<u32>(at)].count;
    else
      S().tags.PushBack(ActiveTag{tags[i], 1});
  }
  // Runs once after the whole batch, so a tag and its prevent tag added together do not start a
  // cue in between.
  Update();
}

void Soundscape::RemoveTags(const u32* tags, u32 count) {
  Vector<ActiveTag>& active = S().tags;
  for (u32 i = 0; i < count; ++i) {
    const i32 at = FindTag(tags[i]);
    if (at < 0) continue;
    ActiveTag& t = active[static_cast<u32>(at)];
    // From a count of 2 the first removal leaves 1 and the tag stays active. At 0 the last element
    // fills the gap, since the order of the tags carries no meaning.
    if (--t.count == 0) {
      t = active[active.Size() - 1];
      active.PopBack();
    }
  }
  Update();
}

void Soundscape::Update() {
  SoundSystem* sound = SoundSystem::Get();
  for (SoundscapeEntry& e : S().entries) {
    const bool allowed = FindTag(e.tag) >= 0 && (e.preventTag == 0 || FindTag(e.preventTag) < 0);
    if (!allowed) {
      StopCue(e);
      continue;
    }
    // A cue that has ended by itself is no longer live and falls through to a new start.
    if (e.cue != -1 && sound && sound->IsLive(e.cue)) continue;
    e.cue = -1;
    // A failed start gives -1, so the next Update tries again.
    if (sound && sound->Enabled() && e.cueName != 0) e.cue = sound->StartCue(e.cueName, Vec3());
  }
}

const Vector<SoundscapeEntry>& Soundscape::Entries() { return S().entries; }
StringView Soundscape::Folder() { return S().folder.View(); }
u32 Soundscape::TagCount(u32 tag) {
  const i32 at = FindTag(tag);
  return at < 0 ? 0 : S().tags[static_cast<u32>(at)].count;
}
void Soundscape::ClearTagsForTest() { S().tags.Clear(); }
