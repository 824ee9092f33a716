"""openpyxl-peer OUT.xlsx SHEET.csv...: openpyxl in write-only mode writing the cells of the CSV
files, one worksheet each, laid out as Nuvexo's export lays them out (a row of names, then texts
in the text number format). The files are read into memory first; only the writing is timed.
Prints one JSON object."""
import csv
import json
import os
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell


def status_kib(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as refs:
            refs.write("5")
        return True
    except OSError:
        return False


def main(out, paths):
    sheets = []
    for path in paths:
        with open(path, newline="", encoding="utf-8") as source:
            rows = list(csv.reader(source))
        name = os.path.splitext(os.path.basename(path))[0].split("-", 1)[-1]
        sheets.append((name, rows))

    loaded = status_kib("VmRSS")
    reset = reset_peak()
    start = time.perf_counter()
    book = Workbook(write_only=True)
    cells = 0
    for name, rows in sheets:
        sheet = book.create_sheet(name)
        sheet.append(rows[0])
        for row in rows[1:]:
            line = []
            for text in row:
                cell = WriteOnlyCell(sheet, value=text if text else None)
                cell.number_format = "@"
                line.append(cell)
            sheet.append(line)
        cells += len(rows) * len(rows[0])
    book.save(out)
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "cells": cells, "rss_loaded_kib": loaded,
                      "peak_kib": status_kib("VmHWM"), "peak_is_export_only": reset}))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: openpyxl_peer.py OUT.xlsx SHEET.csv...")
    main(sys.argv[1], sys.argv[2:])
