#!/usr/bin/env python3
"""Threshold scan: sweeps the reference level of a Tavik control unit and plots
the counts per second of the four channels against it, on a logarithmic axis,
with their Poisson error bars and each channel's plateau shaded (its centre and
the trigger level it suggests in the legend, and on standard error).

Against the simulator, from the project root after a build:

    build/simulator/tavik-simulator --listen 127.0.0.1 --no-discovery >build/simulator.log 2>&1 &
    until grep -q '^listening' build/simulator.log; do sleep 0.1; done
    PYTHONPATH=build/python python3 examples/threshold_scan.py --image scan.png
    kill $!

(With the module installed, PYTHONPATH is not needed.) Without --image the plot
opens in a window. --data also writes the sweep's table, the file
`tavik-cli sweep --output` writes.
"""

import argparse
import sys

import numpy

import tavik


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--address", default="127.0.0.1", help="the control unit's address (default 127.0.0.1)")
    parser.add_argument("--start", type=int, default=0, help="first reference level in mV (default 0)")
    parser.add_argument("--stop", type=int, default=1000, help="the levels below this one are measured (default 1000)")
    parser.add_argument("--step", type=int, default=10, help="step between the levels in mV (default 10)")
    parser.add_argument("--time-constant", type=float, default=0.1, help="in seconds (default 0.1)")
    parser.add_argument("--image", help="save the plot here (PNG, PDF, SVG) instead of showing it")
    parser.add_argument("--data", help="save the sweep's table here")
    arguments = parser.parse_args()

    import matplotlib
    if arguments.image:
        matplotlib.use("Agg")
    import matplotlib.pyplot as pyplot

    try:
        with tavik.ControlUnit(arguments.address) as unit:
            print(f"sweeping {arguments.start} to {arguments.stop} mV in steps of {arguments.step} mV "
                  f"at {arguments.time_constant} s", file=sys.stderr)
            sweep = unit.sweep(arguments.start, arguments.stop, arguments.step, arguments.time_constant)
            triggers = unit.params().levels
    except KeyboardInterrupt:
        # The levels measured before Ctrl-C are kept.
        sweep = unit.last_result
        if sweep is None:
            return 130
        triggers = None
        print(f"interrupted; {len(sweep)} level(s) kept", file=sys.stderr)
    except tavik.Error as error:
        print(f"threshold_scan: {error}", file=sys.stderr)
        return 1

    for line in [str(failure) for failure in sweep.failures] + sweep.messages:
        print(f"threshold_scan: {line}", file=sys.stderr)
    if len(sweep) == 0:
        return 1
    if arguments.data:
        sweep.save(arguments.data)

    figure, axes = pyplot.subplots(figsize=(8, 5))
    # Poisson errors: sqrt(counts) / gate, a zero count taken as one.
    errors = numpy.sqrt(numpy.maximum(sweep.counts, 1)) / sweep.gates[:, None]
    for channel, plateau in enumerate(sweep.plateaus(triggers)):
        # A level whose reading failed has no row; a channel without a count
        # there is NaN, and its curve breaks.
        label = f"Channel {channel}"
        if plateau["found"]:
            label += f": plateau centre {plateau['centre']:g} mV"
            if "suggestedTrigger" in plateau:
                label += f", trigger {plateau['suggestedTrigger']} mV"
        print(f"threshold_scan: Channel{channel}: "
              + (label.split(": ", 1)[1] if plateau["found"] else f"no plateau: {plateau['reason']}"),
              file=sys.stderr)
        line = axes.errorbar(sweep.levels, sweep.rates[:, channel], yerr=errors[:, channel], marker=".",
                             capsize=2, label=label)
        if plateau["found"]:
            axes.axvspan(plateau["start"], plateau["stop"], color=line[0].get_color(), alpha=0.12)
    axes.set_yscale("log")
    axes.set_xlabel("Reference, mV")
    axes.set_ylabel("Counts per second")
    axes.set_title(f"Threshold scan of {arguments.address}, time constant {sweep.time_constant} s")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    if arguments.image:
        figure.savefig(arguments.image)
        print(f"plot saved to {arguments.image}", file=sys.stderr)
    else:
        pyplot.show()
    return 0 if sweep.ok else 1


if __name__ == "__main__":
    sys.exit(main())
