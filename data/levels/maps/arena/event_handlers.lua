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

-- ==== The module cars' trains ====
-- Every engine car (its frame "MfEngineBody", gamedata/designs/modules_engine.xml) that comes into a
-- battle on the arena gets a wagon coupled behind it (gamedata/designs/modules_wagon.xml), which takes
-- its own damage. Bots' cars come in here as the players' do.
-- An engine car lets its wagon go some seconds after they were coupled (the wagon stays behind as a car of
-- its own).
ArenaTrains = { coupled = 0, released = 0, trains = {}, releaseSeconds = 10 }

function ArenaTrains:SV_OnStartLevel()
	self.coupled = 0
	self.released = 0
	self.trains = {}
end

function ArenaTrains:SV_OnUpdate(params)
	if not ArenaLevel:OnArena() then return end
	local dt = params and params.dt or 0
	for engineId, train in pairs(self.trains) do
		train.left = train.left - dt
		if train.left <= 0 then
			self.trains[engineId] = nil
			local car = FindEntity(engineId)
			if car ~= nil then
				car:DeactivateJoints(true)
				self.released = self.released + 1
				SV_CombatLog(string.format("arena: car %d let its wagon %d go (%d so far)", engineId, train.wagonId, self.released))
			end
		end
	end
end

function ArenaTrains:SV_OnPlayerCarSpawned(params)
	if not ArenaLevel:OnArena() or params.carId == nil then return end
	local car = FindEntity(params.carId)
	if car == nil or car:GetDefName() ~= "MfEngineBody" then return end
	local wagon = SV_SpawnWagon(car, "gamedata/designs/modules_wagon.xml", true)
	if wagon == nil then return end
	self.coupled = self.coupled + 1
	SV_CombatLog(string.format("arena: wagon %d coupled behind car %d (%d so far)", wagon:GetId(), params.carId, self.coupled))
	self.trains[params.carId] = { wagonId = wagon:GetId(), left = self.releaseSeconds }
end

Sys_RegisterGameEventsHandler("ArenaTrains", ArenaTrains)

-- ==== The crowd ====
-- The stands' crowd (the "Crowd" ambient sound that the server and each client place in the middle of the
-- arena, silent at first) roars on the server and on every client as a player's fight begins after his
-- intro.
ArenaCrowd = { roars = 0 }

function ArenaCrowd:Place()
	if not ArenaLevel:OnArena() or FindEntityByName("Crowd") then return end
	SpawnEntity("ArenaCrowdSound", "Crowd")
end

function ArenaCrowd:SV_OnStartLevel()
	self.roars = 0
	self:Place()
end

function ArenaCrowd:CL_OnStartLevel()
	self:Place()
end

function ArenaCrowd:SV_OnCinematicStop(params)
	if not ArenaLevel:OnArena() then return end
	PlayAmbientSoundByName("Crowd")
	self.roars = self.roars + 1
	SV_CombatLog(string.format("arena: the crowd roars for player %d's fight (%d so far)", params.playerIdx, self.roars))
end

Sys_RegisterGameEventsHandler("ArenaCrowd", ArenaCrowd)
-- ==== The cabins' battle (gamedata/def/main.lua's arena_cabins) ====
-- Every racer buggy (its frame "CabinRacerBody", gamedata/designs/cabin_racer.xml) that comes into a
-- battle on the arena gets a stop lamp in its first brawl slot ("CabinBrawlLamp").
ArenaCabins = { lamps = 0 }

function ArenaCabins:SV_OnStartLevel()
	self.lamps = 0
end

function ArenaCabins:SV_OnPlayerCarSpawned(params)
	if not ArenaLevel:OnArena() or params.carId == nil then return end
	local car = FindEntity(params.carId)
	if car == nil or car:GetDefName() ~= "CabinRacerBody" then return end
	if not car:EquipBrawlCarPart(0, "CabinBrawlLamp", "") then return end
	self.lamps = self.lamps + 1
	SV_CombatLog(string.format("arena: brawl lamp on car %d (%d so far)", params.carId, self.lamps))
end

Sys_RegisterGameEventsHandler("ArenaCabins", ArenaCabins)
-- ==== The magnets' battle (gamedata/def/main.lua's arena_magnets) ====
-- When the first magnet car (its frame "MfMagnetBody", gamedata/designs/modules_magnet.xml) comes into a
-- battle on the arena, five rows of scrap crates are laid across the arena between the two sides'
-- spawns, for the magnets to pull, catch and throw. A crate that is gone is laid again with the next
-- magnet car.
ArenaMagnets = { laid = 0 }
local kScrapRow = { -30, -20, -10, 0, 10, 20, 30 }
local kScrapLines = { -40, -20, 0, 20, 40 }

function ArenaMagnets:SV_OnStartLevel()
	self.laid = 0
end

function ArenaMagnets:SV_OnPlayerCarSpawned(params)
	if not ArenaLevel:OnArena() or params.carId == nil then return end
	local car = FindEntity(params.carId)
	if car == nil or car:GetDefName() ~= "MfMagnetBody" then return end
	local laid = 0
	for line, z in ipairs(kScrapLines) do
		for i, x in ipairs(kScrapRow) do
			local name = string.format("ScrapCrate%d_%d", line, i)
			if FindEntityByName(name) == nil then
				local crate = SpawnEntity("ArenaScrapCrate", name)
				if crate then
					crate:SetPos(Vec3(x + ((line % 2 == 0) and 5 or 0), 1, z))
					laid = laid + 1
				end
			end
		end
	end
	if laid == 0 then return end
	self.laid = self.laid + laid
	SV_CombatLog(string.format("arena: %d scrap crates laid for the magnet of car %d (%d so far)", laid, params.carId, self.laid))
end

Sys_RegisterGameEventsHandler("ArenaMagnets", ArenaMagnets)

-- ==== The field perks' battle (gamedata/def/main.lua's arena_fieldperks) ====
-- Every warden (its frame "FpWardenBody", gamedata/designs/fieldperks_warden.xml) that comes into a
-- battle on the arena grows by a fifth over 3 s, a fifth heavier and with a tenth more engine power.
ArenaFieldPerks = { grown = 0 }

function ArenaFieldPerks:SV_OnStartLevel()
	self.grown = 0
end

function ArenaFieldPerks:SV_OnPlayerCarSpawned(params)
	if not ArenaLevel:OnArena() or params.carId == nil then return end
	local car = FindEntity(params.carId)
	if car == nil or car:GetDefName() ~= "FpWardenBody" then return end
	car:ScaleCarParams({ car_size = 1.2, mass = 1.2, engine_power = 1.1 }, 3)
	self.grown = self.grown + 1
	SV_CombatLog(string.format("arena: warden %d grows (%d so far)", params.carId, self.grown))
end

Sys_RegisterGameEventsHandler("ArenaFieldPerks", ArenaFieldPerks)

-- ==== The cars' own battle's mender (gamedata/def/main.lua's arena_carparts) ====
-- Every mender (its frame "CarRepairBody", gamedata/designs/car_repair.xml) that comes into a battle on
-- the arena brings a repair kit worth one whole repair of the car, which its driver's repairs use up.
ArenaRepairKits = { given = 0 }

function ArenaRepairKits:SV_OnStartLevel()
	self.given = 0
end

function ArenaRepairKits:SV_OnPlayerCarSpawned(params)
	if not ArenaLevel:OnArena() or params.carId == nil then return end
	local car = FindEntity(params.carId)
	if car == nil or car:GetDefName() ~= "CarRepairBody" then return end
	car:AddRepairKit(100)
	self.given = self.given + 1
	SV_CombatLog(string.format("arena: repair kit %.2f for car %d (%d so far)", car:GetRepairKit(), params.carId, self.given))
end

Sys_RegisterGameEventsHandler("ArenaRepairKits", ArenaRepairKits)
