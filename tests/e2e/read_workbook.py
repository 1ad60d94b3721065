#!/usr/bin/python3
"""Reads a workbook with openpyxl (an independent reader) and prints what the checks need as JSON:
per sheet its title, the number of rows, the header row and every data row's values."""
import datetime
import json
import sys

import openpyxl


def cell(v):
    if isinstance(v, (datetime.datetime, datetime.date)):
        return {"date": v.isoformat()}
    return v


wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
out = []
for ws in wb.worksheets:
    rows = [[cell(v) for v in row] for row in ws.iter_rows(values_only=True)]
    out.append({"title": ws.title, "rows": len(rows), "header": rows[0] if rows else [],
                "data": rows[1:] if len(sys.argv) < 3 else rows[1:int(sys.argv[2]) + 1],
                "last": rows[-1] if rows else []})
json.dump(out, sys.stdout, ensure_ascii=False)
