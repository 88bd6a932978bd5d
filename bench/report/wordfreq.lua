-- wordfreq: the words of a text counted, case ignored, and the commonest listed (bench/report/wordfreq.zol).
local f = assert(io.open(arg[1]))
local text = f:read("a")
f:close()
local counts, total, distinct = {}, 0, 0
for word in text:gmatch("%S+") do
  word = word:lower()
  total = total + 1
  local n = counts[word]
  if not n then distinct = distinct + 1 end
  counts[word] = (n or 0) + 1
end
local pairs_ = {}
for word, count in pairs(counts) do pairs_[#pairs_ + 1] = {count, word} end
table.sort(pairs_, function(a, b) if a[1] ~= b[1] then return a[1] > b[1] end return a[2] > b[2] end)
print("words " .. total .. " distinct " .. distinct)
for i = 1, 20 do print(pairs_[i][2] .. " " .. pairs_[i][1]) end
