#!/usr/bin/python3
"""The Python module beside the command-line tool, in one run against one
simulator on loopback:

 (a) a sweep of 100 levels (0 to 99 mV) at 0.01 s, its file written, through
     the module (unit.sweep() and save(), in this interpreter, the connection
     made included) and through tavik-cli (process start to exit): the median
     wall time of each, taken in turns, and module / tool (target: at most
     1.02);
 (b) counts at 0.01 s through unit.stream_counts() for about 10 s: readings
     per second against nominal, one poll every 1.2 time constants (target: at
     least 0.99 on an idle machine), and the readings that failed;
 (c) "import tavik" in a fresh interpreter, the median of a few.

Run it inside a network namespace of its own, with the module on PYTHONPATH:
  tests/netns-run.sh env PYTHONPATH=build/python python3 bench/bench_python.py \\
      --simulator build/simulator/tavik-simulator --cli build/cli/tavik-cli
or: cmake --build build --target bench_python"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ADDRESS = "127.0.0.1"
TIME_CONSTANT = 0.01


def only_loopback():
    """True when this network namespace has no interface but loopback."""
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True, check=True).stdout
    return all(": lo:" in line for line in links.splitlines())


def start_simulator(simulator, log_path):
    log = open(log_path, "wb")
    process = subprocess.Popen([simulator, "--listen", ADDRESS, "--no-discovery"],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while True:
        with open(log_path, errors="replace") as text:
            if text.read().startswith("listening"):
                return process, log
        if process.poll() is not None or time.monotonic() > deadline:
            sys.exit(f"the simulator did not start: {open(log_path, errors='replace').read()}")
        time.sleep(0.02)


def sweep_through_module(tavik, path):
    before = time.perf_counter()
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.sweep(0, 100, 1, TIME_CONSTANT)
    result.save(path)
    seconds = time.perf_counter() - before
    if not result.ok or len(result) != 100:
        sys.exit(f"the module's sweep failed: {result!r} {result.messages}")
    return seconds


def sweep_through_tool(cli, path):
    arguments = [cli, "sweep", "--address", ADDRESS, "--time-constant", str(TIME_CONSTANT), "--start", "0",
                 "--stop", "100", "--step", "1", "--quiet", "--output", path]
    before = time.perf_counter()
    done = subprocess.run(arguments, capture_output=True, text=True)
    seconds = time.perf_counter() - before
    if done.returncode != 0:
        sys.exit(f"the tool's sweep failed ({done.returncode}): {done.stderr}")
    return seconds


def levels_of(path):
    with open(path, "rb") as text:
        return [line.split(b"\t")[0] for line in text.read().split(b"\r\n")]


def stream(tavik, seconds):
    """(readings per second, readings, failed readings) over about `seconds`,
    timed by this process's clock as each reading reaches the loop."""
    first = last = None
    count = failed = 0
    with tavik.ControlUnit(ADDRESS) as unit:
        with unit.stream_counts(TIME_CONSTANT) as readings:
            for reading in readings:
                now = time.perf_counter()
                count += 1
                failed += not reading.ok
                if first is None:
                    first = now
                last = now
                if last - first >= seconds:
                    break
    return (count - 1) / (last - first), count, failed


def import_seconds(runs, name):
    program = f"import time; t = time.perf_counter(); import {name}; print(time.perf_counter() - t)"
    times = []
    for _ in range(runs):
        done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, check=True)
        times.append(float(done.stdout))
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--simulator", required=True, help="the tavik-simulator executable")
    parser.add_argument("--cli", required=True, help="the tavik-cli executable")
    parser.add_argument("--runs", type=int, default=5, help="sweeps through each, in turns (default 5)")
    parser.add_argument("--seconds", type=float, default=10, help="length of the stream (default 10)")
    parser.add_argument("--imports", type=int, default=7, help="fresh interpreters importing tavik (default 7)")
    options = parser.parse_args()

    # The simulator listens on loopback only, but the figures should not
    # depend on what else the machine's network carries: a namespace of its own.
    if not only_loopback():
        sys.exit("other network interfaces than loopback here: run it through tests/netns-run.sh")

    import tavik

    work = tempfile.mkdtemp(prefix="bench-python.")
    process, log = start_simulator(options.simulator, os.path.join(work, "simulator.log"))
    try:
        module_runs, tool_runs = [], []
        for _ in range(options.runs):
            module_runs.append(sweep_through_module(tavik, os.path.join(work, "module.txt")))
            tool_runs.append(sweep_through_tool(options.cli, os.path.join(work, "tool.txt")))
        # The counts differ from run to run; the header and the levels do not.
        same_levels = levels_of(os.path.join(work, "module.txt")) == levels_of(os.path.join(work, "tool.txt"))
        per_second, readings, failed = stream(tavik, options.seconds)
    finally:
        process.terminate()
        process.wait(10)
        log.close()
    imports = import_seconds(options.imports, "tavik")
    numpy_imports = import_seconds(options.imports, "numpy")

    nominal = 1 / (1.2 * TIME_CONSTANT)
    module_s = statistics.median(module_runs)
    tool_s = statistics.median(tool_runs)
    print(f"python:              {sys.version.split()[0]} ({sys.executable}), tavik from {tavik.__file__}")
    print(f"(a) sweep:           100 levels (0 to 99 mV) at {TIME_CONSTANT} s, file written, {options.runs} run(s) "
          f"each, in turns")
    print(f"    module:          {module_s * 1000:.0f} ms median (min {min(module_runs) * 1000:.0f}, "
          f"max {max(module_runs) * 1000:.0f})")
    print(f"    tavik-cli:       {tool_s * 1000:.0f} ms median (min {min(tool_runs) * 1000:.0f}, "
          f"max {max(tool_runs) * 1000:.0f}), process start to exit")
    print(f"    module / tool:   {module_s / tool_s:.3f} (target: at most 1.02); header and levels of the files "
          f"{'the same' if same_levels else 'DIFFERENT'}")
    print(f"(b) stream_counts:   {readings} readings at {TIME_CONSTANT} s over {options.seconds:g} s, "
          f"{failed} failed")
    print(f"    per second:      {per_second:.2f} against nominal {nominal:.2f}: {per_second / nominal:.3f} "
          f"(target: at least 0.99 on an idle machine)")
    print(f"(c) import tavik:    {statistics.median(imports) * 1000:.1f} ms median of {len(imports)} fresh "
          f"interpreters (min {min(imports) * 1000:.1f}, max {max(imports) * 1000:.1f}); "
          f"import numpy alone {statistics.median(numpy_imports) * 1000:.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
