// The spline sound's behaviour; its class and property table are registered with the level content
// classes.
#include <cmath>

#include "Core/Containers/NameTable.h"
#include "Core/Text/TextUtil.h"
#include "Core/Xml/XmlDocument.h"
#include "Engine/Physics/PhysicsVariables.h"
#include "Engine/Renderer/DebugDrawView.h"
#include "Engine/Renderer/PropertyValue.h"
#include "Engine/Sound/SoundSystem.h"
#include "Game/GameEntity/GameEntityClasses.h"
#include "Game/GameEntity/SplineShape.h"

namespace {
// Null, empty text and a lone "@" all count as no value. Save writes "@" for an empty cue name or
// tag list, so both read back as empty; "@a" is still a real value.
bool IsNone(const char* text) { return !text || !text[0] || (text[0] == '@' && !text[1]); }

// Only starting a cue asks for an enabled sound system. StopCue and ReleaseTags take the system as
// it is, so what was started or added before it was disabled can still be taken back.
SoundSystem* SoundOn() {
  SoundSystem* s = SoundSystem::Get();
  return s && s->Enabled() ? s : nullptr;
}

u32 OverridePanMixParam() { return NameTable::Intern(StringView("OverridePanMix")); }
}  // namespace

// The entity owns the spline and listens to it, so an edit of the shape refreshes the bounds.
// Create may give null, which is why the other methods test m_spline before using it.
SplineEntity::SplineEntity() : m_spline(SplineShape::Create()) {
  if (m_spline) m_spline->SetChangeListener(this);
}

SplineEntity::~SplineEntity() { delete m_spline; }

void SplineEntity::BoundsFromSpline() {
  if (!m_spline) return;
  const Aabb bounds = m_spline->Bounds();
  m_localBoundsMin = bounds.min;
  m_localBoundsMax = bounds.max;
}

void SplineEntity::OnSplineChanged() { BoundsFromSpline(); }

void SplineEntity::DebugInfo(void* view) {
  if (DebugDrawView* draw = DebugDrawView::Of(view)) DrawSpline(*draw);
}

// Each segment gets five boxes, at 0, 0.2, 0.4, 0.6 and 0.8 of its length in parameter terms; the
// first has the key colour. The segment's own end at 1.0 is left out, since the next segment's
// first box stands there.
void SplineEntity::DrawSpline(DebugDrawView& view) const {
  if (!m_spline) return;
  const Vec3 size(kSampleBoxSize, kSampleBoxSize, kSampleBoxSize);
  const u32 segments = m_spline->SegmentCount();
  for (u32 i = 0; i < segments; ++i)
    for (u32 j = 0; j < 5; ++j)
      view.AddBox(GetTransform().TransformPoint(m_spline->EvaluateSegment(i, 0.2f * static_cast<f32>(j))), size,
                  j == 0 ? kKeyColour : kSampleColour);
}

SplineSound::SplineSound() { SetThinkEnabled(true); }

// Tags added to the sound system are taken back here if the entity dies while they are active.
// After Remove the flag is already false and this does nothing.
SplineSound::~SplineSound() { ReleaseTags(); }

void SplineEntity::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  BaseEntity::Spawn(transform, defTable, xmlNode);
  if (!xmlNode || !m_spline) return;
  m_spline->Load(*xmlNode);
  BoundsFromSpline();
}

void SplineEntity::Save(XmlNode* xmlNode, bool transformOmitted) {
  BaseEntity::Save(xmlNode, transformOmitted);
  if (xmlNode && m_spline) m_spline->Save(*xmlNode);
}

// The position must be set before StartCue, which starts the cue there. The cue therefore begins
// at the entity's origin, and Think later moves it to the spline point nearest the listener.
// Without an XML node no cue name or tags are read and nothing starts.
void SplineSound::Spawn(const Transform& transform, const ScriptTable* defTable, const XmlNode* xmlNode) {
  SplineEntity::Spawn(transform, defTable, xmlNode);
  if (!xmlNode) return;
  m_soundPosition = GetTransform().position;
  const char* cue = xmlNode->HasAttribute("cueName") ? xmlNode->GetAttribute("cueName") : nullptr;
  m_cueName.Assign(IsNone(cue) ? "" : cue);
  const char* tags = xmlNode->HasAttribute("tags") ? xmlNode->GetAttribute("tags") : nullptr;
  SetTags(IsNone(tags) ? StringView() : StringView(tags));
  StartCue();
}

void SplineSound::Save(XmlNode* xmlNode, bool transformOmitted) {
  SplineEntity::Save(xmlNode, transformOmitted);
  if (!xmlNode) return;
  xmlNode->SetAttribute("cueName", m_cueName.Empty() ? "@" : m_cueName.c_str());
  // The joined temporary lives until the end of the full expression, so its characters stay valid
  // for the whole call.
  xmlNode->SetAttribute("tags", m_tags.Empty() ? "@" : JoinedTags().c_str());
}

// The instance is reset first, so a disabled sound system or an empty name leaves -1, meaning no
// cue. A cue still playing would lose its number here, so callers run StopCue before it.
void SplineSound::StartCue() {
  m_cueInstance = -1;
  SoundSystem* sound = SoundOn();
  if (!sound || m_cueName.Empty()) return;
  m_cueInstance = sound->StartCue(NameTable::Intern(m_cueName.View()), m_soundPosition);
}

void SplineSound::StopCue() {
  SoundSystem* sound = SoundSystem::Get();
  // A cue can end by itself while its number is still held, hence the liveness test before
  // stopping.
  if (sound && m_cueInstance != -1 && sound->IsLive(m_cueInstance)) sound->Stop(m_cueInstance);
  m_cueInstance = -1;
}

void SplineSound::SetTags(StringView text) { ParseSoundTags(text, m_tags); }

// This removes the tags m_tags holds now, so it has to run before the list is changed. The flag
// makes sure that only tags this entity added are removed.
void SplineSound::ReleaseTags() {
  if (m_tagsActive && !m_tags.Empty())
    if (SoundSystem* sound = SoundSystem::Get()) sound->RemoveTags(m_tags.Data(), m_tags.Size());
  m_tagsActive = false;
}

String SplineSound::JoinedTags() const { return JoinSoundTags(m_tags); }

bool SplineSound::SpawnReadsAttribute(StringView name) const {
  return name == StringView("cueName") || name == StringView("tags") || SplineEntity::SpawnReadsAttribute(name);
}

// Both properties take effect at once, and "@" clears them as in a level file. A new cue name
// restarts the sound even when the text is the same.
bool SplineSound::SetAttribute(StringView name, StringView text) {
  if (name == StringView("cueName")) {
    m_cueName.Assign(text == StringView("@") ? StringView() : text);
    StopCue();
    StartCue();
    return true;
  }
  if (name == StringView("tags")) {
    // Old tags go before the list is overwritten. As the flag is then false, the next Think adds
    // the new ones if the listener is inside.
    ReleaseTags();
    SetTags(text == StringView("@") ? StringView() : text);
    return true;
  }
  return SplineEntity::SetAttribute(name, text);
}

bool SplineSound::GetAttribute(StringView name, PropertyValue& value) {
  if (name == StringView("cueName")) {
    value.SetText(m_cueName.View());
    return true;
  }
  if (name == StringView("tags")) {
    const String joined = JoinedTags();
    value.SetText(joined.View());
    return true;
  }
  if (name == StringView("relationship")) {
    value.SetInt(RelationshipGroup());
    return true;
  }
  return EngineEntity::GetAttribute(name, value);
}

// Moves the cue along the spline with the listener and switches the pan override and the tags as
// the listener enters or leaves the spline's area. The spline works in local space, so the
// listener is brought there first.
void SplineSound::Think() {
  SetThinkDelay(kThinkInterval);
  SoundSystem* sound = SoundSystem::Get();
  const Vec3 listener = sound ? sound->ListenerAttenuationPoint() : Vec3();
  const Vec3 local = GetTransform().InverseTransformPoint(listener);
  // The containment test is skipped, giving false, when neither the pan override nor a tag needs
  // the answer.
  const bool inside =
      (m_isOverridePanMix || !m_tags.Empty()) && m_spline && m_spline->ContainsPoint(local, Vec3(0.0f, 1.0f, 0.0f));
  if (sound && m_cueInstance != -1 && sound->IsLive(m_cueInstance)) {
    // With the entity at (100, 0, 0), unrotated and unscaled, a listener at (103, 0, 4) is (3, 0,
    // 4) locally. On a spline along local x the nearest point is (3, 0, 0), so the cue goes to
    // (103, 0, 0).
    if (m_spline) m_soundPosition = GetTransform().TransformPoint(m_spline->Evaluate(m_spline->FindNearest(local)));
    // The scale is applied only to the argument; m_soundPosition stays in world units, as
    // DrawGizmo needs.
    sound->SetPosition(m_cueInstance, m_soundPosition * Sound_HackDistanceScale.value.f);
    const bool pan = m_isOverridePanMix && inside;
    sound->SetParamValue(m_cueInstance, OverridePanMixParam(), pan ? 1.0f : 0.0f);
    sound->SetPanOverride(m_cueInstance, pan);
  }
  // Tags change only when the answer differs from the last one: outside, inside, inside, outside
  // gives one AddTags and one RemoveTags.
  if (!m_tags.Empty() && inside != m_tagsActive) {
    if (sound) {
      if (inside)
        sound->AddTags(m_tags.Data(), m_tags.Size());
      else
        sound->RemoveTags(m_tags.Data(), m_tags.Size());
    }
    m_tagsActive = inside;
  }
}

void SplineSound::Remove() {
  BaseEntity::Remove();
  StopCue();
  ReleaseTags();
}

// The radius grows with the view distance factor but never drops below 0.0005 x 17 = 0.0085.
// Nothing is drawn unless a cue is live.
void SplineSound::DrawGizmo(DebugDrawView& view, bool enabled, f32 viewDistanceFactor, f32 viewScale) const {
  const SoundSystem* sound = SoundSystem::Get();
  if (!enabled || !sound || m_cueInstance == -1 || !sound->IsLive(m_cueInstance)) return;
  view.AddWireSphere(m_soundPosition, std::fmax(viewDistanceFactor * viewScale, 0.0005f) * 17.0f, kGizmoColour);
}
