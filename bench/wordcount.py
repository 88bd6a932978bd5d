# wordcount: the words of a generated text of 16 MB counted in a dict, case ignored (bench/wordcount.zol).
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

repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 25
syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "te", "vi", "do", "pe", "qua", "zen", "bar", "tor", "lin", "es"]
vocabulary = []
for _ in range(2000):
    n = 1 + random_next() % 4
    vocabulary.append("".join(syllables[random_next() % 16] for _ in range(n)))
pieces = []
for i in range(1, 100001):
    word = vocabulary[min(random_next() % 2000, random_next() % 2000)]
    if i % 10 == 0:
        word = word[0].upper() + word[1:]
    pieces.append(word)
    pieces.append("\n" if i % 12 == 0 else " ")
text = "".join(pieces) * repeats

t0 = time.perf_counter()
counts = {}
total = 0
for word in text.split():
    key = word.lower()
    counts[key] = counts.get(key, 0) + 1
    total += 1
top = max(counts.values())
total_sum = 0
for word, count in counts.items():
    total_sum = (total_sum + count * len(word)) % 1000003
print(f"wordcount core_ms={(time.perf_counter() - t0) * 1000:.0f}", file=sys.stderr)
print(f"wordcount {len(text)} {total} {len(counts)} {top} {total_sum}")
