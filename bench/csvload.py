# csvload: a generated CSV text of 20 MB loaded into rows of fields (bench/csvload.zol).
import csv, io, sys, time

seed = 42
def random_next():
    # Park-Miller minimal standard by Schrage's method, seed 42: the stream of every peer.
    global seed
    hi, lo = divmod(seed, 127773)
    s = 16807 * lo - 2836 * hi
    if s <= 0:
        s += 2147483647
    seed = s
    return s

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 20
cities = ["Paris", "Berlin", "Oslo", '"Washington, D.C."', "Lima", "Kyoto", '"Austin, TX"', "Porto"]
notes = ["ok", "late", '"said ""hi"""', "", "paid", '"a, b and c"', "n/a"]
pieces = []
for i in range(1, 20001):
    pieces.append(f"{i},user{random_next() % 10000},{cities[random_next() % 8]},{random_next() % 100000}."
                  f"{10 + random_next() % 90},2024-03-{10 + random_next() % 18},{notes[random_next() % 7]}\n")
text = "id,name,city,amount,date,note\n" + "".join(pieces) * repeats

t0 = time.perf_counter()
rows = list(csv.reader(io.StringIO(text)))
fields = chars = 0
for row in rows:
    fields += len(row)
    for field in row:
        chars += len(field)
print(f"csvload core_ms={(time.perf_counter() - t0) * 1000:.0f}", file=sys.stderr)
print(f"csvload {len(text)} {len(rows)} {fields} {chars}")
