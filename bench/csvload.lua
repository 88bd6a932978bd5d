-- csvload: a generated CSV text of 20 MB loaded into rows of fields (bench/csvload.zol).
local seed = 42
local function random_next()
  -- Park-Miller minimal standard by Schrage's method, seed 42: the stream of every peer.
  local hi, lo = seed // 127773, seed % 127773
  local s = 16807 * lo - 2836 * hi
  if s <= 0 then s = s + 2147483647 end
  seed = s
  return s
end

local repeats = tonumber(arg and arg[1]) or 20
local cities = {"Paris", "Berlin", "Oslo", '"Washington, D.C."', "Lima", "Kyoto", '"Austin, TX"', "Porto"}
local notes = {"ok", "late", '"said ""hi"""', "", "paid", '"a, b and c"', "n/a"}
local pieces = {}
for i = 1, 20000 do
  local name = random_next() % 10000
  local city = cities[1 + random_next() % 8]
  local whole = random_next() % 100000
  local cents = 10 + random_next() % 90
  local day = 10 + random_next() % 18
  local note = notes[1 + random_next() % 7]
  pieces[i] = string.format("%d,user%d,%s,%d.%d,2024-03-%d,%s\n", i, name, city, whole, cents, day, note)
end
local text = "id,name,city,amount,date,note\n" .. string.rep(table.concat(pieces), repeats)

-- One line's fields: quoted ones with their doubled quotes made single (the classic string.find idiom).
local function fields_of(line)
  line = line .. ","
  local row, start = {}, 1
  repeat
    if line:find('^"', start) then
      local i, c = start
      repeat
        _, i, c = line:find('"("?)', i + 1)
      until c ~= '"'
      row[#row + 1] = line:sub(start + 1, i - 1):gsub('""', '"')
      start = line:find(",", i, true) + 1
    else
      local next_comma = line:find(",", start, true)
      row[#row + 1] = line:sub(start, next_comma - 1)
      start = next_comma + 1
    end
  until start > #line
  return row
end

local t0 = os.clock()
local rows = {}
for line in text:gmatch("([^\n]*)\n") do rows[#rows + 1] = fields_of(line) end
local fields, chars = 0, 0
for _, row in ipairs(rows) do
  fields = fields + #row
  for _, field in ipairs(row) do chars = chars + #field end
end
io.stderr:write(string.format("csvload core_ms=%.0f\n", (os.clock() - t0) * 1000))
print(string.format("csvload %d %d %d %d", #text, #rows, fields, chars))
