-- wordcount: the words of a generated text of 16 MB counted in a table, case ignored (bench/wordcount.zol).
local seed = 42
local function random_next()
  -- Park-Miller minimal standard by Schrage's method, seed 42: the stream of every peer.
  local hi, lo = seed // 127773, seed % 127773
  local s = 16807 * lo - 2836 * hi
  if s <= 0 then s = s + 2147483647 end
  seed = s
  return s
end

local repeats = tonumber(arg and arg[1]) or 25
local syllables = {"ka", "lo", "mi", "ne", "ru", "sa", "te", "vi", "do", "pe", "qua", "zen", "bar", "tor", "lin", "es"}
local vocabulary = {}
for v = 1, 2000 do
  local parts = {}
  for k = 1, 1 + random_next() % 4 do parts[k] = syllables[1 + random_next() % 16] end
  vocabulary[v] = table.concat(parts)
end
local pieces = {}
for i = 1, 100000 do
  local word = vocabulary[1 + math.min(random_next() % 2000, random_next() % 2000)]
  if i % 10 == 0 then word = word:sub(1, 1):upper() .. word:sub(2) end
  pieces[#pieces + 1] = word
  pieces[#pieces + 1] = (i % 12 == 0) and "\n" or " "
end
local text = string.rep(table.concat(pieces), repeats)

local t0 = os.clock()
local counts, total, distinct = {}, 0, 0
for word in text:gmatch("%S+") do
  local key = word:lower()
  local c = counts[key]
  if not c then distinct = distinct + 1 end
  counts[key] = (c or 0) + 1
  total = total + 1
end
local top, sum = 0, 0
for word, count in pairs(counts) do
  if count > top then top = count end
  sum = (sum + count * #word) % 1000003
end
io.stderr:write(string.format("wordcount core_ms=%.0f\n", (os.clock() - t0) * 1000))
print(string.format("wordcount %d %d %d %d %d", #text, total, distinct, top, sum))
