#!/usr/bin/python3
"""Prints the composition ratios from composition_bench's JSON output: the
path the programs run (strip by strip) against the direct per-byte
evaluation (target >= 30x) and against a memcpy of the output's size
(target: within 2x); and the whole-output call for comparison."""
import json
import sys


def main(path):
    times = {}
    for b in json.load(open(path))["benchmarks"]:
        name = b["name"].split("/")[0]
        times[name] = b["real_time"]
    shipped, whole, direct, copy = (times["BM_ComposeStrips"], times["BM_ComposeInterleaved"],
                                    times["BM_DirectPerByte"], times["BM_MemcpyOutputSize"])
    print(f"composition in strips: {direct / shipped:.1f}x faster than direct evaluation (target >= 30x), "
          f"{shipped / copy:.2f}x the time of a memcpy of the output (target <= 2x); "
          f"as one whole output {whole / copy:.2f}x")


if __name__ == "__main__":
    main(sys.argv[1])
