/*
 * Plays cinematic sequences read from the map's XML files, keeps the server's table of who is
 * playing which one, evaluates camera animations and manages the voice line groups and sound banks
 * of sentences. A sequence passes from preparing through playing to finishing, with a fade to
 * black before and at its end, and its commands run in file order as time advances. A sequence
 * with a sync id then waits until the server releases its players, which happens when all have
 * finished or one has waited too long. CinematicMessages carries the calls between the manager and
 * that table.
 */
#include "Game/Cinematics/CinematicSystems.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Core/Base/Log.h"
#include "Core/Containers/NameTable.h"
#include "Core/FileSystem/FileSystem.h"
#include "Core/FileSystem/UserFolders.h"
#include "Core/Localize/Localize.h"
#include "Core/Script/ScriptSystem.h"
#include "Core/Script/ScriptTable.h"
#include "Core/Text/FilePath.h"
#include "Core/Text/TextTime.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Entity/EntityDef.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/Entity/PrecacheHandlers.h"
#include "Game/Entity/GameModuleConsole.h"
#include "Core/Console/CVar.h"
#include "Core/ConsoleRun/CmdRunner.h"
#include "Core/Time/FrameTimer.h"
#include "Engine/Entity/EntityContainer.h"
#include "Engine/Entity/EntityWorld.h"
#include "Engine/Entity/EngineEntity.h"
#include "Engine/UI/UiServices.h"
#include "Game/Cinematics/CinematicMessages.h"

// Makes a cinematic current by name alone: no sequence is loaded, no fade starts and m_state stays
// as it is, so Update does no more than advance m_time for it. CinematicNetState::Update comes
// this way.
void CinematicManager::Play(const SharedString& name) {
  m_current = name;
  m_time = 0.0;
  if (m_callback) m_callback(true);
}

// The camera layer lives outside the manager, so an animation started from here would go on
// running if it were not stopped now. No callback or network report is made.
CinematicManager::~CinematicManager() {
  if (m_cameraStarted && s_cameraLayer.stop) s_cameraLayer.stop();
}

namespace {
// Declared ahead because PerformFrameCommand uses them before their definitions. The default for
// `missing` may be given only once, so it stands here and not at the definition.
f32 SequenceNumber(const XmlNode& element, const char* name, f32 missing = 0.0f);
bool SequenceBool(const XmlNode& element, const char* name);
constexpr u32 kBlack = 0xFF000000u, kClear = 0x00000000u;
constexpr u32 kFadeToBlack = 0, kFadeBack = 2;

// Read anew on each call, so a changed variable counts from the next use. The same length times
// the changes of state in Update, which is why fades and states stay together. It is 1 second when
// the variable does not exist.
f32 FadeDuration() {
  const CVar* v = CVar::Find("cinematic_fadeDuration");
  return v ? v->Float() : 1.0f;
}
}  // namespace

void CinematicManager::LogState(const char* text) const {
  if (m_stateLogging) CORE_LOG(LOG_INFO, "%s", text);
}

// Starts a sequence in the preparing state: the screen goes black first and Update begins the
// commands after that. A running sequence or a cinematic set by name is not replaced, so the
// caller has to Stop or Reset it before. On false nothing new is current, and a running one goes
// on.
bool CinematicManager::PlaySequence(StringView name, PlayFlags flags, u32 syncId) {
  name = StringView(name.ptr, name.len > kMaxPath ? kMaxPath : name.len);
  // The view need not end in a null character, and the log lines print the name as a C string.
  const String requested(name);
  if (m_sequence || HasCurrentCinematic()) {
    CORE_LOG(LOG_ERROR, "Can't start cinematics sequence '%s' while another one '%s' is still active",
             requested.c_str(), m_current.c_str());
    return false;
  }
  CinematicSequence* sequence = FindSequence(name);
  if (!sequence) {
    // The file is read in the middle of play here, which can hold up the frame;
    // PrecacheCinematicSequence avoids it by loading the sequence beforehand.
    sequence = LoadFile(name, true);
    if (!sequence) return false;
    CORE_LOG(LOG_WARNING, "Performance. Cinematic sequence '%s' not precached", requested.c_str());
  }
  m_sequence = sequence;
  m_current = SharedString(name);
  m_time = 0.0;
  m_elapsed = 0.0f;
  m_nextCommand = 0;
  m_cameraStarted = false;
  m_syncId = syncId;
  // Drops a fade back that an earlier Stop left pending. If it stayed set, Update would clear the
  // screen while the new sequence is fading to black.
  m_fadeInPending = false;
  m_flags = flags;
  m_skipped = false;
  // The player's input is the sequence's while it plays.
  m_takes = Takeover();
  m_takes.input = true;
  ++m_figures.played;
  if (m_callback) m_callback(true);
  m_stateTimer = 0.0f;
  m_state = STATE_PREPAIRING;
  LogState("CinematicManager::PlaySequence: state: Prepairing.");
  UI::FadeScreen(kBlack, FadeDuration(), kFadeToBlack);
  ++m_figures.fades;
  return true;
}

void CinematicManager::StartPlaying() {
  m_state = STATE_PLAYING;
  LogState("CinematicManager::StartPlaying: state: Playing.");
}

// Enters the finishing state, so a skipped sequence ends on the same path as one that ran out:
// after the fade, Update reports the end or calls Stop. Commands that fall due during the fade
// still run. In the finishing and waiting states the call does nothing, so a second skip cannot
// restart the timer.
void CinematicManager::Skip() {
  if (m_state != STATE_PREPAIRING && m_state != STATE_PLAYING) return;
  m_state = STATE_FINISHING;
  LogState("CinematicManager::Skip: state: Finishing.");
  m_skipped = true;
  m_stateTimer = 0.0f;
  UI::FadeScreen(kBlack, FadeDuration(), kFadeToBlack);
}

// Ends whatever is current. What is still needed is copied out and the manager is cleared first;
// only then are the camera layer, the server and the callback told, so code they call back into
// finds nothing playing.
void CinematicManager::Stop(bool stoppedByServer) {
  const u32 syncId = m_syncId;
  const bool had = m_sequence != nullptr;
  const f32 delay = had ? m_sequence->fadeInDelayAfterStop : 0.0f;
  const bool cameraStarted = m_cameraStarted;
  m_elapsed = 0.0f;
  m_nextCommand = 0;
  m_sequence = nullptr;
  m_syncId = 0;
  m_state = STATE_NONE;
  LogState("CinematicManager::Stop: state: None.");
  m_skipped = false;
  m_cameraStarted = false;
  m_listenerUntil = 0.0;
  const bool running = !m_current.Empty();
  m_current = SharedString();
  m_time = 0.0;
  m_takes = Takeover();
  // Without a sequence there is at most a name set by Play. It has no camera, fade or report to
  // undo, and the callback hears of an end only if something was current.
  if (!had) {
    if (running && m_callback) m_callback(false);
    return;
  }
  ++m_figures.stopped;
  if (stoppedByServer) ++m_figures.stoppedByServer;
  if (cameraStarted && s_cameraLayer.stop) s_cameraLayer.stop();
  CinematicMessages::LocalStopped(syncId, stoppedByServer);
  // The sequence can ask for the screen to stay dark for a while, and Update then does the fade
  // back. With a delay of 1.5 at game time 20, it starts in the first Update at 21.5 or later.
  if (delay > 0.0f) {
    m_fadeInPending = true;
    m_fadeInAt = g_FrameTimer.gameTime + delay;
  } else {
    UI::FadeScreen(kClear, FadeDuration(), kFadeBack);
  }
  if (m_callback) m_callback(false);
}

// Looks up the name rather than m_sequence, so that it also answers for a cinematic set through
// Play. The result is false when no sequence of that name is loaded.
bool CinematicManager::CurrentUsesMusicPlaylist() const {
  if (m_current.Empty()) return false;
  const CinematicSequence* sequence = FindSequence(m_current.View());
  return sequence && sequence->useMusicPlaylist;
}

void CinematicManager::Update(f32 dt) {
  // This has to come before the test for a running sequence, because Stop has already cleared
  // m_sequence when the delayed fade falls due.
  if (m_fadeInPending && g_FrameTimer.gameTime >= m_fadeInAt) {
    UI::FadeScreen(kClear, FadeDuration(), kFadeBack);
    m_fadeInPending = false;
  }
  if (HasCurrentCinematic()) m_time += dt;
  if (!m_sequence) return;
  ++m_figures.playingFrames;
  const f32 fade = FadeDuration();
  const f32 t = m_elapsed + dt;
  switch (m_state) {
    case STATE_PREPAIRING:
      m_stateTimer += dt;
      // Both outcomes return, so m_elapsed stays 0 through the opening fade and sequence time
      // begins with the next frame.
      if (m_stateTimer >= fade) StartPlaying();
      return;
    case STATE_PLAYING:
      // The closing fade starts one fade length early so that the screen is black at the end. With
      // a length of 10 and a fade of 1 it begins once t reaches 9; a sequence no longer than the
      // fade begins finishing in its first playing frame.
      if (m_sequence->length - t <= fade) {
        m_state = STATE_FINISHING;
        LogState("CinematicManager::Update: state: Finishing.");
        m_stateTimer = 0.0f;
        UI::FadeScreen(kBlack, fade, kFadeToBlack);
        ++m_figures.fades;
      }
      // A deadline of 0 means that none is set. When it passes, the listener returns to mode 0,
      // the one PerformFrameCommand uses for "Camera".
      if (m_listenerUntil != 0.0 && g_FrameTimer.gameTime >= m_listenerUntil) {
        m_takes.listenerMode = 0;
        m_takes.listenerEntity = 0xFFFFFFFFu;
        m_listenerUntil = 0.0;
      }
      break;
    case STATE_FINISHING:
      m_stateTimer += dt;
      // Whichever comes first ends the sequence, the fade's timer or the length. After a skip at
      // second 3 of 10 with a fade of 1, the timer ends it about one second later.
      if (m_stateTimer >= fade || t > m_sequence->length) {
        ++m_figures.finished;
        // With a sync id the screen is held black and m_sequence is kept until the server lets the
        // player go. The waiting state makes later calls of Update return early, so the end is
        // reported once. Without a sync id there is nobody to wait for.
        if (m_syncId != 0) {
          UI::FadeScreen(kBlack, 0.0f, kFadeToBlack);
          const u32 syncId = m_syncId;
          m_state = STATE_WAITING_OTHER;
          LogState("CinematicManager::Update: state: WaitingOther.");
          CinematicMessages::LocalEnded(syncId);
        } else {
          Stop(false);
        }
        return;
      }
      break;
    default:
      return;  // waiting for the server to let the players go
  }
  const CinematicSequence* sequence = m_sequence;
  while (m_sequence == sequence && m_nextCommand < sequence->commands.Size()) {
    const CinematicCommand& c = sequence->commands[m_nextCommand];
    // The cursor only moves forward, so a command that is not yet due holds back those listed
    // after it. In a step from 2.0 to 2.1, a command at 2.05 runs and one at 2.2 waits.
    if (c.startTime > t) break;
    // A command whose time passed before this frame is stepped over without running. That happens
    // to one at 3.0 listed after one at 5.0: the cursor reaches it only when m_elapsed is already
    // beyond 3.0.
    if (c.startTime >= m_elapsed) PerformFrameCommand(c, t);
    if (m_sequence != sequence) return;  // a command stopped it
    ++m_nextCommand;
  }
  m_elapsed = t;
}

namespace {
// The entity of a command's tag: none for an empty tag; a GUID text the map's entity of that GUID,
// other text the live entity of that name.
u32 FindTaggedEntity(const char* tag) {
  if (!tag || !tag[0]) return 0xFFFFFFFFu;
  // Worlds without a container are passed over and the first match wins, so a tag present in two
  // worlds gives the entity of the one listed earlier.
  for (EntityWorld* world : EntityWorld::All())
    if (world && world->HasContainer())
      if (const EngineEntity* e = world->Container().FindEntityByName(StringView(tag), EngineEntity::s_class))
        return e->Handle();
  return 0xFFFFFFFFu;
}

// "/" or "\\" runs the rest as a console line (a variable name and value that name no command set
// the variable); "=" runs the rest as a script chunk; anything else does nothing.
bool RunCommandText(const char* text) {
  if (!text || !text[0]) return false;
  if (text[0] == '=') {
    ScriptSystem* scripts = ScriptSystem::Get();
    return scripts && scripts->RunScriptChunk(text + 1, StringView("cinematic_manager_command"), false);
  }
  if (text[0] != '/' && text[0] != '\\') return false;
  if (CmdSystem::ExecuteLine(text + 1)) return true;
  const char* fields[2] = {};
  u32 lengths[2] = {};
  u32 n = 0;
  for (const char* p = text; *p && n < 2;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (!*p) break;
    fields[n] = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    lengths[n] = static_cast<u32>(p - fields[n]);
    ++n;
  }
  if (n < 2) return false;
  char line[600];
  std::snprintf(line, sizeof line, "set %.*s %.*s", int(lengths[0]), fields[0], int(lengths[1]), fields[1]);
  return CmdSystem::ExecuteLine(line);
}
}  // namespace

// `t` is the end of the frame's step, so `late` tells how far past its start the command runs:
// 0.05 for one at 2.05 with t at 2.1. The camera layer is given this value when it starts an
// animation. Numbers that the element lacks read as 0. Types without a case have no effect but are
// still counted.
void CinematicManager::PerformFrameCommand(const CinematicCommand& command, f32 t) {
  const XmlNode& e = command.element;
  const f32 duration = SequenceNumber(e, "duration");
  const f32 late = t - command.startTime;
  ++m_figures.commands;
  switch (command.type) {
    case CINEMATIC_CMD_FADE_OUT:
    case CINEMATIC_CMD_FADE_IN:
      if (m_state == STATE_FINISHING) return;  // the manager's own fade wins
      UI::FadeScreen(command.type == CINEMATIC_CMD_FADE_OUT ? kBlack : kClear, duration, kFadeToBlack);
      ++m_figures.fades;
      return;
    case CINEMATIC_CMD_CAMERA_ANIMATION: {
      if (!m_flags.allowCameraAnimations) return;
      const char* tag = e.GetAttribute("entityTag");
      const u32 anchor = FindTaggedEntity(tag);
      // An empty tag simply means no anchor. A tag that finds nothing is logged, and the animation
      // is still started without one.
      if (tag[0] && anchor == 0xFFFFFFFFu) CORE_LOG(LOG_ERROR, "CinematicManager: Cannot find entity '%s'", tag);
      const char* name = e.GetAttribute("cameraName");
      const f32 scale = SequenceNumber(e, "scale");
      if (!s_cameraLayer.play || !s_cameraLayer.play(name, anchor, scale, late)) {
        CORE_LOG(LOG_ERROR, "CinematicManager: Cannot play camera animation '%s'", name);
        return;
      }
      // Set only after the layer has accepted the animation, because Stop, Reset and the
      // destructor go by it when they decide whether to stop the layer.
      m_cameraStarted = true;
      m_takes.camera = true;
      ++m_figures.cameraAnimations;
      return;
    }
    case CINEMATIC_CMD_CAMERA_SHAKE:
      if (s_cameraLayer.shake) s_cameraLayer.shake(duration, SequenceNumber(e, "intensity"), SequenceBool(e, "damping"));
      ++m_figures.shakes;
      return;
    case CINEMATIC_CMD_LISTENER: {
      const char* type = e.GetAttribute("listenerType");
      // The comparison is exact, and text that matches none of the three names, an empty one
      // included, gives mode 3.
      m_takes.listenerMode = std::strcmp(type, "Camera") == 0   ? 0u
                             : std::strcmp(type, "Entity") == 0 ? 1u
                             : std::strcmp(type, "Point") == 0  ? 2u
                                                                : 3u;
      m_listenerUntil = g_FrameTimer.gameTime + duration;
      m_takes.listenerEntity = 0xFFFFFFFFu;
      ++m_figures.listeners;
      if (m_takes.listenerMode == 1) {
        m_takes.listenerEntity = FindTaggedEntity(e.GetAttribute("entityTag"));
        // Entity mode makes no sense without an entity, so it falls back to the Camera mode.
        if (m_takes.listenerEntity == 0xFFFFFFFFu) m_takes.listenerMode = 0;
      } else if (m_takes.listenerMode == 2) {
        f32 v[3];
        // Position and direction are each replaced only when their attribute is there; otherwise
        // the value of an earlier command, or the initial one, stays.
        if (e.Attribute("pos")) {
          ParseFloatList(e.GetAttribute("pos"), v, 3);
          m_takes.listenerPoint = Vec3(v[0], v[1], v[2]);
        }
        if (e.Attribute("dir")) {
          ParseFloatList(e.GetAttribute("dir"), v, 3);
          m_takes.listenerDirection = Vec3(v[0], v[1], v[2]);
        }
      }
      return;
    }
    case CINEMATIC_CMD_CONSOLE_COMMAND:
      if (RunCommandText(e.GetAttribute("command"))) ++m_figures.consoleLines;
      return;
    default:
      return;
  }
}

// The abrupt way out: unlike Stop it makes no fade, sends no report to the server and counts
// nothing. The camera layer is still stopped, and the callback is told if something was current. A
// fade back that an earlier Stop left pending is not touched.
void CinematicManager::Reset() {
  if (m_sequence) {
    if (m_cameraStarted && s_cameraLayer.stop) s_cameraLayer.stop();
    m_sequence = nullptr;
    m_syncId = 0;
    m_state = STATE_NONE;
    m_cameraStarted = false;
    m_nextCommand = 0;
    m_elapsed = 0.0f;
  }
  const bool running = !m_current.Empty();
  m_current = SharedString();
  m_time = 0.0;
  m_holdsWorld = false;
  m_holdsMusic = false;
  m_takes = Takeover();
  if (running && m_callback) m_callback(false);
}

// The order is the numbering, since CinematicCommandTypeOf returns a name's place plus 1, and it
// has to agree with the CINEMATIC_CMD_ constants. The spelling is compared exactly with the files'
// text, so changing an entry, even "GateAtion", would make files that use it lose that command.
const char* const kCinematicCommandTypeNames[kCinematicCommandTypeCount] = {
    "FadeOut",      "FadeIn",        "CameraAnimation", "SpawnPlayerCar",   "SpawnCar",   "CarMovement",
    "ReplaceCar",   "ActionEvent",   "LockTargetAndFire", "GateAtion",      "BeamEffect", "Phrase",
    "Listener",     "Sound",         "BattleMusic",     "SpawnEntity",      "ApplyMutator", "AnimateGlow",
    "CameraShake",  "DepthOfField",  "SoundLoop3D",     "Calcination",      "ConsoleCommand"};

// 0 stands for null or unknown text, and Load leaves such commands out. Case matters: "FadeIn"
// gives 2 and "fadein" gives 0.
u32 CinematicCommandTypeOf(const char* text) {
  if (!text) return 0;
  for (u32 i = 0; i < kCinematicCommandTypeCount; ++i)
    if (std::strcmp(text, kCinematicCommandTypeNames[i]) == 0) return i + 1;
  return 0;
}

namespace {
// The file's numbers: decimal text read as a double and kept as a float; no number gives 0 (a
// missing attribute its default).
f32 SequenceNumber(const XmlNode& element, const char* name, f32 missing) {
  const XmlAttribute a = element.Attribute(name);
  if (!a) return missing;
  // The conversion stops at the first character that cannot belong to the number, so "2.5s" gives
  // 2.5.
  return static_cast<f32>(std::strtod(a.Value(), nullptr));
}
// True when the value starts with 1, t, T, y or Y.
bool SequenceBool(const XmlNode& element, const char* name) {
  // A missing attribute and an empty value both end up as the null character, which counts as
  // false. Only the first character is looked at, so "on" is false too.
  const char c = element.Attribute(name) ? element.GetAttribute(name)[0] : 0;
  return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}
// Takes the first matching child and ignores any further ones. A null node tells Load that the
// file has the wrong format.
XmlNode FirstCinematicElement(const XmlDocument& document) {
  for (XmlNode n = document.Root().FirstChild(); n; n = n.NextSibling())
    if (n.IsElement() && std::strcmp(n.Name(), "Cinematic") == 0) return n;
  return XmlNode();
}
// A writer that gathers a saved document's text (the parser works in place, so a parsed document's
// kept text is no longer the file's).
struct TextGather final : IXmlWriter {
  String text;
  void Write(const void* data, size_t length) override {
    text.Append(StringView(static_cast<const char*>(data), static_cast<u32>(length)));
  }
};
// Goes through text and parses it again, so the copy has nodes of its own and can outlive the
// source document. False when that second parse fails.
bool CopyDocument(const XmlDocument& from, XmlDocument& to) {
  TextGather gather;
  from.Save(gather);
  return to.LoadBuffer(gather.text.c_str(), gather.text.Length());
}
// Names have to be cut the same way when they are stored and when they are searched, or one longer
// than kMaxPath would be kept but never found again.
StringView CutName(StringView name) {
  return StringView(name.ptr, name.len > kMaxPath ? kMaxPath : name.len);
}
}  // namespace

// For the name "intro" the path is the map folder followed by cinematics/intro.xml, so the map
// folder has to be set before anything is loaded.
FilePath CinematicManager::MakeSequencePath(StringView name) const {
  FilePath path = PathJoinFixed(m_mapFolder, "cinematics");
  path.AppendPath(name);
  path.Append(".xml");
  return path;
}

// The list owns each sequence through a unique_ptr, so the returned pointer stays good when the
// list grows. It ends with UnloadAll.
CinematicSequence* CinematicManager::FindSequence(StringView name) const {
  name = CutName(name);
  for (const std::unique_ptr<CinematicSequence>& s : m_sequences)
    if (s->name == name) return s.get();
  return nullptr;
}

// Fills the sequence of that name or adds a new one. Loading a name again refills the same object:
// pointers to the sequence stay good, while its commands are rebuilt. A document without a
// Cinematic element gives null and leaves a sequence loaded earlier as it was.
CinematicSequence* CinematicManager::Load(StringView name, const XmlDocument& document) {
  name = CutName(name);
  const XmlNode root = FirstCinematicElement(document);
  if (!root) {
    CORE_LOG(LOG_ERROR, "CinematicManager::Load. Wrong file '%.*s' format", static_cast<int>(name.len), name.ptr);
    return nullptr;
  }
  CinematicSequence* sequence = FindSequence(name);
  if (!sequence) {
    m_sequences.PushBack(std::make_unique<CinematicSequence>());
    sequence = m_sequences.Back().get();
  }
  sequence->name = String(name);
  sequence->length = SequenceNumber(root, "length");
  sequence->soundSnapshot = String(StringView(root.GetAttribute("soundSnapshot")));
  sequence->useMusicPlaylist = SequenceBool(root, "useMusicPlaylist");
  sequence->fadeInDelayAfterStop = SequenceNumber(root, "fadeInDelayAfterStop");
  // The old commands hold nodes of the old document, so they have to go before that document is
  // replaced.
  sequence->commands.Clear();
  CopyDocument(document, sequence->document);
  // Only room: the count is never checked against the commands there are.
  if (root.HasAttribute("commandsCount")) {
    const u32 count = root.GetUIntAttribute("commandsCount", 0);
    // Keeps a wrong count in the file from claiming memory: 10 reserves 10 and 1000000 reserves
    // 4096. The list still grows past that if more commands are there.
    constexpr u32 kMostReserved = 4096;
    sequence->commands.Reserve(count < kMostReserved ? count : kMostReserved);
  }
  // Searched again in the copy, because the commands keep their nodes for PerformFrameCommand and
  // CollectAssets, long after the caller's document is gone.
  const XmlNode kept = FirstCinematicElement(sequence->document);
  for (XmlNode e = kept.FirstChildElement(); e; e = e.NextSiblingElement()) {
    const u32 type = CinematicCommandTypeOf(e.Attribute("type") ? e.GetAttribute("type") : nullptr);
    if (!type) continue;
    // The file's order is kept and nothing is sorted by start time, so Update depends on files
    // that list their commands by time.
    sequence->commands.PushBack(CinematicCommand{type, SequenceNumber(e, "startTime"), e});
  }
  return sequence;
}

// `report` covers only a file that cannot be read. One that can be read but has no Cinematic
// element is logged by Load in either case.
CinematicSequence* CinematicManager::LoadFile(StringView name, bool report) {
  const FilePath path = MakeSequencePath(name);
  XmlDocument document;
  if (!document.LoadFile(path.View())) {
    if (report) CORE_LOG(LOG_ERROR, "Cinematics::Load. Failed to read file '%s'", path.c_str());
    return nullptr;
  }
  return Load(name, document);
}

// Three command types name something to load ahead: a car design, an effect or an entity
// definition. Empty names and unknown definitions are passed over without a message, so a gap
// shows only when the sequence plays.
void CinematicManager::CollectAssets(const CinematicSequence& sequence, PreservedAssetSet& collector) {
  const EntityDefTable* defs = EntityDefTable::Get();
  for (const CinematicCommand& c : sequence.commands) {
    if (c.type == CINEMATIC_CMD_SPAWN_CAR) {
      const char* design = c.element.GetAttribute("design");
      if (design[0] && ScriptPrecacheHooks().carDesign) ScriptPrecacheHooks().carDesign(collector, StringView(design));
    } else if (c.type == CINEMATIC_CMD_BEAM_EFFECT) {
      const char* effect = c.element.GetAttribute("effectName");
      if (effect[0]) collector.AddEffect(NameTable::Intern(StringView(effect)));
    } else if (c.type == CINEMATIC_CMD_SPAWN_ENTITY) {
      const char* defName = c.element.GetAttribute("defName");
      const EntityDef* def = defs && defName[0] ? defs->Find(NameTable::Intern(StringView(defName))) : nullptr;
      if (def) PrecacheHandlerTable::Precache(collector, *def, nullptr);
    }
  }
}

// Loading here also leaves the sequence with the manager, so a later PlaySequence finds it and
// need not read the file.
void PrecacheCinematicSequence(PreservedAssetSet& collector, StringView name) {
  CinematicManager* manager = CinematicManager::Get();
  if (!manager) return;
  const CinematicSequence* sequence = manager->FindSequence(name);
  if (!sequence) sequence = manager->LoadFile(name, true);
  if (sequence) CinematicManager::CollectAssets(*sequence, collector);
}

// Reset has to come first, because m_sequence points to an object that clearing the list destroys.
void CinematicManager::UnloadAll() {
  Reset();
  m_sequences.Clear();
}

// Gives all accepted slots one new sync id, which later ties their ends together. Slots that are
// out of range, refused by `keep` or repeated are dropped: 3, 3, 7 becomes 3, 7. It returns 0,
// without using up an id, when no slot is left or the name is empty. A slot that still has another
// cinematic is overwritten.
u32 CinematicNetState::SV_StartPlay(const u32* slots, u32 count, const SharedString& name, bool skipWaiting,
                                     SlotFilter keep) {
  u32 kept[kSlots];
  u32 n = 0;
  for (u32 i = 0; i < count && n < kSlots; ++i) {
    const u32 slot = slots[i];
    if (slot >= kSlots || (keep && !keep(slot))) continue;
    bool twice = false;
    for (u32 j = 0; j < n; ++j) twice |= kept[j] == slot;
    if (!twice) kept[n++] = slot;
  }
  if (n == 0 || name.Empty()) return 0;
  const u32 syncId = NextSyncId();
  char line[512];
  i32 at = std::snprintf(line, sizeof line, "CinematicNetState[sv]. start play cinematic '%s' syncId %d. players:",
                         name.c_str(), int(syncId));
  // snprintf returns the length it would have needed, so `at` can pass the end of the buffer. The
  // test then ends the loop before the remaining size could wrap round, and the log line is merely
  // cut short.
  for (u32 i = 0; i < n && at > 0 && at < i32(sizeof line); ++i)
    at += std::snprintf(line + at, sizeof line - u32(at), " %d,", int(kept[i]));
  CORE_LOG(LOG_INFO, "%s", line);
  // The entries are filled before the message goes out, so that an answer finds its slot already
  // marked.
  for (u32 i = 0; i < n; ++i) {
    SlotEntry& e = m_slots[kept[i]];
    e = SlotEntry{true, syncId, skipWaiting, name, SLOT_PLAYING, 0.0};
  }
  CinematicMessages::SendStart(kept, n, name.c_str(), syncId, skipWaiting);
  ++m_figures.started;
  m_figures.players += n;
  return syncId;
}

// Handles a client whose sequence has run out. It is released at once or marked as finished to
// wait for the others, and `now` then starts its waiting time.
void CinematicNetState::SV_OnClientEnded(u32 client, u32 syncId, f64 now) {
  m_lastStop = Request{client, syncId, false};
  if (client >= kSlots || syncId == 0) return;
  SlotEntry& e = m_slots[client];
  // The slot was released before this message came in, so there is nothing left to stop.
  if (e.syncId == 0) {
    CORE_LOG(LOG_INFO, "CinematicNetState[sv]. failed to stop client '%d' cinematic with syncId '%d' (possible stopped before).",
             int(client), int(syncId));
    return;
  }
  ++m_figures.ended;
  // The client speaks of another cinematic than the one on record. It is released under the
  // recorded id, since that is the entry to be cleared.
  if (e.syncId != syncId) {
    CORE_LOG(LOG_ERROR, "CinematicNetState[sv]. client '%d' stop cinematic with unknown syncId %d (%d expected)",
             int(client), int(syncId), int(e.syncId));
    SV_StopPlayer(client, e.syncId);
    return;
  }
  // SV_StartPlay gives all slots of one start the same flag, so nobody else is waiting for this
  // client and it can go alone.
  if (e.flag) {
    CORE_LOG(LOG_INFO, "CinematicNetState[sv]. client %d stop cinematic '%s' syncId %d (skip waiting other players)",
             int(client), e.cinematic.c_str(), int(syncId));
    SV_StopPlayer(client, syncId);
    return;
  }
  e.state = SLOT_FINISHED;
  e.finishTime = now;
  SV_StopAllIfFinished(syncId);
}

void CinematicNetState::SV_OnClientStopped(u32 client, u32 syncId, bool stoppedByServer) {
  m_lastStopped = Request{client, syncId, stoppedByServer};
  // When the server caused the stop, SV_StopPlayer has already cleared the slot and queued its
  // event, so handling the echo would count the stop twice.
  if (stoppedByServer || client >= kSlots) return;
  CORE_LOG(LOG_INFO, "CinematicNetState[sv]. player '%d' stopped cinematic with syncId '%d' by himself", int(client),
           int(syncId));
  ++m_figures.stoppedByPlayers;
  // Sync id 0 in the event marks a stop by the player, and SV_Update passes it to the listener as
  // false. The name has to be copied before the next line clears the entry.
  m_stopEvents.PushBack(StopEvent{client, 0, m_slots[client].cinematic});
  m_slots[client] = SlotEntry();
  // The cleared slot no longer counts, so those who have finished may now be free to go.
  SV_StopAllIfFinished(syncId);
}

// Releases a group only when each slot that carries the id has finished. If slots 3 and 7 share id
// 5 and 7 is still playing, 3 goes on waiting; once 7 ends, both are released, and if 7 stops by
// itself, 3 is. Id 0 is refused because it marks empty slots.
void CinematicNetState::SV_StopAllIfFinished(u32 syncId) {
  if (syncId == 0) return;
  bool any = false;
  for (const SlotEntry& e : m_slots) {
    if (e.syncId != syncId) continue;
    if (e.state != SLOT_FINISHED) return;
    any = true;
  }
  if (!any) return;
  for (u32 slot = 0; slot < kSlots; ++slot) {
    if (m_slots[slot].syncId != syncId) continue;
    CORE_LOG(LOG_INFO, "CinematicNetState[sv]. client %d stop cinematic '%s' syncId %d", int(slot),
             m_slots[slot].cinematic.c_str(), int(syncId));
    SV_StopPlayer(slot, syncId);
  }
}

// Queues the event while the name is still in the entry, then frees the slot and tells the client.
// An empty slot is left alone, so a second release sends nothing. The stop listener hears of it at
// the next SV_Update, not here.
void CinematicNetState::SV_StopPlayer(u32 client, u32 syncId) {
  if (client >= kSlots || m_slots[client].syncId == 0) return;
  m_stopEvents.PushBack(StopEvent{client, syncId, m_slots[client].cinematic});
  m_slots[client] = SlotEntry();
  ++m_figures.released;
  CinematicMessages::SendStopToClient(client);
}

void CinematicNetState::SV_Update(f64 now) {
  for (u32 slot = 0; slot < kSlots; ++slot) {
    const SlotEntry& e = m_slots[slot];
    // The state is tested first because finishTime means something only for a finished slot. The
    // difference is taken in f64 and narrowed afterwards, so a large clock value does not lose its
    // fractions.
    if (e.state != SLOT_FINISHED || static_cast<f32>(now - e.finishTime) < static_cast<f32>(kWaitOthersSeconds))
      continue;
    // Copied because `e` refers to an entry that SV_StopPlayer clears in the loop below; reading
    // the id from it there would give 0 for the slots that follow.
    const u32 syncId = e.syncId;
    ++m_figures.timeouts;
    // One player who has waited long enough releases the whole group, including those who are
    // still playing.
    for (u32 other = 0; other < kSlots; ++other) {
      if (m_slots[other].syncId != syncId) continue;
      CORE_LOG(LOG_INFO, "CinematicNetState[sv]. client %d stop cinematic '%s' syncId %d (someone wait too long)",
               int(other), m_slots[other].cinematic.c_str(), int(syncId));
      SV_StopPlayer(other, syncId);
    }
  }
  if (m_stopEvents.Empty()) return;
  for (const StopEvent& e : m_stopEvents) {
    // The last argument is true when the server released the player and false when the player
    // stopped the cinematic.
    if (s_stopListener) s_stopListener(i32(e.player), e.cinematic.c_str(), e.syncId != 0);
    ++m_figures.stopsTold;
  }
  m_stopEvents.Clear();
}

// The server's timeouts and stop events are handled on each call, but the manager hears only of a
// change of name. m_applied holds the name last handed over, so setting the same one again does
// not restart it.
void CinematicNetState::Update(CinematicManager& manager) {
  SV_Update(g_FrameTimer.realTime);
  if (m_cinematic == m_applied) return;
  m_applied = m_cinematic;
  if (m_cinematic.Empty())
    manager.Reset();
  else
    manager.Play(m_cinematic);
}

// Measured from the first to the last key in list order: keys at 2 and 7 give 5. A single key has
// no length.
f32 CameraAnimation::Duration() const { return keys.Size() < 2 ? 0.0f : keys[keys.Size() - 1].time - keys[0].time; }

// With a start time of 10, a scale of 2 and a clock of 13 the result is 6; reversed, with a
// duration of 8, it is 2. While paused, pauseTime replaces the clock and the result stands still.
// Nothing is clamped here, as Evaluate holds the end keys.
f32 CameraAnimation::PlayTime(f64 clock) const {
  const f32 t = static_cast<f32>(((paused ? pauseTime : clock) - startTime) * static_cast<f64>(timeScale));
  return reversed ? Duration() - t : t;
}

// Gives the pose at `time`: the default pose without keys, the end keys outside their range and a
// blend of two neighbouring keys in between.
CameraAnimationPose CameraAnimation::Evaluate() const {
  CameraAnimationPose pose;
  const u32 n = keys.Size();
  if (n == 0) return pose;
  const auto poseOf = [](const CameraAnimationKey& k) {
    CameraAnimationPose p;
    p.position = k.position;
    p.rotation = k.rotation;
    p.fov = k.fov;
    return p;
  };
  if (n == 1 || time <= keys[0].time) return poseOf(keys[0]);
  if (time >= keys[n - 1].time) return poseOf(keys[n - 1]);
  // The segment starts at the last key (in list order) whose time is not past `time`; the list is not
  // sorted, so the bound keeps a following key.
  u32 i = 0;
  for (u32 j = 0; j + 1 < n; ++j)
    if (keys[j].time <= time) i = j;
  const CameraAnimationKey& a = keys[i];
  const CameraAnimationKey& b = keys[i + 1];
  const f32 span = b.time - a.time;
  // Keys out of order can leave a segment of no length: its first key holds.
  if (!(span > 0.0f)) return poseOf(a);
  // The share of the segment that has passed: keys at 2 and 4 with a time of 2.5 give 0.25.
  f32 u = (time - a.time) / span;
  u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
  // The segment's first key alone chooses the blend; the flag of `b` counts only for the segment
  // after it.
  if (!a.catmullRom) {
    pose.position = a.position + (b.position - a.position) * u;
    pose.rotation = Quat::Slerp(a.rotation, b.rotation, u).Normalized();
    pose.fov = a.fov + (b.fov - a.fov) * u;
    return pose;
  }
  // The first and last segments lack an outer neighbour, so their own end key takes its place: k0
  // is then `a`, or k3 is `b`. This keeps the indices inside the list.
  const CameraAnimationKey& k0 = keys[i == 0 ? 0 : i - 1];
  const CameraAnimationKey& k3 = keys[i + 2 < n ? i + 2 : i + 1];
  const f32 u2 = u * u, u3 = u2 * u;
  // Catmull-Rom weights at twice their size, which the factor 0.5 below puts right; together they
  // make 2. At u = 0 they are 0, 2, 0, 0, which gives exactly `a`, and at u = 0.5 they are -0.125,
  // 1.125, 1.125, -0.125.
  const f32 w0 = -u3 + 2.0f * u2 - u, w1 = 3.0f * u3 - 5.0f * u2 + 2.0f;
  const f32 w2 = -3.0f * u3 + 4.0f * u2 + u, w3 = u3 - u2;
  // Two keys at the same place (or fov) hold it: the neighbours must not swing the curve through it.
  pose.position = (a.position - b.position).Length() >= 1e-4f
                      ? (k0.position * w0 + a.position * w1 + b.position * w2 + k3.position * w3) * 0.5f
                      : a.position;
  pose.fov = std::fabs(a.fov - b.fov) >= 1e-4f ? (k0.fov * w0 + a.fov * w1 + b.fov * w2 + k3.fov * w3) * 0.5f : a.fov;
  const Quat& q1 = a.rotation;
  const Quat& q2 = b.rotation;
  const f32 dot = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
  // A dot product near 1 or -1 means practically the same rotation, as q and -q turn alike, so the
  // first key's rotation is held. Either result is normalised because blended quaternions can
  // drift off unit length.
  pose.rotation = (std::fabs(dot) > 0.9999997f ? q1 : Quat::CatmullRom(u, k0.rotation, q1, q2, k3.rotation)).Normalized();
  return pose;
}

// m_current is an index into the animations, so it has to be dropped together with them.
void CameraAnimations::Clear() {
  m_files.Clear();
  m_animations.Clear();
  m_current = kNone;
}

u32 CameraAnimations::Add(const CameraAnimation& animation) {
  m_animations.PushBack(animation);
  return m_animations.Size() - 1;
}

// Both bounds are exclusive: with a start of 30 and a duration of 5, times 30 and 35 give false
// and 32 is evaluated at 2. The current animation's own time is changed on success, and `out` is
// left alone on false.
bool CameraAnimations::PoseForReplay(f64 replayTime, CameraAnimationPose& out) {
  CameraAnimation* animation = Current();
  if (!animation || !animation->forReplays) return false;
  const f64 start = animation->replayStartTime;
  if (!(start < replayTime && replayTime < start + animation->Duration())) return false;
  animation->SetTime(static_cast<f32>(replayTime - start));
  out = animation->Evaluate();
  return true;
}

namespace {
// Copying the bytes is the defined way to read an integer's bits as a float; a pointer cast would
// break the aliasing rules.
f32 FloatOfBits(u32 bits) {
  f32 f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Up to `count` components of the attribute `name`, or of `name`_hex (the float bits, so that a tool
// can write values that read back exactly) when that one is on the element, whatever it holds.
// Components the list does not give stay 0. False when neither attribute is there.
bool ReadFloats(XmlNode element, const char* name, f32* out, u32 count) {
  char hexName[32];
  std::snprintf(hexName, sizeof hexName, "%s_hex", name);
  for (u32 i = 0; i < count; ++i) out[i] = 0.0f;
  if (const XmlAttribute hex = element.Attribute(hexName)) {
    // Four is the most that `count` may be; the calls in ReadFromXml ask for 1, 3 or 4.
    u32 bits[4] = {};
    const u32 n = ParseHexList(hex.Value(), bits, count);
    for (u32 i = 0; i < n; ++i) out[i] = FloatOfBits(bits[i]);
    return true;
  }
  if (const XmlAttribute plain = element.Attribute(name)) {
    ParseFloatList(plain.Value(), out, count);
    return true;
  }
  return false;
}

// The place in kNames becomes the enumeration's value, "FullRotation" giving 2, so both have to
// keep the same order. `out` is untouched when the text is unknown.
bool ReadMovementType(const char* text, RelativeMovementType& out) {
  static constexpr const char* kNames[] = {"OnlyPosition", "OnlyYawRotation", "FullRotation", "BoxSizeYawRotation"};
  for (u32 i = 0; i < 4; ++i)
    if (std::strcmp(text, kNames[i]) == 0) {
      out = static_cast<RelativeMovementType>(i);
      return true;
    }
  return false;
}

u32 LineOf(const XmlDocument& doc, XmlNode node) {
  u32 line = 0, column = 0;
  doc.GetLineColumn(node, &line, &column);
  return line;
}
}  // namespace

// Errors come in two grades. An unknown movement type or interpolation rejects the whole
// animation, while a key with unusable numbers is dropped alone. `out` is reset first and may be
// partly filled on false, so the caller has to discard it then, as LoadDocument does.
bool CameraAnimation::ReadFromXml(const XmlDocument& doc, XmlNode element, const char* where, CameraAnimation& out) {
  out = CameraAnimation();
  out.name = SharedString(element.GetAttribute("name"));
  const XmlAttribute movement = element.Attribute("relative_movement_type");
  // Only an unknown text is an error; a missing attribute leaves the default movement type.
  if (movement && !ReadMovementType(movement.Value(), out.relativeMovement)) {
    CORE_LOG(LOG_ERROR, "%s:%u: camera animation '%s': unknown relative_movement_type '%s'; the animation is skipped",
             where, LineOf(doc, element), out.name.c_str(), movement.Value());
    return false;
  }
  out.rollLocked = XmlTextIsTrue(element.GetAttribute("is_roll_locked"));
  out.version = element.GetIntAttribute("version", 0);
  // Counts from 0 and includes dropped keys, since `continue` still reaches the increment. The
  // numbers in the messages therefore match the keyframes in the file.
  u32 index = 0;
  for (XmlNode k = element.Child("keyframe"); k; k = k.NextSibling("keyframe"), ++index) {
    CameraAnimationKey key;
    const char* problem = nullptr;
    const char* interpolation = k.GetAttribute("interpolation");
    if (std::strcmp(interpolation, "CatmullRom") == 0)
      key.catmullRom = true;
    else if (std::strcmp(interpolation, "Linear") != 0)
      problem = k.HasAttribute("interpolation") ? "interpolation is neither CatmullRom nor Linear"
                                                : "interpolation is missing";
    ReadFloats(k, "time", &key.time, 1);
    f32 v[4];
    // ReadFloats sets its output to zeros even when it fails, so a key without a position is
    // logged and kept at the origin. One without a rotation keeps the key's default.
    if (!ReadFloats(k, "pos", v, 3)) CORE_LOG(LOG_ERROR, "Can't parse '%s' as vec3", "pos");
    key.position = Vec3(v[0], v[1], v[2]);
    if (ReadFloats(k, "rot", v, 4))
      key.rotation = Quat(v[0], v[1], v[2], v[3]);
    else
      CORE_LOG(LOG_ERROR, "Can't parse '%s' as quat", "rot");
    // The bits of the hexadecimal form are taken as radians without conversion. Only the plain
    // attribute is in degrees, where 90 becomes about 1.5708.
    if (k.HasAttribute("fov_hex"))
      ReadFloats(k, "fov", &key.fov, 1);
    else
      key.fov = k.GetFloatAttribute("fov", 0.0f) * FloatOfBits(0x3C8EFA36u);  // degrees to radians
    if (problem) {
      CORE_LOG(LOG_ERROR, "%s:%u: camera animation '%s' keyframe %u: %s; the animation is skipped", where,
               LineOf(doc, k), out.name.c_str(), index, problem);
      return false;
    }
    // Cameras are placed from these values: a key that would trap there is dropped, the rest of the
    // path stays.
    const f32 lengthSq = key.rotation.LengthSq();
    // The hexadecimal attributes can hold any bit pattern, infinities and NaN included, so the
    // values are tested after both forms have been read.
    if (!(std::isfinite(key.time) && std::isfinite(key.fov) && key.position.IsValid()))
      problem = "a value is not a finite number";
    else if (!(std::isfinite(lengthSq) && lengthSq > 1e-12f))
      problem = "the rotation has no length or no finite one";
    if (problem) {
      CORE_LOG(LOG_ERROR, "%s:%u: camera animation '%s' keyframe %u: %s; the keyframe is dropped", where,
               LineOf(doc, k), out.name.c_str(), index, problem);
      continue;
    }
    // Written values round to 9 digits: only a rotation clearly off unit length is rescaled, so that
    // hexadecimal ones read back bit for bit.
    if (!key.rotation.IsUnitSq(1e-3f)) key.rotation = key.rotation.Normalized();
    out.keys.PushBack(key);
  }
  return true;
}

// The first match wins. Reload reads the level's file first, then the game data and last the
// user's, so a level's animation hides those of the same name from the other two.
u32 CameraAnimations::Find(const char* name) const {
  for (u32 i = 0; i < m_animations.Size(); ++i)
    if (std::strcmp(m_animations[i].name.c_str(), name) == 0) return i;
  return kNone;
}

void CameraAnimations::Reload(StringView levelFolder) {
  // Animations put in through Add go as well, and no animation is current afterwards.
  Clear();
  LoadFile(PathJoin(levelFolder, kFileName).View(), SOURCE_DATA_ROOT);
  LoadFile(PathJoin("gamedata", kFileName).View(), SOURCE_GAME_DATA);
  // Before start-up has found the user folder (tools, tests) there is no user file to read.
  if (Platform::UserPathsReady()) LoadFile(PathJoin(Platform_GetGameUserDir().View(), kFileName).View(), SOURCE_USER);
}

// The file is recorded before it is looked for, so m_files also lists those that are missing or
// cannot be read. A missing file gives false without a log line; only one that fails to parse is
// reported.
bool CameraAnimations::LoadFile(StringView path, Source source) {
  File file;
  file.path = SharedString(SharedStringKey(path.data(), path.size()));
  file.source = source;
  m_files.PushBack(file);
  if (!FileSystem::Exists(path)) return false;
  XmlDocument doc;
  if (!doc.LoadFile(path)) {
    // The same text for all three files, as players and tools know it; the next line says where.
    CORE_LOG(LOG_ERROR, "Can't read '%s'", kFileName);
    CORE_LOG(LOG_ERROR, "Context: %s", doc.Context());
    CORE_LOG(LOG_ERROR, "%s: %s at offset %lld; none of its camera animations were read", file.path.c_str(),
             doc.StatusDescription(), static_cast<long long>(doc.ErrorOffset()));
    return false;
  }
  LoadDocument(doc, file.path.c_str(), source);
  return true;
}

// A rejected animation does not stop the ones after it. Names are not compared with those already
// in the list, so a repeated name is added again and Find decides which one counts.
u32 CameraAnimations::LoadDocument(const XmlDocument& doc, const char* where, Source source) {
  u32 added = 0;
  const XmlNode root = doc.Child("camera_animations");
  for (XmlNode e = root.Child("animation"); e; e = e.NextSibling("animation")) {
    CameraAnimation animation;
    if (!CameraAnimation::ReadFromXml(doc, e, where, animation)) continue;
    animation.source = static_cast<i32>(source);
    m_animations.PushBack(static_cast<CameraAnimation&&>(animation));
    ++added;
  }
  return added;
}

void VoiceLineGroup::StopGroup(const SharedString& group, u32) {
  for (u32 i = 0; i < m_playing.Size(); ++i)
    if (m_playing[i] == group) {
      // The last entry fills the gap, so the list keeps no order. Removing one entry is enough
      // because Play does not list a group twice.
      m_playing.EraseSwap(i);
      return;
    }
}

void VoiceLineGroup::ReleaseGroup(const SharedString& group) { StopGroup(group, 1); }

bool VoiceLineGroup::Playing(const SharedString& group) const {
  for (const SharedString& g : m_playing)
    if (g == group) return true;
  return false;
}

// A group that is already playing is not listed again, but the callback is told of each call.
void VoiceLineGroup::Play(const SharedString& group) {
  if (!Playing(group)) m_playing.PushBack(group);
  if (m_callback) m_callback(group);
}

SentenceSystem::~SentenceSystem() { ReleaseBanks(); }

namespace sentencesystem {
// One line player serves all sentence systems. Play and PlayCommander pass their lines to it and
// do nothing while the function they need is not set.
SentenceSystem::LinePlayer s_linePlayer;
}  // namespace sentencesystem
using sentencesystem::s_linePlayer;

void SentenceSystem::SetLinePlayer(const LinePlayer& player) { s_linePlayer = player; }

void SentenceSystem::Play(u32 number, const ScriptTable& params) {
  if (s_linePlayer.play) s_linePlayer.play(number, params);
}

void SentenceSystem::PlayCommander(const char* name, const ScriptTable& params) {
  if (s_linePlayer.playCommander && name && *name) s_linePlayer.playCommander(name, params);
}

// The order matters: lines are stopped before their banks are released, and the settings have to
// be read before LoadBanks, which goes by m_bankNames. Naming the definition already in use
// returns false and changes nothing, whatever the language.
bool SentenceSystem::SelectDefinition(const SharedString& definition, u32 language) {
  if (definition == m_definition) return false;
  StopAll();
  m_definition = definition;
  Reset();
  LoadSettings(language);
  LoadBanks();
  return true;
}

void SentenceSystem::LoadSettings(u32 language) {
  m_language = language;
  ScriptSystem* scripts = ScriptSystem::Get();
  if (!scripts) return;  // a process without scripts has no settings to read
  ScriptTable table;
  const char* name = m_definition.c_str();
  if (!scripts->Globals().GetTable(name, table)) {
    CORE_LOG(LOG_ERROR, "Cannot acquire global table '%s'", name);
    return;
  }
  m_bankNames.Clear();
  char key[32];
  // A number outside the language list is treated as English. For the code "de" the key becomes
  // "language_de"; if the definition has no such table, "language_en" is tried, and without that
  // one too there are no bank names.
  const char* code = language < kLanguageCount ? LanguageList[language].code : "en";
  std::snprintf(key, sizeof key, "language_%s", code);
  ScriptTable settings;
  if (!table.GetTable(key, settings)) {
    CORE_LOG(LOG_WARNING,
             "Sentence system not found language settings for language '%s'. Use settings of default language", code);
    if (!table.GetTable("language_en", settings)) {
      CORE_LOG(LOG_WARNING, "Sentence system not found language settings for language '%s'. Use default settings",
               "en");
      return;
    }
  }
  const char* one = nullptr;
  ScriptTable list;
  // The setting may be a single text or a list of texts. Empty names are left out, so they do not
  // reach LoadBanks.
  if (settings.GetString("sound_bank", one)) {
    if (one && one[0]) m_bankNames.PushBack(NameTable::Intern(StringView(one)));
  } else if (settings.GetTable("sound_bank", list)) {
    for (i32 i = 0; i < list.Length(); ++i) {
      const char* bank = nullptr;
      if (list.GetStringAt(i, bank) && bank && bank[0]) m_bankNames.PushBack(NameTable::Intern(StringView(bank)));
    }
  }
}

void SentenceSystem::ReleaseBanks() {
  SoundSystem* sound = SoundSystem::Get();
  for (u32 i = 0; i < m_banks.Size(); ++i) {
    // 0 is what LoadBanks stores when there is no sound system, so there is nothing to give back.
    if (!m_banks[i]) continue;
    if (cl_sentencesDebug.Int() != 0 && i < m_bankNames.Size())
      CORE_LOG(LOG_INFO, "SentenceSystem: unload bank '%s'", NameTable::GetText(m_bankNames[i]));
    if (sound) sound->ReleaseBank(m_banks[i]);
  }
  m_banks.Clear();
}

// The old banks are given back first, so a repeated call does not hold them twice. Each name adds
// one entry, even a 0, which keeps m_banks in step with m_bankNames by index.
void SentenceSystem::LoadBanks() {
  ReleaseBanks();
  SoundSystem* sound = SoundSystem::Get();
  for (u32 name : m_bankNames) {
    if (cl_sentencesDebug.Int() != 0) CORE_LOG(LOG_INFO, "SentenceSystem: load bank '%s'", NameTable::GetText(name));
    m_banks.PushBack(sound ? sound->LoadBank(name) : 0);
  }
}
