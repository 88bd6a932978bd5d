# The inputs of the report workloads (accesslog, salesreport, wordfreq), made from one seeded stream so that
# every run and every peer reads the same bytes: access logs of about 10 MB and 50 MB, a CSV of 100,000 sales
# and a text of about 8 MB. Usage: python3 bench/report/generate.py <directory>
import os, sys

seed = 42
def random_next():
    # Park-Miller minimal standard by Schrage's method, seed 42: the stream of every workload of bench/.
    global seed
    hi, lo = divmod(seed, 127773)
    s = 16807 * lo - 2836 * hi
    if s <= 0:
        s += 2147483647
    seed = s
    return s

def pick(values):
    return values[random_next() % len(values)]

out = sys.argv[1]
months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
methods = ["GET"] * 8 + ["POST", "POST", "HEAD", "PUT"]
statuses = ["200"] * 12 + ["304", "304", "404", "500", "301", "403"]
agents = ["Mozilla/5.0 (X11; Linux x86_64)", "curl/8.5.0", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)",
          "python-requests/2.31", "Googlebot/2.1 (+http://www.google.com/bot.html)"]
sections = ["products", "api/v1/items", "blog", "static/img", "users", "search"]
paths = ["/", "/index.html", "/static/app.js", "/static/style.css", "/favicon.ico"]
paths += [f"/{pick(sections)}/{random_next() % 400}" for _ in range(1500)]

def access_log(name, megabytes):
    month = pick(months)
    lines, size = [], 0
    while size < megabytes * 1000000:
        p = paths[min(random_next() % len(paths), random_next() % len(paths))]
        line = (f"10.{random_next() % 256}.{random_next() % 256}.{random_next() % 256} - - "
                f"[{1 + random_next() % 28:02d}/{month}/2024:{random_next() % 24:02d}:{random_next() % 60:02d}:"
                f"{random_next() % 60:02d} +0000] \"{pick(methods)} {p} HTTP/1.1\" {pick(statuses)} "
                f"{random_next() % 5000} \"-\" \"{pick(agents)}\"\n")
        lines.append(line)
        size += len(line)
    with open(os.path.join(out, name), "w", newline="") as f:
        f.write("".join(lines))

access_log("access-10.log", 10)
access_log("access-50.log", 50)

regions = ["north", "south", "east", "west", "central"]
products = [f"{a}-{b}" for a in ["widget", "gadget", "gizmo", "doohickey"] for b in ["small", "large", "pro", "mini"]]
with open(os.path.join(out, "sales.csv"), "w", newline="") as f:
    rows = ["date,region,product,amount,quantity\n"]
    for i in range(100000):
        cents = 100 + random_next() % 500000
        amount = f"{cents // 100:,}.{cents % 100:02d}"
        if "," in amount:
            amount = f'"{amount}"'
        rows.append(f"2024-{1 + random_next() % 12:02d}-{1 + random_next() % 28:02d},{pick(regions)},"
                    f"{pick(products)},{amount},{1 + random_next() % 20}\n")
    f.write("".join(rows))

syllables = ["ka", "lo", "mi", "ne", "ru", "sa", "te", "vi", "do", "pe", "qua", "zen", "bar", "tor", "lin", "es"]
vocabulary = ["".join(pick(syllables) for _ in range(1 + random_next() % 4)) for _ in range(6000)]
with open(os.path.join(out, "words.txt"), "w", newline="") as f:
    pieces, size = [], 0
    i = 0
    while size < 8000000:
        i += 1
        word = vocabulary[min(random_next() % 6000, random_next() % 6000)]
        if i % 7 == 0:
            word = word.capitalize()
        elif i % 50 == 0:
            word = word.upper()
        pieces.append(word)
        pieces.append("\n" if i % 12 == 0 else " ")
        size += len(word) + 1
    f.write("".join(pieces))
