#!/usr/bin/python3
"""The stage runner of the test command, with stand-in stages: every order of stages, and
that however a run ends (a failure, a signal to the script, a kill of its process group)
nothing it started is left running or left behind, and only steps still the run's are
signalled."""
import os
import signal
import subprocess
import tempfile
import unittest

from processes import PATIENCE, alive, read, wait_for

STAGES_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "stages.sh")
FUZZERS = ("fuzz_a", "fuzz_b", "fuzz_slow")

# A step of the run, KIND (build, test or fuzz) NAME: it records itself, works while
# hold-KIND-NAME is there and release-KIND-NAME is not, and exits with the status in
# status-KIND-NAME. A build works as ninja does: each compile a process group of its own,
# ended and waited for when the build is stopped.
STANDIN = """\
#!/bin/bash
kind=$1 name=$2
cd "$WORK"
echo "$kind-$name $$ $PPID" >>started
compile=
trap '[ -n "$compile" ] && kill -TERM -- "-$compile" 2>/dev/null; wait; exit 143' TERM
if [ -e "hold-$kind-$name" ]; then
  while [ ! -e "release-$kind-$name" ]; do
    if [ "$kind" = build ]; then
      setsid sh -c 'echo $$ >>compiles; exec sleep 0.05' &
    else
      sleep 0.02 &
    fi
    compile=$!
    wait "$compile"
    compile=
  done
fi
echo "$kind-$name" >>ended
echo "$kind $name done"
exit "$(cat "status-$kind-$name" 2>/dev/null || echo 0)"
"""

# The runner as test.sh drives it, with the stand-ins, and every kill it sends logged.
DRIVER = """\
#!/usr/bin/env bash
set -euo pipefail
source "$STAGES_SH"
jobs=$JOBS
build_command=("$WORK/build")
fuzz_dir=$WORK/fuzz
fuzz_seeds=$WORK/seeds
fuzz_seconds=1
fuzz_tmpdir=$TMPDIR
kill() { echo "$*" >>"$WORK/kills"; builtin kill "$@"; }
run_stage() {
  case $1 in
    fuzz) run_fuzz_stage ;;
    *) step "$WORK/standin" test "$1" ;;
  esac
}
read -r -a stage_list <<<"$STAGES"
run_stages "${stage_list[@]}"
echo "== all tests passed"
"""


def write_program(path, text):
    with open(path, "w") as file:
        file.write(text)
    os.chmod(path, 0o755)


class Run:
    """A run of the stage runner on stand-in stages, in a process group of its own as the
    shell makes of a job."""

    def __init__(self, stages, jobs=8, hold=(), fail=()):
        self.folder = tempfile.TemporaryDirectory()
        self.work = self.folder.name
        self.tmp = os.path.join(self.work, "tmp")
        os.makedirs(os.path.join(self.work, "fuzz", "bin"))
        os.mkdir(self.tmp)
        write_program(self.path("standin"), STANDIN)
        write_program(self.path("build"), '#!/bin/sh\necho "$*" >>"$WORK/builds"\nexec "$WORK/standin" build "$2"\n')
        write_program(self.path("driver"), DRIVER)
        for name in FUZZERS:
            write_program(self.path("fuzz", "bin", name), f'#!/bin/sh\nexec "$WORK/standin" fuzz {name}\n')
        for step in hold:
            open(self.path(f"hold-{step}"), "w").close()
        for step in fail:
            with open(self.path(f"status-{step}"), "w") as file:
                file.write("1\n")
        environment = dict(os.environ, WORK=self.work, TMPDIR=self.tmp, STAGES_SH=STAGES_SH,
                           STAGES=stages, JOBS=str(jobs))
        self.process = subprocess.Popen([self.path("driver")], cwd=self.work, env=environment,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        start_new_session=True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def lines(self, name):
        return read(self.path(name)).splitlines()

    def started(self):
        """The steps that started, in order, as "KIND-NAME"."""
        return [line.split()[0] for line in self.lines("started")]

    def wait_started(self, *steps):
        wait_for(lambda: all(step in self.started() for step in steps), f"{', '.join(steps)} started")

    def release(self, step):
        open(self.path(f"release-{step}"), "w").close()

    def step_pid(self, step):
        """The pid of the runner's step (rungroup) that ran the stand-in."""
        for line in self.lines("started"):
            name, _pid, parent = line.split()
            if name == step:
                return int(parent)
        raise AssertionError(f"{step} never started")

    def pids(self):
        """Every process of the run's steps: the stand-ins, their steps, the compiles."""
        pids = [int(pid) for line in self.lines("started") for pid in line.split()[1:]]
        return pids + [int(pid) for pid in self.lines("compiles")]

    def finish(self):
        out, err = self.process.communicate(timeout=PATIENCE)
        self.out, self.err = out, err
        return self.process.returncode

    def left(self):
        """What the run left: processes still alive, and files in its temporary folder."""
        return [pid for pid in self.pids() if alive(pid)], os.listdir(self.tmp)

    def close(self):
        # Its steps end their groups once it is gone.
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        wait_for(lambda: not self.left()[0], "the run's steps ended")
        self.folder.cleanup()


class StagesTest(unittest.TestCase):
    def run_of(self, stages, **options):
        run = Run(stages, **options)
        self.addCleanup(run.close)
        return run

    def assert_nothing_left(self, run):
        self.assertEqual(run.left(), ([], []))
        for noise in ("Terminated", "Killed", "Done", "unbound variable"):
            self.assertNotIn(noise, run.err)

    def test_every_order_of_stages_runs_each_stage_once(self):
        # (stages, jobs): with four cores or more the later stages are built while the first
        # stage's tests run, here beside the fuzzers too; with fewer, after them.
        for stages, jobs in (("main asan tsan fuzz", 8), ("fuzz main", 8), ("asan fuzz main", 8),
                             ("fuzz main", 2), ("tsan", 8)):
            with self.subTest(stages=stages, jobs=jobs):
                run = self.run_of(stages, jobs=jobs, hold=["fuzz-fuzz_slow"])
                first, *later = stages.split()
                if first == "fuzz" and later and jobs >= 4:
                    # The later build ends before the last fuzzer, which the fuzz stage waits
                    # for alone.
                    wait_for(lambda: f"build-{later[0]}" in run.lines("ended"), "the later build ended")
                run.release("fuzz-fuzz_slow")
                self.assertEqual(run.finish(), 0, run.err)
                self.assertIn("== all tests passed", run.out)
                tests = [step for step in run.started() if not step.startswith("build-")]
                self.assertEqual([step for step in tests if step.startswith("test-")],
                                 [f"test-{stage}" for stage in stages.split() if stage != "fuzz"])
                fuzzers = [f"fuzz-{name}" for name in FUZZERS] if "fuzz" in stages.split() else []
                self.assertEqual(sorted(step for step in tests if step.startswith("fuzz-")), fuzzers)
                expected_builds = [f"{jobs} {first}"]
                if later:
                    expected_builds.append(f"{jobs - 2 if jobs >= 4 else jobs} {' '.join(later)}")
                self.assertEqual(run.lines("builds"), expected_builds)
                self.assert_nothing_left(run)

    def test_a_failing_fuzzer_fails_its_stage_and_the_run_stops_there(self):
        run = self.run_of("fuzz main", fail=["fuzz-fuzz_b"])
        self.assertEqual(run.finish(), 1)
        self.assertIn("-- fuzz_b\nfuzz fuzz_b done\n", run.out)
        self.assertIn("-- fuzz_a\nfuzz fuzz_a done\n", run.out)
        self.assertNotIn("test-main", run.started())
        self.assert_nothing_left(run)

    def test_a_failing_first_stage_ends_the_later_build_before_the_run_exits(self):
        run = self.run_of("main asan tsan", hold=["build-asan"], fail=["test-main"])
        self.assertEqual(run.finish(), 1)
        self.assertIn("build-asan", run.started())
        # Nothing is waited for here: the run has ended all of it before its exit.
        self.assert_nothing_left(run)
        self.assertEqual(run.lines("kills"), [f"-TERM {run.step_pid('build-asan')}"])

    def test_a_step_that_has_ended_is_not_signalled(self):
        # The later build ends, and the shell has reaped its step, before the first stage
        # fails: its pid may be another's by then.
        run = self.run_of("main asan", hold=["test-main"], fail=["test-main"])
        run.wait_started("test-main")
        wait_for(lambda: "build-asan" in run.lines("ended"), "the later build ended")
        build_step = run.step_pid("build-asan")
        wait_for(lambda: not os.path.exists(f"/proc/{build_step}"), "the later build's step reaped")
        run.release("test-main")
        self.assertEqual(run.finish(), 1)
        self.assertEqual(run.lines("kills"), [])
        self.assert_nothing_left(run)

    def test_a_signal_ends_the_run_at_once_with_all_it_started(self):
        # (stages, held steps, signal, to the script's whole group as Ctrl-C does): every
        # held step would run until the test's time-out.
        cases = [("main asan", ["test-main", "build-asan"], signal.SIGTERM, False),
                 ("main asan", ["build-main"], signal.SIGTERM, False),
                 ("fuzz main", ["fuzz-fuzz_slow", "build-main"], signal.SIGINT, True),
                 ("main asan", ["test-main", "build-asan"], signal.SIGINT, True),
                 ("main", ["test-main"], signal.SIGHUP, False)]
        for stages, hold, signo, to_group in cases:
            with self.subTest(stages=stages, hold=hold, signal=signo.name):
                run = self.run_of(stages, hold=hold)
                run.wait_started(*hold)
                if "build-asan" in hold:
                    wait_for(lambda: run.lines("compiles"), "the later build compiling")
                if to_group:
                    os.killpg(run.process.pid, signo)
                else:
                    run.process.send_signal(signo)
                self.assertEqual(run.finish(), -signo)
                self.assertIn(f"== stopped by {signo.name}", run.err)
                self.assert_nothing_left(run)

    def test_a_run_killed_with_its_process_group_leaves_nothing_running(self):
        # No trap runs: each step sees the run gone and ends its own group.
        run = self.run_of("main asan", hold=["test-main", "build-asan"])
        run.wait_started("test-main", "build-asan")
        wait_for(lambda: run.lines("compiles"), "the later build compiling")
        os.killpg(run.process.pid, signal.SIGKILL)
        self.assertEqual(run.finish(), -signal.SIGKILL)
        wait_for(lambda: run.left() == ([], []), "everything the run started ended, its files removed")


if __name__ == "__main__":
    unittest.main()
