-- The range's arsenal (the battle mode "range_arsenal"): two teams of bots with the shield cannon and
-- the swarm launcher. When the fight begins the script sets a gun post of the first
-- team by its own spawn, at the north end of the range. The gun post takes the script's orders: it sweeps
-- the middle of the range with volleys of a few seconds, is let go to choose its own targets, and at the
-- end blows itself up.
--
-- `Mission.tally` counts what the script did (the battle run's "mission tally" line); each kind of event
-- writes one line "arsenal: ..." to the combat log.

Mission = {
	postDef = "ArsenalGunPost",
	postName = "ArsenalPost",
	postAt = { 0, 0.5, 77 },
	postTeam = 1,
	aimPoints = { { 0, 1, -10 }, { -20, 1, -20 }, { 20, 1, -20 } },
	-- Seconds of active play: the scripted volleys start and stop, the post is let go, and blows up.
	volleyEvery = 6,
	volleyLength = 3,
	releaseAt = 36,
	blowAt = 50,
	activeTime = 0,
	active = false,
	nextVolley = 0,
	volleyEnds = -1,
	seen = {},
	tally = {},
}

function Mission:Count(kind, n)
	self.tally[kind] = (self.tally[kind] or 0) + (n or 1)
end

function Mission:Note(kind, text)
	if self.seen[kind] then return end
	self.seen[kind] = true
	SV_CombatLog("arsenal: " .. text)
end

function Mission:Post()
	if not self.postId then return nil end
	return FindEntity(self.postId)
end

function Mission:SetUpPost()
	local post = FindEntityByName(self.postName) or SpawnEntity(self.postDef, self.postName)
	if not post then
		SV_CombatLog("arsenal: no gun post could be placed")
		return
	end
	post:SetPos(Vec3(self.postAt[1], self.postAt[2], self.postAt[3]))
	post:SetRelationshipGroup(self.postTeam)
	self.postId = post:GetId()
	-- The post stands for the first team: hurt and targeted like its cars, marked on every HUD, seen on
	-- every radar, its shells a quarter stronger, and its death hurts nothing above it.
	post:SetDamageable(true)
	post:SetTargetable(true)
	post:ShowInHud(true)
	post:SetRadarVisionAlways(true)
	post:SetWeaponDamageScale(1.25)
	post:SetDeathDamageToParent(0)
	self:Count("post")
	self:Note("post", string.format("gun post %d set up for team %d", self.postId, self.postTeam))
end

-- Each volley sweeps the next of the points in the middle of the range, where the teams meet.
function Mission:Volley(post)
	self.volley = (self.volley or 0) % #self.aimPoints + 1
	local at = self.aimPoints[self.volley]
	post:Ai_ForceAimToPoint(Vec3(at[1], at[2], at[3]))
	post:Ai_ForceWantFire(true)
	self.volleyEnds = self.activeTime + self.volleyLength
	self:Count("volleys")
	self:Note("volley", string.format("gun post aims at %d %d %d and fires", at[1], at[2], at[3]))
end

function Mission:SV_OnStartActiveGame()
	self.active = true
	self.activeTime = 0
	self.nextVolley = 2
	self:SetUpPost()
end

function Mission:SV_OnUpdate(dt, active)
	if not active or not self.active then return end
	self.activeTime = self.activeTime + dt
	local post = self:Post()
	if not post or post:GetHealth() <= 0 then
		if self.postId and not self.postGone then
			self.postGone = true
			self:Count("postLost")
			self:Note("lost", "the gun post is gone")
		end
		return
	end
	if self.activeTime >= self.blowAt then
		post:Suicide()
		self:Count("blown")
		self:Note("blown", "the gun post blows itself up")
		return
	end
	if self.released then return end
	if self.activeTime >= self.releaseAt then
		post:Ai_CancelScriptShooting()
		self.released = true
		self:Count("released")
		self:Note("released", "the gun post chooses its own targets")
		return
	end
	if self.volleyEnds >= 0 and self.activeTime >= self.volleyEnds then
		post:Ai_ForceWantFire(false)
		self.volleyEnds = -1
		self:Count("ceasefires")
	end
	if self.activeTime >= self.nextVolley then
		self.nextVolley = self.activeTime + self.volleyEvery
		self:Volley(post)
	end
end
