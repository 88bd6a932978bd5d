# salesreport: a CSV of sales summed by region and product into JSON (bench/report/salesreport.zol), as a new user
# writes it.
import csv, json, sys
from decimal import Decimal

report = {}
count = 0
with open(sys.argv[1], newline="") as f:
    rows = csv.reader(f)
    next(rows)
    for row in rows:
        region, product = row[1], row[2]
        amount = Decimal(row[3].replace(",", ""))
        quantity = int(row[4])
        products = report.setdefault(region, {})
        sums = products.setdefault(product, {"total": Decimal(0), "quantity": 0, "sales": 0})
        sums["total"] += amount
        sums["quantity"] += quantity
        sums["sales"] += 1
        count += 1
for products in report.values():
    for sums in products.values():
        sums["total"] = f"${sums['total']:.2f}"
print("rows", count)
print(json.dumps(report, indent=2))
