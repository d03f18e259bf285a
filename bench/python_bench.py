#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module's costs on the demo simulator's dense stack
(granoscope-demo-sim --large --no-int16-limit: 49,999 elements, about 39,500
contacts a step): run[k] with its arrays, and run.render(k, contacts="lines").
Compare run[k] with BM_StepJump_DemoRun of granoscope_bench, the same jump
in C++.

    PYTHONPATH=build/python python3 bench/python_bench.py build/tools/demo-sim/granoscope-demo-sim
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

import granoscope


def median_ms(f, repeat):
    times = []
    for i in range(repeat):
        start = time.perf_counter()
        f(i)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), min(times)


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else "build/tools/demo-sim/granoscope-demo-sim"
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([demo, "--large", "--no-int16-limit", "--steps", "10", "--name", "big",
                        "--out", folder], check=True, stdout=subprocess.DEVNULL)
        run = granoscope.open(os.path.join(folder, "out-big.dat"))
        n = len(run)
        step = run[0]
        print(f"run: {n} steps, {len(step.elements['x'])} elements, "
              f"{len(step.contacts['fn'])} contacts in the first step")

        def jump(i):
            s = run[(3 * i + 3) % n]  # every third step, as the C++ benchmark jumps
            s.elements["x"].sum()
            s.contacts["fn"].sum()

        med, low = median_ms(jump, 60)
        print(f"run[k] with contacts and arrays: median {med:.2f} ms, min {low:.2f} ms")

        run.render(0, contacts="lines")  # the viewer is set up once

        def render(i):
            run.render((3 * i + 3) % n, contacts="lines")

        med, low = median_ms(render, 30)
        print(f"run.render(k, contacts=\"lines\"): median {med:.2f} ms, min {low:.2f} ms")
    print(f"{os.cpu_count()} processors, load {os.getloadavg()[0]:.2f}")


if __name__ == "__main__":
    main()
