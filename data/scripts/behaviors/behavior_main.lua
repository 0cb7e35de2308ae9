-- Behaviour nodes written in Lua: one definition table per node key (see the behaviour trees' Lua
-- nodes). Read again at the start of every level.
BehaviorNodes = {
  -- Succeeds once the owner has waited `time` seconds since the node first ran.
  wait_since_start = {
    type = "Task",
    description = "Waits until the owner has spent `time` seconds in this node.",
    properties = {
      { name = "time", type = "float", value = 1.0 },
    },
    Tick = function(self)
      local memory = self.memory
      local now = TimerGetGameTime and TimerGetGameTime() or 0
      memory.started = memory.started or now
      if now - memory.started >= memory.time then
        memory.started = nil
        return 2
      end
      return 0
    end,
    Abort = function(self) self.memory.started = nil end,
  },
}

-- A character spawned where the game decides (the server) takes the behaviour its definition names
-- ("behavior", with the table "behavior_settings" as its settings when given). The handler is
-- registered once: this file runs again at every level start. Without the game's events (a tool that
-- reads the nodes alone) there is nothing to hear.
if not CharacterBehaviorHandler and Sys_RegisterGameEventsHandler then
  CharacterBehaviorHandler = {}
  function CharacterBehaviorHandler:SV_OnDvCharacterSpawned(params)
    local character = params and FindEntity(params.id)
    if not character then return end
    local def = Def and Def[character:GetDefName()]
    if def and type(def.behavior) == "string" and def.behavior ~= "" then
      character:BT_SetBehavior(def.behavior, def.behavior_settings)
    end
  end
  Sys_RegisterGameEventsHandler("CharacterBehaviors", CharacterBehaviorHandler)
end
