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

  -- The outpost guards' own nodes (gamedata/behaviors/outpost_guard.xml).
  -- Succeeds with the offset of the next corner of a square of half-side `radius` round the post, one
  -- corner further each time, so that a guard walks its rounds.
  next_patrol_corner = {
    type = "Task",
    description = "Writes the offset of the next patrol corner round the post.",
    properties = {
      { name = "radius", type = "float", value = 6.0 },
      { name = "offset", type = "Vec3", ref_type = "mut_ref" },
    },
    Tick = function(self)
      local memory = self.memory
      local r = memory.radius or 6.0
      local corners = { { r, r }, { -r, r }, { -r, -r }, { r, -r } }
      memory.corner = (memory.corner or 0) % #corners + 1
      local c = corners[memory.corner]
      memory.offset = Vec3(c[1], 0, c[2])
      return 2
    end,
  },
  -- Holds while the guard stands within `leash` metres of its post: it gives up a chase beyond it.
  within_leash = {
    type = "Condition",
    description = "True while `distance` is below `leash`.",
    properties = {
      { name = "distance", type = "float", ref_type = "ref" },
      { name = "leash", type = "float", value = 30.0 },
    },
    Condition = function(self)
      local memory = self.memory
      return memory.distance ~= nil and memory.distance < memory.leash
    end,
  },
  -- Runs its child while the enemy stays within the rifle's range, and ends it the frame it leaves.
  still_in_range = {
    type = "ConditionBackground",
    description = "Keeps its child running while `in_range` holds.",
    properties = {
      { name = "in_range", type = "bool", ref_type = "ref" },
    },
    Condition = function(self) return self.memory.in_range == true end,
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

-- The squads the definitions place (a definition of class "EntitiesSquad" with "spot", the name of the
-- scene entity it starts at, and "members", its spawn entries) come on the level's first frame where
-- the game decides; the handler then goes. Registered again at every level start.
if Sys_RegisterGameEventsHandler then
  SquadStartHandler = {}
  function SquadStartHandler:SV_OnUpdate()
    Sys_UnregisterGameEventsHandler("SquadStart")
    for name, def in pairs(Def or {}) do
      local spot = type(def) == "table" and def.class == "EntitiesSquad" and type(def.spot) == "string" and
        type(def.members) == "table" and FindEntityByName(def.spot)
      local squad = spot and SpawnEntity(name, name)
      if squad then
        squad:SetPos(spot:GetPos())
        if type(def.relationship) == "number" then squad:SetRelationshipGroup(def.relationship) end
        squad:SpawnMembers(def.members)
        if type(def.behavior) == "string" then
          squad:BT_SetBehavior(def.behavior, def.behavior_settings)
          -- The squad falls back to the spot it started at.
          squad:BT_SetBBValue("spot", def.spot)
        end
      end
    end
  end
  Sys_RegisterGameEventsHandler("SquadStart", SquadStartHandler)
end
