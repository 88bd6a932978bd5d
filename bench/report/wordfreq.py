# wordfreq: the words of a text counted, case ignored, and the commonest listed (bench/report/wordfreq.zol).
import sys

counts = {}
total = 0
with open(sys.argv[1]) as f:
    for word in f.read().split():
        word = word.lower()
        total += 1
        counts[word] = counts.get(word, 0) + 1
pairs = sorted(((count, word) for word, count in counts.items()), reverse=True)
print("words", total, "distinct", len(counts))
for count, word in pairs[:20]:
    print(word, count)
