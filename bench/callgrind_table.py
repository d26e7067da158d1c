#!/usr/bin/env python3
"""Joins the output of bench/callgrind.sh into one line per row: instructions
per call of the export, its floor, the library's own (export - floor) and its
snprintf/sscanf reference; and each library piece beside its reference.

    python3 bench/callgrind_table.py counts.txt [before.txt]
"""
import sys


def load(path):
    rows = {}
    for line in open(path):
        name, count = line.rstrip("\n").split("\t")
        kind, _, row = name.partition("/")
        rows.setdefault(row, {})[kind] = float(count)
    return rows


def main():
    after = load(sys.argv[1])
    before = load(sys.argv[2]) if len(sys.argv) > 2 else None
    print(f"{'export':44} {'Ir':>8} {'floor':>7} {'own':>7} {'ref':>7} {'own/ref':>7}"
          + (f" {'own before':>10}" if before else ""))
    for row in sorted(after):
        kinds = after[row]
        if "Export" not in kinds:
            continue
        ir, floor, ref = kinds["Export"], kinds.get("Floor", 0.0), kinds.get("Reference")
        own = ir - floor
        line = f"{row:44} {ir:8.0f} {floor:7.0f} {own:7.0f}"
        line += f" {ref:7.0f} {own / ref:7.2f}" if ref else f" {'-':>7} {'-':>7}"
        if before and row in before and "Export" in before[row]:
            b = before[row]
            line += f" {b['Export'] - b.get('Floor', 0.0):10.0f}"
        print(line)
    print(f"\n{'library piece':44} {'Ir':>8} {'ref':>7} {'ratio':>7}"
          + (f" {'before':>10}" if before else ""))
    for row in sorted(after):
        kinds = after[row]
        if "Library" in kinds and "Reference" in kinds:
            line = f"{row:44} {kinds['Library']:8.0f} {kinds['Reference']:7.0f}" \
                   f" {kinds['Library'] / kinds['Reference']:7.2f}"
            if before and row in before and "Library" in before[row]:
                line += f" {before[row]['Library']:10.0f}"
            print(line)


main()
