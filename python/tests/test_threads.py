# SPDX-License-Identifier: MIT
"""Other Python threads go on while a run is read, drawn or exported."""

import threading
import time

import granoscope
from conftest import OUTPUT


def longest_pause_during(work):
    """The longest the main thread went without a turn while `work` ran on
    another thread, and how long `work` took."""
    done = threading.Event()
    span = []

    def worker():
        begin = time.perf_counter()
        work()
        span.extend([begin, time.perf_counter()])
        done.set()

    thread = threading.Thread(target=worker)
    stamps = []
    thread.start()
    while not done.is_set():
        stamps.append(time.perf_counter())
        time.sleep(0.001)
    thread.join()
    begin, end = span
    inside = [begin] + [t for t in stamps if begin < t < end] + [end]
    return max(b - a for a, b in zip(inside, inside[1:])), end - begin


def test_the_interpreter_lock_is_let_go_while_the_module_works():
    run = granoscope.open(OUTPUT)
    # Each a single call into the module, long enough to see.
    for work in (lambda: run.statistics(contacts="select", nskip=1, dataframe=False),
                 lambda: run.render(50, size=4096, antialias=True)):
        longest, took = longest_pause_during(work)
        assert longest < took / 3, (longest, took)
