#!/usr/bin/env python3
"""A local FTP server for the updater's tests and benchmark.

    ftp_server.py ROOT USER PASSWORD PORTFILE [SECONDS]

Serves ROOT read-only to one user on 127.0.0.1, on a free port that it writes to PORTFILE once
it listens, and ends by itself after SECONDS (default 120). Behaviours for the tests:
a file with ".drop." in its name breaks off half-way through its transfer (the control
connection is closed under it), one with ".stall." sends half and then goes quiet (the whole
server with it) until the server ends, one with ".lies." is listed with 16 bytes and sends
endless data (300 MB at most), one with ".huge." is listed with a petabyte; a folder that holds a
file ".hostile" also lists names that lead out of the folder, one with ".badnames" lists names
that are no version or too long for a file, and one with ".endless" has a listing that never ends.
"""
import io
import os
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

HOSTILE = ["..", "../../evil.txt.105", "..\\..\\evil.txt.105", "/tmp/evil.txt.105"]
BADNAMES = ["version.0000105", "version.00104", "x" * 300 + ".txt.104"]
LIES_LISTED = 16
LIES_SENT = 300 * 1024 * 1024
HUGE_LISTED = 10 ** 15


class TestFS(AbstractedFS):
    def __init__(self, root, cmd_channel):
        super().__init__(root, cmd_channel)
        self.fake = {}

    def listdir(self, path):
        names = super().listdir(path)
        for marker_name, fakes in ((".hostile", HOSTILE), (".badnames", BADNAMES)):
            marker = os.path.join(path, marker_name)
            if os.path.exists(marker):
                for name in fakes:
                    self.fake[os.path.join(path, name)] = marker
                names = names + fakes
        return names

    def format_mlsx(self, basedir, listing, perms, facts, ignore_err=True):
        if os.path.exists(os.path.join(basedir, ".endless")):
            return endless_listing()
        return super().format_mlsx(basedir, listing, perms, facts, ignore_err)

    def stat(self, path):
        if path in self.fake:
            return os.stat(self.fake[path])
        st = super().stat(path)
        name = os.path.basename(path)
        if ".lies." in name:
            return resized(st, LIES_LISTED)
        if ".huge." in name:
            return resized(st, HUGE_LISTED)
        return st

    def lstat(self, path):
        if path in self.fake:
            return os.stat(self.fake[path])
        return super().lstat(path)

    def open(self, filename, mode):
        if filename in self.fake:
            filename = self.fake[filename]
        if ".lies." in os.path.basename(filename):
            return Endless(filename)
        f = super().open(filename, mode)
        if ".stall." in os.path.basename(filename):
            data = f.read()
            f.close()
            return Stalling(data, filename)
        if ".drop." not in os.path.basename(filename):
            return f
        data = f.read()
        f.close()
        half = io.BytesIO(data[: len(data) // 2])
        half.name = filename
        handler = self.cmd_channel
        handler.ioloop.call_later(0.2, handler.close)
        return half


def resized(st, size):
    fields = list(st)
    fields[6] = size
    return os.stat_result(fields)


def endless_listing():
    i = 0
    while True:
        i += 1
        yield ("type=file;size=1;modify=20000101000000; junk%012d.txt.105\r\n" % i).encode()


class Endless(io.RawIOBase):
    """Bytes without end (up to LIES_SENT), whatever the listing said."""

    def __init__(self, name):
        super().__init__()
        self.name = name
        self.sent = 0

    def readable(self):
        return True

    def read(self, size=-1):
        size = 65536 if size is None or size < 0 else min(size, 65536)
        size = min(size, LIES_SENT - self.sent)
        self.sent += size
        return b"L" * size


class Stalling(io.BytesIO):
    """Half the file on the first read, then nothing ever again."""

    def __init__(self, data, name):
        super().__init__(data[: len(data) // 2])
        self.name = name
        self.reads = 0

    def read(self, size=-1):
        self.reads += 1
        if self.reads > 1:
            while True:
                time.sleep(0.1)
        return super().read()


class TestHandler(FTPHandler):
    def ftp_SIZE(self, path):
        # The lying file has no size but the listed one, so only the client's own limit stops it.
        if ".lies." in os.path.basename(path):
            self.respond("502 Command not implemented.")
            return
        return super().ftp_SIZE(path)


def main():
    root, user, password, portfile = sys.argv[1:5]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 120.0
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    handler = TestHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = TestFS
    handler.passive_ports = None
    handler.banner = "test server ready"
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    tmp = portfile + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, portfile)
    threading.Timer(seconds, lambda: os._exit(0)).start()
    server.serve_forever(timeout=0.5, handle_exit=True)


if __name__ == "__main__":
    main()
