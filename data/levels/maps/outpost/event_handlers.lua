-- The outpost's alarm. Once a second the level looks over its guards on foot (the eight at their posts
-- and the reserve) and keeps each living guard's enemy as its behaviour holds it. A guard that falls,
-- or is first seen below half its health, raises the alarm: every guard still standing turns on the
-- car that guard fought (while that car lives and is no friend of theirs), walks and runs faster and
-- holds its ground longer (it falls back only below a quarter of its health). Fifteen seconds after the last alarm it ends and the
-- guards choose their own enemies again. Each step goes to the server's combat log as "outpost: ...".
-- A level without these guards (or a battle without the characters' script methods) raises no alarm.
--
-- The supply crate: the level sets it in the middle of the outpost, among the guards, at its first
-- frame. A car that uses it (it stays half a second by it) is mended to its full health; the crate
-- then stands empty, closed to every car and hidden from every player, for 5 s.

OutpostLevel = OutpostLevel or {}

local kGuards = { "Guard1", "Guard2", "Guard3", "Guard4", "Guard5", "Guard6", "Guard7", "Guard8", "ReserveGuard" }
local kLookEvery = 1.0
local kAlarmSeconds = 15.0
local kAlarmWalk, kAlarmSprint = 3.0, 5.0
local kAlarmRetreatHealth = 0.25
local kCrate = "SupplyCrate"
local kCrateRefill = 5.0
local kCrateAt = { 0, 0.5, 0 }

function OutpostLevel:SV_OnStartLevel()
	self.clock = 0
	self.nextLook = 0
	self.alarmEnds = nil
	self.seen = {}       -- guard name -> true once seen alive
	self.lastEnemy = {}  -- guard name -> the id of the enemy its behaviour last held
	self.fallen = {}     -- guard name -> true once fallen
	self.hurt = {}       -- guard name -> true once seen below half its health
	self.crateRefill = nil
	self.crateSet = false
end

-- A guard that lives (its health above 0), or nil.
local function LivingGuard(name)
	local guard = FindEntityByName(name)
	if not guard or not guard.BT_GetBBValue then return nil end
	local health = guard:GetHealth()
	if not health or health <= 0 then return nil end
	return guard
end

local function Describe(car)
	if car:IsControlledByPlayer() then return string.format("'%s' of player slot %d", car:GetName(), car:GetPlayerIdx()) end
	return string.format("'%s' of no player", car:GetName())
end

function OutpostLevel:RaiseAlarm(guardName, what)
	-- The enemy by its id: a car removed since is no longer found.
	local enemy = self.lastEnemy[guardName] and FindEntity(self.lastEnemy[guardName])
	if enemy and (enemy:GetHealth() or 0) <= 0 then enemy = nil end
	local turned, hastened, fastest = 0, 0, 0
	for _, name in ipairs(kGuards) do
		local guard = LivingGuard(name)
		if guard then
			if enemy and not guard:IsFriendlyToMe(enemy) then
				guard:ForceSetEnemy(enemy)
				turned = turned + 1
			end
			guard:SetWalkMaxSpeed(kAlarmWalk)
			guard:SetSprintMaxSpeed(kAlarmSprint)
			guard:BT_SetBBValue("retreat_health", kAlarmRetreatHealth)
			if guard:BT_GetBBValue("retreat_health") == kAlarmRetreatHealth then hastened = hastened + 1 end
			fastest = math.max(fastest, guard:GetCurrentMaxSpeed() or 0)
		end
	end
	self.alarmEnds = self.clock + kAlarmSeconds
	SV_CombatLog(string.format("outpost: alarm, %s %s%s; %d guards turned on it, %d hold their ground, moving at up to %.1f m/s",
		guardName, what, enemy and (" fighting " .. Describe(enemy)) or "", turned, hastened, fastest))
end

function OutpostLevel:EndAlarm()
	local released = 0
	for _, name in ipairs(kGuards) do
		local guard = LivingGuard(name)
		if guard then
			guard:ForceResetEnemy()
			released = released + 1
		end
	end
	self.alarmEnds = nil
	SV_CombatLog(string.format("outpost: alarm over, %d guards choose their own enemies", released))
end

function OutpostLevel:SV_OnUpdate(params)
	if not self.seen then self:SV_OnStartLevel() end
	self.clock = self.clock + (params and params.dt or 0)
	if not self.crateSet then
		self.crateSet = true
		local crate = FindEntityByName(kCrate) or SpawnEntity("OutpostSupplyCrate", kCrate)
		if crate then
			crate:SetPos(Vec3(kCrateAt[1], kCrateAt[2], kCrateAt[3]))
			SV_CombatLog("outpost: supply crate set out")
		end
	end
	if self.clock < self.nextLook then return end
	self.nextLook = self.clock + kLookEvery
	for _, name in ipairs(kGuards) do
		local guard = LivingGuard(name)
		if guard then
			self.seen[name] = true
			local enemy = guard:BT_GetBBValue("enemy")
			if enemy then self.lastEnemy[name] = enemy:GetId() end
			if not self.hurt[name] and guard:GetHealth() < 0.5 * guard:GetMaxHealth() then
				self.hurt[name] = true
				self:RaiseAlarm(name, "is hurt")
			end
		elseif self.seen[name] and not self.fallen[name] then
			self.fallen[name] = true
			self:RaiseAlarm(name, "fell")
		end
	end
	if self.alarmEnds and self.clock >= self.alarmEnds then self:EndAlarm() end
	if self.crateRefill and self.clock >= self.crateRefill then
		self.crateRefill = nil
	self.crateSet = false
		local crate = FindEntityByName(kCrate)
		if crate then
			crate:EnableUsing(true)
			crate:SetHiddenAllPlayers(false)
			SV_CombatLog("outpost: supply crate refilled")
		end
	end
end

function OutpostLevel:SV_OnEntityUsed(params)
	if not self.seen then self:SV_OnStartLevel() end
	local crate = params and FindEntity(params.objectId)
	if not crate or crate:GetName() ~= kCrate then return end
	local car = FindEntity(params.userId)
	if not car then return end
	local before, full = car:GetHealth() or 0, car:GetMaxHealth() or 0
	if before <= 0 or full <= 0 then return end
	car:SetHealth(full)
	crate:EnableUsing(false)
	crate:SetHiddenAllPlayers(true)
	self.crateRefill = self.clock + kCrateRefill
	SV_CombatLog(string.format("outpost: supply crate mends %s from %.0f to %.0f", Describe(car), before, car:GetHealth()))
end

Sys_RegisterGameEventsHandler("OutpostLevel", OutpostLevel)

-- The outpost's squad ("OutpostSquad", which the behaviours' start script brings in at its spot). Once a
-- second the level looks it over. It lets go of the members whose bodies are gone, so that the squad
-- counts only the guards it has, and of a guard hurt below a quarter of its health while another stands,
-- which then holds where it stands as the posts' guards do. A squad that lost a guard while some still
-- stand takes in one fresh guard (at most kSquadFresh in a battle, kSquadFreshEvery seconds apart): it
-- comes from the squad's spot, or where the squad is headed while it moves, and turns on the enemy the
-- squad holds. Worn down below a third of its health with no fresh guard left, the squad breaks up: each
-- guard still standing holds the ground alone, and the squad, left with no member, goes. Each step goes
-- to the server's combat log as "outpost: squad ...".
OutpostSquadWatch = OutpostSquadWatch or {}

local kSquad = "OutpostSquad"
local kSquadSpot = "OutpostSquadSpot"
local kSquadSize = 3
local kSquadFresh = 1
local kSquadFreshEvery = 5.0
local kSquadBreakShare = 1 / 3
local kSquadStragglerShare = 0.25

function OutpostSquadWatch:SV_OnStartLevel()
	self.clock = 0
	self.nextLook = 0
	self.seen = false
	self.broken = false
	self.fresh = 0
	self.nextFresh = 0
end

local function Standing(entity)
	return entity and (entity:GetHealth() or 0) > 0
end

function OutpostSquadWatch:TakeInFresh(squad)
	local at, where = nil, "where the squad is headed"
	if squad:IsSquadMoving() then at = squad:GetSquadDestination() end
	local spot = FindEntityByName(kSquadSpot)
	if not at and spot then at, where = spot:GetPos(), "at the squad's spot" end
	if not at then return end
	self.fresh = self.fresh + 1
	local guard = SpawnEntity("OutpostSquadGuard", kSquad .. "Fresh" .. self.fresh)
	if not guard then return end
	guard:SetPos(at)
	guard:SetRelationshipGroup(squad:GetRelationshipGroup())
	-- In the squad before its behaviour starts: a squad guard's behaviour that finds no squad goes its own way.
	if not squad:IncludeMember(guard) then
		SV_CombatLog("outpost: squad refused its fresh guard")
		return
	end
	guard:BT_SetBehavior("outpost_squad_member")
	local enemy = squad:BT_GetBBValue("enemy")
	local told = ""
	if Standing(enemy) and not guard:IsFriendlyToMe(enemy) then
		guard:ForceSetEnemy(enemy)
		told = ", turned on '" .. enemy:GetName() .. "'"
	end
	SV_CombatLog(string.format("outpost: squad takes in a fresh guard %s%s; %d members",
		where, told, squad:GetMembersNum()))
end

function OutpostSquadWatch:BreakUp(squad, health, full)
	local released = 0
	for _, guard in ipairs(squad:GetMembersList() or {}) do
		if Standing(guard) then released = released + 1 end
	end
	squad:Disband()
	self.broken = true
	SV_CombatLog(string.format("outpost: squad breaks up at %.0f of %.0f health; %d standing guards go their own way, %d members left",
		health, full, released, squad:GetMembersNum()))
end

function OutpostSquadWatch:LookOver(squad)
	local before = squad:GetMembersNum()
	squad:ExcludeRemovedMembers()
	if squad:GetMembersNum() < before then
		SV_CombatLog(string.format("outpost: squad lets %d fallen guards go; %d members", before - squad:GetMembersNum(),
			squad:GetMembersNum()))
	end
	local standing = squad:GetLivingMembersNum()
	if not self.seen then
		self.seen = true
		SV_CombatLog(string.format("outpost: squad stands with %d guards", standing))
	end
	if standing < 1 then return end
	-- A guard too hurt to keep up leaves the squad and holds where it stands, while another stays. From
	-- the last member down: a member let go takes another's place in the squad's list.
	for i = squad:GetMembersNum() - 1, 0, -1 do
		local member = squad:GetMember(i)
		if member and standing > 1 and Standing(member) and
			member:GetHealth() < kSquadStragglerShare * (member:GetMaxHealth() or 0) and squad:ExcludeMember(member) then
			standing = standing - 1
			SV_CombatLog(string.format("outpost: squad leaves its badly hurt guard to hold the ground alone; %d members",
				squad:GetMembersNum()))
		end
	end
	local health, full = squad:GetSquadHealth(), squad:GetSquadMaxHealth()
	if standing < kSquadSize and self.fresh < kSquadFresh and self.clock >= self.nextFresh then
		self.nextFresh = self.clock + kSquadFreshEvery
		self:TakeInFresh(squad)
	elseif self.fresh >= kSquadFresh and full > 0 and health < kSquadBreakShare * full then
		self:BreakUp(squad, health, full)
	end
end

function OutpostSquadWatch:SV_OnUpdate(params)
	if not self.clock then self:SV_OnStartLevel() end
	self.clock = self.clock + (params and params.dt or 0)
	if self.broken or self.clock < self.nextLook then return end
	self.nextLook = self.clock + 1.0
	local squad = FindEntityByName(kSquad)
	if squad and squad.IncludeMember then self:LookOver(squad) end
end

Sys_RegisterGameEventsHandler("OutpostSquadWatch", OutpostSquadWatch)

-- The guards' drill. Once a second the level looks over the guards at their posts and the reserve. A
-- guard first seen below half its health changes its rifle's magazine (it lowers the rifle and raises
-- it again), hops up to see over the wall and breaks into a run (its own velocity once more). The
-- reserve guard, the first time it is seen, takes a fresh rifle from the armoury. Each step goes to the
-- server's combat log as "outpost: drill ...".
OutpostGuardDrill = OutpostGuardDrill or {}

local kDrillGuards = { "Guard1", "Guard2", "Guard3", "Guard4", "Guard5", "Guard6", "Guard7", "Guard8", "ReserveGuard" }
local kDrillHop = 4.0

function OutpostGuardDrill:SV_OnStartLevel()
	self.clock = 0
	self.nextLook = 0
	self.drilled = {}  -- guard name -> true once it changed its magazine
	self.armed = false
end

function OutpostGuardDrill:LookOver(name, guard)
	if name == "ReserveGuard" and not self.armed then
		self.armed = true
		SV_CombatLog(string.format("outpost: drill, %s takes a fresh rifle (%s)", name,
			guard:SV_CmdEquipWeapon("OutpostRifle") and "taken" or "none to take"))
	end
	if self.drilled[name] or guard:GetHealth() >= 0.5 * guard:GetMaxHealth() then return end
	self.drilled[name] = true
	local lowered = guard:SV_CmdSelectWeapon(-1)
	local raised = guard:SV_CmdSelectWeapon(0)
	guard:SV_Jump(Vec3(0, kDrillHop, 0))
	guard:ApplyImpulse(guard:GetCharacterVelocity())
	SV_CombatLog(string.format("outpost: drill, %s changes its magazine (rifle %s, %s) and hops to look", name,
		lowered and "lowered" or "not lowered", raised and "raised" or "not raised"))
end

function OutpostGuardDrill:SV_OnUpdate(params)
	if not self.clock then self:SV_OnStartLevel() end
	self.clock = self.clock + (params and params.dt or 0)
	if self.clock < self.nextLook then return end
	self.nextLook = self.clock + 1.0
	for _, name in ipairs(kDrillGuards) do
		local guard = FindEntityByName(name)
		if guard and guard.SV_CmdSelectWeapon and (guard:GetHealth() or 0) > 0 then self:LookOver(name, guard) end
	end
end

Sys_RegisterGameEventsHandler("OutpostGuardDrill", OutpostGuardDrill)
