#!/usr/bin/env python3
"""A local FTP server for the transfer tests.

Listens on 127.0.0.1 only, on a free port that it prints as its first line,
serves one folder to one user, and ends when its standard input closes, so
it never outlives the test that started it.
"""
import argparse
import logging
import os
import sys
import threading

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError as e:  # reported to the test as the reason it cannot run
    print("no pyftpdlib: %s" % e, flush=True)
    sys.exit(2)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--rate", type=int, default=0, help="bytes per second each way; 0 = no limit")
    p.add_argument("--no-mlsd", action="store_true", help="answer MLSD as an unknown command")
    a = p.parse_args()

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    Handler.banner = "test server ready"
    if a.no_mlsd:
        Handler.proto_cmds = dict(FTPHandler.proto_cmds)
        del Handler.proto_cmds["MLSD"]
        del Handler.proto_cmds["MLST"]
    if a.rate:
        class Throttled(ThrottledDTPHandler):
            read_limit = a.rate
            write_limit = a.rate
        Handler.dtp_handler = Throttled

    server = FTPServer(("127.0.0.1", 0), Handler)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print(server.address[1], flush=True)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
