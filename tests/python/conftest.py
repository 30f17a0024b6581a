"""Fixtures of the module's tests: the simulator, a unit that refuses, the tool.

The tests run in a network namespace of their own (tests/netns-run.sh), so the
fixed port 9800 is theirs and nothing leaves the namespace. CTest gives the
paths of the simulator and the tool in TAVIK_SIMULATOR and TAVIK_CLI, and the
built module on PYTHONPATH.
"""

import os
import socket
import subprocess
import threading
import time

import pytest

SIMULATOR = os.environ.get("TAVIK_SIMULATOR", "")
CLI = os.environ.get("TAVIK_CLI", "")


class Simulator:
    """tavik-simulator on 127.0.0.1 with a fixed seed; its log is read back."""

    def __init__(self, tmp_path, arguments):
        self.arguments = arguments
        self.log_path = tmp_path / f"simulator-{time.monotonic_ns()}.log"
        self._log = open(self.log_path, "wb")
        self.process = subprocess.Popen(
            [SIMULATOR, "--listen", "127.0.0.1", "--seed", "7"] + arguments,
            stdin=subprocess.PIPE, stdout=self._log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while not self.log().startswith("listening"):
            assert self.process.poll() is None, self.log()
            assert time.monotonic() < deadline, "the simulator did not start"
            time.sleep(0.02)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def commands(self):
        """The commands it carried out, as its log names them ("DATA", "START 0.1")."""
        return [line[len("command "):] for line in self.log().splitlines() if line.startswith("command ")]

    def control(self, line):
        """A control line on its standard input (a fault mode), acknowledged in its log."""
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        deadline = time.monotonic() + 5
        while f"ok {line}" not in self.log():
            assert time.monotonic() < deadline, self.log()
            time.sleep(0.01)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self._log.close()

    def kill(self):
        """Gone at once, as a unit switched off: no reply to what is under way."""
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self._log.close()


@pytest.fixture
def start_simulator(tmp_path):
    """start_simulator(*arguments): a simulator of its own, stopped after the test.
    start_simulator.restart(simulator): kills it and starts another on its
    address with its arguments, as a unit switched off and on; returns that one."""
    assert SIMULATOR, "TAVIK_SIMULATOR names no simulator"
    started = []

    def start(*arguments):
        simulator = Simulator(tmp_path, list(arguments))
        started.append(simulator)
        return simulator

    def restart(simulator):
        simulator.kill()
        return start(*simulator.arguments)

    start.restart = restart
    yield start
    for simulator in started:
        simulator.stop()


@pytest.fixture
def simulator(start_simulator):
    return start_simulator("--no-discovery")


class RefusingUnit:
    """A unit on 127.0.0.1:9800 that answers "ERR" to every START and DAC, and
    PARAMS? and DATA? as the simulator does."""

    def __init__(self):
        self.server = socket.create_server(("127.0.0.1", 9800), reuse_port=False)
        self.server.settimeout(0.1)
        self.received = []
        self._stop = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self._stop:
            try:
                connection, _ = self.server.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._answer, args=(connection,), daemon=True).start()

    def _answer(self, connection):
        connection.settimeout(0.1)
        with connection:
            while not self._stop:
                try:
                    data = connection.recv(4096)
                except socket.timeout:
                    continue
                except OSError:
                    return
                if not data:
                    return
                text = data.decode(errors="replace")
                self.received.append(text)
                if text.startswith(("START", "DAC")):
                    connection.sendall(b"ERR")
                elif text.startswith("PARAMS?"):
                    connection.sendall(b'{"TimeConst":0.1,"Ref0":0.05,"Ref1":0.15,"Ref2":0.3,"Ref3":0.5}')
                elif text.startswith("DATA?"):
                    connection.sendall(b'{"TimeConst":0.1,"Channel0":10,"Channel1":8,"Channel2":6,"Channel3":4}')

    def close(self):
        self._stop = True
        self.thread.join()
        self.server.close()


@pytest.fixture
def refusing_unit():
    unit = RefusingUnit()
    yield unit
    unit.close()


def run_tool(*arguments, check=None):
    """tavik-cli with its arguments against 127.0.0.1: (status, stdout, stderr)."""
    assert CLI, "TAVIK_CLI names no tool"
    done = subprocess.run([CLI, *arguments, "--address", "127.0.0.1"], capture_output=True, text=True,
                          timeout=120)
    if check is not None:
        assert done.returncode == check, done.stderr
    return done.returncode, done.stdout, done.stderr


@pytest.fixture
def tool():
    return run_tool
