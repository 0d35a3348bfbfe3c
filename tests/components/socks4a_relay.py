#!/usr/bin/env python3
"""A SOCKS4a proxy for the tests (the real proxies the fixture starts do not
speak 4a): relays each connection to the host name and port its request
names. Prints "PORT <n>" once it listens and "CONNECT <host>:<port> <code>"
for every request, and serves until it is killed."""
import os
import socket
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "network"))
from fake_proxy import read_exact  # noqa: E402


def read_to_zero(conn):
    data = b""
    while True:
        c = read_exact(conn, 1)
        if c == b"\0":
            return data
        data += c


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    for s in (src, dst):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def serve(conn):
    try:
        head = read_exact(conn, 8)
        read_to_zero(conn)  # the user id
        port = int.from_bytes(head[2:4], "big")
        if head[0] != 4 or head[1] != 1 or head[4:7] != b"\0\0\0" or head[7] == 0:
            host, code = "-", 91  # not a SOCKS4a connect request
        else:
            host = read_to_zero(conn).decode("ascii", "replace")
            try:
                target = socket.create_connection((host, port), 10)
                code = 90
            except OSError:
                code = 91
        print("CONNECT %s:%d %d" % (host, port, code), flush=True)
        conn.sendall(bytes([0, code]) + b"\0" * 6)
        if code != 90:
            conn.close()
            return
        threading.Thread(target=pump, args=(target, conn), daemon=True).start()
        pump(conn, target)
    except (EOFError, OSError):
        conn.close()


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
