#!/usr/bin/env python3
"""A scripted proxy for one connection, giving the answers real proxies never
give. Usage: fake_proxy.py MODE. Prints "PORT <n>" once it listens, serves
one client, then prints "REQ <hex>" with every byte the client sent before
the proxy's decisive answer, and exits.

Modes:
  socks4-91      SOCKS4 request answered with code 91 (refused)
  socks4-ok      SOCKS4 request answered with code 90, then echo
  socks5-255     SOCKS5 greeting answered with method 255
  socks5-noauth  SOCKS5 greeting answered with method 0 (even when 2 was
                 offered), connect answered 0 with an IPv4 bound address,
                 then echo
  socks5-5       SOCKS5 connect answered with code 5 (connection refused)
  socks5-domain  SOCKS5 connect answered 0 with a domain-name bound
                 address, then echo
  http-407       HTTP CONNECT answered 407
  http-split     HTTP 200 status line split over two sends, then echo
  http-body      HTTP 200 answer followed at once by tunnel bytes "HELLO"
"""
import socket
import sys
import time


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_socks4(conn):
    req = read_exact(conn, 8)
    while not req.endswith(b"\0") or len(req) == 8:
        req += read_exact(conn, 1)
    if req[4:8] == b"\0\0\0\1":  # SOCKS4a: the host name follows
        req += read_exact(conn, 1)
        while not req.endswith(b"\0"):
            req += read_exact(conn, 1)
    return req


def read_socks5_connect(conn):
    req = read_exact(conn, 4)
    if req[3] == 1:
        req += read_exact(conn, 6)
    elif req[3] == 3:
        n = read_exact(conn, 1)
        req += n + read_exact(conn, n[0] + 2)
    return req


def read_http(conn):
    req = b""
    while not req.endswith(b"\r\n\r\n"):
        req += read_exact(conn, 1)
    return req


def echo(conn):
    while True:
        data = conn.recv(65536)
        if not data:
            return
        conn.sendall(data)


def main():
    mode = sys.argv[1]
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    srv.settimeout(60)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    conn, _ = srv.accept()
    conn.settimeout(60)
    got = b""
    try:
        if mode.startswith("socks4"):
            got = read_socks4(conn)
            code = 91 if mode == "socks4-91" else 90
            conn.sendall(bytes([0, code, 0, 0, 0, 0, 0, 0]))
            print("REQ " + got.hex(), flush=True)
            if code == 90:
                echo(conn)
        elif mode.startswith("socks5"):
            got = read_exact(conn, 3)
            if mode == "socks5-255":
                conn.sendall(b"\x05\xff")
                print("REQ " + got.hex(), flush=True)
                conn.recv(1)
                return
            conn.sendall(b"\x05\x00")
            got += read_socks5_connect(conn)
            if mode == "socks5-5":
                conn.sendall(b"\x05\x05\x00\x01" + bytes(6))
                print("REQ " + got.hex(), flush=True)
                return
            if mode == "socks5-domain":
                conn.sendall(b"\x05\x00\x00\x03\x09localhost\x04\x38")
            else:
                conn.sendall(b"\x05\x00\x00\x01\x7f\x00\x00\x01\x04\x38")
            print("REQ " + got.hex(), flush=True)
            echo(conn)
        elif mode.startswith("http"):
            got = read_http(conn)
            print("REQ " + got.hex(), flush=True)
            if mode == "http-407":
                conn.sendall(b"HTTP/1.0 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"x\"\r\n\r\n")
                conn.recv(1)
                return
            if mode == "http-split":
                conn.sendall(b"HTTP/1.0 2")
                time.sleep(0.3)
                conn.sendall(b"00 Connection established\r\n\r\n")
            elif mode == "http-body":
                conn.sendall(b"HTTP/1.1 200 OK\r\nX-A: b\r\n\r\nHELLO")
            echo(conn)
    except (EOFError, ConnectionError, socket.timeout):
        print("REQ " + got.hex(), flush=True)


if __name__ == "__main__":
    main()
