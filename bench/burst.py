#!/usr/bin/env python3
"""Sends COUNT requests at once, each on its own connection, and prints the
distribution of their answer times and statuses.

Usage: bench/burst.py PORT COUNT PATH [PATH...]
The paths are used in turn (GET). Prints one line:
  answers N: min .. median .. p90 .. max s; statuses {503: N, ...}
"""
import asyncio
import sys
import time


async def one(port, path, results):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    start = time.monotonic()
    writer.write(f"GET {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n".encode())
    await writer.drain()
    data = await reader.read()
    took = time.monotonic() - start
    status = int(data[9:12]) if len(data) >= 12 else 0
    results.append((took, status))
    writer.close()


async def main():
    port = int(sys.argv[1])
    count = int(sys.argv[2])
    paths = sys.argv[3:]
    results = []
    await asyncio.gather(*(one(port, paths[i % len(paths)], results) for i in range(count)))
    times = sorted(t for t, _ in results)
    statuses = {}
    for _, status in results:
        statuses[status] = statuses.get(status, 0) + 1

    def at(q):
        return times[min(len(times) - 1, int(q * len(times)))]

    print(f"answers {len(times)}: min {times[0]:.2f} median {at(0.5):.2f} p90 {at(0.9):.2f} "
          f"max {times[-1]:.2f} s; statuses {dict(sorted(statuses.items()))}")


asyncio.run(main())
