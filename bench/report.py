#!/usr/bin/python3
"""The benchmark's figures as a table (results.md, embedded in the README)
and a chart (chart.png), from the raw times kept in results.json."""

import json
import os
import re
import statistics
import sys

README_BEGIN = "<!-- benchmark tables: written by bench/report.py from bench/results.md -->"
README_END = "<!-- end of benchmark tables -->"


class Outputs:
    def __init__(self, directory, readme):
        self.json = os.path.join(directory, "results.json")
        self.markdown = os.path.join(directory, "results.md")
        self.chart = os.path.join(directory, "chart.png")
        self.readme = readme

    @staticmethod
    def committed(root):
        return Outputs(os.path.join(root, "bench"), os.path.join(root, "README.md"))

    @staticmethod
    def quick(root):
        directory = os.path.join(root, "build", "bench", "quick")
        os.makedirs(directory, exist_ok=True)
        return Outputs(directory, None)


def load(out):
    if not os.path.exists(out.json):
        return {}
    with open(out.json) as f:
        return json.load(f)


def reference(times):
    """The tool the others are compared with: the first of each bench."""
    return next(iter(times))


def ratios(times, tool):
    """Per round, the tool's time over the reference's (above 1: the reference is faster)."""
    return [t / q for t, q in zip(times[tool], times[reference(times)])]


def describe(entry):
    size = entry.get("dataset")
    if not size:
        return ""
    megabytes = size["bytes"] / 1e6
    amount = f"{megabytes / 1000:.1f} GB" if megabytes >= 1000 else f"{megabytes:.1f} MB"
    noun = "member" if size["members"] == 1 else "members"
    return f"{size['members']:,} {noun}, {amount}"


def markdown(kept, order, quick):
    runs = sorted({entry["runs"] for entry in kept.values()})
    span = f"{runs[0]}" if len(runs) == 1 else f"{runs[0]} to {runs[-1]}"
    lines = [f"# Benchmark results{' (quick)' if quick else ''}", "",
             f"Median of {span} runs each, on a tmpfs, tools alternating run by run; "
             "ratio = median of the pairwise ratios, the bench's first tool / tool, in the same round "
             "(below 1: the first tool is faster).", ""]
    for name in order:
        if name not in kept:
            continue
        entry = kept[name]
        times, memory = entry["times"], entry["memory"]
        heading = f"## {name}"
        if describe(entry):
            heading += f" ({describe(entry)})"
        lines += [heading, ""]
        if entry.get("machine"):
            lines += [f"Machine: {entry['machine']}.", ""]
        first = reference(times)
        lines += [f"| tool | median s | min-max s | {first} / tool | peak RSS MiB |", "|---|---|---|---|---|"]
        for tool in times:
            t = times[tool]
            ratio = "1" if tool == first else f"{statistics.median(1 / r for r in ratios(times, tool)):.3f}"
            lines.append(f"| {tool} | {statistics.median(t):.3f} | {min(t):.3f}-{max(t):.3f} | {ratio} | "
                         f"{memory[tool] / 1024:.1f} |")
        lines.append("")
    return "\n".join(lines)


def chart(kept, order, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("no matplotlib: chart skipped (bench/run.py installs python3-matplotlib)", file=sys.stderr)
        return
    names = [name for name in order if name in kept]
    columns = 2 if len(names) > 1 else 1
    rows = (len(names) + columns - 1) // columns
    figure, axes = plt.subplots(rows, columns, figsize=(10, 3.2 * rows), squeeze=False)
    for axis in axes.flat[len(names):]:
        axis.set_visible(False)
    for axis, name in zip(axes.flat, names):
        times = kept[name]["times"]
        tools = list(times)[::-1]
        medians, low, high = [], [], []
        for tool in tools:
            each = ratios(times, tool)
            middle = statistics.median(each)
            medians.append(middle)
            low.append(middle - min(each))
            high.append(max(each) - middle)
        colours = ["#c0392b" if tool == reference(times) else "#7f8c8d" for tool in tools]
        axis.barh(tools, medians, xerr=[low, high], color=colours, capsize=3, ecolor="#34495e")
        axis.set_xscale("log")
        axis.axvline(1, color="#c0392b", linewidth=0.8)
        for row, (tool, middle) in enumerate(zip(tools, medians)):
            seconds = statistics.median(times[tool])
            axis.text(middle * (1.08 + high[row] / middle), row, f"{middle:.2f}x  ({seconds:.2f} s)",
                      va="center", fontsize=8)
        axis.set_xlim(min(m - l for m, l in zip(medians, low)) * 0.7, max(m + h for m, h in zip(medians, high)) * 4)
        title = name + (f": {describe(kept[name])}" if describe(kept[name]) else "")
        axis.set_title(title, fontsize=10)
        axis.set_xlabel(f"time relative to {reference(times)} (log scale; bars: median, whiskers: min-max)",
                        fontsize=8)
        axis.tick_params(labelsize=8)
    machines = sorted({kept[name].get("machine", "") for name in names} - {""})
    caption = "Lower is faster; each bench's first tool (red) = 1. "
    unrecorded = [name for name in names if not kept[name].get("machine")]
    if machines:
        caption += "Machine: " + "; ".join(machines)
        if unrecorded:
            caption += " (not recorded for " + ", ".join(unrecorded) + ")"
    else:
        caption += "Machine not recorded with these figures."
    import textwrap
    figure.suptitle("\n".join(textwrap.wrap(caption, 130)), fontsize=9)
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def embed_in_readme(readme, tables):
    with open(readme) as f:
        text = f.read()
    pattern = re.compile(re.escape(README_BEGIN) + ".*?" + re.escape(README_END), re.S)
    if not pattern.search(text):
        raise SystemExit(f"{readme} has no benchmark markers")
    body = tables.split("\n", 2)[2]  # without the page's own heading
    body = body.replace("\n## ", "\n### ")
    if body.startswith("## "):
        body = "#" + body
    replaced = pattern.sub(lambda _: README_BEGIN + "\n\n" + body.strip() + "\n\n" + README_END, text)
    with open(readme, "w") as f:
        f.write(replaced)


def save(out, kept, quick, order):
    with open(out.json, "w") as f:
        json.dump(kept, f, indent=1)
    tables = markdown(kept, order, quick)
    with open(out.markdown, "w") as f:
        f.write(tables)
    print(tables)
    chart(kept, order, out.chart)
    if out.readme:
        embed_in_readme(out.readme, tables)


if __name__ == "__main__":
    # Re-renders the committed tables, chart and README section from results.json.
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    committed = Outputs.committed(root)
    save(committed, load(committed), quick=False,
         order=["mixed", "small", "huge", "listing", "qdv-list", "qdv-cat", "qdv-extract", "qdv-create"])
    sys.exit(0)
