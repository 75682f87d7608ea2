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
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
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
    p.add_argument("--file-rate", type=int, default=0,
                   help="bytes per second of file downloads alone; listings go at full speed")
    p.add_argument("--alias", action="append", default=[],
                   help="DISK=SHOWN: the file DISK is listed and served as SHOWN (a name this "
                        "disk could not hold, for one)")
    p.add_argument("--journal", help="file that receives a line for each file download asked for")
    p.add_argument("--hold", help="while this file exists, each file download stops after its first "
                                  "4096 bytes (the journal gets \"HELD <name>\") and goes on once "
                                  "it is gone")
    a = p.parse_args()

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_user(a.user, a.password, a.root, perm="elradfmwMT")

    shown_of = dict(x.split("=", 1) for x in a.alias)
    disk_of = {v: k for k, v in shown_of.items()}

    class AliasFS(AbstractedFS):
        def _disk(self, path):
            folder, name = os.path.split(path)
            return os.path.join(folder, disk_of.get(name, name))

        def listdir(self, path):
            return [shown_of.get(n, n) for n in super().listdir(path)]

    for method in ("open", "stat", "lstat", "isfile", "isdir", "islink", "getsize", "getmtime",
                   "lexists", "realpath"):
        def wrap(name):
            base = getattr(AbstractedFS, name)
            return lambda self, path, *rest: base(self, self._disk(path), *rest)
        setattr(AliasFS, method, wrap(method))

    class Handler(FTPHandler):
        def ftp_RETR(self, file):
            if a.journal:
                with open(a.journal, "a", encoding="utf-8") as j:
                    j.write("RETR %s\n" % os.path.basename(file))
            return super().ftp_RETR(file)

    Handler.abstracted_fs = AliasFS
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
    elif a.file_rate:
        class SlowFiles(ThrottledDTPHandler):
            write_limit = a.file_rate
            auto_sized_buffers = False

            def send(self, data):
                if self.file_obj is None:
                    return DTPHandler.send(self, data)
                return super().send(data[:self.write_limit])
        Handler.dtp_handler = SlowFiles

    if a.hold:
        class HeldFiles(DTPHandler):
            piece = 4096

            def __init__(self, sock, cmd_channel):
                super().__init__(sock, cmd_channel)
                self._file_sent = 0
                self._held = None

            def use_sendfile(self):
                return False

            def send(self, data):
                if self.file_obj is None or not os.path.exists(a.hold):
                    return super().send(data)
                if self._file_sent < self.piece:
                    data = data[:self.piece - self._file_sent]
                sent = super().send(data)
                self._file_sent += sent
                if self._file_sent >= self.piece and self._held is None:
                    if a.journal:
                        with open(a.journal, "a", encoding="utf-8") as j:
                            j.write("HELD %s\n" % os.path.basename(self.file_obj.name))
                    self.del_channel()

                    def look():
                        if os.path.exists(a.hold):
                            self._held = self.ioloop.call_later(0.05, look, _errback=self.handle_error)
                        else:
                            self.add_channel(events=self.ioloop.WRITE)
                    self._held = self.ioloop.call_later(0.05, look, _errback=self.handle_error)
                return sent

            def close(self):
                if self._held is not None and not self._held.cancelled:
                    self._held.cancel()
                super().close()
        Handler.dtp_handler = HeldFiles

    server = FTPServer(("127.0.0.1", 0), Handler)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    print(server.address[1], flush=True)
    server.serve_forever(timeout=0.2)


if __name__ == "__main__":
    main()
