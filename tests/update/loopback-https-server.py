#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A throw-away HTTPS server for the update request's tests.

Makes a test CA and a server certificate for the given host name at start (with the openssl
program), listens on 127.0.0.1 only, prints "port <n>" and then answers a fixed list of replies, one
connection each, logging every request head it receives. It stops by itself once the list is used
up or when its deadline passes, whichever comes first.

Reply list (JSON): [{"status": 200, "body": "...", "headers": {"Name": "value", ...}}, ...]
A reply {"silent": true} reads the request and never answers; {"silent": "tcp"} accepts the TCP
connection and never starts TLS.
"""
import argparse
import json
import os
import socket
import ssl
import subprocess
import sys
import time

REASONS = {200: "OK", 204: "No Content", 301: "Moved Permanently", 404: "Not Found",
           500: "Internal Server Error"}


def run_openssl(openssl, *args):
    subprocess.run([openssl, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_ca(openssl, folder, name):
    key = os.path.join(folder, name + "-ca.key")
    cert = os.path.join(folder, name + "-ca.pem")
    run_openssl(openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                "-days", "2", "-subj", "/CN=VandrelKX test CA " + name,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def make_server_cert(openssl, folder, ca_key, ca_cert, host):
    key = os.path.join(folder, "server.key")
    request = os.path.join(folder, "server.csr")
    cert = os.path.join(folder, "server.pem")
    extensions = os.path.join(folder, "server.ext")
    with open(extensions, "w") as f:
        f.write("subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n" % host)
    run_openssl(openssl, "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request,
                "-subj", "/CN=" + host)
    run_openssl(openssl, "x509", "-req", "-in", request, "-CA", ca_cert, "-CAkey", ca_key,
                "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions)
    return key, cert


def read_head(connection):
    data = b""
    while b"\r\n\r\n" not in data and len(data) < 65536:
        chunk = connection.recv(4096)
        if not chunk:
            break
        data += chunk
    return data.split(b"\r\n\r\n", 1)[0]


def answer(connection, reply):
    status = reply.get("status", 200)
    body = reply.get("body", "").encode("utf-8")
    lines = ["HTTP/1.1 %d %s" % (status, REASONS.get(status, "Status"))]
    headers = reply.get("headers", [])
    for name, value in headers.items() if isinstance(headers, dict) else headers:
        lines.append("%s: %s" % (name, value))
    if status != 204:
        # "extraLength" announces more body than is sent, so the client sees the connection end early.
        lines.append("Content-Length: %d" % (len(body) + reply.get("extraLength", 0)))
    lines.append("Connection: close")
    connection.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("--folder", required=True, help="where the certificates and the log go")
    parser.add_argument("--host", required=True, help="host name the server certificate is made for")
    parser.add_argument("--replies", required=True, help="JSON file with the list of replies")
    parser.add_argument("--untrusted", action="store_true",
                        help="sign the server certificate with a second CA that the client does not know")
    parser.add_argument("--deadline", type=float, default=30.0, help="seconds until the server stops anyway")
    options = parser.parse_args()

    with open(options.replies) as f:
        replies = json.load(f)
    ca_key, ca_cert = make_ca(options.openssl, options.folder, "trusted")
    if options.untrusted:
        ca_key, _ = make_ca(options.openssl, options.folder, "rogue")
        ca_cert = os.path.join(options.folder, "rogue-ca.pem")
    key, cert = make_server_cert(options.openssl, options.folder, ca_key, ca_cert, options.host)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(4)
    stop_at = time.monotonic() + options.deadline
    print("port %d" % listener.getsockname()[1], flush=True)

    log_path = os.path.join(options.folder, "requests.log")
    held = []
    for reply in replies:
        remaining = stop_at - time.monotonic()
        if remaining <= 0:
            break
        listener.settimeout(remaining)
        try:
            raw, _ = listener.accept()
        except socket.timeout:
            break
        raw.settimeout(max(0.1, stop_at - time.monotonic()))
        if reply.get("silent") == "tcp":
            held.append(raw)
            continue
        try:
            connection = context.wrap_socket(raw, server_side=True)
            head = read_head(connection)
            with open(log_path, "ab") as log:
                log.write(head + b"\r\n\r\n")
            if reply.get("silent"):
                held.append(connection)
                continue
            answer(connection, reply)
            connection.close()
        except (ssl.SSLError, OSError):
            raw.close()
    # Silent connections stay open until the client gives up or the deadline passes.
    for connection in held:
        try:
            connection.settimeout(max(0.1, stop_at - time.monotonic()))
            while connection.recv(4096):
                pass
        except (socket.timeout, ssl.SSLError, OSError):
            pass
        connection.close()
    listener.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
