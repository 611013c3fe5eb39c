#!/usr/bin/python3
"""Runs one step of a shell script as a process group of its own, and lets nothing of
that group outlive the step or the script.

    rungroup.py OWNER COMMAND [ARGUMENT...]

OWNER is the pid of the shell that starts this program, its parent. COMMAND runs as the
leader of a new process group, with the signals a shell's background job would find
ignored (SIGINT, SIGQUIT) back at their defaults. The group is ended when:

- COMMAND ends: what it left running in its group is ended too;
- this program gets SIGTERM, SIGINT or SIGHUP;
- OWNER is gone, however it ended: a SIGKILL of the script, or of its process group,
  included. This program leaves the owner's process group, so such a kill misses it.

Ending the group sends it SIGTERM (and SIGCONT, for a stopped member), waits until none of
it is left, and sends SIGKILL to what is still there after GRACE_SECONDS. The leader is
reaped only once its group is empty, so the group's id cannot be another's while it is
signalled. A member that made a group of its own (ninja's compiles) is its own parent's
to end.

COMMAND gets a temporary folder of its own as TMPDIR, inside the one this program was
given, and the folder goes once the group has ended.

The exit status is COMMAND's, 128 + the signal that ended COMMAND, 128 + the signal that
stopped the step, or 127 when COMMAND cannot be started.
"""
import ctypes
import os
import shutil
import signal
import sys
import tempfile
import time

GRACE_SECONDS = 10.0
POLL_SECONDS = 0.05
PR_SET_PDEATHSIG = 1

STOP_SIGNALS = {signal.SIGTERM, signal.SIGINT, signal.SIGHUP}
# What COMMAND gets at its defaults: what a background job of a shell finds ignored, what
# Python ignores, and what this program blocks.
DEFAULT_SIGNALS = STOP_SIGNALS | {signal.SIGQUIT, signal.SIGPIPE, signal.SIGXFSZ, signal.SIGCHLD}


def say(text):
    print(f"rungroup: {text}", file=sys.stderr, flush=True)


def live_members(pgid):
    """The processes of the group that have not ended, as (pid, name)."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as stat_file:
                stat = stat_file.read()
        except OSError:
            continue
        # pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses.
        comm_end = stat.rindex(b")")
        state, _ppid, pgrp = stat[comm_end + 2:].split()[:3]
        if int(pgrp) == pgid and state not in (b"Z", b"X"):
            members.append((int(name), stat[stat.index(b"(") + 1:comm_end].decode(errors="replace")))
    return members


def wait_empty(pgid, seconds):
    """Waits up to seconds for the group to have no live member; says whether it has none."""
    deadline = time.monotonic() + seconds
    while live_members(pgid):
        if time.monotonic() >= deadline:
            return False
        time.sleep(POLL_SECONDS)
    return True


def signal_group(pgid, signo):
    try:
        os.killpg(pgid, signo)
    except ProcessLookupError:
        pass


def end_group(pgid):
    """Ends every live member of the group whose leader, not yet reaped, is pgid."""
    signal_group(pgid, signal.SIGTERM)
    signal_group(pgid, signal.SIGCONT)
    if wait_empty(pgid, GRACE_SECONDS):
        return
    left = live_members(pgid)
    say(f"killing what did not end in {GRACE_SECONDS:g} s: "
        + ", ".join(f"{pid} {name}" for pid, name in left))
    signal_group(pgid, signal.SIGKILL)
    wait_empty(pgid, GRACE_SECONDS)


def exit_status(info):
    if info.si_code == os.CLD_EXITED:
        return info.si_status
    return 128 + info.si_status


def run(owner, command):
    # Every signal this program acts on is taken with sigwaitinfo, never by a handler.
    signal.pthread_sigmask(signal.SIG_BLOCK, STOP_SIGNALS | {signal.SIGCHLD})
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0) != 0:
        say(f"cannot watch the owner: {os.strerror(ctypes.get_errno())}")
        return 127
    # Asked only now, so that an owner gone since the start is seen either here or by the
    # death signal.
    if os.getppid() != owner:
        say(f"the owner {owner} is gone or is not the parent; {command[0]} is not started")
        return 128 + signal.SIGTERM
    os.setpgid(0, 0)
    folder = tempfile.mkdtemp(prefix="corvexa-step-")
    try:
        return run_in_group(command, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def run_in_group(command, folder):
    try:
        leader = os.posix_spawnp(command[0], command, dict(os.environ, TMPDIR=folder), setpgroup=0,
                                 setsigmask=(), setsigdef=DEFAULT_SIGNALS)
    except OSError as error:
        say(f"{command[0]}: {error.strerror}")
        return 127

    stop = None
    while True:
        # WNOWAIT leaves the leader unreaped, and its id with it.
        ended = os.waitid(os.P_PID, leader, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        if ended is not None:
            break
        info = signal.sigwaitinfo(STOP_SIGNALS | {signal.SIGCHLD})
        if info.si_signo in STOP_SIGNALS:
            stop = info.si_signo
            break

    # Also what the command left, such as a sanitizer's symbolizer, without a word.
    end_group(leader)
    os.waitpid(leader, 0)
    return exit_status(ended) if stop is None else 128 + stop


def main():
    if len(sys.argv) < 3 or not sys.argv[1].isdigit():
        say("usage: rungroup.py OWNER COMMAND [ARGUMENT...]")
        return 2
    return run(int(sys.argv[1]), sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
