-- The raid on levels/maps/mission: two teams hunt the raiders (mob cars) that the level sends in three
-- waves while the raiders shoot at the players' cars and at the depot in the middle of the map. Each
-- raider destroyed scores its killer and counts for his team. The battle ends when every raider is
-- destroyed (the team that destroyed more wins), when the raiders destroy the depot (the mission is
-- lost: no team wins) or when the mission's time runs out (then the team with more raiders destroyed,
-- on a tie the team with more cars still running).
--
-- This file holds the battle's side (the gameplay rules' callbacks of `Mission`); the level's
-- event_handlers.lua holds the level's side (the start of the level, the spawned and destroyed cars)
-- and shares the state below; strings/english/mission.txt holds its texts. Every event kind writes a
-- line "mission: ..." to the combat log, and `Mission.tally` counts what the mission did (the battle
-- run's summary shows it).

Mission = {
	-- One value column: the raiders each player destroyed.
	player_values_num = 1,
	ui_player_values_names = { val0 = "raiders" },

	raiderDef = "MissionRaider",
	raiderGroup = 3,
	raiderHealthShare = 0.3,
	-- The level's places of the raiders, one raider of a wave at each: the level's entities whose names
	-- start with the prefix, in the order of their names (the list stands when the level has none).
	raiderSpotPrefix = "MobSpot",
	raiderSpots = { "MobSpot1", "MobSpot2", "MobSpot3", "MobSpot4" },
	-- The waves after the first, by seconds of active play.
	waveTimes = { 11, 24 },
	-- Each raider fires a shot a period at every player car hostile to it and at the depot (the shot's
	-- own range and the walls decide whether it hits).
	raiderShot = "MissionRaiderShot",
	volleyEvery = 2,
	missionSeconds = 44,
	killScore = 5,
	taskId = 1,
	-- The mark both teams' HUDs put on a raider, and the one on the depot (gamedata/custom_hud_markers.xml).
	raiderMarker = "AttackCar",
	depotMarker = "DefenceLocation",
	depotName = "Depot",
	depotDef = "MissionDepot",
	-- The level's location round the depot: highlighted on every player's map while the fight lasts.
	depotArea = "DepotArea",
	-- The quest event a destroyed raider reports for its killer.
	questEvent = "mission_raider_destroyed",
	-- What the script plays: a 2D cue at each wave, a 3D cue and an effect where a raider fell.
	waveSound = "mission_wave_horn",
	raiderDownSound = "mission_raider_down",
	raiderShotSound = "mission_raider_shot",
	raiderDownEffect = "effects/blast_small",
	-- Seconds to respawn in the last wave, and for a car a raider destroyed.
	lastWaveRespawn = 2,
	raiderVictimRespawn = 1.5,
	-- The raiders' supply car beside the depot: while it stands the raiders fire every volley period,
	-- destroyed, half as often.
	supplyDesign = "gamedata/designs/demo_buggy.xml",
	supplySpot = "SpawnB",
	-- The first raider of each wave is a scout: driven along the level's movement record round the
	-- depot (movementrecords/raider_patrol.bin) before it joins the fight.
	patrolRecord = "raider_patrol",
	patrolSpeed = 1.5,
	scouts = {},
	waveScout = 0,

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
	hintUntil = -1,
	leader = -1,
	active = false,
	finished = false,
	seen = {},
	-- What the mission did, by kind (the battle run's "mission tally" line).
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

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

function Mission:Depot()
	local depot = self.depotId and FindEntity(self.depotId)
	-- A destroyed depot keeps its entity for a few frames: its health tells.
	if depot and not depot:IsDead() and depot:GetHealth() > 0 then return depot end
	return nil
end

-- The battle as the game reports it: level, mode, roles, players; the gameplay's random seed turns the
-- order of the raiders' places, so each battle's waves come in from another side first.
function Mission:ReadGameState()
	local level = GetLevelName()
	local mode = Game_GetGameMode()
	local server = Game_IsServer()
	local seed = GetGameplayRandomSeed()
	local players = GetPlayersNum()
	local own = FileExists("levels/maps/mission/mission.lua")
	local festivals = GetFestivals()
	self:FindRaiderSpots()
	local turn = seed % #self.raiderSpots
	for _ = 1, turn do
		table.insert(self.raiderSpots, table.remove(self.raiderSpots, 1))
	end
	self:Count("state")
	SV_CombatLog(string.format("mission: state level '%s' mode '%s' server %s client %s observer %s version '%s' seed %u "
		.. "players %d, environment %u, %d festivals, module '%s', private %s, mob cars at most %d, own script %s, "
		.. "the waves start at %s", level, mode, tostring(server), tostring(Game_IsClient()), tostring(Game_IsObserverMode()),
		GetAppVersion(), seed, players, GetEnvSettingPreset(), #festivals, GetCurrentGameModule(),
		tostring(Gameplay:DS_IsPrivateGame()), Gameplay:Script_GetMaxMobCars(), tostring(own), self.raiderSpots[1]))
	-- The build, the process's client number, the script's own file as the file system spells it and the
	-- ground meshes the level can hold.
	SV_CombatLog(string.format("mission: state build '%s' local client %d script file '%s' ground meshes '%s' spectating %d",
		GetAppBuildMark(), Game_LocalClientNum(), GetFileNameUnified("levels/maps/mission/mission.lua"),
		NavMesh_GetAvailableNavMeshes(), GetSpectatorTargetIdx()))
end

-- The raider places: the level's entities named with the prefix, sorted by name.
function Mission:FindRaiderSpots()
	local names = {}
	for _, spot in ipairs(GetAllEntitiesByPrefix(self.raiderSpotPrefix) or {}) do
		names[#names + 1] = spot:GetName()
	end
	table.sort(names)
	self:Count("queries")
	if #names == 0 then
		SV_CombatLog(string.format("mission: no entity named '%s...': the raiders keep their listed places", self.raiderSpotPrefix))
		return
	end
	self.raiderSpots = names
	SV_CombatLog(string.format("mission: %d raider places found by the prefix '%s' (%s)", #names, self.raiderSpotPrefix,
		table.concat(names, ", ")))
end

-- One raider for each of the level's raider places, spawned one after the other (cars spawned in the
-- same moment cost the server a frame); each spawn is told by SV_OnMobCarSpawned. The HUDs warn of the
-- places the wave comes from.
function Mission:SpawnWave()
	self.wave = self.wave + 1
	local queued = 0
	local threats = {}
	for _, name in ipairs(self.raiderSpots) do
		local spot = FindEntityByName(name)
		if spot then
			self.pending[#self.pending + 1] = spot
			threats[#threats + 1] = spot:GetPos()
			queued = queued + 1
		end
	end
	if self.active then
		SV_HudShowThreatAlert(threats)
		SV_HudSetGameHint({ text = "mission_hint_wave", param1 = self.wave, param2 = #self.waveTimes + 1, highPriority = true })
		self.hintUntil = self.activeTime + 4
		SV_HudSetSubTitle("mission_next_wave")
		SV_HudUpdateSubTitle(self.wave, #self.waveTimes + 1)
		PlaySound2D(self.waveSound)
		Gameplay:SendUiEvent("mission_wave", self.wave, #self.waveTimes + 1)
		HudShowCharacterMsg({ title = "mission_cmd_title", text = "mission_cmd_wave", time = 4 })
		self:Count("hud", 6)
		self:ShowNextWaveTimer()
		self:Count("sounds")
		-- The depot's shield holds through the first wave only.
		local depot = self:Depot()
		if depot and self.wave == 2 then
			depot:SetUndying(false)
			self:Count("entity")
			SV_CombatLog(string.format("mission: the depot's shield is down at %.0f health", depot:GetHealth()))
		end
		-- The last wave: the music rises and the teams' cars come back sooner.
		if self.wave > #self.waveTimes then
			Gameplay:SetMusicState("Intense")
			Gameplay:Script_SetAutoRespawnTime(self.lastWaveRespawn)
			self:Count("respawn")
			if depot then
				for team = 1, 2 do
					Gameplay:SetTeamRespawnAnchor(team, depot)
				end
				self:Count("respawn")
				SV_CombatLog("mission: both teams now come back by the depot")
			end
			-- Every car still waiting to come back meets the last wave at once.
			local waiting = 0
			for _, info in ipairs(GetAllPlayersInfo() or {}) do
				local car = CL_GetPlayerCar(info.playerId)
				if not car or car:IsDead() then waiting = waiting + 1 end
			end
			Gameplay:RespawnAllPlayers()
			self:Count("respawn")
			SV_CombatLog(string.format("mission: %d cars waiting to come back are sent in with the last wave", waiting))
		end
	end
	SV_CombatLog(string.format("mission: wave %d sent %d raiders, %d threats shown", self.wave, queued, #threats))
end

-- The task's restart timer counts down to the next wave (none after the last).
function Mission:ShowNextWaveTimer()
	local due = self.waveTimes[self.wave]
	if not due then return end
	SV_HudShowTaskRestartTimer(due - self.activeTime)
	self:Count("hud")
	SV_CombatLog(string.format("mission: the next wave in %.0f s", due - self.activeTime))
end

-- The wave's first raider drives the patrol; the playback says how long and how fast.
function Mission:DriveScout(car)
	if self.waveScout == self.wave then return end
	self.waveScout = self.wave
	if not SV_CarMovement_StartPlay(car, self.patrolRecord, self.patrolSpeed) then
		SV_CombatLog("mission: no patrol record '" .. self.patrolRecord .. "'")
		return
	end
	self.scouts[car:GetId()] = { halfway = false }
	self:Count("movement")
	SV_CombatLog(string.format("mission: scout %d drives '%s' (playing %s, %.2f s at speed %.1f)", car:GetId(),
		self.patrolRecord, tostring(SV_CarMovement_IsPlaying(car)), SV_CarMovement_GetRecordDuration(car),
		SV_CarMovement_GetRecordPlaySpeed(car)))
end

-- The scouts on their way: half-way they say so, at the end they join the fight where the record left them.
function Mission:WatchScouts()
	for id, scout in pairs(self.scouts) do
		local car = FindEntity(id)
		if not car or car:IsDead() then
			self.scouts[id] = nil
		elseif SV_CarMovement_IsPlaying(car) then
			local t = SV_CarMovement_GetRecordTime(car)
			self:ShowScouting(t / math.max(SV_CarMovement_GetRecordDuration(car), 0.01))
			if not scout.halfway and t >= SV_CarMovement_GetRecordDuration(car) / 2 then
				scout.halfway = true
				self:Count("movement")
				self:Note("scouthalf", string.format("scout %d half-way round the depot (%.2f s into its drive)", id, t))
			end
		else
			self.scouts[id] = nil
			local way = NavMesh_GetDistance(car:GetPos(), self.patrolEnd) or -1
			self:Count("movement")
			SV_CombatLog(string.format("mission: scout %d finished its patrol %.1f m by the ground mesh from the record's end",
				id, way))
		end
	end
	if self.scouting and next(self.scouts) == nil then
		self.scouting = nil
		SV_HudHideSurveillanceProgress()
		self:Count("hud")
	end
end

-- The HUDs show how far the scout has got round the depot, in tenths.
function Mission:ShowScouting(share)
	local tenth = math.floor(math.min(math.max(share, 0), 1) * 10)
	if self.scouting == tenth then return end
	self.scouting = tenth
	SV_HudShowSurveillanceProgress(tenth / 10)
	self:Count("hud")
	self:Note("scouting", string.format("the HUDs show the scouting at %d%%", tenth * 10))
end

function Mission:PumpSpawns(dt)
	self.sinceSpawn = self.sinceSpawn + dt
	if #self.pending == 0 or self.sinceSpawn < self.spawnGap then return end
	local spot = table.remove(self.pending, 1)
	self.sinceSpawn = 0
	-- The raider comes in on the ground mesh nearest its place (the place itself off the mesh).
	local pos = NavMesh_FindPlaceForRespawn(spot:GetPos())
	if pos then self:Count("navmesh") else pos = spot:GetPos() end
	if not SV_SpawnMob(self.raiderDef, pos, spot:GetDir(), self.raiderGroup) then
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
			self:Count("markers")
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

-- The player with the best score, -1 when nobody scored.
function Mission:BestPlayer()
	local best, bestScore = -1, 0
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		local score = Gameplay:Script_GetPlayerScore(info.playerId)
		if score > bestScore then best, bestScore = info.playerId, score end
	end
	return best, bestScore
end

-- The mission's end: the HUD's elements go, every player learns his result, the raiders' hunters get
-- their exploration rewards, and the rules finish the battle with the winner and the reason.
function Mission:Finish(how)
	if self.finished then return end
	self.finished = true
	-- The battle's time so far, read while the fight still runs.
	local battleSeconds = Gameplay:GetTotalGameDuration()
	local a, b = self.teamRaiders[1], self.teamRaiders[2]
	local winner = 0
	local by = "raiders"
	if how ~= "lost" then
		if a > b then winner = 1 elseif b > a then winner = 2 end
		if winner == 0 then
			local running = self:RunningCars()
			if running[1] > running[2] then winner = 1 elseif running[2] > running[1] then winner = 2 end
			by = string.format("cars running %d:%d", running[1], running[2])
		end
	else
		by = "the depot destroyed"
	end
	SV_HudTaskClear(self.taskId)
	SV_HudHideBossProgress()
	SV_HudHideCustomProgress()
	SV_HudHideGameHint()
	HudClearCharacterMsgQueue()
	if self.leader >= 0 then SV_HudSetVipPlayer(self.leader, false) end
	SV_HudSetArcadeLayout(false)
	self:Count("hud", 7)
	local results = { 0, 0 }
	local rewarded = 0
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		local p = info.playerId
		SV_HudClearTrackingList(p)
		SV_HudClearHighlightAreas(p)
		local won = winner ~= 0 and info.team == winner
		Gameplay:SetPlayerBattleResult(p, won and "victory" or "defeat")
		if won then results[1] = results[1] + 1 else results[2] = results[2] + 1 end
		-- Experience for each raider the player destroyed, twice as much on the winning team.
		local mine = self.playerRaiders[p] or 0
		if mine > 0 then
			DS_GiveExplorationReward(p, { exp = mine * (won and 20 or 10) }, { mission = "raid", raiders = mine })
			rewarded = rewarded + 1
		end
	end
	self:Count("results", results[1] + results[2])
	self:AssignPlaces()
	self:Count("exploration", rewarded)
	local best, bestScore = self:BestPlayer()
	local left = best >= 0 and Gameplay:Script_GetGameplayStageTimerForPlayer(best) or 0
	if how == "cleared" then
		SV_HudSetMainTitle("mission_cleared", a, b)
		Gameplay:Script_FinishGameplay(winner, "OBJECTIVE_COMPLETE", "objective_complete")
	elseif how == "lost" then
		SV_HudSetMainTitle("mission_depot_lost", a, b)
		local wreck = self.depotId and FindEntity(self.depotId)
		if wreck then Gameplay:SetCameraFocusEntity(wreck) end
		Gameplay:Script_FinishGameplay(0, "OBJECTIVE_FAILED", "objective_failed")
	else
		SV_HudSetMainTitle("mission_time_up", a, b)
		Gameplay:Script_FinishGameplay(winner, "BEST_TEAM_TIMER", "timer")
	end
	self:Count("ends")
	SV_CombatLog(string.format("mission: finished (%s), raiders destroyed %d:%d by %s, winner team %d, %d victories "
		.. "%d defeats, %d rewarded, best player %d with %d (%.0f s on his timer), finishing state %s, rules' mode %d "
		.. "after %.0f s of battle", how, a, b, by, winner, results[1], results[2], rewarded, best, bestScore, left,
		tostring(Gameplay:IsGameplayFinalizingOrFinalized() or not Gameplay:IsGameplayActiveState()), Gameplay:GetGameMode(),
		battleSeconds))
end

-- The players' places in the results: by score, the better first (equal scores share a place).
function Mission:AssignPlaces()
	local order = {}
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		order[#order + 1] = { id = info.playerId, score = Gameplay:Script_GetPlayerScore(info.playerId) }
	end
	table.sort(order, function(x, y) if x.score ~= y.score then return x.score > y.score end return x.id < y.id end)
	local place = 0
	for i, entry in ipairs(order) do
		if i == 1 or entry.score < order[i - 1].score then place = i end
		Gameplay:Script_SetPlayerPlace(entry.id, place)
		self:Count("places")
	end
	-- The cars the battle ends with, the raiders' supply car among them when it still stands.
	local cars = GetAllEntitiesByClass("Car") or {}
	local supply = GetAllEntitiesByClassAndPrefix("Car", "RaiderSupply") or {}
	self:Count("queries", 2)
	SV_CombatLog(string.format("mission: %d places given, first player %d with %d; %d cars on the field, %d supply cars",
		#order, order[1] and order[1].id or -1, order[1] and order[1].score or 0, #cars, #supply))
end

-- The best player so far carries the leader's icons on every HUD.
function Mission:UpdateLeader()
	local best = self:BestPlayer()
	if best < 0 or best == self.leader then return end
	if self.leader >= 0 then SV_HudSetVipPlayer(self.leader, false) end
	self.leader = best
	SV_HudSetLeader(best, -1)
	SV_HudSetVipPlayer(best, true)
	self:Count("hud", 2)
	SV_CombatLog(string.format("mission: player %d leads", best))
end

-- A raider was destroyed (the level's SV_OnCarKilled): its killer scores, his team counts it, his
-- quests hear of it, and the place blows up.
function Mission:RaiderDestroyed(carId, killerPlayer)
	if self.finished or not self.raiders[carId] then return end
	self.raiders[carId] = nil
	self.destroyed = self.destroyed + 1
	local team = self:TeamOf(killerPlayer)
	local car = FindEntity(carId)
	if car then
		local pos = NavMesh_FindPlaceToDropCargo(car:GetPos())
		if pos then self:Count("navmesh") else pos = car:GetPos() end
		EmitEffect(self.raiderDownEffect, pos, Vec3(0, 1, 0))
		PlaySound3D(self.raiderDownSound, pos)
		self:Count("effects")
		self:Count("sounds")
	end
	if killerPlayer >= 0 then
		Gameplay:Script_AddPlayerScore(killerPlayer, self.killScore)
		-- The wave's own score on top (the definition's "score_for_wave").
		Gameplay:Script_AddPlayerScoreForWave(killerPlayer, self.wave - 1)
		local mine = (self.playerRaiders[killerPlayer] or 0) + 1
		self.playerRaiders[killerPlayer] = mine
		Gameplay:Script_SetPlayerValue(killerPlayer, 0, mine)
		Gameplay:Script_SendUiEventToPlayer(killerPlayer, "mission_raider_bounty", mine, self:RaidersTotal())
		self:Count("values")
		SV_QuestScriptEvent(killerPlayer, self.questEvent, 1)
		self:Count("quests")
	end
	if team == 1 or team == 2 then self.teamRaiders[team] = self.teamRaiders[team] + 1 end
	for t = 1, 2 do
		SV_CustomHudMarkerRemoveByEntity(carId, t)
	end
	SV_HudTaskUpdate({ id = self.taskId, param1 = self.destroyed, param2 = self:RaidersTotal() })
	SV_HudUpdateMainTitle(self.teamRaiders[1], self.teamRaiders[2])
	SV_HudSetArcadeLayout(true, self.teamRaiders[1], self.teamRaiders[2], self:RaidersTotal())
	SV_HudUpdateCustomProgress(self.destroyed)
	SV_HudSetItemCount(Gameplay:Script_CountAliveMobs())
	self:Count("objectives")
	self:Count("hud", 4)
	self:UpdateLeader()
	SV_CombatLog(string.format("mission: raider %d destroyed by player %d (team %d), %d of %d", carId, killerPlayer,
		team, self.destroyed, self:RaidersTotal()))
	if self.destroyed == self.spawned and #self.pending == 0 then
		self:Note("wavecleared", string.format("wave %d cleared, the last raider by player %d", self.wave, killerPlayer))
	end
	if self.wave > #self.waveTimes and self.destroyed >= self.spawned and Gameplay:Script_CountAliveMobs() == 0 then
		self:Finish("cleared")
	end
end

function Mission:OnInit()
	self.playerRaiders = {}
end

function Mission:SV_OnStart()
	self:ReadGameState()
	self:ReadPatrol()
end

function Mission:OnAddPlayer(player)
	self:Note("add", string.format("player %d joined", player))
end

function Mission:SV_OnPlayerCarSpawned(player, carId)
	local car = FindEntity(carId)
	if not car then return end
	-- Each player hears the mission once, at his first car; his reward limits show what the back end
	-- would still give him.
	if not self.playerRaiders[player] then
		self.playerRaiders[player] = 0
		Gameplay:Script_SetMaxPlayerValue(player, 0, self:RaidersTotal())
		SV_HudSetGameplayDesc({ title = "mission_raid_title", desc = "mission_raid_desc" }, player)
		self:Count("values")
		local info = GetPlayerInfo(player)
		-- Without the back end's mission record the limits come back empty.
		local limits = DS_GetRewardLimits(player)
		local flags = GetGameplayFlagsForPlayer(player) or {}
		self:Note("player", string.format("player %d '%s' (bot %s, team %d, flags '%s') briefed, reward limits %s", player,
			info and info.nickName or "?", tostring(info and info.isBot), info and info.team or -1, table.concat(flags, ","),
			limits and limits.name and ("of '" .. limits.name .. "'") or "none here"))
	end
	-- A player's car coming back after the fight began tracks the depot on his map.
	local depot = self:Depot()
	if self.active and depot then SV_HudSetTracking(player, depot, 12) end
	-- The first car's way to the raiders (one mesh query: cars often spawn in the same frame).
	if self.seen.car then return end
	local spot = FindEntityByName(self.raiderSpots[1])
	local way = spot and NavMesh_GetDistance(car:GetPos(), spot:GetPos()) or -1
	self:Note("car", string.format("player %d's car '%s' spawned, %.0f m by the ground mesh from the raiders' first place",
		player, car:GetName(), way))
end

-- The patrol's first and last pose, as the record holds them (a closed round: both the same place).
function Mission:ReadPatrol()
	local ok, startPos, startDir = pcall(SV_CarMovement_GetStartPosDir, self.patrolRecord)
	if not ok then
		SV_CombatLog("mission: the level has no patrol record")
		return
	end
	local endPos, endDir = SV_CarMovement_GetEndPosDir(self.patrolRecord)
	-- The record's end on the ground mesh: the scouts' distance to it is a way the mesh can measure.
	local onMesh = NavMesh_FindNearestPoint({ pos = endPos })
	if onMesh then
		endPos = onMesh
		self:Count("navmesh")
	end
	self.patrolStart, self.patrolEnd = startPos, endPos
	self:Count("movement")
	SV_CombatLog(string.format("mission: the patrol '%s' is read (start facing %s, end facing %s)", self.patrolRecord,
		tostring(startDir ~= nil), tostring(endDir ~= nil)))
end

-- The depot stands in the middle of the map (the script places it: the map's files, which its stored
-- ground mesh is made for, stay the arena's) and waits, unhurt, until the fight begins.
function Mission:SetUpDepot()
	-- A depot of the level's own (of the depot's definition) stands; otherwise the script places one.
	local standing = GetAllEntitiesByEntityDef(self.depotDef) or {}
	self:Count("queries")
	local depot = standing[1] or FindEntityByName(self.depotName) or SpawnEntity(self.depotDef, self.depotName)
	if not depot then
		SV_CombatLog("mission: no depot could be placed")
		return
	end
	self.depotId = depot:GetId()
	depot:SetScriptParams(0, "depot")
	depot:SetDamageable(false)
	depot:SetTargetable(false)
	depot:ShowInHud(true)
	self:Count("entity", 4)
	SV_CombatLog(string.format("mission: depot %d '%s' set up, health %.0f", self.depotId, depot:GetName(),
		depot:GetHealth()))
end

-- The raiders turn hostile to both teams when the fight begins, the task, the progress, the depot's
-- health and the timer appear.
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
	SV_HudSetStaticTeams(1, 2)
	SV_HudSetLeaderIcons("hud_leader_full", "hud_leader_half")
	SV_HudSetMainTitle("mission_title", 0, 0)
	SV_HudShowCustomProgress({ title = "mission_progress_title", min = 0, max = total, value = 0 })
	-- The score widget: each team's raiders against the raid's total.
	SV_HudSetArcadeLayout(true, 0, 0, total)
	self:Count("objectives")
	self:Count("hud", 6)
	Gameplay:Script_SetGameplayStageTimer(self.missionSeconds)
	self:PlaceSupply()
	Gameplay:SetBattleMusicMode()
	local depot = self:Depot()
	if depot then
		depot:SetDamageable(true)
		depot:SetTargetable(true)
		depot:SetUndying(true)
		depot:EnableWorkEffect(true)
		depot:EnableWorkSound(true)
		SV_HudShowBossProgress({ title = "mission_depot_title", value = 1 })
		self:Count("entity", 5)
		self:Count("hud")
		for team = 1, 2 do
			if SV_CustomHudMarkerSetAtPos(depot:GetPos(), self.depotMarker, team, false) ~= 4294967295 then
				self:Count("markers")
			end
		end
		for _, info in ipairs(GetAllPlayersInfo() or {}) do
			SV_HudSetTracking(info.playerId, depot, 12)
			SV_HudHighlightArea(info.playerId, self.depotArea)
			self:Count("hud")
		end
		-- What the entity keeps for the script comes back as it was set.
		SV_CombatLog(string.format("mission: the depot is open to fire, its script parameter '%s'",
			tostring(depot:GetScriptParams(0))))
		if depot:GetScriptParams(0) == "depot" then self:Count("entity") end
	end
	for id in pairs(self.raiders) do
		self:MarkRaider(id)
	end
	self:ShowNextWaveTimer()
	SV_CombatLog(string.format("mission: active, raiders hostile to teams 1 and 2 (%d, %d), %d raiders in %d s",
		RelationshipTable:GetRelationship(self.raiderGroup, 1), RelationshipTable:GetRelationship(self.raiderGroup, 2),
		total, self.missionSeconds))
end

function Mission:SV_OnUpdate(dt, active)
	self:PumpSpawns(dt)
	self:WatchScouts()
	if not active or not self.active or self.finished then return end
	self.activeTime = self.activeTime + dt
	local due = self.waveTimes[self.wave]
	if due and self.activeTime >= due then self:SpawnWave() end
	if self.hintUntil >= 0 and self.activeTime >= self.hintUntil then
		self.hintUntil = -1
		SV_HudHideGameHint()
		self:Count("hud")
	end
	if self.activeTime >= self.nextVolley then
		self.nextVolley = self.activeTime + self.volleyEvery
		self:Volley()
	end
	if self.activeTime >= self.missionSeconds then self:Finish("time up") end
end

-- Every living raider fires at the player cars hostile to it and at the depot; the first shooter's
-- volley is heard by whoever watches it.
function Mission:Volley()
	if not Gameplay:IsGameplayActiveState() then return end
	local cars = GetAllPlayersCar()
	local shooters = 0
	for id in pairs(self.raiders) do
		local raider = FindEntity(id)
		-- The shots land at once: an earlier raider's may have destroyed the depot.
		local depot = self:Depot()
		if raider and not raider:IsDead() then
			local targets = {}
			local from = raider:GetCenterPos()
			for _, car in ipairs(cars) do
				if not car:IsDead() and raider:IsHostileToMe(car) then
					-- Only the level's static shapes count: a car between is a shot's own business.
					local wall = TraceLine(from, car:GetCenterPos(), true)
					if wall then
						self:Count("blocked")
					else
						targets[#targets + 1] = car:GetId()
						self:Count("sighted")
					end
				end
			end
			if depot then targets[#targets + 1] = depot:GetId() end
			if #targets > 0 then
				FireBullets(self.raiderShot, raider, raider:GetCenterPos(), targets)
				if shooters == 0 then
					PlaySoundSpectatable(self.raiderShotSound, raider:GetCenterPos(), raider)
					self:Count("sounds")
				end
				shooters = shooters + 1
			end
		end
	end
	if shooters > 0 then
		self.volleys = self.volleys + 1
		self:Note("volley", string.format("%d raiders fired at the players' cars and the depot", shooters))
	end
end

-- The raiders' supply car, parked by the depot in the raiders' group: the teams can destroy it.
function Mission:PlaceSupply()
	local spot = FindEntityByName(self.supplySpot)
	if not spot then return end
	-- A name of its own: a level may already hold an entity of the base name.
	local name = GenerateUniqueName("RaiderSupply")
	local car = SV_SpawnCarDesign(self.supplyDesign, name, spot:GetPos(), spot:GetDir())
	if not car then
		SV_CombatLog("mission: the raiders' supply car did not spawn")
		return
	end
	car:SetRelationshipGroup(self.raiderGroup)
	-- The mission hears of what touches the supply car: the players' cars that ram it.
	car:SetNotifyContact(true)
	self.supplyId = car:GetId()
	self:Count("supply")
	SV_CombatLog(string.format("mission: the raiders' supply car %d '%s' parked, health %.0f", self.supplyId,
		car:GetName(), car:GetHealth()))
end

-- A player's car ramming the raiders' supply car: its driver hears how hard, once a ram (a contact of
-- any of his car's parts begins it, the end of one closes it).
function Mission:OnStartContact(idA, playerA, idB, playerB, strength, sensor)
	if idA ~= self.supplyId or playerB < 0 or sensor or self.finished then return end
	self.ramming = self.ramming or {}
	if self.ramming[playerB] then return end
	self.ramming[playerB] = true
	self:Count("rams")
	Gameplay:Script_SendUiEventToPlayer(playerB, "mission_supply_rammed", math.floor(math.min(strength, 1000)), 0)
	self:Note("ram", string.format("player %d's car rammed the supply car (strength %.1f)", playerB, strength))
end

function Mission:OnEndContact(idA, playerA, idB, playerB)
	if idA ~= self.supplyId or not self.ramming or not self.ramming[playerB] then return end
	self.ramming[playerB] = nil
	self:Count("ramsEnded")
end

-- ---- The rules' event queues ----

-- A raider hit: its health share shows in the combat log once; every hit counts.
function Mission:SV_OnCarDamage(victimId, victimPlayer, attackerId, attackerPlayer, amount, collision)
	self:Count("damage")
	if self.raiders[victimId] then
		self:Count("raiderDamage", amount)
		self:Note("raiderhit", string.format("raider %d hit by player %d for %.0f%s", victimId, attackerPlayer, amount,
			collision and " (collision)" or ""))
	end
end

-- The depot hit: its health on the HUD's progress bar.
function Mission:SV_OnEntityDamage(victimId, victimPlayer, attackerId, attackerPlayer, amount, collision)
	if victimId ~= self.depotId then return end
	self:Count("damage")
	local depot = FindEntity(victimId)
	if not depot then return end
	local share = depot:GetMaxHealth() > 0 and depot:GetHealth() / depot:GetMaxHealth() or 0
	SV_HudUpdateBossProgress(share)
	-- The depot's hum strains as it breaks.
	depot:SetWorkSoundParam(1 - share)
	self:Count("hud")
	self:Count("entity")
	self:Note("depothit", string.format("the depot hit by %d for %.0f, %.0f%% left", attackerId, amount, share * 100))
end

-- The depot destroyed: the mission is lost.
function Mission:OnEntityDeath(victimId, killerId, killerPlayer)
	self:Count("deaths")
	if victimId ~= self.depotId or self.finished then return end
	SV_CombatLog(string.format("mission: the depot destroyed by %d", killerId))
	self:Finish("lost")
	-- Its wreck fades out once the cameras have seen it fall.
	local wreck = FindEntity(victimId)
	if wreck then
		wreck:RemoveWithFade()
		self:Count("entity")
	end
end

-- A player's car destroyed by a raider: the raider's hint to its victim. The supply car destroyed: the
-- raiders fire half as often.
function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	self:Count("deaths")
	if victimId == self.supplyId and not self.supplyLost then
		self.supplyLost = true
		self.volleyEvery = self.volleyEvery * 2
		self:Count("supply")
		SV_CombatLog(string.format("mission: the raiders' supply car destroyed by player %d, their volleys now every %d s",
			killerPlayer, self.volleyEvery))
		if killerPlayer >= 0 then Gameplay:Script_AddPlayerScore(killerPlayer, self.killScore) end
	end
	if victimPlayer < 0 or not self.raiders[killerId] then return end
	SV_HudSetGameHint({ text = "mission_hint_raider_kill" }, victimPlayer)
	self:Count("hud")
	-- A raider's victim comes back sooner than the others, from then on.
	Gameplay:Script_SetAutoRespawnTimeForPlayer(victimPlayer, self.raiderVictimRespawn)
	self:Count("respawn")
	self:Note("raiderkill", string.format("a raider destroyed player %d's car", victimPlayer))
end

-- Parts shot off a car: how many, and whose.
function Mission:SV_OnCarPartsDetach(t)
	self:Count("detached", #t.parts)
	self:Note("detach", string.format("%d parts came off car %d (player %d), hit by player %d", #t.parts, t.victimId,
		t.victimPlayerIdx, t.attackerPlayerIdx))
end

function Mission:SV_OnCarHorn(player)
	self:Count("horns")
	self:Note("horn", string.format("player %d sounded his horn", player))
end

function Mission:SV_OnCleanupGameplay()
	SV_CombatLog(string.format("mission: clean-up after %d raiders of %d destroyed, %d volleys", self.destroyed,
		self.spawned, self.volleys))
end

-- ==== The depot's area (the quests engineer's block) ====
-- A car entering the location round the depot (the level's "DepotArea"): a player's car is told that it
-- stands at the depot it defends.
function Mission:OnCarEnterTrigger(triggerName, triggerId, carId, player)
	if triggerName ~= "DepotArea" then return end
	self:Count("triggers")
	if player >= 0 then
		Gameplay:Script_SendUiEventToPlayer(player, "mission_depot_reached", self.destroyed, self:RaidersTotal())
		SV_CombatLog(string.format("mission: player %d's car reached the depot", player))
	end
end
-- ==== end of the depot's area ====
