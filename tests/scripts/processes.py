"""What the tests of the test command's runner ask of processes and files."""
import time

# Longer than any wait of the step runner (its grace, then its wait after SIGKILL).
PATIENCE = 60


def state(pid):
    """The process's state letter, or None once it has gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


def alive(pid):
    return state(pid) not in (None, b"Z", b"X")


def read(path):
    try:
        with open(path) as file:
            return file.read()
    except FileNotFoundError:
        return ""


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {PATIENCE} s: {what}")
        time.sleep(0.02)
