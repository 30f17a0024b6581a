"""The data files and their metadata files, read as a lab user reads them.

Each file the tool (and the module's save) writes is read with pandas through
its metadata alone: the dialect, the column names and the units. Every number
is then checked against the replies the simulator logged, and the run's record
against what the simulator was told and answered.
"""

import codecs
import datetime
import json
import re

import pandas
import pytest

import tavik

ADDRESS = "127.0.0.1"
CHANNELS = [f"Channel{k}" for k in range(4)]
BINS = [f"Bin{k}" for k in range(4)]
REPLY = re.compile(r'^reply "(.*)" \(\d+ bytes\)$')


def unit_replies(simulator):
    """The DATA? replies the simulator sent, in order: (reference in mV, reply),
    and its answer to PARAMS?, the last one."""
    replies, params = [], None
    command, reference = None, None
    for line in simulator.log().splitlines():
        if line.startswith("command "):
            command = line[len("command "):]
            if command.startswith("DAC 15,"):
                reference = round(float(command[len("DAC 15,"):]) * 1000)
            continue
        match = REPLY.match(line)
        if not match or command is None:
            continue
        if command == "DATA":
            replies.append((reference, json.loads(codecs.decode(match.group(1), "unicode_escape"))))
        elif command.startswith("PARAMS"):
            params = json.loads(codecs.decode(match.group(1), "unicode_escape"))
        command = None
    return replies, params


def read_with_metadata(data_file, metadata_file=None):
    """The table read by pandas as its metadata file says, and the metadata."""
    metadata_file = metadata_file or f"{data_file}-metadata.json"
    with open(metadata_file, encoding="utf-8") as stream:
        metadata = json.load(stream)
    assert metadata["@context"] == "http://www.w3.org/ns/csvw"
    assert metadata["url"] == data_file.name
    dialect = metadata["dialect"]
    assert dialect == {"delimiter": "\t", "lineTerminators": ["\r\n"], "header": True, "headerRowCount": 1}
    assert data_file.read_bytes().count(b"\n") == data_file.read_bytes().count(b"\r\n")
    table = pandas.read_csv(data_file, sep=dialect["delimiter"], header=dialect["headerRowCount"] - 1,
                            comment="#")
    columns = metadata["tableSchema"]["columns"]
    assert list(table.columns) == [column["name"] for column in columns]
    for column in columns:
        assert column["titles"] and column["datatype"] in ("number", "integer")
    return table, metadata


def units(metadata):
    return {column["name"]: column["tavik:unit"] for column in metadata["tableSchema"]["columns"]}


def expected_units(first, first_unit, channels, raw, channel_unit=None):
    expected = {first: first_unit}
    expected.update({name: channel_unit or ("counts" if raw else "counts per second") for name in channels})
    if raw:
        expected["Gate"] = "s"
    return expected


def check_record(record, kind, rows, params, time_constant):
    """What every record holds, against the unit's answers."""
    assert record["kind"] == kind
    assert record["program"] and record["version"]
    assert record["unitAddress"] == ADDRESS
    start = datetime.datetime.fromisoformat(record["start"])
    end = datetime.datetime.fromisoformat(record["end"])
    assert start.utcoffset() is not None and start <= end
    assert record["timeConstantAsked"] == time_constant
    assert record["timeConstantsStated"] == [time_constant]
    assert record["triggerLevelsAtStart"] == {
        f"Trigger{k}": round(params[f"Ref{k}"] * 1000) for k in range(4)}
    assert record["readingsTaken"] == rows and record["readingsFailed"] == 0
    assert record["levelChanges"] == []


def matched_replies(replies, rows, matches):
    """The replies the rows were made of, found in order: each row is the next
    reply that matches it (the replies read again come between)."""
    found, next_reply = [], 0
    for row in rows:
        while next_reply < len(replies) and not matches(replies[next_reply], row):
            next_reply += 1
        assert next_reply < len(replies), f"no reply for row {row}"
        found.append(replies[next_reply])
        next_reply += 1
    return found


def counts_match(raw, channels):
    def matches(reply, row):
        _, data = reply
        gate = data["TimeConst"]
        if raw and row["Gate"] != gate:
            return False
        return all(row[name] == (data[channel] if raw else pytest.approx(data[channel] / gate, rel=1e-12))
                   for name, channel in zip(channels, CHANNELS))
    return matches


@pytest.mark.parametrize("raw", [False, True], ids=["rates", "raw"])
def test_counts_file(simulator, tool, tmp_path, raw):
    data_file = tmp_path / "counts.tsv"
    tool("counts", "--time-constant", "0.05", "--readings", "4", "--quiet", "--output", str(data_file),
         *(["--raw"] if raw else []), check=0)
    table, metadata = read_with_metadata(data_file)
    assert units(metadata) == expected_units("Seconds", "s", CHANNELS, raw)
    assert metadata["tavik:rowValues"] == (
        'counts, beside the seconds of gate they were counted in ("Gate")' if raw else "counts per second")
    replies, params = unit_replies(simulator)
    rows = table.to_dict("records")
    assert len(rows) == 4
    matched_replies(replies, rows, counts_match(raw, CHANNELS))
    assert list(table["Seconds"]) == sorted(table["Seconds"])
    check_record(metadata["tavik:run"], "counts", 4, params, 0.05)
    assert metadata["tavik:run"]["referenceAtStart"] is None


@pytest.mark.parametrize("raw", [False, True], ids=["rates", "raw"])
def test_sweep_file(simulator, tool, tmp_path, raw):
    data_file = tmp_path / "scan.tsv"
    tool("sweep", "--start", "0", "--stop", "300", "--step", "100", "--time-constant", "0.05", "--quiet",
         "--output", str(data_file), *(["--raw"] if raw else []), check=0)
    table, metadata = read_with_metadata(data_file)
    assert units(metadata) == expected_units("Reference", "mV", CHANNELS, raw)
    replies, params = unit_replies(simulator)
    rows = table.to_dict("records")
    assert [row["Reference"] for row in rows] == [0, 100, 200]

    def matches(reply, row):
        return reply[0] == row["Reference"] and counts_match(raw, CHANNELS)(reply, row)
    matched_replies(replies, rows, matches)
    record = metadata["tavik:run"]
    check_record(record, "sweep", 3, params, 0.05)
    assert record["sweepPlan"] == {"start": 0, "stop": 300, "step": 100, "levels": 3}
    # Each channel's plateau, or why there is none, found against the levels
    # the sweep began with.
    assert sorted(record["plateaus"]) == [f"Channel{k}" for k in range(4)]
    assert all("found" in plateau for plateau in record["plateaus"].values())


@pytest.mark.parametrize("raw", [False, True], ids=["rates", "raw"])
def test_histogram_file(simulator, tool, tmp_path, raw):
    data_file = tmp_path / "histogram.tsv"
    tool("histogram", "--time-constant", "0.05", "--readings", "3", "--quiet", "--output", str(data_file),
         *(["--raw"] if raw else []), check=0)
    table, metadata = read_with_metadata(data_file)
    # The bins are counts of the gates either way; --raw adds their seconds.
    assert units(metadata) == expected_units("Seconds", "s", BINS, raw, channel_unit="counts")
    replies, params = unit_replies(simulator)
    rows = table.to_dict("records")
    assert len(rows) == 3
    # Each row adds one reading's bins to the row before: channel k minus
    # channel k + 1, and channel 3; the gates add up beside them.
    previous = {name: 0 for name in BINS + ["Gate"]}
    steps = []
    for row in rows:
        steps.append({name: row[name] - previous[name] for name in previous if name in row})
        previous = row

    def matches(reply, step):
        _, data = reply
        gate = data["TimeConst"]
        counts = [data[channel] for channel in CHANNELS]
        bins = [counts[k] - counts[k + 1] for k in range(3)] + [counts[3]]
        if raw and step["Gate"] != pytest.approx(gate):
            return False
        return [step[name] for name in BINS] == bins
    matched_replies(replies, steps, matches)
    record = metadata["tavik:run"]
    check_record(record, "histogram", 3, params, 0.05)
    assert record["binsAddedUp"] is True


def test_json_rows_and_metadata_of_standard_output(simulator, tool, tmp_path):
    """--json --raw to standard output: its metadata only where --metadata puts it."""
    metadata_file = tmp_path / "rows.jsonl-metadata.json"
    _, stdout, _ = tool("counts", "--time-constant", "0.05", "--readings", "2", "--quiet", "--json", "--raw",
                        "--metadata", str(metadata_file), check=0)
    rows = [json.loads(line) for line in stdout.splitlines()]
    metadata = json.loads(metadata_file.read_text())
    assert metadata["url"] == "rows.jsonl"
    assert "dialect" not in metadata
    assert [column["name"] for column in metadata["tableSchema"]["columns"]] == ["Seconds"] + CHANNELS + ["Gate"]
    replies, _ = unit_replies(simulator)
    matched_replies(replies, rows, counts_match(True, CHANNELS))
    assert [path for path in tmp_path.iterdir() if not path.name.startswith("simulator-")] == [metadata_file]


def test_module_result_saved_with_metadata(simulator, tmp_path):
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.sweep(start=0, stop=200, step=100, time_constant=0.05)
    data_file = tmp_path / "sweep.txt"
    result.save(data_file)
    table, metadata = read_with_metadata(data_file)
    assert units(metadata) == expected_units("Reference", "mV", CHANNELS, False)
    assert metadata["tavik:run"] == result.metadata
    replies, params = unit_replies(simulator)
    rows = table.to_dict("records")

    def matches(reply, row):
        return reply[0] == row["Reference"] and counts_match(False, CHANNELS)(reply, row)
    matched_replies(replies, rows, matches)
    check_record(result.metadata, "sweep", 2, params, 0.05)


def test_module_save_keeps_the_old_file_when_its_metadata_name_is_too_long(simulator, tmp_path):
    """A name near the longest a folder takes: "-metadata.json" makes the
    metadata's name too long. save() raises; the old file must then be kept,
    not replaced by rows without their metadata."""
    with tavik.ControlUnit(ADDRESS) as unit:
        result = unit.counts(time_constant=0.05, readings=2)
    data_file = tmp_path / ("a" * 243 + ".tsv")
    data_file.write_bytes(b"old rows\r\n")
    with pytest.raises(tavik.FileError):
        result.save(data_file)
    assert data_file.read_bytes() == b"old rows\r\n"
