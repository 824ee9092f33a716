"""Runs Nuvexo's benchmarks and the peers beside them, and writes one Markdown report.

    /usr/bin/python3 bench/run.py BUILD_DIR [--quick]

BUILD_DIR is a Release build made with -DNUVEXO_BENCH=ON. Every figure is the median of several
samples taken in this run; a ratio divides Nuvexo's figure by the peer's. The report goes to
standard output and replaces the results in docs/performance.md. Stores are written
fresh (they are dated today) under BUILD_DIR/bench-data."""
import argparse
import datetime
import json
import os
import platform
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # the system's, which has openpyxl
EXTENSION = "nuvexo_sqlite_functions"
TIME = "/usr/bin/time"  # GNU time, for peak memory


class Bench:
    def __init__(self, build, quick):
        self.bin = os.path.join(build, "bin")
        self.data = os.path.join(build, "bench-data")
        self.quick = quick
        shutil.rmtree(self.data, ignore_errors=True)
        os.makedirs(self.data)
        self.home = tempfile.mkdtemp(prefix="home-", dir=self.data)
        self.env = dict(os.environ, QT_QPA_PLATFORM="offscreen", LC_ALL="C.UTF-8",
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"))

    def samples(self, normal, large=False):
        count = 3 if large else normal
        return 1 if self.quick else count

    def spawn(self, command, stdin=None, env=None, ok=(0,)):
        """Runs one process; returns (wall seconds, peak resident KiB of it and its waited-for
        children, its standard output). The peak comes from GNU time, which forks from its own
        small image: a child forked from this Python would start its count at Python's size."""
        out = tempfile.TemporaryFile(mode="w+")
        err = tempfile.TemporaryFile(mode="w+")
        peak_file = tempfile.NamedTemporaryFile(mode="r", dir=self.data)
        source = open(stdin) if stdin else subprocess.DEVNULL
        start = time.monotonic_ns()
        completed = subprocess.run([TIME, "-f", "%M", "-o", peak_file.name] + command, stdin=source, stdout=out,
                                   stderr=err, env=env or self.env)
        wall = (time.monotonic_ns() - start) / 1e9
        if stdin:
            source.close()
        err.seek(0)
        if completed.returncode not in ok:
            sys.exit("%s failed (%d): %s" % (" ".join(command), completed.returncode, err.read()[-2000:]))
        peak = int(peak_file.read().split()[-1])
        peak_file.close()
        out.seek(0)
        text = out.read()
        out.close()
        return wall, peak, text

    def tool(self, *args):
        return json.loads(self.spawn([os.path.join(self.bin, args[0])] + list(args[1:]))[2])

    def store(self, name, items, days, history=None):
        path = os.path.join(self.data, name + ".db")
        command = [os.path.join(self.bin, "nuvexo-demo-store"), path, "--items", str(items), "--days", str(days)]
        if history is not None:
            command += ["--history-items", str(history)]
        self.spawn(command)
        return path


def median(values):
    return statistics.median(values)


def ms(seconds):
    value = seconds * 1000
    return "%.3g" % value if value < 100 else "%.0f" % value


def mib(kib):
    return "%.1f" % (kib / 1024)


def ratio(a, b):
    return "%.2f×" % (a / b)


def power(n):
    exponent = len(str(n)) - 1
    return "10^%d" % exponent if n == 10 ** exponent else str(n)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def store_size(bench, report, goals):
    """Load and checks against the store's history, the latest sale always of 50 items."""
    stores = {}
    rows = []
    base = None
    for history in (1000, 100000, 1000000):
        path = bench.store("history-%d" % history, 50, 365, history)
        stores[power(history) + " history rows"] = path
        result = bench.tool("nuvexo-bench", "load", path, str(bench.samples(5, history >= 1000000)))
        load, checks, total = (median(result[k]) for k in ("load_s", "checks_s", "total_s"))
        base = base or total
        rows.append([power(history), mib(os.path.getsize(path) / 1024), ms(load), ms(checks), ms(total),
                     ratio(total, base)])
    growth = total / base
    report.append("### 1. Load and checks against store size\n\n"
                  "Demo stores with 365 earlier days of sales and a latest sale of 50 items and a 12-row basket. "
                  "Load = connect + the five statements into record sets; checks = the ten checks.\n")
    report.append(table(["History item rows", "Store MiB", "Load ms", "Checks ms", "Total ms", "Total ÷ 10^3 store"],
                        rows))
    goals.append(("Load and checks do not grow with history: 10^6 within 1.5× of 10^3",
                  growth <= 1.5, "%.2f× (goal ≤ 1.50×)" % growth))
    return stores


def sale_size(bench, report, goals):
    """The ten checks alone, and the whole load, against the size of the sale."""
    stores = {}
    rows = []
    per_visit = {}
    rates = {}
    for items in (10, 1000, 100000):
        path = bench.store("sale-%d" % items, items, 3)
        stores[power(items) + " items"] = path
        checks = bench.tool("nuvexo-bench", "checks", path, str(bench.samples(5)))
        load = bench.tool("nuvexo-bench", "load", path, str(bench.samples(5, items >= 100000)))
        seconds = median(checks["checks_s"])
        visits = checks["row_visits"]
        per_visit[items] = seconds / visits
        rates[items] = visits / seconds
        load_seconds = median(load["load_s"])
        rows.append([power(items), checks["basket"], checks["cost_rules"], visits, ms(seconds),
                     "%.3g" % rates[items], "%.3g" % (checks["items"] / seconds), ms(load_seconds),
                     "%.1f" % (load_seconds / items * 1e6)])
    report.append("### 2. Checks against sale size\n\n"
                  "Latest sale of N items, its last item a kit with a 12-row basket, so the three basket checks run. "
                  "*Item-checks* are the record-set rows the ten checks walk, summed over the checks: five walks "
                  "over the items, one over the cost rules, the receivables comparison, and three walks over the "
                  "basket.\n")
    report.append(table(["Items", "Basket rows", "Cost-rule rows", "Item-checks per run", "Checks alone ms",
                         "Item-checks/s", "Items/s", "Whole load ms", "Load µs/item"], rows))
    growth = per_visit[100000] / per_visit[1000]
    goals.append(("Checks grow linearly: time per item-check at 10^5 items within 1.5× of 10^3",
                  growth <= 1.5, "%.2f×" % growth))
    goals.append(("Checks alone: at least 10^7 item-checks per second (10^5 items)",
                  rates[100000] >= 1e7, "%.3g item-checks/s" % rates[100000]))
    return stores


def shell_script(path, statements, store, repetitions, extension):
    """A sqlite3 shell script that opens the store (and loads our functions) once, then opens it
    again and runs the five statements repetitions times."""
    with open(statements) as source:
        text = source.read()
    opening = ".open --readonly '%s'\n" % store + (".load '%s'\n" % extension if extension else "")
    with open(path, "w") as script:
        script.write(opening + (opening + text) * repetitions)


def shell_peer(bench, report, goals, stores):
    """The sqlite3 shell running the same statements on the same stores."""
    bench.tool("nuvexo-bench", "statements", bench.data)
    extension = os.path.join(bench.bin, EXTENSION)
    rows = []
    worst = 0
    for name, path in stores.items():
        load = bench.tool("nuvexo-bench", "load", path, str(bench.samples(5, "10^5" in name or "10^6" in name)))
        nuvexo = median(load["load_s"])
        # Enough repetitions per shell run that its start-up is small beside them; the start-up is then
        # taken out by a run with none.
        repetitions = max(1, min(200, int(0.3 / max(nuvexo, 1e-6))))
        peers = {}
        for kind, statements, ext in (("ora", "statements-ora.sql", extension),
                                      ("plain", "statements-plain.sql", None)):
            times = {}
            for count in (0, repetitions):
                script = os.path.join(bench.data, "shell-%s-%d.sql" % (kind, count))
                shell_script(script, os.path.join(bench.data, statements), path, count, ext)
                samples = bench.samples(5, "10^5" in name or "10^6" in name)
                times[count] = median([bench.spawn(["sqlite3", "-batch", ":memory:"], stdin=script)[0]
                                       for _ in range(samples)])
            peers[kind] = max(times[repetitions] - times[0], 0) / repetitions
        worst = max(worst, nuvexo / peers["plain"])
        rows.append([name, ms(nuvexo), ms(peers["ora"]), ratio(nuvexo, peers["ora"]), ms(peers["plain"]),
                     ratio(nuvexo, peers["plain"])])
    report.append("### 3. The load beside the sqlite3 shell\n\n"
                  "The same five SQLite statements on the same stores, each pass opening the store again. "
                  "*Same texts*: the shell loads our ORA_ functions as an extension and runs the statements as "
                  "Nuvexo sends them. *Plain arithmetic*: every ORA_ call replaced by SQLite's own operators "
                  "(`ORA_ADD(a, b)` → `(a + b)`, `ORA_SUM` → `SUM`, ...), the same rows without Oracle's exact "
                  "decimals and errors: the floor the database engine itself sets. The shell also formats every "
                  "value as text; Nuvexo instead binds them into record sets.\n")
    report.append(table(["Store", "Nuvexo load ms", "Shell, same texts ms", "Ratio", "Shell, plain arithmetic ms",
                         "Ratio"], rows))
    goals.append(("Load within 1.5× of the sqlite3 shell's plain-arithmetic floor (worst store)",
                  worst <= 1.5, "%.2f×" % worst))


def libreoffice_filter(columns):
    """CSV import options: comma, double quote, UTF-8, first line 1, every column text."""
    return "CSV:44,34,76,1," + "/".join("%d/2" % c for c in range(1, columns + 1))


def export(bench, report, goals, sale_stores):
    """The workbook export beside libxlsxwriter, openpyxl and LibreOffice writing the same cells."""
    large = sale_stores.get("10^5 items") or bench.store("sale-100000", 100000, 3)
    stores = {10000: bench.store("export-10000", 10000, 3), 100000: large}
    soffice = shutil.which("soffice")
    profile = "file://" + os.path.join(bench.home, "libreoffice")
    rows = []
    summary = {}
    notes = []
    for items, path in stores.items():
        folder = os.path.join(bench.data, "export-%d" % items)
        dump = bench.tool("nuvexo-bench", "dump", path, folder)
        csvs = [sheet["file"] for sheet in dump["sheets"]]
        cells = dump["cells"]
        count = bench.samples(5, items >= 100000)
        out = os.path.join(folder, "out.xlsx")
        writers = [
            ("Nuvexo (headless export)", [os.path.join(bench.bin, "nuvexo-bench"), "export", path, out]),
            ("libxlsxwriter, constant memory", [os.path.join(bench.bin, "xlsxwriter-peer"), "constant", out] + csvs),
            ("libxlsxwriter, shared strings", [os.path.join(bench.bin, "xlsxwriter-peer"), "shared", out] + csvs),
            ("openpyxl, write-only", [PYTHON, os.path.join(HERE, "openpyxl_peer.py"), out] + csvs),
        ]
        runs = {name: [] for name, _ in writers}
        # The writers take turns, sample by sample, so that a change in the machine's load falls on all alike.
        for _ in range(count):
            for name, command in writers:
                _, peak, text = bench.spawn(command)
                measured = json.loads(text)
                if measured["cells"] != cells:
                    sys.exit("%s wrote %d cells, not %d" % (name, measured["cells"], cells))
                runs[name].append((measured["seconds"], peak, measured["peak_kib"] - measured["rss_loaded_kib"]))
        results = {name: tuple(median(r[i] for r in runs[name]) for i in range(3)) for name, _ in writers}
        if soffice:
            columns = max(sheet["columns"] for sheet in dump["sheets"])
            command = [soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                       "xlsx:Calc MS Excel 2007 XML", "--infilter=" + libreoffice_filter(columns),
                       "--outdir", os.path.join(folder, "libreoffice")] + csvs
            bench.spawn(command)  # the first start sets up its profile
            runs = [bench.spawn(command)[:2] for _ in range(count)]
            results["LibreOffice, CSV to .xlsx"] = (median(r[0] for r in runs), median(r[1] for r in runs), None)
        formatting = median(json.loads(bench.spawn(writers[0][1])[2])["format_s"] for _ in range(count))
        notes.append("%.2f s of %.2f s at %s items" % (formatting, results["Nuvexo (headless export)"][0],
                                                       power(items)))
        nuvexo = results["Nuvexo (headless export)"][0]
        for name, (seconds, peak, added) in results.items():
            rows.append([power(items), cells, name, "%.3f" % seconds, "%.3g" % (cells / seconds),
                         "—" if name.startswith("Nuvexo") else ratio(nuvexo, seconds), mib(peak),
                         "—" if added is None else mib(added)])
        summary[items] = results
    report.append("### 4. Export to .xlsx\n\n"
                  "Four worksheets (receivables, header, items, basket): a row of field names, then every value as "
                  "a text cell in the text number format. The peers read the same cells from CSV first and time "
                  "only the writing; LibreOffice is timed as a whole headless conversion of the four CSV files "
                  "(one process, its start included, profile already made). *Peak* is the process's peak "
                  "resident memory; *added* is what the writing added to the memory in use before it (for Nuvexo, "
                  "on top of the loaded snapshot).\n")
    report.append(table(["Items", "Cells", "Writer", "Seconds", "Cells/s", "Nuvexo ÷ writer", "Peak MiB",
                         "Added MiB"], rows))
    report.append("Nuvexo turns every number into its text itself (15 significant digits, the user's decimal "
                  "separator), on two threads while the cells before them are written; on one thread alone that "
                  "takes " + ", ".join(notes) + " of its export. The peers are handed the finished texts.")
    for items, results in summary.items():
        floor = results["libxlsxwriter, constant memory"][0]
        r = results["Nuvexo (headless export)"][0] / floor
        goals.append(("Export of %s items within 1.25× of libxlsxwriter (constant memory)" % power(items),
                      r <= 1.25, "%.2f×" % r))
    small, large = summary[10000]["Nuvexo (headless export)"][2], summary[100000]["Nuvexo (headless export)"][2]
    goals.append(("Export memory does not grow with the rows beyond the snapshot",
                  large <= max(2 * small, small + 4096),
                  "added %s MiB at 10^4 items, %s MiB at 10^5" % (mib(small), mib(large))))


def startup(bench, report, goals):
    """From process start to the window's first paint, and the window program's memory."""
    program = os.path.join(bench.bin, "nuvexo-startup-bench")
    runs = []
    for _ in range(bench.samples(7)):
        env = dict(bench.env, NUVEXO_BENCH_SPAWNED_NS=str(time.monotonic_ns()))
        wall, peak, text = bench.spawn([program], env=env)
        shown = json.loads(text.strip().splitlines()[-1])
        runs.append((shown["from_spawn_ms"], shown["from_main_ms"], wall * 1000, peak))
    spawn_ms, main_ms, wall_ms, peak = (median(r[i] for r in runs) for i in range(4))

    # The window program itself, left running for two seconds after its start; its peak is read
    # from its own memory map's high-water mark before it is stopped.
    process = subprocess.Popen([os.path.join(bench.bin, "nuvexo")], env=bench.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    window_peak = -1
    with open("/proc/%d/status" % process.pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                window_peak = int(line.split()[1])
    process.send_signal(signal.SIGTERM)
    process.wait()

    report.append("### 5. Start-up\n\n"
                  "Offscreen platform. `nuvexo-startup-bench` starts as `nuvexo` does (window, data module, show) "
                  "and quits at the window's first paint; the clock starts just before the process is created. "
                  "The window program's own peak is taken from `nuvexo` left running for two seconds.\n")
    report.append(table(["Measure", "Median"], [
        ["Process start → window painted", "%.1f ms" % spawn_ms],
        ["main() → window painted", "%.1f ms" % main_ms],
        ["Whole run to exit", "%.1f ms" % wall_ms],
        ["Peak resident memory (start-up bench)", "%s MiB" % mib(peak)],
        ["Peak resident memory (`nuvexo`, 2 s)", "%s MiB" % mib(window_peak)],
    ]))
    goals.append(("Start-up under 300 ms", spawn_ms < 300, "%.1f ms" % spawn_ms))
    worst = max(peak, window_peak)
    goals.append(("Window program under 80 MiB", worst < 80 * 1024, "%s MiB" % mib(worst)))


def period(bench, report, goals):
    """A year of a large store audited with --all, beside the same sales one by one and the shell."""
    path = os.path.join(bench.data, "year.db")
    sales_per_day = 60 if bench.quick else 420
    bench.spawn([os.path.join(bench.bin, "nuvexo-demo-store"), path, "--days", "365", "--sales-per-day",
                 str(sales_per_day)])
    with sqlite3.connect("file:%s?mode=ro" % path, uri=True) as db:
        first, last = db.execute("SELECT MIN(DATA), MAX(DATA) FROM QXPEDCECF WHERE DATA < date('now', 'localtime')"
                                 ).fetchone()
        numbers = [row[0] for row in db.execute(
            "SELECT DISTINCT NUMPEDECF FROM QXPEDCECF WHERE DATA BETWEEN ? AND ? ORDER BY 1", (first, last))]
        items = db.execute("SELECT COUNT(*) FROM QXPEDIECF WHERE NUMPEDECF IN (SELECT NUMPEDECF FROM QXPEDCECF "
                           "WHERE DATA BETWEEN ? AND ?)", (first, last)).fetchone()[0]
    audit = os.path.join(bench.bin, "nuvexo-audit")
    findings = (0, 1, 4)  # clean, findings, a check's error: all complete audits
    count = bench.samples(3, True)
    runs = {}
    for jobs in (1, 4):
        command = [audit, "--server", "sqlite:" + path, "--all", "--from", first, "--to", last, "--jobs", str(jobs)]
        samples = [bench.spawn(command, ok=findings)[:2] for _ in range(count)]
        runs[jobs] = (median(s[0] for s in samples), median(s[1] for s in samples))
    # The default jobs, and one job over the last week: the peak must not grow with the period.
    base = [audit, "--server", "sqlite:" + path, "--all"]
    default_peak = max(bench.spawn(base + ["--from", first, "--to", last], ok=findings)[1] for _ in range(count))
    week_first = (datetime.date.fromisoformat(last[:10]) - datetime.timedelta(days=6)).isoformat()
    week_peak = max(bench.spawn(base + ["--from", week_first, "--to", last, "--jobs", "1"], ok=findings)[1]
                    for _ in range(count))
    # The last day's sales in one run, beside one sale's process.
    day = median(bench.spawn(base + ["--date", last[:10], "--jobs", "1"], ok=findings)[0] for _ in range(count))

    # The window's Auditoria tab over the same period, driven offscreen, beside --all with its default
    # jobs (the cores, as the window takes them), both in this run.
    default_jobs = [audit, "--server", "sqlite:" + path, "--all", "--from", first, "--to", last]
    command_seconds = median([bench.spawn(default_jobs, ok=findings)[0] for _ in range(count)])
    window_runs = [bench.tool("nuvexo-window-bench", path, first, last) for _ in range(count)]
    window = {key: median(run[key] for run in window_runs) for key in window_runs[0]}

    # Sale by sale: a process per sale, as a script would run them, timed over sales spread over the year.
    sampled = numbers[::max(1, len(numbers) // (20 if bench.quick else 200))]
    one_by_one = sum(bench.spawn([audit, "--server", "sqlite:" + path, "--sale", str(n)], ok=findings)[0]
                     for n in sampled) / len(sampled) * len(numbers)

    # The shell runs the six period statements with our functions loaded, their rows sent nowhere.
    bench.tool("nuvexo-bench", "period-statements", bench.data)
    with open(os.path.join(bench.data, "period-ora.sql")) as source:
        statements = source.read()
    opening = ".open --readonly '%s'\n.load '%s'\n" % (path, os.path.join(bench.bin, EXTENSION))
    binds = "".join(".parameter set %s %s\n" % pair for pair in (
        (":DE", "\"'%s'\"" % first), (":ATE", "\"'%s'\"" % last), (":BLOCO", "64"), (":PARTES", "1"), (":PARTE", "0")))
    shell = {}
    for name, text in (("empty", opening), ("period", opening + binds + ".output /dev/null\n" + statements)):
        script = os.path.join(bench.data, "shell-period-%s.sql" % name)
        with open(script, "w") as out:
            out.write(text)
        shell[name] = median([bench.spawn(["sqlite3", "-batch", ":memory:"], stdin=script)[0] for _ in range(count)])
    shell_seconds = max(shell["period"] - shell["empty"], 1e-6)
    # The floor: one join of the period's items with their products and stock rows, every column the
    # cost rules read summed, so that the shell formats one row.
    join = ("SELECT COUNT(*), COUNT(P.TIPOMERC), SUM(I.PVENDA), SUM(I.VLCUSTOFIN), SUM(I.VLCUSTOREAL), "
            "SUM(I.VLCUSTOREP), SUM(I.VLCUSTOCONT), SUM(I.CUSTOFINEST), SUM(I.CODICMTAB), SUM(I.PERCOM), "
            "SUM(I.TXVENDA), SUM(E.CUSTOFIN), SUM(E.CUSTOREAL), SUM(E.CUSTOREP), SUM(E.CUSTOCONT)\n"
            "  FROM QXPEDIECF I JOIN QXPRODUT P ON P.CODPROD = I.CODPROD\n"
            "  LEFT JOIN QXEST E ON E.CODFILIAL = I.CODFILIAL AND E.CODPROD = I.CODPROD\n"
            " WHERE I.NUMPEDECF IN (SELECT NUMPEDECF FROM QXPEDCECF WHERE DATA BETWEEN '%s' AND '%s');\n"
            % (first, last))
    script = os.path.join(bench.data, "shell-period-join.sql")
    with open(script, "w") as out:
        out.write(opening + ".output /dev/null\n" + join)
    join_seconds = max(median([bench.spawn(["sqlite3", "-batch", ":memory:"], stdin=script)[0]
                               for _ in range(count)]) - shell["empty"], 1e-6)
    # Where the shell's time goes: each statement alone, once (the breakdown is indicative).
    names = ("identity", "header", "items", "basket", "cost rules", "receivables")
    texts = [t for t in statements.split(";\n") if t.strip()]
    each = []
    for name, text in zip(names, texts):
        script = os.path.join(bench.data, "shell-period-%s.sql" % name.replace(" ", "-"))
        with open(script, "w") as out:
            out.write(opening + binds + ".output /dev/null\n" + text + ";\n")
        each.append((name, max(bench.spawn(["sqlite3", "-batch", ":memory:"], stdin=script)[0] - shell["empty"], 0)))

    one, four = runs[1][0], runs[4][0]
    rows = [["nuvexo-audit --all, 1 job", "%.2f" % one, "%.3g" % (items / one), mib(runs[1][1]), "—"],
            ["nuvexo-audit --all, 4 jobs", "%.2f" % four, "%.3g" % (items / four), mib(runs[4][1]),
             ratio(one, four) + " faster than 1 job"],
            ["nuvexo-audit --sale, one process a sale (from %d sales)" % len(sampled), "%.0f" % one_by_one,
             "%.3g" % (items / one_by_one), "—", ratio(one_by_one, one) + " slower than --all"],
            ["sqlite3 shell, the six period statements, our functions loaded", "%.2f" % shell_seconds,
             "%.3g" % (items / shell_seconds), "—", "%.0f %% of --all's time, 1 job" % (100 * shell_seconds / one)],
            ["sqlite3 shell, one join of the items with products and stock (the floor)", "%.2f" % join_seconds,
             "%.3g" % (items / join_seconds), "—", ratio(one, join_seconds) + " of it: --all, 1 job"],
            ["nuvexo-audit --all, default jobs", "—", "—", mib(default_peak), "min(cores, 6) jobs"],
            ["nuvexo-audit --all, the last week, 1 job", "—", "—", mib(week_peak), "memory beside the year's"],
            ["nuvexo-audit --all --date (the last day), 1 job", "%.2f" % day, "—", "—",
             ratio(day, one_by_one / len(numbers)) + " of one sale's process"]]
    report.append("### 6. A year of sales with --all\n\n"
                  "A demo store of 365 earlier days with %d sales a day: %d sales, %d item rows, audited with "
                  "`--all --from %s --to %s` (text report). Sale by sale, each sale is a process of its own with "
                  "`--sale N`, timed over a sample spread over the year and scaled to every sale. The shell runs "
                  "the statements `--all` sends, with our ORA_ functions, its rows formatted and sent to /dev/null. "
                  "*Peak* is the "
                  "process's peak resident memory.\n" % (sales_per_day, len(numbers), items, first, last))
    report.append(table(["Run", "Seconds", "Items/s", "Peak MiB", "Beside"], rows))
    report.append("The window's Auditoria tab over the same period (`nuvexo-window-bench`: the window offscreen, "
                  "\"Todas as vendas do período\", Auditar, until the run ends), beside `--all` with its default "
                  "jobs, %d cores, as the window takes them. *Longest gap* is the longest time between two events "
                  "the window's thread processed during the run; *Sort* the time to sort the %d sales by their "
                  "till.\n" % (os.cpu_count(), window["sales"]))
    report.append(table(["Run", "Seconds", "First results", "Longest gap", "Peak MiB", "Sort"],
                        [["nuvexo-audit --all, default jobs", "%.2f" % command_seconds, "—", "—", "—", "—"],
                         ["The window's Auditoria tab", "%.2f" % window["total_s"],
                          "%.2f s" % window["first_results_s"], "%.0f ms" % window["longest_gap_ms"],
                          mib(window["peak_kib"]), "%.2f s" % window["sort_s"]]]))
    report.append("The shell's time, statement by statement (each run alone once, its start taken off); the "
                  "statements are read by every job over its part of the period, so they bound one job's speed:\n")
    report.append(table(["Statement", "Shell seconds", "Share"],
                        [[name, "%.2f" % t, "%.0f %%" % (100 * t / sum(t for _, t in each))] for name, t in each]))
    peak = max(runs[1][1], runs[4][1], default_peak)
    rate, speedup, scaling = items / one, one_by_one / one, one / four
    goals.append(("A period on one job: at least 3×10^5 items per second", rate >= 3e5,
                  "%.3g items/s (goal ≥ 3e+05)%s" % (rate, missed(3e5 / rate))))
    goals.append(("A period on one job: at least 1.5×10^5 items per second (the floor goal)", rate >= 1.5e5,
                  "%.3g items/s (goal ≥ 1.5e+05)%s" % (rate, missed(1.5e5 / rate))))
    goals.append(("A period on one job within 2× of one join of its items, products and stock", one <= 2 * join_seconds,
                  "%.2f× (goal ≤ 2×)%s" % (one / join_seconds, missed(one / join_seconds / 2))))
    goals.append(("A period at least 10× faster than sale by sale", speedup >= 10,
                  "%.1f× (goal ≥ 10×)%s" % (speedup, missed(10 / speedup))))
    goals.append(("A period at least 3× faster with 4 jobs than with 1", scaling >= 3,
                  "%.2f× (goal ≥ 3×)%s" % (scaling, missed(3 / scaling))))
    goals.append(("A period's peak memory under 100 MiB (1 job, 4 jobs, default jobs)", peak < 100 * 1024,
                  "%s MiB (goal < 100 MiB)%s" % (mib(peak), missed(peak / (100 * 1024)))))
    goals.append(("A period's memory does not grow with its length: the year within 1.25× of a week (1 job)",
                  runs[1][1] <= 1.25 * week_peak, "%.2f× (goal ≤ 1.25×)%s" % (
                      runs[1][1] / week_peak, missed(runs[1][1] / week_peak / 1.25))))
    per_sale = one_by_one / len(numbers)
    goals.append(("A period: a day's audit within 2× of one sale's", day <= 2 * per_sale,
                  "%.2f× (goal ≤ 2×)%s" % (day / per_sale, missed(day / per_sale / 2))))
    beside = window["total_s"] / command_seconds
    goals.append(("A period in the window within 1.2× of --all's time", beside <= 1.2,
                  "%.2f× (goal ≤ 1.2×)%s" % (beside, missed(beside / 1.2))))
    goals.append(("A period in the window: the first results within 1 s", window["first_results_s"] <= 1,
                  "%.2f s (goal ≤ 1 s)%s" % (window["first_results_s"], missed(window["first_results_s"]))))
    goals.append(("A period in the window: no gap over 100 ms between two events", window["longest_gap_ms"] < 100,
                  "%.0f ms (goal < 100 ms)%s" % (window["longest_gap_ms"], missed(window["longest_gap_ms"] / 100))))
    goals.append(("A period in the window: peak memory under 250 MiB with the year loaded",
                  window["peak_kib"] < 250 * 1024,
                  "%s MiB (goal < 250 MiB)%s" % (mib(window["peak_kib"]), missed(window["peak_kib"] / (250 * 1024)))))
    goals.append(("A period in the window: the sales sorted by a column under 0.5 s", window["sort_s"] < 0.5,
                  "%.2f s (goal < 0.5 s)%s" % (window["sort_s"], missed(window["sort_s"] / 0.5))))


def chain(bench, report, goals):
    """A chain's day: demo stores of a day each, all in one run beside the same stores one run after the other."""
    stores = 10 if bench.quick else 50
    sales_per_day = 60 if bench.quick else 420
    audit = os.path.join(bench.bin, "nuvexo-audit")
    paths = []
    for n in range(stores):
        path = os.path.join(bench.data, "chain-%02d.db" % n)
        bench.spawn([os.path.join(bench.bin, "nuvexo-demo-store"), path, "--seed", str(n + 1), "--days", "1",
                     "--sales-per-day", str(sales_per_day)])
        bench.spawn([audit, "--save-store", "Loja %02d" % n, "--server", "sqlite:" + path])
        paths.append(path)
    day = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
    with sqlite3.connect("file:%s?mode=ro" % paths[0], uri=True) as db:
        sales = db.execute("SELECT COUNT(*) FROM QXPEDCECF WHERE DATA = ?", (day,)).fetchone()[0] * stores
    findings = (0, 1, 4)  # clean, findings, a check's error: all complete audits
    count = bench.samples(3)

    def one_run(store_jobs):
        command = [audit, "--stores", "--all", "--date", day, "--store-jobs", str(store_jobs), "--jobs", "1"]
        samples = [bench.spawn(command, ok=findings)[:2] for _ in range(count)]
        return median(s[0] for s in samples), median(s[1] for s in samples)

    def one_after_the_other(jobs):
        def loop():
            runs = [bench.spawn([audit, "--server", "sqlite:" + path, "--all", "--date", day] + jobs, ok=findings)[:2]
                    for path in paths]
            return sum(r[0] for r in runs), max(r[1] for r in runs)
        samples = [loop() for _ in range(count)]
        return median(s[0] for s in samples), median(s[1] for s in samples)

    together = {jobs: one_run(jobs) for jobs in (1, 8)}
    alone = one_after_the_other(["--jobs", "1"])
    alone_default = one_after_the_other([])
    rows = [["nuvexo-audit per store, one after the other, --jobs 1", "%.2f" % alone[0], "%.3g" % (sales / alone[0]),
             mib(alone[1]), "—"],
            ["nuvexo-audit per store, one after the other, default jobs", "%.2f" % alone_default[0],
             "%.3g" % (sales / alone_default[0]), mib(alone_default[1]), ratio(alone[0], alone_default[0]) +
             " faster than --jobs 1"]]
    for jobs in (1, 8):
        wall, peak = together[jobs]
        rows.append(["nuvexo-audit --stores, --store-jobs %d --jobs 1" % jobs, "%.2f" % wall, "%.3g" % (sales / wall),
                     mib(peak), ratio(alone[0], wall) + " faster than one after the other"])
    report.append("### 7. A chain's day with --stores\n\n"
                  "%d demo stores of %d sales on %s each (%d sales in all), in one stores file, audited with "
                  "`--stores --all --date %s` (text report) beside one `--server sqlite:PATH --all --date %s` run "
                  "per store, one after the other, each store on one connection (`--jobs 1`) as the stores are, "
                  "and on the default jobs (the cores). *Peak* is the one run's peak resident memory, and the "
                  "largest of the runs one after the other.\n" % (stores, sales // stores, day, sales, day, day))
    report.append(table(["Run", "Seconds", "Sales/s", "Peak MiB", "Beside"], rows))
    speedup, peak = alone[0] / together[8][0], together[8][1]
    goals.append(("A chain: --stores on 8 store jobs at least 5× faster than one run a store", speedup >= 5,
                  "%.2f× (goal ≥ 5×)%s" % (speedup, missed(5 / speedup))))
    goals.append(("A chain's peak memory under 200 MiB", peak < 200 * 1024,
                  "%s MiB (goal < 200 MiB)%s" % (mib(peak), missed(peak / (200 * 1024)))))


def stores_file(bench, report, goals):
    """A chain's stores file at 10^4 stores (a save into it, the list, one store read and audited) and
    250 stores audited at the default settings."""
    audit = os.path.join(bench.bin, "nuvexo-audit")
    home = tempfile.mkdtemp(prefix="chain-", dir=bench.data)
    env = dict(bench.env, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    folder = os.path.join(home, "config", "Nuvexo")
    stores = os.path.join(folder, "Lojas.ini")
    store = os.path.join(bench.data, "stores-file.db")
    bench.spawn([os.path.join(bench.bin, "nuvexo-demo-store"), store, "--days", "1", "--sales-per-day", "20"])
    password = os.path.join(home, "senha")
    with open(password, "w") as f:
        f.write("uma senha de verdade, com seus 40 caracteres\n")
    # One store saved by the command gives the protected password, under this home's key, that every
    # store of the file then holds: the file is as large as one of real passwords.
    bench.spawn([audit, "--save-store", "Modelo", "--server", "sqlite:" + store, "--user", "auditor",
                 "--password-stdin"], stdin=password, env=env)
    with open(stores) as f:
        senha = next(line for line in f if line.startswith("Senha=")).strip()
    count = bench.samples(5)

    def write_chain(n):
        with open(stores, "w") as f:
            for i in range(n):
                f.write("[Loja %05d]\nServer=sqlite:%s\nUsuario=auditor\n%s\n\n" % (i, store, senha))
        os.chmod(stores, 0o600)

    def timed(command, stdin=None, ok=(0,), before=None):
        samples = []
        for _ in range(count):
            if before:
                before()
            samples.append(bench.spawn(command, stdin=stdin, env=env, ok=ok)[:2])
        return median(s[0] for s in samples), median(s[1] for s in samples)

    rows = []
    listed_2000 = None
    for n in (2000, 10 ** 4):
        write_chain(n)
        size = os.path.getsize(stores)
        listed = timed([audit, "--list-stores"])
        if n == 2000:
            listed_2000 = listed[0]
        saved = timed([audit, "--save-store", "Nova", "--server", "sqlite:" + store, "--password-stdin"],
                      stdin=password, before=lambda: write_chain(n))
        read = timed([audit, "--store", "Loja %05d" % (n - 1)], ok=(0, 1))
        for what, (wall, peak) in (("--list-stores", listed), ("--save-store of one more", saved),
                                   ("--store of the last one (read, its password opened, audited)", read)):
            rows.append(["%s stores (%.1f MiB)" % (power(n), size / 2 ** 20), what, ms(wall), mib(peak)])

    # 250 stores at the defaults: 8 stores at once, each on its share of the cores.
    with open(stores, "w") as f:
        for i in range(250):
            copy = os.path.join(home, "loja-%03d.db" % i)
            shutil.copyfile(store, copy)
            f.write("[Loja %03d]\nServer=sqlite:%s\n\n" % (i, copy))
    os.chmod(stores, 0o600)
    day = time.strftime("%Y-%m-%d", time.localtime(time.time() - 86400))
    chain_wall, chain_peak = timed([audit, "--stores", "--all", "--date", day], ok=(0, 1, 4))
    rows.append(["250 stores of 20 sales", "--stores --all --date %s, default settings" % day, ms(chain_wall),
                 mib(chain_peak)])
    report.append("### 9. A chain's stores file\n\n"
                  "A stores file of 2,000 and of 10^4 stores, each with a protected password, listed, saved into "
                  "(one store more, the file read and written whole) and read (one store found, its password "
                  "opened, its day audited), and 250 copies of one demo store audited with `--stores` at the "
                  "default settings (the sessions within their ceiling).\n")
    report.append(table(["Stores", "Command", "ms", "Peak MiB"], rows))
    goals.append(("The stores file: 2,000 stores listed in under 0.2 s", listed_2000 < 0.2,
                  "%s ms (goal < 200 ms)%s" % (ms(listed_2000), missed(listed_2000 / 0.2))))


def big_sale(bench, report, goals):
    """One sale of 10^6 items audited alone, and audited and exported, by the command."""
    items = 100000 if bench.quick else 1000000
    path = bench.store("big-sale", items, 1)
    audit = [os.path.join(bench.bin, "nuvexo-audit"), "--server", "sqlite:" + path]
    out = os.path.join(bench.data, "big-sale.xlsx")
    findings = (1,)  # the demo's latest sale has its deliberate divergences
    count = bench.samples(3, large=True)
    runs = {}
    for name, command in (("nuvexo-audit, the latest sale", audit),
                          ("nuvexo-audit --export, the latest sale", audit + ["--export", out])):
        samples = [bench.spawn(command, ok=findings)[:2] for _ in range(count)]
        runs[name] = (median(s[0] for s in samples), median(s[1] for s in samples))
    report.append("### 8. One sale of %s items\n\n"
                  "A demo store whose latest sale has %d items and a basket, audited by "
                  "`nuvexo-audit --server sqlite:PATH` (the five statements into the record sets, the ten checks) "
                  "and with `--export` (the same, then the loaded sale written to a workbook, the worksheets the "
                  "window's Gerar DDT writes). *Peak* is the process's peak resident memory.\n" % (power(items), items))
    report.append(table(["Run", "Seconds", "µs/item", "Peak MiB"],
                        [[name, "%.2f" % wall, "%.1f" % (wall * 1e6 / items), mib(peak)]
                         for name, (wall, peak) in runs.items()]))
    bound = 400 * 1024
    for goal, name in (("the audit", "nuvexo-audit, the latest sale"),
                       ("audit and export", "nuvexo-audit --export, the latest sale")):
        peak = runs[name][1]
        goals.append(("One sale of %s items: %s under 400 MiB" % (power(items), goal), peak < bound,
                      "%s MiB (goal < 400 MiB)%s" % (mib(peak), missed(peak / bound))))


def missed(factor):
    """How far a goal is missed, as the factor the measure has to improve by; nothing when it is met."""
    return "; missed by %.2f×" % factor if factor > 1 else ""


def versions():
    def first_line(command):
        try:
            return subprocess.run(command, capture_output=True, text=True).stdout.strip().splitlines()[0]
        except (OSError, IndexError):
            return "absent"
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    openpyxl = first_line([PYTHON, "-c", "import openpyxl; print(openpyxl.__version__)"])
    xlsxwriter = first_line(["dpkg-query", "-W", "-f=${Version}\\n", "libxlsxwriter-dev"])
    return ("%s, %d CPUs, %s; SQLite %s, libxlsxwriter %s, openpyxl %s, %s" %
            (cpu, os.cpu_count(), platform.platform(terse=True), first_line(["sqlite3", "--version"]).split()[0],
             xlsxwriter, openpyxl, first_line(["soffice", "--version"])))


PERFORMANCE = os.path.join(HERE, "..", "docs", "performance.md")
RESULTS_MARK = "<!-- scripts/bench writes the results below this line. -->"


def write_results(text):
    """Replaces the results in docs/performance.md, keeping the hand-written text above the mark."""
    try:
        with open(PERFORMANCE) as page:
            kept = page.read().split(RESULTS_MARK)[0].rstrip("\n")
    except FileNotFoundError:
        kept = "# Performance"
    with open(PERFORMANCE, "w") as page:
        page.write(kept + "\n\n" + RESULTS_MARK + "\n\n" + text)


PERIOD_SECTION = "### 6. "
PERIOD_GOAL = "| A period"
CHAIN_SECTION = "### 7. "
CHAIN_GOAL = "| A chain"
EXPORT_SECTION = "### 4. "
EXPORT_GOAL = "| Export"
BIG_SALE_SECTION = "### 8. "
BIG_SALE_GOAL = "| One sale"
STORES_FILE_SECTION = "### 9. "
STORES_FILE_GOAL = "| The stores file"


def merge_period(results, goals, section, section_mark=PERIOD_SECTION, goal_mark=PERIOD_GOAL):
    """The last full run's results with only one section's goal rows and the section replaced (for
    --period-only, --chain-only, --export-only or --big-sale-only); None when there are no full
    results to merge into."""
    if "\n### " not in results:
        return None
    head, sections = results.split("\n### ", 1)
    kept = head.split("\n")
    # The section's goals take the place of its last ones, or go after the other goals.
    place = next((i for i, line in enumerate(kept) if line.startswith(goal_mark)), None)
    lines = [line for line in kept if not line.startswith(goal_mark)]
    table_rows = [i for i, line in enumerate(lines) if line.startswith("| ")]
    if not table_rows:
        return None
    place = table_rows[-1] + 1 if place is None else place
    lines[place:place] = goals
    sections = "### " + sections
    after = ""
    if section_mark in sections:
        sections, rest = sections.split(section_mark, 1)
        # The sections after the replaced one stay where they were.
        after = rest[rest.index("\n### "):] if "\n### " in rest else ""
    return ("\n".join(lines) + "\n" + sections.rstrip("\n") + "\n\n" + section.strip("\n") + "\n" +
            (after.rstrip("\n") + "\n" if after else ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--quick", action="store_true", help="one sample each (a trial of the harness)")
    parser.add_argument("--period-only", action="store_true", help="only the year audited with --all")
    parser.add_argument("--chain-only", action="store_true", help="only the chain's day audited with --stores")
    parser.add_argument("--export-only", action="store_true", help="only the export to .xlsx")
    parser.add_argument("--big-sale-only", action="store_true", help="only one sale of 10^6 items, audited and exported")
    parser.add_argument("--stores-file-only", action="store_true",
                        help="only the chain's stores file at 10^4 stores and 250 stores at the defaults")
    args = parser.parse_args()
    bench = Bench(os.path.abspath(args.build), args.quick)
    started = time.monotonic()
    report, goals = [], []
    only = args.period_only or args.chain_only or args.export_only or args.big_sale_only or args.stores_file_only
    if not only:
        history_stores = store_size(bench, report, goals)
        sale_stores = sale_size(bench, report, goals)
        shell_peer(bench, report, goals, {**history_stores, **sale_stores})
        export(bench, report, goals, sale_stores)
        startup(bench, report, goals)
    if args.export_only:
        export(bench, report, goals, {})
    if not only or args.period_only:
        period(bench, report, goals)
    if not only or args.chain_only:
        chain(bench, report, goals)
    if not only or args.big_sale_only:
        big_sale(bench, report, goals)
    if not only or args.stores_file_only:
        stores_file(bench, report, goals)

    head = ["## Benchmark results", "",
            "%s, %s. Medians of 5 samples (3 for the 10^5- and 10^6-row cases); %.0f s in all." %
            (time.strftime("%Y-%m-%d"), versions(), time.monotonic() - started), ""]
    head.append(table(["Goal", "Met", "Measured"], [[g, "yes" if met else "**no**", m] for g, met, m in goals]))
    text = "\n".join(head) + "\n\n" + "\n\n".join(part.strip("\n") for part in report) + "\n"
    if only:
        # Only one section was measured: keep the other sections and goals of the last full run.
        goal_rows = ["| %s | %s | %s |" % (g, "yes" if met else "**no**", m) for g, met, m in goals]
        section = "\n\n".join(part.strip("\n") for part in report)
        try:
            with open(PERFORMANCE) as page:
                results = page.read().split(RESULTS_MARK, 1)[1].strip("\n")
        except (FileNotFoundError, IndexError):
            results = ""
        name, marks = (("Chain", (CHAIN_SECTION, CHAIN_GOAL)) if args.chain_only else
                       ("Stores file", (STORES_FILE_SECTION, STORES_FILE_GOAL)) if args.stores_file_only else
                       ("Big sale", (BIG_SALE_SECTION, BIG_SALE_GOAL)) if args.big_sale_only else
                       ("Export", (EXPORT_SECTION, EXPORT_GOAL)) if args.export_only else
                       ("Period", (PERIOD_SECTION, PERIOD_GOAL)))
        merged = merge_period(results, goal_rows, section + "\n\n(%s measured %s, %.0f s.)" % (
            name, time.strftime("%Y-%m-%d"), time.monotonic() - started), *marks)
        if merged is not None:
            write_results(merged)
        else:
            write_results(text)
    else:
        write_results(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
