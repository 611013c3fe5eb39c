#!/usr/bin/python3
"""The step runner of the test command: exit statuses, and that nothing of a step's process
group outlives the step, its stop, or the shell that started it."""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

from processes import PATIENCE, alive, read, state, wait_for

RUNGROUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "rungroup.py")


class Step:
    """rungroup.py started by this test process as its owner, on a shell command."""

    def __init__(self, script, owner=None, **popen):
        self.dir = tempfile.TemporaryDirectory()
        self.process = subprocess.Popen(
            [sys.executable, RUNGROUP, str(owner or os.getpid()), "sh", "-c", script],
            cwd=self.dir.name, stderr=subprocess.PIPE, text=True, **popen)

    def pids(self, name, count=1):
        """The pids the command wrote to the file name, once it has written count of them."""
        path = os.path.join(self.dir.name, name)
        wait_for(lambda: len(read(path).split()) >= count, f"{name} written")
        return [int(pid) for pid in read(path).split()]

    def finish(self):
        _, err = self.process.communicate(timeout=PATIENCE)
        self.dir.cleanup()
        return self.process.returncode, err


class RunGroupTest(unittest.TestCase):
    def test_exit_status_is_the_commands(self):
        # What the shell of a background job leaves ignored is back at its default.
        cases = [("exit 0", 0), ("exit 3", 3), ("kill -USR1 $$", 128 + signal.SIGUSR1),
                 ("kill -INT $$; exit 0", 128 + signal.SIGINT), ("kill -PIPE $$; exit 0", 128 + signal.SIGPIPE),
                 ("kill -QUIT $$; exit 0", 128 + signal.SIGQUIT)]
        for script, status in cases:
            with self.subTest(script=script):
                step = Step(script, preexec_fn=lambda: [signal.signal(s, signal.SIG_IGN)
                                                        for s in (signal.SIGINT, signal.SIGQUIT)])
                self.assertEqual(step.finish()[0], status)
        missing = subprocess.run([sys.executable, RUNGROUP, str(os.getpid()), "/nonexistent/command"],
                                 stderr=subprocess.PIPE, text=True)
        self.assertEqual(missing.returncode, 127)
        self.assertIn("/nonexistent/command", missing.stderr)

    def test_what_the_command_leaves_running_is_ended(self):
        # One leftover ends on SIGTERM; the other ignores it and is killed after the grace.
        # The command ends once the second has said it ignores SIGTERM.
        step = Step("echo $TMPDIR >tmpdir; touch $TMPDIR/file; sleep 300 & echo $! >left;"
                    "sh -c 'trap \"\" TERM; echo $$ >>left; exec sleep 300' &"
                    "while [ $(wc -l <left) -lt 2 ]; do sleep 0.01; done; exit 4")
        left = step.pids("left", 2)
        tmpdir = read(os.path.join(step.dir.name, "tmpdir")).strip()
        status, err = step.finish()
        self.assertEqual(status, 4)
        self.assertTrue(tmpdir.startswith(tempfile.gettempdir() + "/"))
        self.assertFalse(os.path.exists(tmpdir))
        self.assertFalse(any(alive(pid) for pid in left))
        self.assertIn("killing what did not end", err)

    def test_a_stop_signal_ends_the_whole_group(self):
        # A grandchild ends too, and so does a member that was stopped with SIGSTOP and
        # takes SIGTERM only once it runs again, without the grace's kill. The leader waits
        # for it, so that its group is not orphaned (which would continue it).
        for signo in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signo.name):
                step = Step("trap 'wait; exit 0' TERM INT HUP;"
                            "sh -c 'sleep 300 & echo $! >>pids; wait' & echo $! >>pids;"
                            "sh -c 'trap exit TERM; echo $$ >stopped; kill -STOP $$; while :; do sleep 0.1; done' &"
                            "wait")
                stopped = step.pids("stopped")[0]
                wait_for(lambda: state(stopped) == b"T", "the member stopped")
                pids = step.pids("pids", 2) + [stopped]
                step.process.send_signal(signo)
                status, err = step.finish()
                self.assertEqual(status, 128 + signo)
                self.assertFalse(any(alive(pid) for pid in pids))
                self.assertNotIn("killing", err)

    def test_the_group_ends_when_the_owner_is_killed_with_its_process_group(self):
        with tempfile.TemporaryDirectory() as work:
            pids = os.path.join(work, "pids")
            owner = subprocess.Popen(
                ["bash", "-c", f'"{sys.executable}" "{RUNGROUP}" $$ sh -c "sleep 300 & echo \\$! \\$TMPDIR >{pids}; wait" & wait'],
                start_new_session=True)
            wait_for(lambda: len(read(pids).split()) == 2, "the step started")
            sleeper, tmpdir = read(pids).split()
            os.killpg(owner.pid, signal.SIGKILL)
            owner.wait()
            wait_for(lambda: not alive(sleeper), "the step's group ended")
            wait_for(lambda: not os.path.exists(tmpdir), "the step's temporary folder removed")

    def test_nothing_starts_for_an_owner_that_is_not_the_parent(self):
        with tempfile.TemporaryDirectory() as work:
            marker = os.path.join(work, "started")
            run = subprocess.run([sys.executable, RUNGROUP, "1", "touch", marker], stderr=subprocess.PIPE, text=True)
            self.assertEqual(run.returncode, 128 + signal.SIGTERM)
            self.assertFalse(os.path.exists(marker))


if __name__ == "__main__":
    unittest.main()
