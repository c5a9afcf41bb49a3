#!/usr/bin/env python3
"""make coverage's closing lines, read from gcovr's JSON tracefile: the line
and branch figures, counted as gcovr counts them; each file's lines not run
and lines with a branch not taken; the function figure with each function
that never ran, by file, line and name; and last, where the HTML report is.
Exits 1 when a line was not run or a branch not taken.
    tools/coverage_report.py TRACEFILE HTML_REPORT
"""
import json
import sys


def percent(done, total):
    # Cut to tenths, as gcovr does, so that only all of them shows as 100.0%.
    tenths = 1000 * done // total if total else 1000
    return f"{tenths // 10}.{tenths % 10}%"


def figure(name, done, total):
    return f"{name} {percent(done, total)} ({done} of {total})"


def lines_named(numbers):
    """[5] as "line 5", [1, 2, 3, 7] as "lines 1-3, 7"."""
    runs = []
    for number in numbers:
        if runs and number == runs[-1][1] + 1:
            runs[-1][1] = number
        else:
            runs.append([number, number])
    spans = ", ".join(str(a) if a == b else f"{a}-{b}" for a, b in runs)
    return ("line " if len(numbers) == 1 else "lines ") + spans


class Counts:
    """What gcovr counts of the lines and branches: code not excluded."""

    def __init__(self):
        self.lines = self.lines_run = self.branches = self.branches_taken = 0

    def add_file(self, file):
        """Counts the file's lines and branches; a line saying what of it was
        not run, or None."""
        not_run, branch_not_taken = [], []
        for line in file["lines"]:
            if line.get("gcovr/noncode") or line.get("gcovr/excluded"):
                continue
            self.lines += 1
            if line["count"] > 0:
                self.lines_run += 1
            else:
                not_run.append(line["line_number"])
            taken = [branch["count"] > 0 for branch in line["branches"] if not branch.get("gcovr/excluded")]
            self.branches += len(taken)
            self.branches_taken += sum(taken)
            if not all(taken):
                branch_not_taken.append(line["line_number"])
        parts = []
        if not_run:
            parts.append("not run: " + lines_named(not_run))
        if branch_not_taken:
            parts.append("a branch not taken on " + lines_named(branch_not_taken))
        return f"  {file['file']}: " + "; ".join(parts) if parts else None

    def complete(self):
        return self.lines_run == self.lines and self.branches_taken == self.branches


def functions_never_run(files):
    """Each function that never ran, as "file:line: name"."""
    return [f"  {file['file']}:{function['lineno']}: {function.get('demangled_name', function['name'])}"
            for file in files for function in file["functions"] if function["execution_count"] == 0]


def main(tracefile, html_report):
    with open(tracefile) as data:
        files = sorted(json.load(data)["files"], key=lambda file: file["file"])
    counts = Counts()
    missed = [line for line in map(counts.add_file, files) if line is not None]
    never_run = functions_never_run(files)
    functions = sum(len(file["functions"]) for file in files)

    print("coverage: " + figure("lines", counts.lines_run, counts.lines) + ", " +
          figure("branches", counts.branches_taken, counts.branches))
    for line in missed:
        print(line)
    print(figure("functions", functions - len(never_run), functions) + ("; never run:" if never_run else ""))
    for line in never_run:
        print(line)
    print(f"HTML report, with each line and branch: {html_report}")
    return 0 if counts.complete() else 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: tools/coverage_report.py TRACEFILE HTML_REPORT")
    sys.exit(main(*sys.argv[1:]))
