"""Fixtures of the tavik-tango tests: simulators of the control unit on
loopback addresses of their own and a device server without a database, all
inside the network namespace the test runs in (tests/netns-run.sh)."""

import json
import os
import re
import signal
import subprocess
import time

import pytest
import tango

SERVER = os.environ.get("TAVIK_TANGO", "tavik-tango")
SIMULATOR = os.environ.get("TAVIK_SIMULATOR", "tavik-simulator")
# Each server of a test run gets a port of its own: a client that has
# subscribed to events of a server keeps reconnecting to its port after it
# is gone, and must not take a later server there for it.
_ports = iter(range(45450, 45650))


def wait_for(condition, timeout=10.0, what="condition"):
    """Polls condition until it holds; its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Simulator:
    """A tavik-simulator listening on one loopback address, its log in a file."""

    def __init__(self, directory, address, *options):
        self.address = address
        self.options = options
        self.log_path = os.path.join(directory, f"simulator-{address}.log")
        self.process = None
        self.start()

    def start(self):
        log = open(self.log_path, "a")
        self.process = subprocess.Popen(
            [SIMULATOR, "--listen", self.address, "--no-discovery", *self.options],
            stdin=subprocess.PIPE, stdout=log, stderr=subprocess.STDOUT, text=True)
        wait_for(lambda: f"listening {self.address}:9800" in self.log(), what=f"simulator on {self.address}")

    def control(self, line):
        """A control line on standard input (fault MODE, ...)."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        wait_for(lambda: f"ok {line}" in self.log(), what=f"simulator to take {line!r}")

    def kill(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(5)

    def log(self):
        with open(self.log_path) as log:
            return log.read()

    def commands(self):
        """The commands the unit received, in order ("DAC 1,0.25", "DATA", ...)."""
        return re.findall(r"^command (.*)$", self.log(), re.M)

    def data_replies(self):
        """The reply objects to DATA?, in order."""
        replies = []
        pending = False
        for line in self.log().splitlines():
            if line == "command DATA":
                pending = True
            elif pending and line.startswith("reply "):
                text = line[len('reply "'):line.rindex('" (')]
                replies.append(json.loads(text.encode().decode("unicode_escape")))
                pending = False
            elif line.startswith("command "):
                pending = False
        return replies


class Server:
    """tavik-tango without a database: devices named on the command line with
    their addresses (-nodb), or listed with their properties in a file."""

    def __init__(self, directory, devices, use_file=False, extra=()):
        self.devices = devices
        self.port = next(_ports)
        self.events = []
        self.log_path = os.path.join(directory, "server.log")
        arguments = [SERVER, "test"]
        if use_file:
            database = os.path.join(directory, "devices.db")
            with open(database, "w") as out:
                names = ", ".join(f'"{name}"' for name in devices)
                out.write(f"tavik-tango/test/DEVICE/TavikCounter: {names}\n")
                for name, address in devices.items():
                    if address is not None:
                        out.write(f"{name}->Address: {address}\n")
            arguments.append(f"-file={database}")
        else:
            arguments += ["-nodb", "-dlist", ",".join(devices)]
            for name, address in devices.items():
                if address is not None:
                    arguments += ["--address", f"{name}={address}"]
        arguments += [*extra, "-ORBendPoint", f"giop:tcp:127.0.0.1:{self.port}"]
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(arguments, stdout=self.log, stderr=subprocess.STDOUT)
        wait_for(lambda: "Ready to accept request" in open(self.log_path).read() or self.process.poll() is not None,
                 what="server start")
        assert self.process.poll() is None, open(self.log_path).read()

    def proxy(self, name):
        proxy = tango.DeviceProxy(f"tango://127.0.0.1:{self.port}/{name}#dbase=no")
        proxy.set_timeout_millis(3000)
        return proxy

    def stop(self):
        for events in self.events:
            events.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


@pytest.fixture
def lab(tmp_path):
    """Starts simulators and a server, and stops them after the test."""
    started = []

    class Lab:
        directory = str(tmp_path)

        def simulator(self, address, *options):
            simulator = Simulator(self.directory, address, *options)
            started.append(simulator)
            return simulator

        def server(self, devices, **kwargs):
            server = Server(self.directory, devices, **kwargs)
            started.append(server)
            return server

    yield Lab()
    for thing in reversed(started):
        if isinstance(thing, Server):
            thing.stop()
            assert thing.process.returncode in (0, -signal.SIGTERM), open(thing.log_path).read()
        elif thing.process.poll() is None:
            thing.kill()


class Events:
    """The events of one attribute, as they come, until the server stops."""

    def __init__(self, server, proxy, attribute, kind=tango.EventType.CHANGE_EVENT):
        server.events.append(self)
        self.proxy = proxy
        self.received = []
        self.id = proxy.subscribe_event(attribute, kind, self.received.append)
        # The first event is the value at subscription, not a reading.
        wait_for(lambda: self.received, what="the subscription's event")
        self.initial = self.received.pop(0)

    def values(self):
        return [event for event in list(self.received) if not event.err]

    def close(self):
        try:
            self.proxy.unsubscribe_event(self.id)
        except tango.DevFailed:
            pass
