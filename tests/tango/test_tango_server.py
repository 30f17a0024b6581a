"""tavik-tango against simulators of the control unit: what the attributes
read and write on the wire, the events of a counts run, and the state of a
device whose unit goes away, never answers or has no address."""

import math
import time

import pytest
import tango

from conftest import Events, wait_for

UNIT = "tavik/unit/1"
OTHER = "tavik/unit/2"


def state_is(proxy, state):
    return lambda: proxy.state() == state


def status_of(proxy, start):
    return lambda: proxy.status() if proxy.status().startswith(start) else None


def rates_of(reply):
    return [reply[f"Channel{channel}"] / reply["TimeConst"] for channel in range(4)]


def seconds(event):
    return event.attr_value.time.totime()


@pytest.mark.parametrize("use_file", [False, True], ids=["nodb-address-option", "file-database"])
def test_parameters_read_and_written_as_the_window_does(lab, use_file):
    unit = lab.simulator("127.0.0.2")
    other = lab.simulator("127.0.0.3")
    server = lab.server({UNIT: "127.0.0.2", OTHER: "127.0.0.3"}, use_file=use_file)
    device = server.proxy(UNIT)
    wait_for(state_is(device, tango.DevState.ON), what="ON")
    assert device.status() == "Parameters read from the control unit at 127.0.0.2"
    assert list(device.TriggerLevels) == [50, 150, 300, 500]
    assert device.TimeConstant == pytest.approx(0.1)
    # Nothing known yet has no value, never 0.
    for name in ("Reference", "CountRates", "Gate", "SweepLevels", "HistogramBins"):
        assert device.read_attribute(name).quality == tango.AttrQuality.ATTR_INVALID, name

    device.TriggerLevels = [100, 200, 250, 1200]
    wait_for(status_of(device, 'Query: "DAC 3,1.2", Status: OK'), what="the last DAC")
    assert list(device.TriggerLevels) == [100, 200, 250, 1200]
    device.Reference = 990
    wait_for(status_of(device, 'Query: "DAC 15,0.99", Status: OK'), what="the reference")
    assert device.Reference == 990
    device.TimeConstant = 0.5
    wait_for(status_of(device, 'Query: "START 0.5", Status: OK'), what="the time constant")
    device.ReadParameters()
    wait_for(lambda: unit.commands().count("PARAMS") >= 2, what="PARAMS?")

    written = [command for command in unit.commands() if command.startswith(("DAC", "START"))]
    assert written == ["DAC 0,0.1", "DAC 1,0.2", "DAC 2,0.25", "DAC 3,1.2", "DAC 15,0.99", "START 0.5"]
    assert not [command for command in other.commands() if command != "PARAMS"]

    # Out of range: refused before anything is sent.
    with pytest.raises(tango.DevFailed):
        device.TriggerLevels = [0, 0, 0, 1201]
    with pytest.raises(tango.DevFailed):
        device.TimeConstant = 20
    for bad in ([0, 100, 0, 0.1], [0, 100, 10, 0.001], [0, 100.5, 10, 0.1], [0, 100, 10]):
        with pytest.raises(tango.DevFailed):
            device.StartSweep(bad)
    with pytest.raises(tango.DevFailed, match="never reaches the stop level of 100 mV"):
        device.StartSweep([0, 100, 0, 0.1])
    with pytest.raises(tango.DevFailed):
        device.StartCounts(0)
    time.sleep(0.3)
    assert [command for command in unit.commands() if command.startswith(("DAC", "START"))] == written


def test_counts_events_hold_every_reading_once_in_order(lab):
    unit = lab.simulator("127.0.0.2")
    server = lab.server({UNIT: "127.0.0.2"})
    device = server.proxy(UNIT)
    wait_for(state_is(device, tango.DevState.ON), what="ON")
    changes = Events(server, device, "CountRates")
    archives = Events(server, device, "CountRates", tango.EventType.ARCHIVE_EVENT)
    assert changes.initial.attr_value.quality == tango.AttrQuality.ATTR_INVALID

    device.StartCounts(0.05)
    wait_for(state_is(device, tango.DevState.RUNNING), what="RUNNING")
    wait_for(lambda: len(changes.values()) >= 40, what="40 readings")
    device.Stop()
    wait_for(state_is(device, tango.DevState.ON), what="ON after Stop")
    time.sleep(0.3)

    replies = unit.data_replies()
    events = archives.values()
    # The run's readings are the replies after any read again as too soon:
    # all of the rest, in order, none twice.
    skipped = len(replies) - len(events)
    assert skipped in (0, 1), (len(replies), len(events))
    for reply, event in zip(replies[skipped:], events):
        assert event.attr_value.quality == tango.AttrQuality.ATTR_VALID
        assert list(event.attr_value.value) == pytest.approx(rates_of(reply))
    times = [seconds(event) for event in events]
    assert all(later > earlier for earlier, later in zip(times, times[1:]))
    # The change events hold the same. The Tango client hands on the first
    # change event after the subscription's invalid one twice, the same
    # reading with the same time (the server pushes it once, as its archive
    # event shows): that one is taken once here.
    changed = changes.values()
    if len(changed) > 1 and seconds(changed[0]) == seconds(changed[1]):
        changed = changed[1:]
    assert [seconds(e) for e in changed] == times
    assert [list(e.attr_value.value) for e in changed] == [list(e.attr_value.value) for e in events]
    # A read answers the last reading, with its time.
    last = device.read_attribute("CountRates")
    assert list(last.value) == list(events[-1].attr_value.value)
    assert last.time.totime() == pytest.approx(times[-1], abs=1e-6)
    assert device.Gate == pytest.approx(0.05)
    assert device.status().startswith("Counts per second: ")


def test_a_failed_reading_has_no_value(lab):
    unit = lab.simulator("127.0.0.2")
    server = lab.server({UNIT: "127.0.0.2"})
    device = server.proxy(UNIT)
    wait_for(state_is(device, tango.DevState.ON), what="ON")
    changes = Events(server, device, "CountRates")
    device.StartCounts(0.05)
    wait_for(lambda: len(changes.values()) >= 3, what="readings")
    unit.control("fault-on DATA")
    unit.control("fault notjson")
    invalid = wait_for(lambda: [e for e in changes.values() if e.attr_value.quality == tango.AttrQuality.ATTR_INVALID],
                       what="a failed reading")
    assert invalid[0].attr_value.value is None
    read = device.read_attribute("CountRates")
    assert read.quality == tango.AttrQuality.ATTR_INVALID and read.value is None
    assert device.status().startswith("Reading failed: ")
    # The unit answered: the run goes on, and so do the readings once it
    # answers with counts again.
    assert device.state() == tango.DevState.RUNNING
    unit.control("fault none")
    count = len(changes.values())
    wait_for(lambda: any(e.attr_value.quality == tango.AttrQuality.ATTR_VALID for e in changes.values()[count:]),
             what="readings again")
    device.Stop()


def test_sweep_and_histogram(lab):
    unit = lab.simulator("127.0.0.2")
    server = lab.server({UNIT: "127.0.0.2"})
    device = server.proxy(UNIT)
    wait_for(state_is(device, tango.DevState.ON), what="ON")
    levels = Events(server, device, "SweepLevels")
    device.StartSweep([0, 100, 50, 0.05])
    wait_for(status_of(device, "Sweep finished: 2 levels, 0 failed"), what="the sweep's end")
    assert device.state() == tango.DevState.ON
    assert list(device.SweepLevels) == [0, 50]
    rates = device.SweepRates
    assert rates.shape == (2, 4) and (rates > 0).all()
    assert device.Reference == 50
    assert [command for command in unit.commands() if command.startswith("DAC")] == ["DAC 15,0", "DAC 15,0.05"]
    assert list(levels.values()[-1].attr_value.value) == [0, 50]

    bins = Events(server, device, "HistogramBins")
    device.StartHistogram(0.05)
    wait_for(lambda: len(bins.values()) >= 3, what="histogram readings")
    device.Stop()
    read = device.read_attribute("HistogramBins")
    assert read.quality == tango.AttrQuality.ATTR_VALID and read.value[3] > 0
    # Added up: every bin grows with the readings.
    first, last = bins.values()[0].attr_value.value, read.value
    assert all(later >= earlier for earlier, later in zip(first, last)) and last[3] > first[3]
    assert device.status().startswith("Data: ")


def test_a_unit_killed_and_restarted(lab):
    unit = lab.simulator("127.0.0.2")
    server = lab.server({UNIT: "127.0.0.2"})
    device = server.proxy(UNIT)
    wait_for(state_is(device, tango.DevState.ON), what="ON")
    changes = Events(server, device, "CountRates")
    device.StartCounts(0.1)
    wait_for(lambda: len(changes.values()) >= 3, what="readings")

    unit.kill()
    wait_for(state_is(device, tango.DevState.FAULT), what="FAULT")
    assert device.status().startswith("Reading failed: ")
    assert "127.0.0.2" in device.status()
    assert device.read_attribute("CountRates").quality == tango.AttrQuality.ATTR_INVALID
    before = len(changes.values())

    unit.start()
    wait_for(state_is(device, tango.DevState.RUNNING), what="RUNNING again")
    wait_for(lambda: sum(e.attr_value.quality == tango.AttrQuality.ATTR_VALID for e in changes.values()[before:]) >= 3,
             what="readings again")
    # The counter was started again at the run's time constant.
    assert unit.log().count("command START 0.1") == 2
    device.Stop()
    wait_for(state_is(device, tango.DevState.ON), what="ON")

    # Idle, the device finds out too.
    unit.kill()
    wait_for(state_is(device, tango.DevState.FAULT), what="FAULT while idle")
    assert device.status().startswith("Update failed: ")
    unit.start()
    wait_for(state_is(device, tango.DevState.ON), what="ON again")
    assert device.status() == "Parameters read from the control unit at 127.0.0.2"


def test_a_unit_that_never_answers_holds_up_no_other(lab):
    lab.simulator("127.0.0.2")
    lab.simulator("127.0.0.3")
    lab.simulator("127.0.0.4", "--fault", "silence", "--fault-on", "PARAMS,DATA,START,DAC")
    server = lab.server({UNIT: "127.0.0.2", OTHER: "127.0.0.3", "tavik/unit/silent": "127.0.0.4"})
    devices = [server.proxy(UNIT), server.proxy(OTHER)]
    silent = server.proxy("tavik/unit/silent")
    for device in devices:
        wait_for(state_is(device, tango.DevState.ON), what="ON")
    events = [Events(server, device, "CountRates") for device in devices]
    silent.StartCounts(0.1)
    for device in devices:
        device.StartCounts(0.1)
    wait_for(state_is(silent, tango.DevState.FAULT), what="the silent unit's FAULT")
    # Its reads answer at once from what it knows, while it waits for its unit.
    started = time.monotonic()
    for _ in range(10):
        silent.state()
        assert silent.read_attribute("CountRates").quality == tango.AttrQuality.ATTR_INVALID
    assert time.monotonic() - started < 1.0
    assert "no reply" in silent.status()

    wait_for(lambda: all(len(e.values()) >= 25 for e in events), what="readings of the others")
    for device in devices + [silent]:
        device.Stop()
    # Each silent exchange waits a whole second: had it held up the others,
    # their readings would be a second apart, not a poll interval.
    for stream in events:
        times = [seconds(e) for e in stream.values()]
        assert all(e.attr_value.quality == tango.AttrQuality.ATTR_VALID for e in stream.values())
        assert max(later - earlier for earlier, later in zip(times, times[1:])) < 0.6


@pytest.mark.parametrize("use_file", [False, True], ids=["nodb-address-option", "file-database"])
def test_a_bad_address_is_a_fault_with_its_reason(lab, use_file):
    lab.simulator("127.0.0.2")
    server = lab.server({UNIT: "127.0.0.2", "tavik/unit/bad": "192.168.1", "tavik/unit/none": None},
                        use_file=use_file)
    bad = server.proxy("tavik/unit/bad")
    none = server.proxy("tavik/unit/none")
    wait_for(state_is(bad, tango.DevState.FAULT), what="FAULT")
    assert bad.status() == ('the device property Address "192.168.1" is no address: four numbers of 0 to 255, '
                            'as in 192.168.1.20')
    assert none.state() == tango.DevState.FAULT
    assert "no Address property" in none.status()
    bad.StartCounts(0.1)
    wait_for(status_of(bad, "Start failed: the device property Address"), what="the refused start")
    bad.TriggerLevels = [1, 2, 3, 4]
    wait_for(status_of(bad, "Writing the trigger levels failed: the device property Address"), what="the refused write")
    assert bad.state() == tango.DevState.FAULT
    # The server goes on serving the others.
    good = server.proxy(UNIT)
    wait_for(state_is(good, tango.DevState.ON), what="ON")
    assert list(good.TriggerLevels) == [50, 150, 300, 500]
    assert not math.isnan(good.TimeConstant)
