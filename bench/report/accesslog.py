# accesslog: a report over a web server's access log (bench/report/accesslog.zol), as a new user writes it.
import re, sys

statuses, paths, hours, sizes = {}, {}, {}, []
lines = total = 0
pattern = re.compile(r'[^\[]*\[([^\]]*)\][^"]*"([^"]*)" +(\S*) (\S*)')
with open(sys.argv[1]) as f:
    for line in f:
        line = line.rstrip("\n")
        lines += 1
        stamp, request, status, size = pattern.match(line).groups()
        parts = request.split(" ")
        path = parts[1]
        paths[path] = paths.get(path, 0) + 1
        statuses[status] = statuses.get(status, 0) + 1
        hour = int(stamp[12:14])
        key = f"{stamp[:2]} {str(hour).rjust(2, '0')}:00"
        hours[key] = hours.get(key, 0) + 1
        n = int(size)
        total += n
        sizes.append(n)
print("lines", lines, "bytes", total)
for status in sorted(statuses):
    print("status", status, statuses[status])
for path, count in sorted(paths.items(), key=lambda kv: (kv[1], kv[0]), reverse=True)[:10]:
    print("path", path, count)
key, count = max(hours.items(), key=lambda kv: (kv[1], kv[0]))
print("hours", len(hours), "busiest", key, count)
sizes.sort()
print("p95", sizes[95 * (lines - 1) // 100])
