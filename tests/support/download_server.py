#!/usr/bin/python3
"""Local download servers for the download tests.

  download_server.py http|https FOLDER [--cert PEM --key KEY] [--redirect URL]
  download_server.py ftp FOLDER --user USER --password PASSWORD

Prints the port it listens on (on 127.0.0.1) as its first line, then serves FOLDER. The HTTP
servers also answer a few paths of their own:
  /missing      404
  /cut/NAME     NAME's Content-Length, but only half of its bytes before the connection closes
  /redirect     302 to the --redirect address
  /big          2 MB announced by Content-Length
  /big-stream   2 MB without a Content-Length (the end of the connection ends the body)
  /slow         1 KB a second for a minute
  /hold/NAME    half of NAME's bytes (with their Content-Length), the rest once NAME.go exists
  /forever      bytes without a Content-Length that do not end until the client goes away
                (or after 8 GB or two minutes, so that the server stops by itself)
  /stall        no answer at all until the client goes away (or after two minutes)
  /trickle      1 MB announced by Content-Length, one byte of it every tenth of a second until
                the client goes away (or after two minutes)
"""
import argparse
import http.server
import mimetypes
import os
import ssl
import sys
import time


def serve_http(args):
    folder = args.folder

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *unused):
            pass

        def body(self, data, length=True, content_type="application/octet-stream"):
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            if length:
                self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            path = self.path.split("?")[0]
            if path == "/missing":
                self.send_error(404)
            elif path.startswith("/cut/"):
                data = open(os.path.join(folder, os.path.basename(path)), "rb").read()
                self.send_response(200)
                self.send_header("Content-Type", "image/tiff")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif path == "/redirect":
                self.send_response(302)
                self.send_header("Location", args.redirect)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif path == "/big":
                self.body(b"\0" * (2 << 20))
            elif path == "/big-stream":
                self.body(b"\0" * (2 << 20), length=False)
            elif path.startswith("/hold/"):
                # Half of NAME's bytes, then the rest once the client has made NAME.go in the
                # folder (or after 30 s): a client can look at a download half done.
                name = os.path.join(folder, os.path.basename(path))
                data = open(name, "rb").read()
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                half = len(data) // 2
                self.wfile.write(data[:half])
                self.wfile.flush()
                waited = 0.0
                while not os.path.exists(name + ".go") and waited < 30:
                    time.sleep(0.01)
                    waited += 0.01
                self.wfile.write(data[half:])
                self.wfile.flush()
            elif path == "/forever":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                chunk = b"\0" * 65536
                start = time.monotonic()
                try:
                    for _ in range((8 << 30) // len(chunk)):
                        if time.monotonic() - start > 120:
                            break
                        self.wfile.write(chunk)
                except OSError:
                    pass
                self.close_connection = True
            elif path == "/stall":
                self.connection.settimeout(120)
                try:
                    self.connection.recv(1)
                except OSError:
                    pass
                self.close_connection = True
            elif path == "/trickle":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Length", str(1 << 20))
                self.end_headers()
                start = time.monotonic()
                try:
                    while time.monotonic() - start < 120:
                        self.wfile.write(b"\0")
                        self.wfile.flush()
                        time.sleep(0.1)
                except OSError:
                    pass
                self.close_connection = True
            elif path == "/slow":
                self.send_response(200)
                self.send_header("Content-Length", str(60 * 1024))
                self.end_headers()
                for _ in range(60):
                    self.wfile.write(b"\0" * 1024)
                    self.wfile.flush()
                    time.sleep(1)
            else:
                name = os.path.join(folder, os.path.basename(path))
                if not os.path.isfile(name):
                    self.send_error(404)
                    return
                kind = mimetypes.guess_type(name)[0] or "application/octet-stream"
                self.body(open(name, "rb").read(), content_type=kind)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.mode == "https":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
    import logging

    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.folder, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer(("127.0.0.1", 0), handler)
    print(server.address[1], flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["http", "https", "ftp"])
    parser.add_argument("folder")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--redirect", default="")
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="password")
    args = parser.parse_args()
    if args.mode == "ftp":
        serve_ftp(args)
    else:
        serve_http(args)


if __name__ == "__main__":
    main()
