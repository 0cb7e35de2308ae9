-- The raid on levels/maps/mission: two teams hunt the raiders (mob cars) that the level sends in three
-- waves; each raider destroyed scores its killer and counts for his team. The battle ends when every
-- raider is destroyed (the team that destroyed more wins) or when the mission's time runs out (then
-- the team with more raiders destroyed, on a tie the team with more cars still running).
--
-- This file holds the battle's side (the gameplay rules' callbacks of `Mission`); the level's
-- event_handlers.lua holds the level's side (the start of the level, the spawned and destroyed cars)
-- and shares the state below; strings/english/mission.txt holds its texts. Every event kind writes a
-- line "mission: ..." to the combat log.

Mission = {
	-- One value column: the raiders each player destroyed.
	player_values_num = 1,
	ui_player_values_names = { val0 = "raiders" },

	raiderDef = "MissionRaider",
	raiderGroup = 3,
	raiderHealthShare = 0.3,
	-- The level's places of the raiders, one raider of a wave at each.
	raiderSpots = { "MobSpot1", "MobSpot2", "MobSpot3", "MobSpot4" },
	-- The waves after the first, by seconds of active play.
	waveTimes = { 12, 26 },
	-- Each raider fires a shot a period at every player car hostile to it (the shot's own range and
	-- the walls decide whether it hits).
	raiderShot = "MissionRaiderShot",
	volleyEvery = 2,
	missionSeconds = 50,
	killScore = 5,
	taskId = 1,
	-- The mark both teams' HUDs put on a raider (gamedata/custom_hud_markers.xml).
	raiderMarker = "AttackCar",

	wave = 0,
	spawned = 0,
	destroyed = 0,
	raiders = {},
	teamRaiders = { 0, 0 },
	activeTime = 0,
	-- Raiders waiting to spawn (their places), and the seconds between two spawns.
	pending = {},
	spawnGap = 0.15,
	sinceSpawn = 0,
	nextVolley = 0,
	volleys = 0,
	active = false,
	finished = false,
	seen = {},
}

-- One line a kind of event (the first of each), so the log shows what happened without repeating
-- a line for every frame's event.
function Mission:Note(kind, text)
	if self.seen[kind] then return end
	self.seen[kind] = true
	SV_CombatLog("mission: " .. text)
end

function Mission:RaidersTotal()
	return (#self.waveTimes + 1) * #self.raiderSpots
end

-- One raider for each of the level's raider places, spawned one after the other (cars spawned in the
-- same moment cost the server a frame); each spawn is told by SV_OnMobCarSpawned.
function Mission:SpawnWave()
	self.wave = self.wave + 1
	local queued = 0
	for _, name in ipairs(self.raiderSpots) do
		local spot = FindEntityByName(name)
		if spot then
			self.pending[#self.pending + 1] = spot
			queued = queued + 1
		end
	end
	SV_CombatLog(string.format("mission: wave %d sent %d raiders", self.wave, queued))
end

function Mission:PumpSpawns(dt)
	self.sinceSpawn = self.sinceSpawn + dt
	if #self.pending == 0 or self.sinceSpawn < self.spawnGap then return end
	local spot = table.remove(self.pending, 1)
	self.sinceSpawn = 0
	if not SV_SpawnMob(self.raiderDef, spot:GetPos(), spot:GetDir(), self.raiderGroup) then
		SV_CombatLog("mission: a raider did not spawn at " .. spot:GetName())
	end
end

-- Both teams' HUDs mark the raider; a refused mark says so.
function Mission:MarkRaider(carId)
	for team = 1, 2 do
		local id = SV_CustomHudMarkerSetAtEntity(carId, self.raiderMarker, team, false)
		if id == 4294967295 then
			SV_CombatLog(string.format("mission: no mark on raider %d for team %d", carId, team))
		else
			self:Note("mark", string.format("raider %d marked for team %d (marker %d)", carId, team, id))
		end
	end
end

-- The team of a player: the relationship group of his car (none without a car).
function Mission:TeamOf(player)
	if player < 0 then return 0 end
	local car = CL_GetPlayerCar(player)
	if not car then return 0 end
	return car:GetRelationshipGroup()
end

-- Cars of each team still running.
function Mission:RunningCars()
	local running = { 0, 0 }
	for _, car in ipairs(GetAllPlayersCar()) do
		local team = car:GetRelationshipGroup()
		if (team == 1 or team == 2) and not car:IsDead() then running[team] = running[team] + 1 end
	end
	return running
end

function Mission:Finish(cleared)
	if self.finished then return end
	self.finished = true
	local a, b = self.teamRaiders[1], self.teamRaiders[2]
	local winner = 0
	if a > b then winner = 1 elseif b > a then winner = 2 end
	local how = "raiders"
	if winner == 0 then
		local running = self:RunningCars()
		if running[1] > running[2] then winner = 1 elseif running[2] > running[1] then winner = 2 end
		how = string.format("cars running %d:%d", running[1], running[2])
	end
	SV_HudTaskClear(self.taskId)
	if cleared then
		SV_HudSetMainTitle("mission_cleared", a, b)
		Gameplay:Script_FinishGameplay(winner, "OBJECTIVE_COMPLETE", "objective_complete")
	else
		SV_HudSetMainTitle("mission_time_up", a, b)
		Gameplay:Script_FinishGameplay(winner, "BEST_TEAM_TIMER", "timer")
	end
	SV_CombatLog(string.format("mission: finished (%s), raiders destroyed %d:%d by %s, winner team %d",
		cleared and "every raider destroyed" or "time up", a, b, how, winner))
end

-- A raider was destroyed (the level's SV_OnCarKilled): its killer scores, his team counts it.
function Mission:RaiderDestroyed(carId, killerPlayer)
	if self.finished or not self.raiders[carId] then return end
	self.raiders[carId] = nil
	self.destroyed = self.destroyed + 1
	local team = self:TeamOf(killerPlayer)
	if killerPlayer >= 0 then
		Gameplay:Script_AddPlayerScore(killerPlayer, self.killScore)
		local mine = (self.playerRaiders[killerPlayer] or 0) + 1
		self.playerRaiders[killerPlayer] = mine
		Gameplay:Script_SetPlayerValue(killerPlayer, 0, mine)
	end
	if team == 1 or team == 2 then self.teamRaiders[team] = self.teamRaiders[team] + 1 end
	for t = 1, 2 do
		SV_CustomHudMarkerRemoveByEntity(carId, t)
	end
	SV_HudTaskUpdate({ id = self.taskId, param1 = self.destroyed, param2 = self:RaidersTotal() })
	SV_HudUpdateMainTitle(self.teamRaiders[1], self.teamRaiders[2])
	SV_CombatLog(string.format("mission: raider %d destroyed by player %d (team %d), %d of %d", carId, killerPlayer,
		team, self.destroyed, self:RaidersTotal()))
	if self.wave > #self.waveTimes and self.destroyed >= self.spawned and Gameplay:Script_CountAliveMobs() == 0 then
		self:Finish(true)
	end
end

function Mission:OnInit()
	self.playerRaiders = {}
end

function Mission:OnAddPlayer(player)
	self:Note("add", string.format("player %d joined", player))
end

function Mission:SV_OnPlayerCarSpawned(player, carId)
	local car = FindEntity(carId)
	if not car then return end
	-- Each player hears the mission once, at his first car.
	if not self.playerRaiders[player] then
		self.playerRaiders[player] = 0
		Gameplay:Script_SetMaxPlayerValue(player, 0, self:RaidersTotal())
		SV_HudSetGameplayDesc({ title = "mission_raid_title", desc = "mission_raid_desc" }, player)
	end
	-- The first car's way to the raiders (one mesh query: cars often spawn in the same frame).
	if self.seen.car then return end
	local spot = FindEntityByName(self.raiderSpots[1])
	local way = spot and NavMesh_GetDistance(car:GetPos(), spot:GetPos()) or -1
	self:Note("car", string.format("player %d's car '%s' spawned, %.0f m by the ground mesh from the raiders' first place",
		player, car:GetName(), way))
end

-- The raiders turn hostile to both teams when the fight begins, the task and the timer appear.
function Mission:SV_OnStartActiveGame()
	self.active = true
	self.activeTime = 0
	for team = 1, 2 do
		RelationshipTable:SetRelationship(self.raiderGroup, team, 2)
	end
	local total = self:RaidersTotal()
	SV_HudTaskShow({ id = self.taskId, title = "mission_task_title", desc = "mission_task_desc", param1 = 0,
		param2 = total, timer = self.missionSeconds })
	SV_HudSetTitleLayout(true, false)
	SV_HudSetMainTitle("mission_title", 0, 0)
	Gameplay:Script_SetGameplayStageTimer(self.missionSeconds)
	for id in pairs(self.raiders) do
		self:MarkRaider(id)
	end
	SV_CombatLog(string.format("mission: active, raiders hostile to teams 1 and 2 (%d, %d), %d raiders in %d s",
		RelationshipTable:GetRelationship(self.raiderGroup, 1), RelationshipTable:GetRelationship(self.raiderGroup, 2),
		total, self.missionSeconds))
end

function Mission:SV_OnUpdate(dt, active)
	self:PumpSpawns(dt)
	if not active or not self.active or self.finished then return end
	self.activeTime = self.activeTime + dt
	local due = self.waveTimes[self.wave]
	if due and self.activeTime >= due then
		SV_HudSetSubTitle("mission_next_wave")
		self:SpawnWave()
	end
	if self.activeTime >= self.nextVolley then
		self.nextVolley = self.activeTime + self.volleyEvery
		self:Volley()
	end
	if self.activeTime >= self.missionSeconds then self:Finish(false) end
end

-- Every living raider fires at the player cars hostile to it.
function Mission:Volley()
	local cars = GetAllPlayersCar()
	local shooters = 0
	for id in pairs(self.raiders) do
		local raider = FindEntity(id)
		if raider and not raider:IsDead() then
			local targets = {}
			for _, car in ipairs(cars) do
				if not car:IsDead() and raider:IsHostileToMe(car) then targets[#targets + 1] = car:GetId() end
			end
			if #targets > 0 then
				FireBullets(self.raiderShot, raider, raider:GetCenterPos(), targets)
				shooters = shooters + 1
			end
		end
	end
	if shooters > 0 then
		self.volleys = self.volleys + 1
		self:Note("volley", string.format("%d raiders fired at the players' cars", shooters))
	end
end

-- A player's car destroyed by a raider: the raider's hint to its victim.
function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if victimPlayer < 0 or not self.raiders[killerId] then return end
	SV_HudSetGameHint({ text = "mission_hint_raider_kill" }, victimPlayer)
	self:Note("raiderkill", string.format("a raider destroyed player %d's car", victimPlayer))
end

function Mission:SV_OnCleanupGameplay()
	SV_CombatLog(string.format("mission: clean-up after %d raiders of %d destroyed, %d volleys", self.destroyed,
		self.spawned, self.volleys))
end
