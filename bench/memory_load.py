# memory_load: a JSON or CSV file read and loaded (bench/memory_load.zol); bench/memory reads the peak memory.
import csv, io, json, sys
kind, path = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    text = f.read()
if kind == "json":
    data = json.loads(text)
    units = len(data["items"])
    unit = "record"
else:
    data = list(csv.reader(io.StringIO(text)))
    units = sum(len(row) for row in data)
    unit = "field"
del text
print("memory_load", kind, units, unit)
