# Turns what bench/run collected into its one table, and checks the targets against it.
#
#   /usr/bin/python3 bench/report.py [--peers-must-run] MANIFEST [MARKDOWN_OUT]
#
# MANIFEST has one tab-separated line per tool and table: records, memo kind, tool, pristine
# directory, hyperfine's JSON, the runs' stats file, the verdicts file. Exits 1 when vestra_k47 or
# the floor gave a wrong result or failed, or (with --peers-must-run) a peer failed to run; a
# peer's wrong result is only reported.
import json
import mmap
import statistics
import sys

OURS = ("vestra_k47", "floor", "floor-2w")


def reached(pristine):
    """Records the scan reaches: those not marked as deleted in the pristine table."""
    with open(f"{pristine}/k417.dbf", "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        header, record = int.from_bytes(m[8:10], "little"), int.from_bytes(m[10:12], "little")
        records = (len(m) - header) // record
        flags = m[header : header + records * record : record]
        return records, records - flags.count(b"*")


def load(line):
    records, memo, tool, pristine, json_path, stats_path, verdicts_path = line.rstrip("\n").split("\t")
    with open(json_path) as f:
        result = json.load(f)["results"][0]
    stats = []
    with open(stats_path) as f:
        for row in f:
            stats.append(dict(kv.split("=", 1) for kv in row.split()))
    with open(verdicts_path) as f:
        verdicts = [v.strip() for v in f if v.strip()]
    total, visible = reached(pristine)
    exits = sorted({int(s["exit"]) for s in stats})
    wrong = [v for v in verdicts if v != "right"]
    if exits != [0]:
        right = "failed (exit " + ",".join(map(str, exits)) + ")"
    elif not verdicts or len(verdicts) < len(stats):
        right = "unverified"
    elif wrong:
        right = "WRONG"
    else:
        right = "right"
    return {
        "records": int(records),
        "memo": memo,
        "tool": tool,
        "median": statistics.median(result["times"]),
        "runs": len(result["times"]),
        "total": total,
        "bytes": max(int(s["bytes"]) for s in stats) / max(visible, 1),
        "rss": max(int(s["maxrss_kib"]) for s in stats) / 1024,
        "right": right,
        "why": wrong[0][len("wrong: ") :] if wrong else "",
    }


def main():
    args = sys.argv[1:]
    peers_must_run = args[:1] == ["--peers-must-run"]
    if peers_must_run:
        args = args[1:]
    with open(args[0]) as f:
        rows = [load(line) for line in f if line.strip()]
    base = {}
    for r in rows:
        base[(r["records"], r["memo"], r["tool"])] = r["median"]

    def ratio(r, tool):
        other = base.get((r["records"], r["memo"], tool))
        return f"{r['median'] / other:.2f}" if other else "-"

    head = ["tool", "records", "memo", "median s", "µs/record", "× floor", "× vestra_k47",
            "tty bytes/record", "peak RSS MiB", "result"]
    table = [head]
    for r in rows:
        table.append([r["tool"], f"{r['records']:,}", r["memo"], f"{r['median']:.3f}",
                      f"{r['median'] / r['total'] * 1e6:.2f}", ratio(r, "floor"), ratio(r, "vestra_k47"),
                      f"{r['bytes']:.2f}", f"{r['rss']:.1f}", r["right"]])
    widths = [max(len(row[i]) for row in table) for i in range(len(head))]
    lines = ["| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |" for row in table]
    lines.insert(1, "|" + "|".join("-" * (w + 2) for w in widths) + "|")

    notes = []
    for r in rows:
        if r["why"]:
            notes.append(f"- {r['tool']}, {r['records']:,} records, memo {r['memo']}: {r['why']}")

    targets = []
    for records, memo in ((1_000_000, "none"), (200_000, "dbt")):
        k, fl = base.get((records, memo, "vestra_k47")), base.get((records, memo, "floor"))
        if k and fl:
            targets.append(f"- vestra_k47 / floor, {records:,} records, memo {memo}: {k / fl:.2f} (target 1.2, aim 1.05)")
        f2 = base.get((records, memo, "floor-2w"))
        if k and f2 and fl:
            targets.append(f"  (vestra_k47 / floor-2w: {k / f2:.2f}; floor-2w / floor: {f2 / fl:.2f})")
    for (records, memo), k in sorted((key[:2], v) for key, v in base.items() if key[2] == "vestra_k47"):
        peers = [r for r in rows if r["records"] == records and r["memo"] == memo and r["tool"] not in OURS]
        good = [r for r in peers if r["right"] == "right"]
        if good:
            best = min(good, key=lambda r: r["median"])
            targets.append(f"- fastest right peer / vestra_k47, {records:,} records, memo {memo}: "
                           f"{best['tool']} {best['median'] / k:.1f}× slower (target 20)")
        elif peers:
            targets.append(f"- {records:,} records, memo {memo}: no peer got the right result")
    for r in rows:
        if r["tool"] == "vestra_k47" and r["records"] >= 1_000_000:
            targets.append(f"- vestra_k47 peak RSS, {r['records']:,} records, memo {r['memo']}: "
                           f"{r['rss']:.1f} MiB (target under 8)")
    worst = max((r["bytes"] for r in rows if r["tool"] == "vestra_k47"), default=None)
    if worst is not None:
        targets.append(f"- vestra_k47 terminal bytes per record reached: at most {worst:.2f} (target 4)")

    out = "\n".join(lines)
    if notes:
        out += "\n\nWrong results, the first problem of each kind:\n" + "\n".join(notes)
    if targets:
        out += "\n\nTargets:\n" + "\n".join(targets)
    print(out)
    if len(args) > 1:
        with open(args[1], "w") as f:
            f.write(out + "\n")
    bad = [r for r in rows if r["tool"] in OURS and r["right"] != "right"]
    if peers_must_run:
        bad += [r for r in rows if r["right"].startswith(("failed", "unverified"))]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
