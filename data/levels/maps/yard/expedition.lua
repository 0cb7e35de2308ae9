-- The expedition on levels/maps/yard: every player for himself, each car a player hits for the first
-- time his find. At the start each player learns the adventures open to him (the `Adventure` table of the
-- game definitions) and the featured one; two guides (bots) join the field. A player's first find earns
-- an exploration reward, counts for his patrol statistic and achievement and sends an analytics event,
-- and completes the first adventure open to him. A player found comes back armoured, in the
-- expedition's cannon car, once his car is destroyed. The camera follows the leader (the most finds); the
-- leader at the leader's time leaves the expedition first with the first place, and the expedition ends
-- with every player's result.
--
-- `Mission.tally` counts what the expedition did (the battle run's "mission tally" line); each kind of
-- event writes one line "expedition: ..." to the combat log.

Mission = {
	player_values_num = 1,
	ui_player_values_names = { val0 = "finds" },

	findScore = 5,
	guides = 2,
	armour = "YardExpeditionArmour",
	respawnDesign = "gamedata/designs/weapons_cannon.xml",
	-- Seconds of active play: the camera turns to the leader, the leader leaves, the expedition ends.
	focusSeconds = 8,
	leaderSeconds = 24,
	endSeconds = 42,

	finds = {},
	-- Per player: the cars he found (by id); the players found, armoured for their next car.
	found = {},
	marked = {},
	deaths = {},
	-- Per player: the first adventure open to him, and whether he completed it.
	open = {},
	completed = {},
	activeTime = 0,
	active = false,
	focused = false,
	leaderGone = false,
	ended = false,
	playersAtStart = 0,
	seen = {},
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

function Mission:Note(kind, text)
	if self.seen[kind] then return end
	self.seen[kind] = true
	SV_CombatLog("expedition: " .. text)
end

-- The player with the most finds (the lowest index on a tie); -1 before any find.
function Mission:Leader()
	local leader, best = -1, 0
	for player, n in pairs(self.finds) do
		if n > best or (n == best and leader >= 0 and player < leader) then leader, best = player, n end
	end
	return leader, best
end

function Mission:TeamOf(player)
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		if info.playerId == player then return info.team, info.entityId end
	end
	return 0, -1
end

-- What each player may set out for: the adventures without a lock open, the rest counted as locked.
function Mission:ReadAdventures(player)
	local open, locked = 0, 0
	local names = {}
	for name, flags in pairs(DS_GetAvailableAdventure(player) or {}) do
		if #flags == 0 then
			open = open + 1
			names[#names + 1] = name
		else
			locked = locked + 1
		end
	end
	table.sort(names)
	self.open[player] = names[1]
	self:Count("adventures", open)
	self:Count("locked", locked)
	return open, locked
end

function Mission:SV_OnStartActiveGame()
	self.active = true
	self.activeTime = 0
	-- The expedition is open to everyone once it starts: no private status, no transfer left to honour.
	local private = Gameplay:DS_IsPrivateAdventure()
	local transferred = Gameplay:DS_FromInstanceTransfer()
	Gameplay:DS_ClearPrivateGameStatus()
	Gameplay:DS_ClearInstanceTransferStatus()
	self:Count("opened")
	-- A ranked event's kill score, where the battle has one, stands for the find's.
	local scores = Gameplay:Script_GetRankedEventScores() or {}
	if type(scores.kill) == "number" and scores.kill > 0 then self.findScore = scores.kill end
	local brawl = Gameplay:GetCustomBrawlParams()
	local clan = Gameplay:Script_GetClanPveLeviathanRatingOverride()
	self:Note("start", string.format("private %s, transferred %s, custom %s, clan override %s, find score %d",
		tostring(private), tostring(transferred), tostring(brawl ~= nil), tostring(clan ~= nil), self.findScore))
	local featured, seconds = DS_GetMemorableAdventure()
	if featured then
		self:Count("featured")
		self:Note("featured", string.format("featured adventure '%s' for %.0f s more", featured, seconds or 0))
	end
	local players = GetAllPlayersInfo() or {}
	self.playersAtStart = #players
	for _, info in ipairs(players) do
		local p = info.playerId
		local open, locked = self:ReadAdventures(p)
		Gameplay:SetMinimumParticipationInGame(p, "expedition")
		Gameplay:Script_SetPlayerValue(p, 0, 0)
		self:Count("participants")
		-- The even players drive without the rear view: the expedition's handicap for them.
		if p % 2 == 0 then
			Gameplay:Script_SetReverseVisionModeAllowed(p, false)
			self:Count("blinded")
		end
		self:Note("adventures", string.format("player %d: %d adventures open (first '%s'), %d locked", p, open,
			tostring(self.open[p]), locked))
	end
	-- The guides join the field as bots of their own.
	Gameplay:Script_AddMoreBotPlayers(self.guides, 0)
end

function Mission:OnAddPlayer(player)
	if self.active and not self.open[player] then self:ReadAdventures(player) end
end

-- A player's finds: the first rewards him and completes the first adventure open to him.
function Mission:Find(player)
	local n = (self.finds[player] or 0) + 1
	self.finds[player] = n
	Gameplay:Script_SetPlayerValue(player, 0, n)
	Gameplay:Script_AddPlayerScore(player, self.findScore)
	self:Count("finds")
	if n == 1 then
		DS_GiveExplorationReward(player, { exp = 15, money = 10 }, { expedition = "yard", finds = n })
		DS_IncExplorationStatistic(player, "patrol")
		DS_AddAchievementProgress(player, "EXPLORATION_COMPLETE_PATROL_QUEST", 1)
		DS_ExplorationAnalytics(player, { event = "expedition_find", finds = n })
		self:Count("rewards")
		self:Note("reward", string.format("player %d rewarded for his first find", player))
	end
	if self.open[player] and not self.completed[player] then
		self.completed[player] = true
		DS_CompleteAdventure(player, self.open[player])
		self:Count("completed")
		self:Note("completed", string.format("player %d completed '%s'", player, self.open[player]))
	end
end

-- A car a player hits for the first time is his find; the player found comes back armoured, in the
-- expedition's cannon car, when his car is next destroyed.
function Mission:SV_OnCarDamage(victimId, victimPlayer, attackerId, attackerPlayer, amount, collision)
	if not self.active or self.ended or victimPlayer < 0 or attackerPlayer < 0 or attackerPlayer == victimPlayer then return end
	local found = self.found[attackerPlayer] or {}
	self.found[attackerPlayer] = found
	if found[victimId] then return end
	found[victimId] = true
	if not Gameplay:Script_IsGameplayFinishedForPlayer(attackerPlayer) then self:Find(attackerPlayer) end
	if self.marked[victimPlayer] then return end
	self.marked[victimPlayer] = true
	Gameplay:Script_SetGameplayModifierDefForPlayer(self.armour, victimPlayer)
	self:Count("armoured")
	self:Note("armoured", string.format("player %d, found by player %d, will come back armoured", victimPlayer, attackerPlayer))
	local design = GetCarDesignFromFile(self.respawnDesign)
	if design then
		Gameplay:Script_SetRespawnDesignForPlayers(victimPlayer, design)
		self:Count("redesigned")
		self:Note("redesigned", string.format("player %d will come back in %s", victimPlayer, self.respawnDesign))
	end
end

function Mission:OnCarDeath(victimId, killerId, victimPlayer, killerPlayer)
	if not self.active or self.ended or victimPlayer < 0 then return end
	self.deaths[victimPlayer] = (self.deaths[victimPlayer] or 0) + 1
end

function Mission:SV_OnPlayerCarSpawned(player, carId)
	if not self.active then return end
	if (self.deaths[player] or 0) > 0 then self:Count("returns") end
end

-- The leader leaves first, with the first place, his car taken off the field.
function Mission:LeaderLeaves()
	self.leaderGone = true
	local leader, best = self:Leader()
	if leader < 0 then
		self:Note("noleader", "no find by the leader's time")
		return
	end
	Gameplay:Script_SetPlayerPlace(leader, 1)
	Gameplay:Script_AssignFinishPlaceForPlayer(leader)
	Gameplay:Script_FinishGameplayForPlayer(leader, true)
	if Gameplay:Script_IsGameplayFinishedForPlayer(leader) then self:Count("leaders") end
	self:Note("leader", string.format("player %d leaves first with %d finds after %.1f s", leader, best, self.activeTime))
end

-- Every player learns his result; the leader's side wins.
function Mission:End()
	self.ended = true
	local leader = self:Leader()
	local team = leader >= 0 and self:TeamOf(leader) or 0
	local results = 0
	for _, info in ipairs(GetAllPlayersInfo() or {}) do
		local won = leader >= 0 and info.playerId == leader
		Gameplay:SetPlayerBattleResult(info.playerId, won and "victory" or "defeat")
		results = results + 1
	end
	self:Count("results", results)
	-- The battle's time and mode as the rules keep them, read while the battle still runs.
	local battleSeconds = Gameplay:GetTotalGameDuration()
	local mode = Gameplay:GetGameMode()
	Gameplay:Script_FinishGameplay(team, "OBJECTIVE_COMPLETE", "objective_complete")
	self:Note("end", string.format("the expedition ends after %.1f s of play (%.1f s of battle, mode %d), %d results",
		self.activeTime, battleSeconds or 0, mode or -1, results))
end

function Mission:SV_OnUpdate(dt, active)
	if self.ended then
		if Gameplay:IsGameplayFinalizingOrFinalized() and not self.seen["finalizing"] then
			self:Count("finalizing")
			self:Note("finalizing", "the battle is finalizing")
		end
		return
	end
	if not active or not self.active then return end
	self.activeTime = self.activeTime + dt
	if not self.focused and self.activeTime >= self.focusSeconds then
		local leader = self:Leader()
		local _, carId = self:TeamOf(leader)
		local car = leader >= 0 and carId >= 0 and FindEntity(carId)
		if car then
			self.focused = true
			Gameplay:SetCameraFocusEntity(car)
			self:Count("focus")
			self:Note("focus", string.format("the camera follows player %d", leader))
		end
	end
	if not self.leaderGone and self.activeTime >= self.leaderSeconds then self:LeaderLeaves() end
	if self.activeTime >= self.endSeconds then self:End() end
	local players = #(GetAllPlayersInfo() or {})
	if players > self.playersAtStart and not self.seen["guides"] then
		self:Count("guides", players - self.playersAtStart)
		self:Note("guides", string.format("%d guides joined", players - self.playersAtStart))
	end
end

function Mission:SV_OnCleanupGameplay()
	self.active = false
end
