#!/usr/bin/python3
"""tavik-tango with many units: N simulators on loopback addresses of their
own (127.0.0.2 on), one server without a database, a TavikCounter device per
unit, counts at 0.1 s on all of them. Prints the change events delivered per
unit against the nominal count (target: at least 0.99), the server's
processor time per reading, and the latency of an attribute read beside the
time of the tool's own exchange with a unit. Run it inside a network
namespace of its own: tests/netns-run.sh bench/bench_tango.py ..."""

import argparse
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

import tango


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def bare_exchange_ms(address, count=200):
    """DATA? and its whole reply on a socket of its own, as the link
    exchanges it, in milliseconds."""
    times = []
    with socket.create_connection((address, 9800), timeout=2) as connection:
        for _ in range(count):
            before = time.perf_counter()
            connection.sendall(b"DATA?")
            reply = b""
            while not reply.rstrip().endswith(b"}"):
                reply += connection.recv(4096)
            times.append((time.perf_counter() - before) * 1000)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--server", required=True, help="the tavik-tango executable")
    parser.add_argument("--simulator", required=True, help="the tavik-simulator executable")
    parser.add_argument("--cli", required=True, help="the tavik-cli executable")
    parser.add_argument("--units", type=int, default=20)
    # Longer runs lose their events: after some 15 s without a database the
    # Tango client's keep-alive sees no heartbeat of the server's event
    # channel and tries to subscribe anew, which crashes it (cppTango 9.3).
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--time-constant", type=float, default=0.1)
    parser.add_argument("--port", type=int, default=45600)
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="bench-tango.")
    addresses = [f"127.0.0.{2 + unit}" for unit in range(options.units)]
    names = [f"tavik/unit/{unit + 1}" for unit in range(options.units)]
    processes = []
    try:
        for address in addresses:
            log = open(os.path.join(work, f"sim-{address}.log"), "w")
            processes.append(subprocess.Popen([options.simulator, "--listen", address, "--no-discovery"],
                                              stdout=log, stderr=subprocess.STDOUT))
        time.sleep(0.5)

        # The tool's own exchanges: DATA? and its reply, as its log times them.
        run = subprocess.run([options.cli, "--address", addresses[0], "--verbose", "counts", "--time-constant",
                              str(options.time_constant), "--readings", "50"],
                             capture_output=True, text=True)
        exchange_ms = [int(ms) for ms in re.findall(r'"DATA\?" -> .* after (\d+) ms', run.stderr)]
        bare_ms = bare_exchange_ms(addresses[-1])

        arguments = [options.server, "bench", "-nodb", "-dlist", ",".join(names)]
        for name, address in zip(names, addresses):
            arguments += ["--address", f"{name}={address}"]
        arguments += ["-ORBendPoint", f"giop:tcp:127.0.0.1:{options.port}"]
        server_log = open(os.path.join(work, "server.log"), "w")
        server = subprocess.Popen(arguments, stdout=server_log, stderr=subprocess.STDOUT)
        processes.append(server)
        deadline = time.monotonic() + 20
        while "Ready to accept request" not in open(server_log.name).read():
            if time.monotonic() > deadline or server.poll() is not None:
                sys.exit("the server did not start: " + open(server_log.name).read())
            time.sleep(0.1)

        devices = [tango.DeviceProxy(f"tango://127.0.0.1:{options.port}/{name}#dbase=no") for name in names]
        for device in devices:
            while device.state() != tango.DevState.ON:
                time.sleep(0.1)
        # The events wait in the client's queue (pull model) and are taken
        # after the run: callbacks on the client's event thread would add
        # Python's work there, and Python's Tango client does not take 20
        # busy subscriptions with callbacks well.
        ids = [device.subscribe_event("CountRates", tango.EventType.ARCHIVE_EVENT, 100000) for device in devices]
        for device, event_id in zip(devices, ids):
            device.get_events(event_id)

        cpu_before = cpu_seconds(server.pid)
        started = time.monotonic()
        for device in devices:
            device.StartCounts(options.time_constant)
        # Attribute reads while the runs go on, spread over the devices.
        read_ms = []
        while time.monotonic() - started < options.seconds:
            device = devices[len(read_ms) % len(devices)]
            before = time.perf_counter()
            device.read_attribute("CountRates")
            read_ms.append((time.perf_counter() - before) * 1000)
            time.sleep(0.05)
        for device in devices:
            device.Stop()
        elapsed = time.monotonic() - started
        time.sleep(0.5)
        cpu = cpu_seconds(server.pid) - cpu_before
        counts = {}
        for name, device, event_id in zip(names, devices, ids):
            counts[name] = [not event.err and event.attr_value.quality == tango.AttrQuality.ATTR_VALID
                            for event in device.get_events(event_id)]
            device.unsubscribe_event(event_id)

        interval = int(options.time_constant * 1.2 * 1000) / 1000
        nominal = elapsed / interval
        print(f"{options.units} units at {options.time_constant} s for {elapsed:.1f} s on one server; "
              f"nominal {nominal:.1f} readings per unit (one per {interval * 1000:.0f} ms)")
        ratios = []
        readings = 0
        for name, address in zip(names, addresses):
            valid = sum(counts[name])
            readings += len(counts[name])
            ratios.append(len(counts[name]) / nominal)
            print(f"  {name} ({address}): {len(counts[name])} events, {valid} valid, "
                  f"{len(counts[name]) / nominal:.3f} of nominal")
        print(f"events per unit against nominal: min {min(ratios):.3f}, median {statistics.median(ratios):.3f} "
              f"(target >= 0.99)")
        print(f"server processor time: {cpu:.2f} s for {readings} readings, "
              f"{cpu / max(readings, 1) * 1e6:.0f} us per reading")
        print(f"attribute read (CountRates) latency: median {statistics.median(read_ms):.2f} ms, "
              f"95th percentile {percentile(read_ms, 0.95):.2f} ms over {len(read_ms)} reads")
        if exchange_ms:
            print(f"the tool's own exchange (DATA? and its reply): median {statistics.median(exchange_ms)} ms, "
                  f"95th percentile {percentile(exchange_ms, 0.95)} ms over {len(exchange_ms)} exchanges "
                  f"(its log counts whole milliseconds)")
        print(f"a bare DATA? exchange with a unit, as the link makes it: median {statistics.median(bare_ms):.2f} ms, "
              f"95th percentile {percentile(bare_ms, 0.95):.2f} ms over {len(bare_ms)} exchanges")
        print(f"attribute read against the bare exchange: {statistics.median(read_ms) / statistics.median(bare_ms):.1f} "
              f"times (medians)")
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()


if __name__ == "__main__":
    main()
    # The Tango client library may crash while Python tears down its
    # proxies at exit; everything is printed and stopped by now.
    sys.stdout.flush()
    os._exit(0)
