"""Waiting on a condition, for the scripts that drive the real program."""
import time


def wait_for(what, probe, timeout=60.0, every=0.25, error=RuntimeError):
    """Waits until probe() gives a true value and returns it; raises
    error("timed out waiting for " + what) after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise error("timed out waiting for " + what)
        time.sleep(every)
