"""Writes the command line's benchmark inputs (bench/cli_bench.cpp, the same
generator and formats): points.txt, GPS-like points in China with six and
five decimals, LF; code_batch.txt, a scale and such a point, CR LF.

Usage: benchmark_inputs.py FOLDER [RECORDS]   (default 1,000,000 records)
"""

import os
import sys

SCALES = [1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000]
MASK = (1 << 64) - 1


class Lcg:
    def __init__(self):
        self.state = 0x2545F4914F6CDD1D

    def next(self):
        self.state = (self.state * 6364136223846793005 + 1442695040888963407) & MASK
        return self.state >> 33


def write(path, records, line):
    rng = Lcg()
    with open(path, "wb") as f:
        block = []
        for _ in range(records):
            block.append(line(rng))
            if len(block) == 65536:
                f.write("".join(block).encode("ascii"))
                block = []
        f.write("".join(block).encode("ascii"))


def point(rng):
    longitude = 73.0 + (rng.next() % 62000000) / 1e6
    latitude = 18.0 + (rng.next() % 35000000) / 1e6
    return "%.6f %.5f\n" % (longitude, latitude)


def code_record(rng):
    scale = SCALES[rng.next() % 8]
    longitude = 73.0 + (rng.next() % 62000000) / 1e6
    latitude = 18.0 + (rng.next() % 35000000) / 1e6
    return "%d %.6f %.5f\r\n" % (scale, longitude, latitude)


if __name__ == "__main__":
    folder = sys.argv[1]
    records = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, "points.txt"), records, point)
    write(os.path.join(folder, "code_batch.txt"), records, code_record)
