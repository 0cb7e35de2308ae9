/*
 * Turns raw pad reports into one common state, picks the pad in use and sends its button changes
 * as key events. A poll reads the slots of both pad families through the installed platform layer,
 * scales the values past their dead zones, and lets the first pad with input take over. The
 * published buttons carry over from one poll to the next, because events come from comparing the
 * two, so the event step runs last, once the buttons are final.
 */
#include "Engine/Input/Gamepads.h"

#include "Core/Base/Assert.h"
#include "Core/Events/Event.h"
#include "Core/Events/EventDispatcher.h"
#include "Core/Platform/KeyNames.h"
#include "Core/Threading/ThreadRecord.h"

namespace {
GamepadPads* s_pads = nullptr;

constexpr i32 kLeftDeadZone = 7849;
constexpr i32 kRightDeadZone = 8689;
constexpr u32 kTriggerFloor = 30;
constexpr u32 kTriggerButton = 128;

// Rescales 30..255 to 0..1 so the value starts at 0 at the floor instead of jumping: 30 gives 0,
// 128 gives about 0.44, 255 gives 1.
f32 Trigger(u8 t) { return t >= kTriggerFloor ? static_cast<f32>(t - kTriggerFloor) / 225.0f : 0.0f; }

// The travel left past the dead zone is stretched to the full range: with 7849, a value of 20308
// gives 12459 / 24918 = 0.5. The negative side divides by one more, as i16 reaches -32768, so both
// ends land exactly on ±1.
f32 Stick(i16 value, i32 deadZone) {
  const i32 v = value;
  if (v > deadZone) return static_cast<f32>(v - deadZone) / static_cast<f32>(32767 - deadZone);
  if (v < -deadZone) return static_cast<f32>(v + deadZone) / static_cast<f32>(32768 - deadZone);
  return 0.0f;
}

// No dead zone here. The clamp matters for -32768, which divided by 32767 falls just below -1.
f32 RawStick(i16 value) {
  const f32 v = static_cast<f32>(value) / 32767.0f;
  return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// A pad library's button bit and the common state's bit it becomes.
struct ButtonPair {
  u32 pad;
  u32 bit;
};

template <u32 N>
u32 MapButtons(u32 padBits, const ButtonPair (&table)[N]) {
  u32 bits = 0;
  for (const ButtonPair& p : table)
    if (padBits & p.pad) bits |= 1u << p.bit;
  return bits;
}

GamepadState MapXInput(const XInputPadData& d) {
  using B = XInputPadData;
  constexpr ButtonPair kButtons[] = {
      {B::DPAD_UP, PAD_UP},       {B::DPAD_DOWN, PAD_DOWN},    {B::DPAD_LEFT, PAD_LEFT}, {B::DPAD_RIGHT, PAD_RIGHT},
      {B::BUTTON_A, PAD_A},       {B::BUTTON_B, PAD_B},        {B::BUTTON_X, PAD_X},     {B::BUTTON_Y, PAD_Y},
      {B::LEFT_SHOULDER, PAD_LB}, {B::RIGHT_SHOULDER, PAD_RB}, {B::LEFT_THUMB, PAD_LS},  {B::RIGHT_THUMB, PAD_RS},
      {B::START, PAD_START},      {B::BACK, PAD_BACK},
  };
  GamepadState s;
  s.provider = GamepadState::PROVIDER_XINPUT;
  s.buttons = MapButtons(d.buttons, kButtons);
  // XInput reports triggers only as analog values, so their button bits are made here. A pull of
  // 100 already moves the analog value but does not yet count as a button.
  if (d.leftTrigger >= kTriggerButton) s.buttons |= 1u << PAD_LT;
  if (d.rightTrigger >= kTriggerButton) s.buttons |= 1u << PAD_RT;
  s.lt = Trigger(d.leftTrigger);
  s.rt = Trigger(d.rightTrigger);
  s.lx = Stick(d.lx, kLeftDeadZone);
  s.ly = Stick(d.ly, kLeftDeadZone);
  s.rx = Stick(d.rx, kRightDeadZone);
  s.ry = Stick(d.ry, kRightDeadZone);
  s.lxRaw = RawStick(d.lx);
  s.lyRaw = RawStick(d.ly);
  s.rxRaw = RawStick(d.rx);
  s.ryRaw = RawStick(d.ry);
  return s;
}

// A stick byte around 127: |b| below the dead zone reads 0, the rest spans to ±1.
f32 PadByteStick(u8 byte, i32 deadZone) {
  // The byte range is lopsided around 127, from -127 to 128, hence the two divisors: with a dead
  // zone of 26, byte 255 gives 102 / 102 = 1 and byte 0 gives -101 / 101 = -1. A dead zone of 0
  // skips the early return, and 127 still gives 0.
  const i32 b = static_cast<i32>(byte) - 127;
  if (b < deadZone && b > -deadZone) return 0.0f;
  if (byte >= 128) return static_cast<f32>(b - deadZone) / static_cast<f32>(128 - deadZone);
  return static_cast<f32>(b + deadZone) / static_cast<f32>(127 - deadZone);
}

GamepadState MapPlayStation(const PlayStationPadData& d) {
  using B = PlayStationPadData;
  // Start and back stay clear: the pad's options and touchpad buttons stand in for them.
  constexpr ButtonPair kButtons[] = {
      {B::DPAD_UP, PAD_UP},
      {B::DPAD_DOWN, PAD_DOWN},
      {B::DPAD_LEFT, PAD_LEFT},
      {B::DPAD_RIGHT, PAD_RIGHT},
      {B::CROSS, PAD_A},
      {B::CIRCLE, PAD_B},
      {B::SQUARE, PAD_X},
      {B::TRIANGLE, PAD_Y},
      {B::L1, PAD_LB},
      {B::R1, PAD_RB},
      {B::L2, PAD_LT},
      {B::R2, PAD_RT},
      {B::LEFT_THUMB, PAD_LS},
      {B::RIGHT_THUMB, PAD_RS},
      {B::TOUCHPAD, PAD_TOUCHPAD},
      {B::OPTIONS, PAD_OPTIONS},
  };
  constexpr i32 kDeadZone = 26;
  GamepadState s;
  s.provider = d.deviceType == B::kHapticDeviceType ? GamepadState::PROVIDER_PLAYSTATION_HAPTIC
                                                    : GamepadState::PROVIDER_PLAYSTATION;
  // The trigger buttons come from the pad's own L2 and R2 bits, not from the 128 threshold used
  // for XInput.
  s.buttons = MapButtons(d.buttons, kButtons);
  s.lt = Trigger(d.leftTrigger);
  s.rt = Trigger(d.rightTrigger);
  s.lx = PadByteStick(d.lx, kDeadZone);
  // Stick bytes grow downwards while the common state has y positive up, so both y axes are
  // negated.
  s.ly = -PadByteStick(d.ly, kDeadZone);
  s.rx = PadByteStick(d.rx, kDeadZone);
  s.ry = -PadByteStick(d.ry, kDeadZone);
  s.lxRaw = PadByteStick(d.lx, 0);
  s.lyRaw = -PadByteStick(d.ly, 0);
  s.rxRaw = PadByteStick(d.rx, 0);
  s.ryRaw = -PadByteStick(d.ry, 0);
  return s;
}

void DispatchPadKey(u32 type, u32 bit, u32 controller, bool down, bool repeat) {
  Event e = MakeGamepadEvent(type, static_cast<u16>(kGamepadKeyBase + bit), controller, repeat ? 1 : 0);
  e.SetU8(EventField::kGamepadDown, down ? 1 : 0);
  EventDispatcher::Instance().Dispatch(e);
}
}  // namespace

GamepadPads* GamepadPads::Get() { return s_pads; }
void GamepadPads::Install(GamepadPads* pads) { s_pads = pads; }

Gamepads& Gamepads::Get() {
  static Gamepads s_gamepads;
  return s_gamepads;
}

// The installed platform layer lives outside the instance and stays; the haptics listener is
// dropped without being called.
void Gamepads::Reset() { *this = Gamepads(); }

void Gamepads::CheckXInputPads(f64 now) {
  GamepadPads* pads = GamepadPads::Get();
  for (u32 i = 0; i < kXInputSlots; ++i) {
    XInputPadData data;
    m_xConnected[i] = pads && pads->XInputRead(i, data);
  }
  m_repollClock = now;
  m_repollInterval = kFirstRepollInterval;
}

// Reads the device afresh instead of returning the last poll's copy; a failed read leaves the slot
// marked connected until the next poll.
bool Gamepads::ReadXInputPad(u32 index, GamepadState& out) const {
  GamepadPads* pads = GamepadPads::Get();
  if (index >= kXInputSlots || !m_xConnected[index] || !pads) return false;
  XInputPadData data;
  if (!pads->XInputRead(index, data)) return false;
  out = MapXInput(data);
  return true;
}

bool Gamepads::IsGamepadActive() const {
  return m_activeXInput ? m_xConnected[m_activeXIndex] : m_psConnected[m_activePsSlot];
}

void Gamepads::SetXInputRumble(u32 index, f32 left, f32 right) {
  GamepadPads* pads = GamepadPads::Get();
  if (!pads || index >= kXInputSlots || !m_xConnected[index]) return;
  // Clamping first keeps the product within u16; the fraction is cut off, so 0.5 becomes 32767.
  const auto motor = [](f32 v) {
    const f32 c = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return static_cast<u16>(c * 65535.0f);
  };
  pads->XInputSetVibration(index, motor(left), motor(right));
}

void Gamepads::PollGamepads(f64 now) {
  // Taken before the state is cleared, since the event step needs the last poll's buttons. The
  // provider is kept so that the state still names the last pad's kind when no pad is published.
  const u32 previous = m_published.buttons;
  const u32 provider = m_published.provider;
  m_published = GamepadState();
  m_published.provider = provider;

  GamepadPads* pads = GamepadPads::Get();
  // After a check at time 0, empty slots are due at 0.1, 0.3 and 0.7 s, at the first poll on or
  // after each time.
  const bool repoll = now >= m_repollClock + m_repollInterval;
  if (repoll) {
    m_repollClock = now;
    m_repollInterval *= 2.0;
  }
  for (u32 i = 0; i < kXInputSlots; ++i) {
    if (!m_xConnected[i] && !repoll) continue;
    XInputPadData data;
    // A connected slot that fails to read is dropped at once, and its cleared state releases the
    // buttons it held.
    m_xConnected[i] = pads && pads->XInputRead(i, data);
    m_xState[i] = m_xConnected[i] ? MapXInput(data) : GamepadState();
  }
  u32 hapticPads = 0;
  for (u32 i = 0; i < kPlayStationSlots; ++i) {
    PlayStationPadData data;
    m_psConnected[i] = pads && pads->PlayStationRead(i, data);
    m_psState[i] = m_psConnected[i] ? MapPlayStation(data) : GamepadState();
    if (m_psConnected[i] && data.deviceType == PlayStationPadData::kHapticDeviceType) ++hapticPads;
  }
  // The pad's haptics are the sound system's, and only while a single such pad is there.
  if ((hapticPads == 1) != m_oneHapticPad) {
    m_oneHapticPad = hapticPads == 1;
    if (m_haptics) m_haptics(m_hapticsUser, m_oneHapticPad);
  }

  // XInput 0..3, then the PlayStation slots: the first that gives input becomes the active pad.
  for (u32 c = 0; c < kXInputSlots + kPlayStationSlots; ++c) {
    const bool xinput = c < kXInputSlots;
    const u32 index = xinput ? c : c - kXInputSlots;
    if (xinput ? !m_xConnected[index] : !m_psConnected[index]) continue;
    const GamepadState& state = xinput ? m_xState[index] : m_psState[index];
    const bool active = xinput == m_activeXInput && index == (xinput ? m_activeXIndex : m_activePsSlot);
    // An idle active pad is still published, and the search goes on so that a later pad with input
    // can take over. If several pads give input, the lowest in this order wins.
    if (active) m_published = state;
    if (!state.HasInput()) continue;
    // The pad left behind stops vibrating.
    if (!(xinput && index == m_activeXIndex) && m_xConnected[m_activeXIndex]) SetXInputRumble(m_activeXIndex, 0, 0);
    // Each family remembers its own last active index, so both may need stopping. This has to come
    // before the index is overwritten below.
    if (!(!xinput && index == m_activePsSlot) && m_psConnected[m_activePsSlot] && pads)
      pads->PlayStationSetRumble(m_activePsSlot, 0, 0);
    m_activeXInput = xinput;
    (xinput ? m_activeXIndex : m_activePsSlot) = index;
    m_published = state;
    m_inUse = true;
    break;
  }
  if (!IsGamepadActive()) m_inUse = false;

  // The type is the XInput pad's: a PlayStation pad's buttons are its own.
  if (m_typeProvider && m_activeXInput && m_xConnected[m_activeXIndex]) {
    m_published.gamepadType = m_typeProvider(m_typeUser, m_activeXIndex);
    // Swapped before events are sent, so that this poll's buttons and the next poll's previous
    // ones are in the same form.
    if (m_published.gamepadType >= 2 && m_published.gamepadType <= 4) {
      const u32 start = (m_published.buttons >> PAD_START) & 1u, back = (m_published.buttons >> PAD_BACK) & 1u;
      m_published.buttons &= ~((1u << PAD_START) | (1u << PAD_BACK));
      m_published.buttons |= (start << PAD_BACK) | (back << PAD_START);
    }
  }
  SendButtonEvents(previous, now);
}

void Gamepads::SendButtonEvents(u32 previous, f64 now) {
  CORE_CHECK(MainThreadId == 0 || IsMainThread());
  const u32 buttons = m_published.buttons;
  // An index within the pad's own family: XInput pad 1 and PlayStation slot 1 both give 1.
  const u32 controller = m_activeXInput ? m_activeXIndex : m_activePsSlot;
  if (buttons != previous)
    for (u32 bit = 0; bit < PAD_BUTTON_COUNT; ++bit) {
      if (((buttons ^ previous) >> bit & 1u) == 0) continue;
      const bool pressed = (buttons >> bit) & 1u;
      if (m_keyDown[bit] != pressed) {
        m_keyDown[bit] = pressed;
        DispatchPadKey(pressed ? EVENT_GAMEPAD_DOWN : EVENT_GAMEPAD_UP, bit, controller, pressed, false);
      }
      m_repeat[bit] = pressed;
      if (pressed) m_nextRepeat[bit] = now + kRepeatDelay;
    }
  if (buttons == 0) return;
  for (u32 bit = 0; bit < PAD_BUTTON_COUNT; ++bit)
    if ((buttons >> bit & 1u) && m_repeat[bit] && now >= m_nextRepeat[bit]) {
      DispatchPadKey(EVENT_GAMEPAD_DOWN, bit, controller, true, true);
      // Counted from the due time, not from now, so a late poll does not slow the rate. A press at
      // 10.0 repeats at 10.5 and is next due at 10.533; each poll sends at most one repeat per
      // button.
      m_nextRepeat[bit] += kRepeatInterval;
    }
}

// No release events are sent. As the published buttons are cleared too, a button still held at the
// next successful read counts as a new press.
void Gamepads::ReleaseAll(f64 now) {
  const u32 provider = m_published.provider;
  m_published = GamepadState();
  m_published.provider = provider;
  for (u32 bit = 0; bit < PAD_BUTTON_COUNT; ++bit) {
    m_keyDown[bit] = false;
    m_repeat[bit] = false;
  }
  CheckXInputPads(now);
}

PadFrameValues Gamepads::FrameValues() const {
  PadFrameValues v;
  v.forward = m_published.ly;
  v.right = m_published.lx;
  v.leftTrigger = m_published.lt;
  v.rightTrigger = m_published.rt;
  v.lookX = m_published.rx;
  v.lookY = m_published.ry;
  return v;
}

void Gamepads::SetTypeProvider(TypeProvider provider, void* user) {
  m_typeProvider = provider;
  m_typeUser = user;
}

// Installing does not report the current state; the listener is first called when a poll sees it
// change.
void Gamepads::SetHapticsListener(HapticsListener listener, void* user) {
  m_haptics = listener;
  m_hapticsUser = user;
}
