"""HTTPS test server on 127.0.0.1: serves files from a folder, plus a few fixed answers.

Usage: https_server.py CERT KEY FOLDER [PORT]. Prints the port on the first line of its output
(PORT 0 or none: any free port).
  /status/NNN       answers status NNN with an empty body
  /redirect?to=URL  answers 302 with Location URL
  /flood            a body without a length that never ends
  /flood?declare=N  a body declared and sent as N bytes
  /trickle          a body without a length, one byte every 0.1 s for ever
  /trickle?headers  headers that never end, one byte every 0.1 s
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse

CHUNK = b"x" * 65536


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status != 204:
            self.wfile.write(body)

    def flood(self, declared):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if declared is not None:
            self.send_header("Content-Length", str(declared))
        self.end_headers()
        left = declared
        while left is None or left > 0:
            part = CHUNK if left is None else CHUNK[:left]
            self.wfile.write(part)
            if left is not None:
                left -= len(part)

    def trickle(self, headers):
        self.send_response(200)
        if headers:
            self.flush_headers()
            self.wfile.write(b"X-Slow: ")
        else:
            self.end_headers()
        while True:
            self.wfile.write(b"a")
            self.wfile.flush()
            time.sleep(0.1)

    def do_GET(self):
        try:
            self.answer_get()
        except OSError:
            # The client hung up, as it should on an endless answer.
            self.close_connection = True

    def answer_get(self):
        url = urllib.parse.urlsplit(self.path)
        with open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write(f"{url.path} {self.headers.get('Accept', '')}\n")
        if url.path.startswith("/status/"):
            return self.answer(int(url.path[len("/status/"):]))
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if url.path == "/flood":
            return self.flood(int(query["declare"][0]) if "declare" in query else None)
        if url.path == "/trickle":
            return self.trickle("headers" in query)
        if url.path == "/redirect":
            target = urllib.parse.parse_qs(url.query)["to"][0]
            return self.answer(302, headers=[("Location", target)])
        name = os.path.basename(url.path)
        path = os.path.join(FOLDER, name)
        if not name or not os.path.isfile(path):
            return self.answer(404)
        with open(path, "rb") as f:
            self.answer(200, f.read(), [("Content-Type", "application/octet-stream")])


if __name__ == "__main__":
    cert, key, FOLDER = sys.argv[1:4]
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()
