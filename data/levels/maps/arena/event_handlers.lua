-- The arena's level script: each player sees the battle's intro (cinematics/battle_intro.xml) when his
-- car first comes into the battle; bots have no client and see nothing. Every player's car is marked
-- in the HUD as an arena car.

ArenaLevel = { introSeen = {} }

-- The handlers stay registered after the arena: another level's battle has no intro of the arena.
function ArenaLevel:OnArena()
	local level = GetLevelName() or ""
	return level == "arena" or level:sub(-6) == "/arena"
end

-- Server and clients load the intro with the level.
function ArenaLevel:OnPrecache()
	if not self:OnArena() then return end
	PrecacheCinematic("battle_intro")
end

function ArenaLevel:SV_OnStartLevel()
	self.introSeen = {}
end

function ArenaLevel:SV_OnPlayerCarSpawned(params)
	local slot = params.playerIdx
	if not self:OnArena() or slot == nil or slot < 0 then return end
	-- Every player's car is marked in the HUD as an arena car (gamedata/def/main.lua's "HudTypeDef").
	local car = FindEntity(params.carId)
	if car then
		car:ShowInHud(true)
		car:SetHudTypeDef("arena_car")
	end
	if self.introSeen[slot] then return end
	self.introSeen[slot] = true
	SV_PlayCinematic({ slot }, "battle_intro")
end

-- The server let the player go: his intro ended (or his client could not play it). His client is told
-- so, with the intro's name, and marks the start of his fight.
function ArenaLevel:SV_OnCinematicStop(params)
	if not self:OnArena() then return end
	SV_CombatLog(string.format("arena: player %d's cinematic '%s' ended", params.playerIdx, params.cinematicName))
	ServerLuaRpcEx(params.playerIdx, "ArenaLevel:CL_OnIntroEnded", params.cinematicName, { slot = params.playerIdx })
end

-- On the player's client: the pad gives a short kick as the fight begins.
function ArenaLevel:CL_OnIntroEnded(name, info)
	if not self:OnArena() or type(info) ~= "table" then return end
	self.introEnded = name
	AddGamepadRumble(0.25, 0.15, 0.6, 0.6)
end

Sys_RegisterGameEventsHandler("ArenaLevel", ArenaLevel)
