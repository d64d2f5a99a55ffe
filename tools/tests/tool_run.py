"""What the scene-frame end-to-end tests share: the tool's command line,
running it (a sanitizer report fails a run whatever its exit status), the
frames of a stream, and the address-space sweep of the memory-pressure
tests. Imported by test_scene_frame.py and test_view.py, beside it.
"""
import os
import resource
import struct
import subprocess
import sys

# [emulator...] path/to/scene-frame, from the command line (take_tool).
TOOL = []
# Seconds one run of the tool may take (a test program may raise it).
TIMEOUT = 120


def tmpdir():
    """The scratch directory SCENE_FRAME_TEST_TMP names, or None."""
    return os.environ.get("SCENE_FRAME_TEST_TMP")


def take_tool(doc):
    """The tool's command line from after '--' (else usage: `doc`); the
    scratch directory made."""
    if "--" not in sys.argv:
        sys.exit(doc)
    split = sys.argv.index("--")
    TOOL[:] = [a for a in sys.argv[split + 1:] if a]
    sys.argv = sys.argv[:split]
    if tmpdir():
        os.makedirs(tmpdir(), exist_ok=True)


def run(args, stdin=b"", **kwargs):
    r = subprocess.run(TOOL + args, input=stdin, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=TIMEOUT, **kwargs)
    # In sanitizer builds a report may come with the very exit status expected.
    if b"Sanitizer" in r.stderr or b"runtime error:" in r.stderr:
        raise AssertionError("%s: sanitizer report:\n%s" % (args, r.stderr.decode()))
    return r


def ok(args, stdin=b""):
    r = run(args, stdin)
    if r.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (args, r.returncode, r.stderr.decode()))
    return r.stdout


def split_frames(data):
    """The frames of a well-formed stream, by walking the prefixes."""
    frames, pos = [], 0
    while pos < len(data):
        (total,) = struct.unpack(">I", data[pos:pos + 4])
        assert 4 <= total and pos + total <= len(data), "bad prefix at %d" % pos
        frames.append(data[pos:pos + total])
        pos += total
    return frames


def runs_natively():
    """Whether an address-space limit can be put on the tool itself: run
    without an emulator and uninstrumented."""
    return len(TOOL) == 1 and os.environ.get("SCENE_FRAME_SANITIZED") != "ON"


class AddressSpaceSweep:
    """The tool under an address-space limit (RLIMIT_AS), and the search for
    the lowest limit at which a command succeeds, to STEP bytes."""

    STEP = 64 * 1024

    def limited(self, limit, args):
        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        r = subprocess.run(TOOL + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           preexec_fn=preexec, timeout=120)
        return r.returncode, r.stdout, r.stderr.decode(errors="replace")

    def lowest(self, args, lo=1 << 20, hi=1 << 32):
        """The lowest limit (to STEP) at which `args` succeed."""
        while hi - lo > self.STEP:
            mid = (lo + hi) // 2
            if self.limited(mid, args)[0] == 0:
                hi = mid
            else:
                lo = mid
        return hi
