// The tests' start-up script "scripts/sys.lua": the demo data's own (data/scripts/sys.lua: the `sys`
// table with the table diff pair the engine calls into), followed by the table-constructor writer
// `sys.tostring` that the tests add to read tables back as text.
//
// Diff form: a table holding every key whose value is new or changed in the new table (the new value,
// copied), nested tables present on both sides as their own nested diff (left out when equal), and
// under "_remove" an array of the keys only the old table has. "_remove" is therefore reserved in the
// tables being diffed. Applying gives a new table; neither input is changed.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

// One chunk with the data's script: it uses that script's local `checkTable`.
inline constexpr const char kTestSysLuaWriter[] = R"lua(
-- Table-constructor text: the sequence 1..n first, then the other keys sorted (numbers, strings,
-- booleans), one entry a line, two spaces of indentation a level.
local keywords = {}
for w in ([[and break do else elseif end false for function if in local nil not or repeat return then
true until while]]):gmatch("%a+") do keywords[w] = true end

local keyRank = { number = 1, string = 2, boolean = 3 }

local function number(n)
  if n ~= n then return "0/0" end
  if n == math.huge then return "math.huge" end
  if n == -math.huge then return "-math.huge" end
  if n == math.floor(n) and math.abs(n) < 2^53 then return string.format("%d", n) end
  return string.format("%.17g", n)
end

local function scalar(v)
  local t = type(v)
  if t == "number" then return number(v) end
  if t == "string" then return string.format("%q", v) end
  if t == "boolean" then return tostring(v) end
  error("cannot write a " .. t .. " value", 0)
end

local function lessKey(a, b)
  local ra, rb = keyRank[type(a)], keyRank[type(b)]
  if ra ~= rb then return ra < rb end
  if ra == 3 then return (not a) and b end
  return a < b
end

local function write(t, indent, out, active)
  if active[t] then error("cannot write a table that contains itself", 0) end
  if next(t) == nil then out[#out + 1] = "{}" return end
  active[t] = true
  local inner = indent .. "  "
  local n = 0
  while rawget(t, n + 1) ~= nil do n = n + 1 end
  local rest = {}
  for k in next, t do
    if type(k) == "number" and k >= 1 and k <= n and k == math.floor(k) then
      -- part of the sequence
    elseif keyRank[type(k)] then
      rest[#rest + 1] = k
    else
      error("cannot write a " .. type(k) .. " key", 0)
    end
  end
  table.sort(rest, lessKey)
  out[#out + 1] = "{\n"
  local function value(v)
    if type(v) == "table" then write(v, inner, out, active) else out[#out + 1] = scalar(v) end
    out[#out + 1] = ",\n"
  end
  for i = 1, n do
    out[#out + 1] = inner
    value(rawget(t, i))
  end
  for _, k in ipairs(rest) do
    if type(k) == "string" and k:match("^[%a_][%w_]*$") and not keywords[k] then
      out[#out + 1] = inner .. k .. " = "
    else
      out[#out + 1] = inner .. "[" .. scalar(k) .. "] = "
    end
    value(rawget(t, k))
  end
  out[#out + 1] = indent .. "}"
  active[t] = nil
end

function sys.tostring(t)
  checkTable(t, "table", 2)
  local out = {}
  write(t, "", out, {})
  return table.concat(out)
end
)lua";

// The demo data's start-up script and the writer, read once.
inline const std::string& TestSysLua() {
  static const std::string text = [] {
    std::ifstream in(DURN_DATA_DIR "/scripts/sys.lua", std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str() + kTestSysLuaWriter;
  }();
  return text;
}
