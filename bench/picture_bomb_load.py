#!/usr/bin/env python3
"""Hostile photo uploads beside ordinary requests, as on a phone: a
`velmora serve --host 127.0.0.1 --tls-self-signed` with the lock on, a session
that has passed it, a few clients uploading progressive-JPEG scan bombs back to
back, and a probe that fetches a stored photo every 50 ms on a fresh TLS connection.
Prints the probe's latencies (what the user's page would wait for) and what the
bombs were answered; exits 1 when a probe waited more than --budget-ms or failed.

  bench/picture_bomb_load.py --velmora build/release/apps/velmora
  bench/picture_bomb_load.py --velmora OLD --seconds 30 --uploaders 4

Loopback only; the run ends by itself after --seconds, and the server is
stopped with it.
"""

import argparse
import glob
import http.client
import json
import os
import re
import select
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

PASSCODE = "2468"


def segment(marker, body):
    return b"\xff" + bytes([marker]) + (len(body) + 2).to_bytes(2, "big") + body


def scan_bomb(width, height, scans):
    """A progressive grey JPEG of `scans` copies of one DC scan with one byte
    of data each: ten bytes per scan, a pass over every block per scan."""
    frame = bytes([8]) + height.to_bytes(2, "big") + width.to_bytes(2, "big") + bytes([1, 1, 0x11, 0])
    parts = [b"\xff\xd8", segment(0xDB, bytes(1) + bytes([1]) * 64), segment(0xC2, frame),
             segment(0xC4, bytes([0, 1]) + bytes(15) + bytes(1))]
    parts += [segment(0xDA, bytes([1, 1, 0, 0, 0, 0])) + b"\x00"] * scans
    return b"".join(parts) + b"\xff\xd9"


def small_png(side=64):
    """An opaque grey PNG, the photo the probe fetches."""
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    rows = b"".join(b"\x00" + b"\x80" * (3 * side) for _ in range(side))
    header = side.to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


def inflate_bomb(megabytes):
    """A 1 x 1 PNG whose image data goes on with `megabytes` MB of compressed
    zeros past its one row: about 1 KB of file per MB to inflate."""
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")
    stream = zlib.compressobj(9)
    data = stream.compress(b"\x00" * 4)
    block = b"\x00" * (1 << 20)
    for _ in range(megabytes):
        data += stream.compress(block)
    data += stream.flush()
    header = (1).to_bytes(4, "big") * 2 + bytes([8, 2, 0, 0, 0])
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


class Server:
    def __init__(self, velmora, data_dir):
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        self.process = subprocess.Popen(
            [velmora, "--data-dir", data_dir, "serve", "--host", "127.0.0.1", "--port", "0", "--tls-self-signed"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], deadline - time.monotonic())
            line = self.process.stdout.readline() if ready else ""
            found = re.search(r"ready at https://127\.0\.0\.1:(\d+)/", line)
            if found:
                self.port = int(found.group(1))
                break
            if not line and self.process.poll() is not None:
                sys.exit("picture_bomb_load: `velmora serve` did not start")
        else:
            self.stop()
            sys.exit("picture_bomb_load: `velmora serve` did not start")
        certificates = glob.glob(os.path.join(data_dir, "**", "*cert*.pem"), recursive=True)
        self.context = ssl.create_default_context(cafile=certificates[0]) if certificates else None
        if self.context is None:
            self.stop()
            sys.exit("picture_bomb_load: no certificate in the data directory")
        self.origin = f"https://127.0.0.1:{self.port}"

    def request(self, method, path, cookie="", body=b"", timeout=120):
        """(status, headers, body, seconds) on a connection of its own."""
        started = time.monotonic()
        connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.context, timeout=timeout)
        try:
            headers = {"Origin": self.origin}
            if cookie:
                headers["Cookie"] = cookie
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            data = response.read()
            return response.status, response.getheaders(), data, time.monotonic() - started
        finally:
            connection.close()

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velmora", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--uploaders", type=int, default=4)
    parser.add_argument("--kind", choices=["scans", "inflate"], default="scans",
                        help="a progressive JPEG of many scans, or a PNG of much compressed data past its rows")
    parser.add_argument("--side", type=int, default=4096, help="the JPEG's width and height")
    parser.add_argument("--scans", type=int, default=20000)
    parser.add_argument("--megabytes", type=int, default=1024, help="what the PNG inflates to")
    parser.add_argument("--budget-ms", type=float, default=100)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="velmora-bomb-") as data_dir:
        server = Server(args.velmora, data_dir)
        try:
            status, headers, _, _ = server.request("GET", "/")
            cookie = next((v.split(";")[0] for k, v in headers if k.lower() == "set-cookie"), "")
            status, _, body, _ = server.request("POST", "/api/lock/enable", cookie,
                                                json.dumps({"passcode": PASSCODE}).encode())
            if status != 200:
                sys.exit(f"picture_bomb_load: the lock did not switch on ({status} {body[:200]!r})")
            status, _, body, _ = server.request("POST", "/api/picture?name=Probe", cookie, small_png())
            if status != 200:
                sys.exit(f"picture_bomb_load: the probe's photo was not stored ({status} {body[:200]!r})")
            stranger, _, _, _ = server.request("GET", "/pictures/probe")
            if stranger != 401:
                sys.exit(f"picture_bomb_load: the lock is not on ({stranger} for a stranger)")

            bomb = (scan_bomb(args.side, args.side, args.scans) if args.kind == "scans"
                    else inflate_bomb(args.megabytes))
            stop_at = time.monotonic() + args.seconds
            answers = []
            lock = threading.Lock()

            def upload():
                while time.monotonic() < stop_at:
                    try:
                        status, _, _, seconds = server.request("POST", "/api/picture?name=Velmora", cookie, bomb)
                    except OSError as error:
                        status, seconds = f"error {type(error).__name__}", 0.0
                    with lock:
                        answers.append((status, seconds))

            uploaders = [threading.Thread(target=upload, daemon=True) for _ in range(args.uploaders)]
            for thread in uploaders:
                thread.start()
            time.sleep(0.5)  # the bombs are in the server before the first probe
            latencies, failures = [], 0
            while time.monotonic() < stop_at:
                try:
                    status, _, _, seconds = server.request("GET", "/pictures/probe", cookie, timeout=30)
                    if status == 200:
                        latencies.append(seconds * 1000)
                    else:
                        failures += 1
                except OSError:
                    failures += 1
                time.sleep(0.05)
            for thread in uploaders:
                thread.join(timeout=300)
        finally:
            server.stop()

    shape = (f"{args.side} x {args.side} pixels, {args.scans} scans" if args.kind == "scans"
             else f"1 x 1 pixel, {args.megabytes} MB to inflate")
    print(f"bomb: {len(bomb)} bytes, {shape}; {args.uploaders} uploaders for {args.seconds:.0f} s")
    by_status = {}
    for status, seconds in answers:
        by_status.setdefault(status, []).append(seconds)
    for status, times in sorted(by_status.items(), key=lambda item: str(item[0])):
        print(f"  answered {status}: {len(times)} uploads, median {statistics.median(times) * 1000:.0f} ms, "
              f"longest {max(times) * 1000:.0f} ms")
    if latencies:
        ordered = sorted(latencies)
        p99 = ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]
        over = sum(1 for value in latencies if value > args.budget_ms)
        print(f"probe GET /pictures/probe: {len(latencies)} answered, {failures} failed; "
              f"median {statistics.median(latencies):.1f} ms, p99 {p99:.1f} ms, max {ordered[-1]:.1f} ms, "
              f"{over} over {args.budget_ms:.0f} ms")
    else:
        print(f"probe GET /pictures/probe: none answered, {failures} failed")
    return 1 if failures or not latencies or max(latencies) > args.budget_ms else 0


if __name__ == "__main__":
    sys.exit(main())
