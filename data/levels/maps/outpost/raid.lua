-- The raid on levels/maps/outpost: what the PvE rules read of the battle's `Mission` for their own
-- spawns of raiders, and the raid's stages. The first raider comes 4 s into the battle; then, while
-- fewer than three live, the next after the gap that the raiders alive give (none alive: 2 s, one: 3 s,
-- two: 5 s).
--
-- Stage 1 holds the rules' own raiders. Once two raiders are destroyed, or 25 s of play have passed,
-- stage 2 begins: every player is rewarded for the first stage and two more raiders come in from the
-- western pens through the rules' mob queue. At 50 s the raid is over: with three raiders destroyed
-- the players won it, else the raiders did. Each raider destroyed scores its killer the stage's wave
-- score (the definition's "score_for_wave") and counts in his value column. Every step writes a line
-- "raid: ..." to the combat log, and `Mission.tally` counts what the raid did (the battle run's
-- summary shows it).
Mission = {
	max_mob_auto_spawn = 3,
	total_mob_to_spawn = -1,
	init_mob_spawn_timeout = 4,
	mob_spawn_timeout = { 2, 3, 5 },
	mob_defs = { { def = "OutpostRaider", weight = 1 } },

	-- One value column: the raiders each player destroyed.
	player_values_num = 1,
	ui_player_values_names = { val0 = "raiders" },

	raiderDef = "OutpostRaider",
	stageTwoKills = 2,
	stageTwoAt = 25,
	reinforcements = { "MobSpotWestN", "MobSpotWestS" },
	stageReward = 4,
	raidSeconds = 50,
	winKills = 3,

	stage = 0,
	activeTime = 0,
	raiders = {},
	destroyed = 0,
	playerRaiders = {},
	finished = false,
	-- What the raid did, by kind (the battle run's "mission tally" line).
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

-- The launch's parameters as the PvE rules keep them (a battle started by hand has none).
function Mission:SV_OnStart()
	SV_CombatLog(string.format("raid: difficulty %d, queue '%s', bots '%s'", Gameplay:GetDifficulty(),
		Gameplay:GetQueueTag(), Gameplay:GetBotlist()))
	self:Count("state")
end

function Mission:SV_OnStartActiveGame()
	self.stage = 1
	self.activeTime = 0
	Gameplay:SetPveStageIdx(self.stage)
	Gameplay:Script_SetGameplayStageTimer(self.raidSeconds)
	self:Count("stages")
	SV_CombatLog(string.format("raid: stage 1, %d s to destroy %d raiders", self.raidSeconds, self.winKills))
end

function Mission:SV_OnMobCarSpawned(carId, def)
	if def ~= self.raiderDef then return end
	self.raiders[carId] = true
	self:Count("raiders")
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if self.finished or not self.raiders[victimId] then return end
	self.raiders[victimId] = nil
	self.destroyed = self.destroyed + 1
	self:Count("destroyed")
	if killerPlayer >= 0 then
		Gameplay:Script_AddPlayerScoreForWave(killerPlayer, self.stage - 1)
		self:Count("scores")
		local mine = (self.playerRaiders[killerPlayer] or 0) + 1
		self.playerRaiders[killerPlayer] = mine
		Gameplay:Script_SetPlayerValue(killerPlayer, 0, mine)
		self:Count("values")
	end
	SV_CombatLog(string.format("raid: raider %d destroyed by player %d in stage %d, %d destroyed, score %d",
		victimId, killerPlayer, self.stage, self.destroyed,
		killerPlayer >= 0 and Gameplay:Script_GetPlayerScore(killerPlayer) or 0))
	if self.stage == 1 and self.destroyed >= self.stageTwoKills then self:StageTwo("raiders destroyed") end
end

function Mission:StageTwo(why)
	self.stage = 2
	Gameplay:SetPveStageIdx(self.stage)
	Gameplay:RewardPveObjective(self.stageReward)
	self:Count("rewards")
	local queued = 0
	for _, name in ipairs(self.reinforcements) do
		local spot = FindEntityByName(name)
		if spot then
			Gameplay:EnqueueMobSpawn(self.raiderDef, spot)
			queued = queued + 1
		end
	end
	self:Count("queued", queued)
	self:Count("stages")
	SV_CombatLog(string.format("raid: stage 2 (%s after %.0f s), every player rewarded %d, %d raiders more queued",
		why, self.activeTime, self.stageReward, queued))
end

function Mission:SV_OnUpdate(dt, active)
	if not active or self.finished then return end
	self.activeTime = self.activeTime + dt
	if self.stage == 1 and self.activeTime >= self.stageTwoAt then self:StageTwo("time") end
	if self.activeTime < self.raidSeconds then return end
	self.finished = true
	local result = self.destroyed >= self.winKills and 1 or 2
	SV_CombatLog(string.format("raid: over after %.0f s, %d raiders destroyed, %d alive, won by %s", self.activeTime,
		self.destroyed, Gameplay:Script_CountAliveMobs(), result == 1 and "the players" or "the raiders"))
	Gameplay:FinishPveMission(result)
	self:Count("ends")
end
