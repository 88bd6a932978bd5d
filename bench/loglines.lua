-- loglines: the lines of a generated log of 20 MB split into fields, rewritten and joined again
-- (bench/loglines.zol).
local seed = 42
local function random_next()
  -- Park-Miller minimal standard by Schrage's method, seed 42: the stream of every peer.
  local hi, lo = seed // 127773, seed % 127773
  local s = 16807 * lo - 2836 * hi
  if s <= 0 then s = s + 2147483647 end
  seed = s
  return s
end

local repeats = tonumber(arg and arg[1]) or 14
local levels = {"INFO", "INFO", "INFO", "WARN", "ERROR", "DEBUG"}
local actions = {"login", "logout", "view", "edit", "save", "search", "upload", "delete"}
local pieces = {}
for i = 1, 25000 do
  local day = 10 + random_next() % 18
  local hour = 10 + random_next() % 14
  local minute = 10 + random_next() % 50
  local second = 10 + random_next() % 50
  local level = levels[1 + random_next() % 6]
  local user = random_next() % 5000
  local action = actions[1 + random_next() % 8]
  local ms = random_next() % 2000
  pieces[i] = string.format("2024-03-%d %d:%d:%d %s user=u%d action=%s ms=%d\n",
    day, hour, minute, second, level, user, action, ms)
end
local text = string.rep(table.concat(pieces), repeats)

local t0 = os.clock()
local out = {}
local lines, errors, total = 0, 0, 0
for line in text:gmatch("[^\n]+") do
  lines = lines + 1
  line = line:gsub("user=", "u:", 1)
  local fields = {}
  for field in line:gmatch("[^ ]+") do fields[#fields + 1] = field end
  if fields[3] == "ERROR" then errors = errors + 1 end
  total = total + tonumber(fields[6]:sub(4))
  out[#out + 1] = table.concat(fields, "|")
end
local result = table.concat(out, "\n") .. "\n"
io.stderr:write(string.format("loglines core_ms=%.0f\n", (os.clock() - t0) * 1000))
print(string.format("loglines %d %d %d %d %d", #text, lines, errors, total, #result))
