#!/usr/bin/env python3
# The HTTP server the HTTP tests talk to: binds 127.0.0.1 on a free port, prints the port on its first line
# and serves until its standard input closes (so it never outlives the test that started it).
#   /echo            the method, the request's header lines and then its body, as a text body
#   /headers         a reply with a repeated header, a header without a space after its colon and padded values
#   /redirect        a 302 to /echo (with a header of its own that must not reach the result); /redirect/twice
#                    a 301 to /redirect
#   /status/N        status N with a short body
#   /target/...      the request's target as it came, query and escapes and all
#   /text            a UTF-8 body whose lines end in CR LF, a lone CR and LF
#   /json            a JSON body with the type application/json; /code Zol source as text/plain
#   /big/N           N bytes, byte i being i % 251
#   /cut             promises 100000 bytes, sends 1000 and closes the connection
#   /stall           promises 10 bytes, sends 2 and then waits
#   /trickle         promises 100000 bytes and sends one every tenth of a second, until the client goes
#   /counted/NAME    a body of its own for each NAME (crlf: a byte order mark, "a" and CR LF; script, where: Zol
#                    scripts; data, sum, nested: Zol values and code; json: a JSON array; png: a 2x1 PNG image
#                    as image/png; any other: the name), counting the requests of each path; /counted/status/N
#                    answers with status N
#   /count/REST      how many requests /counted/REST got, as text (the query is part of the path)
#   /long-header     a header line of 300,000 bytes, past what libcurl takes
# Every method reaches the same routes; a HEAD gets the headers of the GET without the body.
import http.server
import os
import socket
import struct
import sys
import threading
import time
import zlib

COUNTED_BODIES = {
    "crlf": b"\xef\xbb\xbfa\r\n",
    "script": b"Zol [title: \"served\"] 1 + 2",
    "data": b"[a 1 b]",
    "json": b"[1,2]",
    "sum": b"41 + 1",
    "where": b"#!shebang\nZol [title: \"w\"] reduce [what-dir system/script/path system/script/header/title length? system/state/source-files]",
}


def png_file():
    """A 2x1 PNG: a red pixel and a half transparent blue one."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", 2, 1, 8, 6, 0, 0, 0)
    pixels = zlib.compress(b"\x00\xff\x00\x00\xff\x00\x00\xff\x80")
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) + chunk(b"IEND", b"")


COUNTED_BODIES["nested"] = b"[[1 2]]"
COUNTED_BODIES["png"] = png_file()
COUNTED_TYPES = {"png": "image/png"}
counts = {}
counts_lock = threading.Lock()


def pattern(n):
    block = bytes(range(251))
    return (block * (n // 251 + 1))[:n]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.serve
        raise AttributeError(name)

    def reply(self, status, body, headers=(), content_type="text/plain; charset=utf-8"):
        lines = ["HTTP/1.1 %d %s" % (status, self.responses.get(status, ("Other",))[0])]
        lines.append("Content-Type: " + content_type)
        lines.append("Content-Length: %d" % len(body))
        lines.extend(headers)
        self.wfile.write(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
        if self.command != "HEAD":
            self.wfile.write(body)

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length) if length else b""
        path = self.path.split("?")[0]
        if path == "/echo":
            text = self.command + "\n" + "".join("%s: %s\n" % item for item in self.headers.items()) + "\n"
            self.reply(200, text.encode("latin-1") + data, content_type="application/octet-stream")
        elif path == "/headers":
            self.reply(200, b"headers", ["X-Twice: one", "X-Twice: two", "X-A:1", "X-Pad: \t padded \t "])
        elif path == "/redirect":
            self.reply(302, b"", ["Location: /echo", "X-Hop: first"])
        elif path == "/redirect/twice":
            self.reply(301, b"", ["Location: /redirect", "X-Hop: second"])
        elif path.startswith("/target/"):
            self.reply(200, self.path.encode("latin-1"))
        elif path.startswith("/status/"):
            status = int(path[len("/status/"):])
            self.reply(status, ("status %d" % status).encode())
        elif path == "/text":
            self.reply(200, "one\r\ntwo\rthree\n\u00e9t\u00e9 \u20ac".encode("utf-8"))
        elif path == "/json":
            self.reply(200, b'{"a": [1, 2], "b": "\\u00e9"}', content_type="application/json; charset=utf-8")
        elif path == "/code":
            self.reply(200, b"1 [2 3]")
        elif path.startswith("/big/"):
            self.reply(200, pattern(int(path[len("/big/"):])), content_type="application/octet-stream")
        elif path.startswith("/counted/"):
            with counts_lock:
                counts[self.path] = counts.get(self.path, 0) + 1
            name = path[len("/counted/"):]
            if name.startswith("status/"):
                status = int(name[len("status/"):])
                self.reply(status, ("status %d" % status).encode())
            else:
                self.reply(200, COUNTED_BODIES.get(name, name.encode()),
                           content_type=COUNTED_TYPES.get(name, "application/octet-stream"))
        elif path.startswith("/count/"):
            with counts_lock:
                n = counts.get("/counted/" + self.path[len("/count/"):], 0)
            self.reply(200, str(n).encode())
        elif path == "/cut":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + pattern(1000))
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif path == "/overflowing-length":
            # A length no 64-bit count holds, then two bytes and the end of the connection.
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\nab")
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif path == "/cut-headers":
            # The connection ends inside the header section, before the blank line that closes it.
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-A: 1")
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True
        elif path == "/long-header":
            try:
                self.reply(200, b"long", ["X-Long: " + "a" * 300000])
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True  # the client stops reading at its limit
        elif path == "/stall":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab")
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif path == "/trickle":
            try:
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")
                for _ in range(100000):
                    self.wfile.write(b"t")
                    self.wfile.flush()
                    time.sleep(0.1)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
        else:
            self.reply(404, b"no such route")


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
