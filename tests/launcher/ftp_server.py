#!/usr/bin/env python3
"""A local FTP server for the updater's tests and benchmark.

    ftp_server.py ROOT USER PASSWORD PORTFILE [SECONDS]

Serves ROOT read-only to one user on 127.0.0.1, on a free port that it writes to PORTFILE once
it listens, and ends by itself after SECONDS (default 120). Three behaviours for the tests:
a file with ".drop." in its name breaks off half-way through its transfer (the control
connection is closed under it), one with ".stall." sends half and then goes quiet (the whole
server with it) until the server ends, and a folder that holds a file ".hostile" also lists names
that lead out of the folder.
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


class TestFS(AbstractedFS):
    def __init__(self, root, cmd_channel):
        super().__init__(root, cmd_channel)
        self.fake = {}

    def listdir(self, path):
        names = super().listdir(path)
        marker = os.path.join(path, ".hostile")
        if os.path.exists(marker):
            for name in HOSTILE:
                self.fake[os.path.join(path, name)] = marker
            names = names + HOSTILE
        return names

    def stat(self, path):
        if path in self.fake:
            return os.stat(self.fake[path])
        return super().stat(path)

    def lstat(self, path):
        if path in self.fake:
            return os.stat(self.fake[path])
        return super().lstat(path)

    def open(self, filename, mode):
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


def main():
    root, user, password, portfile = sys.argv[1:5]
    seconds = float(sys.argv[5]) if len(sys.argv) > 5 else 120.0
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    handler = FTPHandler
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
