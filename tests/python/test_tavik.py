"""The Python module against the simulator and a unit that refuses, beside the tool.

Each call is checked against what the unit received (the simulator's log), the
numbers against the tool's for the same seed, the errors against the tool's
messages.
"""

import math
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time

import numpy
import pytest

import tavik

ADDRESS = "127.0.0.1"


def tool_message(stderr):
    """The tool's message lines without its name."""
    return [line.removeprefix("tavik-cli: ") for line in stderr.splitlines()]


def table(text):
    """The rows of a tool file as lists of fields, the header first."""
    assert text.endswith("\r\n")
    return [line.split("\t") for line in text[:-2].split("\r\n")]


# --- single commands -----------------------------------------------------------


def test_commands_go_out_as_the_tool_sends_them(simulator):
    with tavik.ControlUnit(ADDRESS) as unit:
        params = unit.params()
        assert params == tavik.Params(0.1, (50, 150, 300, 500), [])
        unit.set_level(1, 120)
        unit.set_reference(990)
        assert unit.params().levels == (50, 120, 300, 500)
        assert simulator.commands() == ["PARAMS", "DAC 1,0.12", "DAC 15,0.99", "PARAMS"]
    assert unit.closed
    with pytest.raises(tavik.Error, match="closed"):
        unit.params()


BAD_ARGUMENTS = [
    (lambda unit: unit.counts(20, readings=1), 'time_constant must be a number of seconds from 0.01 to 10, not "20"'),
    (lambda unit: unit.counts(float("nan"), readings=1),
     'time_constant must be a number of seconds from 0.01 to 10, not "nan"'),
    (lambda unit: unit.counts(0.1), "give either duration or readings"),
    (lambda unit: unit.counts(0.1, readings=2, duration=1), "give either duration or readings"),
    (lambda unit: unit.histogram(0.1, readings=0), 'readings must be a whole number from 1 to 2147483647, not "0"'),
    (lambda unit: unit.counts(0.1, duration=0.05),
     "duration 0.05 ends before the first reading, 0.12 s after the start at time_constant 0.1"),
    (lambda unit: unit.sweep(0, 100, 0, 0.1), "step 0 never reaches stop 100 from start 0"),
    (lambda unit: unit.sweep(0, 1300, 10, 0.1), 'stop must be a whole number of millivolts from 0 to 1200, not "1300"'),
    (lambda unit: unit.set_level(4, 100), 'channel must be a whole number from 0 to 3, not "4"'),
    (lambda unit: unit.set_level(0, -1), 'mv must be a whole number of millivolts from 0 to 1200, not "-1"'),
    (lambda unit: unit.set_reference(1201), 'mv must be a whole number of millivolts from 0 to 1200, not "1201"'),
    (lambda unit: unit.stream_counts(0.001), 'time_constant must be a number of seconds from 0.01 to 10, not "0.001"'),
    (lambda unit: tavik.ControlUnit("192.168.1"),
     'address "192.168.1" is not an IPv4 address in dotted decimal, such as 192.168.1.20'),
    (lambda unit: tavik.discover(timeout=0), 'timeout must be a number of seconds above 0, at most 3600, not "0"'),
]


@pytest.mark.parametrize("call, message", BAD_ARGUMENTS)
def test_bad_arguments_are_refused_before_anything_is_sent(simulator, call, message):
    with tavik.ControlUnit(ADDRESS) as unit:
        with pytest.raises(tavik.ValueError) as raised:
            call(unit)
    assert str(raised.value) == message
    assert isinstance(raised.value, ValueError)
    assert simulator.commands() == []


def test_refusals_raise_with_the_tools_messages(refusing_unit, tool):
    with tavik.ControlUnit(ADDRESS) as unit:
        cases = [
            (lambda: unit.set_level(1, 100), ["set-level", "1", "100"]),
            (lambda: unit.set_reference(500), ["set-reference", "500"]),
            (lambda: unit.histogram(0.1, readings=2), ["histogram", "--time-constant", "0.1", "--readings", "2"]),
            (lambda: unit.sweep(0, 100, 50, 0.1), ["sweep", "--start", "0", "--stop", "100", "--step", "50",
                                                  "--time-constant", "0.1"]),
            # START goes out without waiting; the first poll reads its "ERR".
            (lambda: unit.counts(0.1, readings=2), ["counts", "--time-constant", "0.1", "--readings", "2"]),
        ]
        for call, arguments in cases:
            with pytest.raises(tavik.RefusedError) as raised:
                call()
            status, _, stderr = tool(*arguments, "--quiet")
            assert status == 1
            assert tool_message(stderr) == [str(raised.value)], arguments
        # A refused run leaves the unit free for the next command.
        assert unit.params().time_constant == 0.1


def test_an_unreachable_unit_raises_with_the_tools_message(start_simulator, tool):
    with pytest.raises(tavik.UnreachableError) as raised:
        tavik.ControlUnit(ADDRESS)
    status, _, stderr = tool("params")
    assert status == 3
    assert tool_message(stderr) == [str(raised.value)]

    # The unit goes away after the connection was made.
    simulator = start_simulator("--no-discovery")
    with tavik.ControlUnit(ADDRESS) as unit:
        simulator.stop()
        with pytest.raises(tavik.UnreachableError, match="^parameters not read: "):
            unit.params()
        with pytest.raises(tavik.UnreachableError, match="^the counter was not started: "):
            unit.histogram(0.1, readings=1)


# --- runs ------------------------------------------------------------------------

# The simulator's counts repeat for the same seed when each DATA? comes a whole
# gate after the one before and after the START or DAC it follows; it holds a
# command that ends in a number for 20 ms, so a time constant of 0.5 s leaves
# the margin that 1.2 time constants alone would not.
SAME_RUNS = [
    ("counts", lambda unit: unit.counts(0.5, readings=3), ["counts", "--time-constant", "0.5", "--readings", "3"]),
    ("counts timed", lambda unit: unit.counts(0.5, duration=1.5),
     ["counts", "--time-constant", "0.5", "--duration", "1.5"]),
    ("sweep", lambda unit: unit.sweep(0, 1000, 250, 0.5),
     ["sweep", "--start", "0", "--stop", "1000", "--step", "250", "--time-constant", "0.5"]),
    ("histogram", lambda unit: unit.histogram(0.5, readings=3),
     ["histogram", "--time-constant", "0.5", "--readings", "3"]),
    ("histogram replace", lambda unit: unit.histogram(0.5, readings=2, replace=True),
     ["histogram", "--time-constant", "0.5", "--readings", "2", "--replace"]),
]


@pytest.mark.parametrize("name, call, arguments", SAME_RUNS, ids=[case[0] for case in SAME_RUNS])
def test_the_same_seed_gives_the_tools_numbers_and_commands(start_simulator, tool, tmp_path, name, call, arguments):
    simulator = start_simulator("--no-discovery")
    tool_file = tmp_path / "tool.txt"
    tool(*arguments, "--quiet", "--output", str(tool_file), check=0)
    tool_commands = simulator.commands()
    simulator.stop()

    simulator = start_simulator("--no-discovery")
    with tavik.ControlUnit(ADDRESS) as unit:
        result = call(unit)
    assert simulator.commands() == tool_commands
    assert result.ok and result.failures == [] and result.messages == []
    module_file = tmp_path / "module.txt"
    result.save(module_file)

    tool_rows = table(tool_file.read_bytes().decode())
    module_rows = table(module_file.read_bytes().decode())
    assert module_rows[0] == tool_rows[0]
    assert len(module_rows) == len(tool_rows) == len(result) + 1
    if name == "sweep":
        assert module_file.read_bytes() == tool_file.read_bytes()
        assert result.levels.tolist() == [0, 250, 500, 750]
    else:
        # The seconds are the moments of the readings, which vary; the rest does not.
        assert [row[1:] for row in module_rows] == [row[1:] for row in tool_rows]
    # The arrays hold the file's numbers.
    values = result.bins if name.startswith("histogram") else result.rates
    assert [[float(field) for field in row[1:]] for row in module_rows[1:]] == values.tolist()
    assert numpy.array_equal(result.rates, result.counts / result.gates[:, None])
    assert result.gates.tolist() == [result.time_constant] * len(result)


def test_raw_counts_and_pandas(simulator):
    pandas = pytest.importorskip("pandas")
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(0.1, readings=3, raw=True)
        sweep = unit.sweep(100, 300, 100, 0.1)
    assert result.raw and numpy.array_equal(result.values, result.counts)
    frame = result.to_pandas()
    assert list(frame.columns) == ["Channel0", "Channel1", "Channel2", "Channel3"]
    assert frame.index.name == "Seconds"
    assert frame.to_numpy().tolist() == result.counts.tolist()
    frame = sweep.to_pandas()
    assert frame.index.name == "Reference" and frame.index.tolist() == [100, 200]
    assert isinstance(frame, pandas.DataFrame)


def test_failed_readings_are_named_and_the_rest_kept(start_simulator, tool, tmp_path):
    # The first DATA? goes unanswered: that reading fails, the connection is
    # made anew and the counter started again, and the run goes on.
    fault = ["--no-discovery", "--fault", "silence", "--fault-on", "DATA", "--fault-count", "1"]
    simulator = start_simulator(*fault)
    # With an output file the tool reads the trigger levels first, as the
    # module does for its metadata, and names them after the restart alike.
    status, _, stderr = tool("counts", "--time-constant", "0.1", "--readings", "4", "--quiet",
                             "--output", str(tmp_path / "counts.tsv"))
    assert status == 1
    simulator.stop()

    start_simulator(*fault)
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(0.1, readings=4)
    assert not result.ok
    # The readings asked for are rows: the failed one is read again.
    assert len(result) == 4 and result.readings == 5
    [failure] = result.failures
    assert failure.reading == 1 and failure.level is None
    assert failure.reason == "no reply from the control unit at 127.0.0.1 within 1000 ms"
    assert result.messages[-1] == "1 of 5 readings failed"
    assert sorted(tool_message(stderr)) == sorted([str(failure)] + result.messages)
    assert unit.last_result is result


def test_a_unit_restarted_mid_run_is_started_again_and_the_run_goes_on(start_simulator):
    # The unit is switched off and on during counts, while a DATA? waits for
    # its reply: the readings it could not answer are named, the connection is
    # made anew, the counter started again, and every reading after that is a
    # gate of the new START.
    first = start_simulator("--no-discovery", "--fault-on", "DATA")
    restarted = []

    def wait_for_polls(count):
        deadline = time.monotonic() + 10
        while first.commands().count("DATA") < count:
            assert time.monotonic() < deadline, first.log()
            time.sleep(0.005)

    def switch_off_and_on():
        wait_for_polls(5)
        first.control("fault silence")
        wait_for_polls(first.commands().count("DATA") + 1)
        restarted.append(start_simulator.restart(first))

    with tavik.ControlUnit(ADDRESS) as unit:
        thread = threading.Thread(target=switch_off_and_on)
        thread.start()
        result = unit.counts(0.1, readings=30)
        thread.join()
        # The unit is free for the next command.
        assert unit.params().time_constant == 0.1
    [second] = restarted

    before = first.commands()
    # The trigger levels are read first, for the result's metadata.
    assert before[:2] == ["PARAMS", "START 0.1"] and before.count("DATA") >= 5
    after = second.commands()
    assert after[0] == "START 0.1", after
    assert after[:-1].count("START 0.1") == 1 and after[-1] == "PARAMS"
    assert not result.ok and result.failures
    assert len(result) == 30 and len(result) + len(result.failures) == result.readings
    failed = [failure.reading for failure in result.failures]
    # The failed readings are the ones around the restart, in a row; each
    # later one came from the new START, one DATA? each.
    assert failed == list(range(failed[0], failed[-1] + 1))
    assert after.count("DATA") == result.readings - failed[-1]
    assert all(failure.level is None and failure.reason for failure in result.failures)
    # The levels read before the START are compared with those after it.
    assert ("connection to the control unit at 127.0.0.1 made anew: the counter was started again at 0.1 s; "
            "trigger levels as before") in result.messages
    assert result.messages[-1] == f"{len(failed)} of {result.readings} readings failed"
    assert numpy.all(numpy.diff(result.seconds) > 0)
    assert numpy.all(result.counts >= 0) and result.gates.tolist() == [0.1] * len(result)


def test_save_refuses_an_empty_result_and_names_files_it_cannot_write(start_simulator, tmp_path):
    simulator = start_simulator("--no-discovery", "--fault", "silence", "--fault-on", "DATA")
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(0.1, readings=1)
    assert len(result) == 0 and len(result.failures) == 1 and not result.ok
    kept = tmp_path / "kept.txt"
    kept.write_text("old")
    with pytest.raises(tavik.FileError) as raised:
        result.save(kept)
    assert str(raised.value) == f"{kept} not written: the run has no row"
    assert isinstance(raised.value, OSError)
    assert kept.read_text() == "old"
    simulator.control("fault none")

    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(0.1, readings=1)
    missing = tmp_path / "no such folder" / "counts.txt"
    with pytest.raises(tavik.FileError, match=f"^{missing} not written: "):
        result.save(str(missing))


def test_a_sweep_of_one_level_and_its_reference_stays(simulator):
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.sweep(990, 0, 10, 0.1)
    assert result.levels.tolist() == [990]
    assert simulator.commands()[-2:] == ["DAC 15,0.99", "DATA"]


def plateau_line(plateau):
    """The tool's --plateau line of one of SweepResult.plateaus()."""
    name = f"Channel{plateau['channel']}"
    if not plateau["found"]:
        return f"{name}: no plateau: {plateau['reason']}"
    centre = plateau["centre"]
    line = f"{name}: plateau {plateau['start']} to {plateau['stop']} mV, centre {centre:g} mV"
    return line + f"; suggested trigger {plateau['suggestedTrigger']} mV"


def test_plateaus_are_those_the_tool_prints(start_simulator, tool):
    """The same seed gives the same counts: the module and the tool find the same plateaus."""
    simulator = start_simulator("--no-discovery", "--seed", "5")
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.sweep(340, 800, 20, 0.2)
        triggers = unit.params().levels
    plateaus = result.plateaus(triggers)
    assert [plateau["channel"] for plateau in plateaus] == [0, 1, 2, 3]
    first = plateaus[0]
    assert first["found"] and 340 <= first["start"] < first["stop"] <= 780
    assert first["suggestedTrigger"] == round(triggers[0] + first["centre"])
    # By default, against the levels the sweep began with: the same here.
    assert result.plateaus() == plateaus
    assert [plateau.get("suggestedTrigger") for plateau in result.plateaus([None] * 4)] == [None] * 4
    with pytest.raises(ValueError):
        result.plateaus([50, 150])

    simulator.stop()
    start_simulator("--no-discovery", "--seed", "5")
    _, _, errors = tool("sweep", "--start", "340", "--stop", "800", "--step", "20", "--time-constant", "0.2",
                        "--plateau", "--quiet", check=0)
    printed = [line[len("tavik-cli: "):] for line in errors.splitlines() if "plateau" in line]
    assert printed == [plateau_line(plateau) for plateau in plateaus]


# --- Ctrl-C ------------------------------------------------------------------------

RUNS = [
    ("counts", lambda unit: unit.counts(0.1, readings=1000), tavik.CountsResult),
    ("sweep", lambda unit: unit.sweep(0, 1200, 10, 0.1), tavik.SweepResult),
    ("histogram", lambda unit: unit.histogram(0.1, duration=100), tavik.HistogramResult),
]


@pytest.mark.parametrize("name, call, kind", RUNS, ids=[case[0] for case in RUNS])
def test_ctrl_c_stops_the_run_within_a_poll_and_keeps_its_rows(simulator, name, call, kind):
    polls_at_signal = []

    def interrupt():
        polls_at_signal.append(simulator.commands().count("DATA"))
        os.kill(os.getpid(), signal.SIGINT)

    with tavik.ControlUnit(ADDRESS) as unit:
        timer = threading.Timer(0.7, interrupt)
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            call(unit)
        timer.join()
        polls = simulator.commands().count("DATA")
        # The exchange under way when the signal came may end; no poll follows it.
        assert polls - polls_at_signal[0] <= 1
        result = unit.last_result
        assert isinstance(result, kind)
        assert result.interrupted and not result.ok
        assert len(result) == polls >= 3
        assert result.messages == [f"interrupted; {len(result)} row(s) kept"]
        time.sleep(0.3)
        assert simulator.commands().count("DATA") == polls
        # The unit is free for the next command.
        assert unit.params().time_constant == 0.1


# --- streams -----------------------------------------------------------------------

def leave_by_break(unit):
    for reading in unit.stream_counts(0.05):
        if reading.number == 3:
            break


def leave_by_close(unit):
    stream = unit.stream_counts(0.05)
    for reading in stream:
        if reading.number == 3:
            stream.close()
    assert not stream.running


def leave_by_with(unit):
    with unit.stream_histogram(0.05) as stream:
        for reading in stream:
            assert reading.bins is not None
            if reading.number == 3:
                break


def leave_by_exception(unit):
    with pytest.raises(RuntimeError):
        for reading in unit.stream_counts(0.05):
            if reading.number == 3:
                raise RuntimeError("left")


@pytest.mark.parametrize("leave", [leave_by_break, leave_by_close, leave_by_with, leave_by_exception])
def test_a_stream_left_early_stops_the_units_run(simulator, leave):
    with tavik.ControlUnit(ADDRESS) as unit:
        leave(unit)
        polls = simulator.commands().count("DATA")
        assert polls >= 3
        time.sleep(0.3)
        assert simulator.commands().count("DATA") == polls
        assert len(unit.counts(0.05, readings=2)) == 2


def test_a_stream_yields_each_reading_and_holds_the_unit(simulator):
    with tavik.ControlUnit(ADDRESS) as unit:
        stream = unit.stream_counts(0.1)
        first = next(stream)
        assert first.ok and first.failure is None and first.number == 1
        assert first.gate == 0.1
        assert numpy.array_equal(first.rates, first.counts / 0.1)
        with pytest.raises(tavik.Error, match="a run is under way"):
            unit.params()
        # Closing the unit stops its stream.
    assert not stream.running
    with pytest.raises(StopIteration):
        next(stream)
    polls = simulator.commands().count("DATA")
    time.sleep(0.3)
    assert simulator.commands().count("DATA") == polls

    with tavik.ControlUnit(ADDRESS) as unit:
        readings = list(unit.stream_histogram(0.1, readings=3))
    assert [reading.number for reading in readings] == [1, 2, 3]
    # Channel k minus channel k + 1, and channel 3, added up over the readings.
    bins = sum(reading.counts - numpy.append(reading.counts[1:], 0) for reading in readings)
    assert readings[-1].bins.tolist() == bins.tolist()


def test_ctrl_c_in_a_stream_stops_its_run(simulator):
    with tavik.ControlUnit(ADDRESS) as unit:
        threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT)).start()
        seen = 0
        with pytest.raises(KeyboardInterrupt):
            for _ in unit.stream_counts(0.1):
                seen += 1
        assert seen >= 2
        polls = simulator.commands().count("DATA")
        time.sleep(0.3)
        assert simulator.commands().count("DATA") == polls
        assert unit.params().time_constant == 0.1


# --- threads, Qt applications --------------------------------------------------------

def test_the_gil_is_released_while_waiting(simulator):
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            time.sleep(0.01)

    with tavik.ControlUnit(ADDRESS) as unit:
        thread = threading.Thread(target=tick)
        thread.start()
        unit.counts(0.1, readings=5)
        stop.set()
        thread.join()
    # Half a second of waiting: the other thread ran all along.
    assert len(ticks) >= 20


QT_PROGRAM = r"""
import sys
import tavik
from PyQt5.QtCore import QCoreApplication, QTimer

# Used before the program makes its application: the module made none.
with tavik.ControlUnit("127.0.0.1") as unit:
    print(len(unit.counts(0.1, readings=2)))
assert QCoreApplication.instance() is None
app = QCoreApplication(sys.argv)

def measure():
    with tavik.ControlUnit("127.0.0.1") as unit:
        print(len(unit.sweep(0, 300, 100, 0.1)))
        print(sum(1 for _ in unit.stream_counts(0.05, readings=3)))
    app.quit()

QTimer.singleShot(0, measure)
sys.exit(app.exec_())
"""


def test_it_works_beside_a_qt_application_of_the_program(simulator):
    pytest.importorskip("PyQt5.QtCore")
    done = subprocess.run([sys.executable, "-c", QT_PROGRAM], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["2", "3", "3"]
    assert done.stderr == ""


# A notebook's kernel runs its own event loop between cells; the module runs
# beside it, cell after cell, and a stream left early in one cell is over by
# the next.
NOTEBOOK_CELLS = [
    "import tavik\nunit = tavik.ControlUnit('127.0.0.1')",
    "print(len(unit.sweep(0, 300, 100, 0.1)))",
    "n = 0\nfor reading in unit.stream_counts(0.05):\n    n += 1\n    if n == 3: break\nprint(n)",
    "print(len(unit.counts(0.05, readings=2)))\nunit.close()",
]


def test_it_works_in_a_jupyter_kernel(simulator):
    manager = pytest.importorskip("jupyter_client.manager")
    kernel, client = manager.start_new_kernel(kernel_name="python3", startup_timeout=60)
    printed = []
    try:
        for cell in NOTEBOOK_CELLS:
            reply = client.execute_interactive(
                cell, timeout=60, output_hook=lambda message: printed.append(message["content"].get("text", "")))
            assert reply["content"]["status"] == "ok", reply["content"]
    finally:
        client.stop_channels()
        kernel.shutdown_kernel(now=True)
    assert "".join(printed).split() == ["3", "3", "2"]


# --- discovery ---------------------------------------------------------------------

@pytest.fixture
def broadcast_network():
    """A veth pair that can broadcast, made only in the test's own network
    namespace (tests/netns-run.sh): never where the machine's own interfaces are."""
    links = subprocess.run(["ip", "-o", "link", "show"], capture_output=True, text=True).stdout.splitlines()
    if any(": lo:" not in line for line in links):
        pytest.skip("other interfaces than loopback here: run it through tests/netns-run.sh")
    commands = [
        ["ip", "link", "add", "tavikpy0", "type", "veth", "peer", "name", "tavikpy1"],
        ["ip", "addr", "add", "10.213.7.1/24", "brd", "+", "dev", "tavikpy0"],
        ["ip", "addr", "add", "10.213.7.2/24", "brd", "+", "dev", "tavikpy1"],
        ["ip", "link", "set", "tavikpy0", "up"],
        ["ip", "link", "set", "tavikpy1", "up"],
    ]
    for command in commands:
        if subprocess.run(command, capture_output=True).returncode != 0:
            pytest.skip(f"cannot make a network to broadcast on: {' '.join(command)}")
    yield
    subprocess.run(["ip", "link", "del", "tavikpy0"], capture_output=True)


def test_discover_finds_the_units_that_answer_within_the_timeout(broadcast_network, start_simulator):
    assert tavik.discover() == []
    simulator = start_simulator()
    assert tavik.discover() == ["127.0.0.1"]
    assert "discovery request from" in simulator.log()
    simulator.stop()

    start_simulator("--discovery-delay", "800")
    assert tavik.discover(timeout=0.3) == []
    assert tavik.discover(timeout=1.5) == ["127.0.0.1"]


# --- the example ---------------------------------------------------------------------

def test_the_threshold_scan_example_plots_a_sweep(simulator, tmp_path, tool):
    pytest.importorskip("matplotlib")
    example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "threshold_scan.py")
    image = tmp_path / "scan.png"
    data = tmp_path / "scan.txt"
    done = subprocess.run([sys.executable, example, "--start", "0", "--stop", "300", "--step", "100",
                           "--time-constant", "0.05", "--image", str(image), "--data", str(data)],
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert image.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert [row[0] for row in table(data.read_bytes().decode())] == ["Reference", "0", "100", "200"]
    assert [command for command in simulator.commands() if command.startswith("DAC")] == [
        "DAC 15,0", "DAC 15,0.1", "DAC 15,0.2"]


# Values no 64-bit integer holds, and floats where a whole number belongs,
# are judged by the tool's own check, with its message, and nothing is sent.
OVERSIZED_ARGUMENTS = [
    (lambda unit: unit.set_level(1, 2**64), 'mv must be a whole number of millivolts from 0 to 1200, not "18446744073709551616"'),
    (lambda unit: unit.set_reference(-2**64), 'mv must be a whole number of millivolts from 0 to 1200, not "-18446744073709551616"'),
    (lambda unit: unit.counts(0.1, readings=2**64), 'readings must be a whole number from 1 to 2147483647, not "18446744073709551616"'),
    (lambda unit: unit.set_level(1, float("nan")), 'mv must be a whole number of millivolts from 0 to 1200, not "nan"'),
]


@pytest.mark.parametrize("call, message", OVERSIZED_ARGUMENTS)
def test_integers_beyond_64_bits_are_refused_as_the_tool_refuses_them(simulator, call, message):
    with tavik.ControlUnit(ADDRESS) as unit:
        with pytest.raises(tavik.ValueError) as raised:
            call(unit)
    assert str(raised.value) == message
    assert simulator.commands() == []


# A name is the bytes the system gets: a str with escaped bytes, bytes and a
# path object all stand for the same file. Bytes that are no text in the
# system's encoding would be written back as other bytes, so such a name is
# refused as the tool refuses it, and nothing is written.
@pytest.mark.parametrize("name", [b"run\xb5.txt", os.fsdecode(b"run\xb5 2.txt")], ids=["bytes", "surrogate-str"])
def test_save_refuses_a_name_that_is_not_text_as_the_tool_does(simulator, tmp_path, name):
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(0.1, readings=1)
    folder = tmp_path / "saved"
    folder.mkdir()
    target = os.path.join(os.fsencode(folder), os.fsencode(name))
    with pytest.raises(tavik.ValueError) as raised:
        result.save(target if isinstance(name, bytes) else os.fsdecode(target))
    assert "\\xB5" in str(raised.value) and "not valid" in str(raised.value)
    assert os.listdir(folder) == []


@pytest.mark.parametrize("kind", [bytes, pathlib.Path], ids=["bytes", "path"])
def test_save_takes_bytes_and_path_objects(simulator, tmp_path, kind):
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(0.1, readings=1)
    target = tmp_path / "run µ.txt"
    result.save(os.fsencode(target) if kind is bytes else target)
    assert target.read_bytes().startswith(b"Seconds\t")


# The old file exists; what fails is the new one beside it, and the message
# says so rather than naming a missing file.
def test_save_to_a_file_it_cannot_replace_names_the_real_reason(simulator):
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(0.1, readings=1)
    with pytest.raises(tavik.FileError) as raised:
        result.save("/proc/version")
    assert str(raised.value).startswith("/proc/version not written: cannot create a file in /proc to replace it whole")
