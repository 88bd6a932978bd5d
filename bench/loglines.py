# loglines: the lines of a generated log of 20 MB split into fields, rewritten and joined again
# (bench/loglines.zol).
import sys, time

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

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 14
levels = ["INFO", "INFO", "INFO", "WARN", "ERROR", "DEBUG"]
actions = ["login", "logout", "view", "edit", "save", "search", "upload", "delete"]
pieces = []
for _ in range(25000):
    pieces.append(f"2024-03-{10 + random_next() % 18} {10 + random_next() % 14}:{10 + random_next() % 50}:"
                  f"{10 + random_next() % 50} {levels[random_next() % 6]} user=u{random_next() % 5000} "
                  f"action={actions[random_next() % 8]} ms={random_next() % 2000}\n")
text = "".join(pieces) * repeats

t0 = time.perf_counter()
out = []
lines = errors = total = 0
for line in text.split("\n"):
    if not line:
        continue
    lines += 1
    fields = line.replace("user=", "u:", 1).split(" ")
    if fields[2] == "ERROR":
        errors += 1
    total += int(fields[5][3:])
    out.append("|".join(fields))
    out.append("\n")
result = "".join(out)
print(f"loglines core_ms={(time.perf_counter() - t0) * 1000:.0f}", file=sys.stderr)
print(f"loglines {len(text)} {lines} {errors} {total} {len(result)}")
