#!/usr/bin/env python3
"""find-movies on a page file that another program cuts short while the tool reads it:
`find_movies_shrink_test.py TOOL SHIM`, SHIM being the preloaded library that cuts it.
The tool must end with its error, never be killed by SIGBUS; and a SIGBUS that is not
its page's must not be taken for one."""
import os
import signal
import subprocess
import sys
import tempfile


def run(tool, shim, page, **env):
    return subprocess.run([tool, "find-movies", "https://games.example.com/", page],
                          env=dict(os.environ, LD_PRELOAD=shim, **env), capture_output=True, text=True, timeout=60)


def main(tool, shim):
    with tempfile.TemporaryDirectory() as folder:
        page = os.path.join(folder, "shrinking-page.html")
        content = "<html><title>Games</title><embed src=\"g.swf\">" + "<p>filler</p>" * 40000 + "</html>"
        with open(page, "w") as f:
            f.write(content)
        result = run(tool, shim, page)
        if os.path.getsize(page) != 0:
            sys.exit("FAIL: the page was never cut short, so nothing was tested")
        if result.returncode != 1 or "shrank while it was read" not in result.stderr:
            sys.exit("FAIL: exit %d, stderr %r" % (result.returncode, result.stderr))

        # Another fault, or a SIGBUS another process sends, keeps its default action.
        steady = os.path.join(folder, "steady-page.html")
        with open(steady, "w") as f:
            f.write(content)
        for how in ("fault", "sent"):
            result = run(tool, shim, steady, SHIM_OTHER_SIGBUS=how)
            if result.returncode != -signal.SIGBUS or "shrank" in result.stderr:
                sys.exit("FAIL: %s: exit %d, stderr %r" % (how, result.returncode, result.stderr))
    print("PASS")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
