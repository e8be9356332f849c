#!/usr/bin/env python3
"""The web app's server under hostile input and stuck pages, as on a phone:
`velmora serve --host 127.0.0.1 --tls-self-signed` with the lock switched on
(a passcode), over TLS. Three figures, each against a fresh server and data
directory:

  body    one 10 MB POST to /api/lock/unlock: the answer, and how much the
          server's resident memory (VmRSS, and its peak VmHWM) grew
  deep    a 64 KB intent nested 32,000 deep, with the server's stack limited
          to 4 MB (ulimit -s 4096; --stack-kb for another limit): the answer,
          and whether the server goes on
  stuck   20 pages that never read while a 21st edits the input 2,000 times
          with 60 KB of text (each edit is sent to every page): how many
          stuck pages were dropped, and the server's peak VmHWM

  bench/server_bounds.py --velmora build/rel/apps/velmora [--only body,deep,stuck]

Prints one line per figure. Nothing leaves 127.0.0.1; every server the
script starts is stopped when it ends. Not a test: the figures go into
docs/PERFORMANCE.md.
"""

import argparse
import base64
import json
import os
import re
import resource
import select
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time

PASSCODE = "2468"


def memory_of(pid):
    """VmRSS and VmHWM of a process, in MB."""
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM"):
                figures[name] = int(value.split()[0]) / 1024
    return figures["VmRSS"], figures["VmHWM"]


class Server:
    """A `velmora serve` over TLS on 127.0.0.1 with a fresh data directory,
    the lock switched on by a first session (`owner`, left unlocked)."""

    def __init__(self, binary, stack_kb=None):
        self.data = tempfile.TemporaryDirectory(prefix="velmora-bounds-")
        limit = None
        if stack_kb:
            limit = lambda: resource.setrlimit(resource.RLIMIT_STACK, (stack_kb * 1024, stack_kb * 1024))
        self.process = subprocess.Popen(
            [binary, "--data-dir", self.data.name, "serve", "--host", "127.0.0.1", "--port", "0", "--tls-self-signed"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1, preexec_fn=limit)
        self.port = self._wait_ready()
        self.owner = self._switch_lock_on()

    def _wait_ready(self):
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], max(0, deadline - time.monotonic()))
            line = self.process.stdout.readline() if ready else ""
            found = re.search(r"ready at https://127\.0\.0\.1:(\d+)/", line)
            if found:
                return int(found.group(1))
            if not line and self.process.poll() is not None:
                break
        self.stop()
        sys.exit("server_bounds: `velmora serve` did not start")

    def connect(self, receive_buffer=None):
        raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        raw.settimeout(60)
        raw.connect(("127.0.0.1", self.port))
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE  # the server's own self-signed certificate, on loopback
        return context.wrap_socket(raw)

    def origin(self):
        return f"https://127.0.0.1:{self.port}"

    def request(self, method, path, body=b"", cookie=None, declared=None):
        """Sends one request (the body in pieces, so a server that answers
        early is seen) and returns (status, headers text, body)."""
        connection = self.connect()
        head = (f"{method} {path} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\nOrigin: {self.origin()}\r\n"
                f"Content-Length: {len(body) if declared is None else declared}\r\nConnection: close\r\n")
        if cookie:
            head += f"Cookie: {cookie}\r\n"
        connection.sendall((head + "\r\n").encode())
        try:
            for start in range(0, len(body), 1 << 16):
                connection.sendall(body[start:start + (1 << 16)])
        except OSError:
            pass  # the server answered and stopped reading
        answer = b""
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                answer += chunk
        except OSError:
            pass
        connection.close()
        head_text, _, rest = answer.partition(b"\r\n\r\n")
        status_line = head_text.split(b"\r\n", 1)[0].decode(errors="replace")
        status = int(status_line.split()[1]) if len(status_line.split()) > 1 else 0
        return status, head_text.decode(errors="replace"), rest

    def _switch_lock_on(self):
        _, head, _ = self.request("GET", "/")
        found = re.search(r"Set-Cookie: (velmora_session=[0-9a-f]+)", head)
        if not found:
            sys.exit("server_bounds: no session cookie")
        cookie = found.group(1)
        status, _, body = self.request("POST", "/api/lock/enable", json.dumps({"passcode": PASSCODE}).encode(), cookie)
        if status != 200:
            sys.exit(f"server_bounds: the lock did not switch on: {status} {body[:200]!r}")
        return cookie

    def alive(self):
        return self.process.poll() is None

    def memory(self):
        return memory_of(self.process.pid)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.data.cleanup()


class Page:
    """A page's WebSocket over TLS, with the owner's session: masked text
    frames out, messages in. A page that never calls receive() is a stuck
    one."""

    def __init__(self, server, receive_buffer=None):
        self.sock = server.connect(receive_buffer)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n"
                           f"Origin: {server.origin()}\r\nCookie: {server.owner}\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed during the upgrade")
            self.buffer += chunk
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError(head.split(b"\r\n", 1)[0].decode(errors="replace"))

    def send_text(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        if len(payload) < 126:
            header = struct.pack("!BB", 0x81, 0x80 | len(payload))
        elif len(payload) < 1 << 16:
            header = struct.pack("!BBH", 0x81, 0x80 | 126, len(payload))
        else:
            header = struct.pack("!BBQ", 0x81, 0x80 | 127, len(payload))
        repeated = (mask * (len(payload) // 4 + 1))[:len(payload)]
        masked = (int.from_bytes(payload, "big") ^ int.from_bytes(repeated, "big")).to_bytes(len(payload), "big")
        self.sock.sendall(header + mask + masked)

    def _read_exactly(self, count, deadline):
        while len(self.buffer) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError
            self.sock.settimeout(left)
            chunk = self.sock.recv(1 << 20)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def receive(self, seconds):
        """The next text message as JSON; None when none came in time.
        Raises ConnectionError when the connection ended."""
        deadline = time.monotonic() + seconds
        message = b""
        try:
            while True:
                first, second = self._read_exactly(2, deadline)
                length = second & 0x7F
                if length == 126:
                    length = struct.unpack("!H", self._read_exactly(2, deadline))[0]
                elif length == 127:
                    length = struct.unpack("!Q", self._read_exactly(8, deadline))[0]
                payload = self._read_exactly(length, deadline)
                opcode = first & 0x0F
                if opcode == 0x8:
                    raise ConnectionError("closed")
                if opcode in (0x1, 0x0):
                    message += payload
                    if first & 0x80:
                        return json.loads(message)
        except (TimeoutError, socket.timeout):
            return None
        except (OSError, ssl.SSLError) as error:
            raise ConnectionError(str(error))

    def receive_until(self, wanted, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            message = self.receive(deadline - time.monotonic())
            if message is None:
                return None
            if wanted(message):
                return message
        return None

    def is_closed(self):
        """True when the server has ended the connection (reads what is left)."""
        try:
            while True:
                self.sock.settimeout(0.2)
                chunk = self.sock.recv(1 << 20)
                if not chunk:
                    return True
        except (socket.timeout, TimeoutError):
            return False
        except (OSError, ssl.SSLError):
            return True


def intent(number, name, args):
    return json.dumps({"type": "intent", "id": number, "name": name, "args": args})


def figure_body(binary):
    server = Server(binary)
    try:
        time.sleep(1)
        rss_before, peak_before = server.memory()
        body = b'{"passcode":"' + b"7" * ((10 << 20) - 15) + b'"}'
        status, _, answer = server.request("POST", "/api/lock/unlock", body, server.owner)
        time.sleep(1)
        rss_after, peak_after = server.memory()
        print(f"body: 10 MB POST /api/lock/unlock -> {status} {answer[:80].decode(errors='replace')}; "
              f"VmRSS {rss_before:.1f} -> {rss_after:.1f} MB (+{rss_after - rss_before:.1f}), "
              f"VmHWM {peak_before:.1f} -> {peak_after:.1f} MB (+{peak_after - peak_before:.1f})")
    finally:
        server.stop()


def figure_deep(binary, stack_kb):
    server = Server(binary, stack_kb=stack_kb)
    try:
        page = Page(server)
        page.receive_until(lambda m: m.get("type") == "state", 30)
        deep = ('{"type":"intent","id":1,"name":"onboarding.nameEdited","args":{"a":'
                + "[" * 32000 + "]" * 32000 + "}}")
        page.send_text(deep)
        try:
            error = page.receive_until(lambda m: m.get("type") == "error", 30)
            answer = f"error {error['message']!r}" if error else "no answer"
        except ConnectionError:
            answer = "the connection ended"
        time.sleep(1)
        goes_on = "no"
        if server.alive():
            try:
                after = Page(server)
                after.send_text(intent(2, "conversation.dismissReview", {}))
                if after.receive_until(lambda m: m.get("type") == "ack", 30):
                    goes_on = "yes (a new page's intent is acknowledged)"
            except (ConnectionError, OSError) as failure:
                goes_on = f"no ({failure})"
        code = server.process.poll()
        print(f"deep: {len(deep)}-byte intent nested 32,000 deep, stack {stack_kb} KB -> {answer}; "
              f"server goes on: {goes_on}"
              + (f"; exit status {code}" if code is not None else ""))
    finally:
        server.stop()


def figure_stuck(binary, stuck_pages=20, edits=2000):
    server = Server(binary)
    try:
        # Small receive buffers, as a page far away holds little in flight:
        # what the page does not read stays with the server.
        stuck = [Page(server, receive_buffer=16 << 10) for _ in range(stuck_pages)]
        active = Page(server)
        active.receive_until(lambda m: m.get("type") == "state", 30)
        peak = 0.0
        started = time.monotonic()
        for number in range(1, edits + 1):
            text = chr(ord("a") + number % 26) * (60 << 10)
            active.send_text(intent(number, "conversation.inputEdited", {"text": text}))
            if not active.receive_until(lambda m: m.get("type") == "ack" and m.get("id") == number, 60):
                print(f"stuck: no ack for edit {number}")
                break
            if number % 50 == 0:
                peak = max(peak, server.memory()[0])
        rss, hwm = server.memory()
        dropped = sum(1 for page in stuck if page.is_closed())
        print(f"stuck: {stuck_pages} pages that never read, {edits} edits of 60 KB in "
              f"{time.monotonic() - started:.1f} s -> {dropped} of {stuck_pages} dropped; "
              f"server VmRSS now {rss:.1f} MB, highest sampled {max(peak, rss):.1f} MB, VmHWM {hwm:.1f} MB")
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--velmora", required=True, help="the velmora binary (an optimised build)")
    parser.add_argument("--only", default="body,deep,stuck", help="figures to take, comma-separated")
    parser.add_argument("--stack-kb", type=int, default=4096, help="the server's stack limit for `deep`")
    arguments = parser.parse_args()
    figures = {"body": figure_body, "deep": lambda binary: figure_deep(binary, arguments.stack_kb),
               "stuck": figure_stuck}
    for name in arguments.only.split(","):
        figures[name](arguments.velmora)


if __name__ == "__main__":
    main()
