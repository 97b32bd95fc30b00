#!/usr/bin/python3
"""A removable medium for tests: a read-only FUSE file system over a folder whose opens and reads can be made to
hang, fail with EIO or crawl, as a pulled USB stick, a damaged one or a sleeping network share do.

    klangor_medium.py SOURCE MOUNTPOINT RULES STATUS

RULES is a JSON file, read again at every open, read and listing (a missing or unreadable one means no rules):
    {"open_delay_ms": 100, "read_delay_ms": 5,
     "files": {"a.mp3": {"hang_open": true, "hang_after": 200000, "eio_open": true, "eio_after": 200000},
               "Sub": {"hang_list": true}}}
hang_after / eio_after: a read that reaches past that byte offset hangs / fails; hang_list: listing the folder of that
name hangs. A hang lasts while its rule stands, but never longer than MAX_HANG seconds (then the call fails with EIO):
a test can never hang on the medium. While a call hangs, the file STATUS/hanging-NAME exists. Reads bypass the page
cache (direct_io), so every read of the program reaches this file system. The medium ends (and unmounts) with the test
that started it, also when that test is killed or crashes: no mount is left behind.
"""
import ctypes
import errno
import json
import os
import signal
import sys
import threading
import time

import fusepy

MAX_HANG = 20.0


class Medium(fusepy.Operations):
    def __init__(self, source, rules, status):
        self.source = source
        self.rules_path = rules
        self.status = status
        self.guard = threading.Lock()
        self.hanging = {}

    def rules(self):
        try:
            with open(self.rules_path, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def file_rule(self, name):
        return self.rules().get("files", {}).get(name, {})

    def mark(self, name, on):
        path = os.path.join(self.status, "hanging-" + name)
        with self.guard:
            count = self.hanging.get(name, 0) + (1 if on else -1)
            self.hanging[name] = count
            if count > 0:
                open(path, "w").close()
            elif os.path.exists(path):
                os.unlink(path)

    def hang(self, name, key):
        self.mark(name, True)
        try:
            start = time.monotonic()
            while self.file_rule(name).get(key) is not None and self.file_rule(name).get(key) is not False:
                if time.monotonic() - start > MAX_HANG:
                    raise fusepy.FuseOSError(errno.EIO)
                time.sleep(0.01)
        finally:
            self.mark(name, False)

    def real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self.real(path))
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)
        keys = ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        name = path.lstrip("/")
        if self.file_rule(name).get("hang_list"):
            self.hang(name, "hang_list")
        return [".", ".."] + os.listdir(self.real(path))

    def open(self, path, flags):
        name = path.lstrip("/")
        delay = self.rules().get("open_delay_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)
        rule = self.file_rule(name)
        if rule.get("hang_open"):
            self.hang(name, "hang_open")
        if rule.get("eio_open"):
            raise fusepy.FuseOSError(errno.EIO)
        return os.open(self.real(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        name = path.lstrip("/")
        delay = self.rules().get("read_delay_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)
        rule = self.file_rule(name)
        if rule.get("hang_after") is not None and offset + size > rule["hang_after"]:
            self.hang(name, "hang_after")
        if rule.get("eio_after") is not None and offset + size > rule["eio_after"]:
            raise fusepy.FuseOSError(errno.EIO)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0

    def statfs(self, path):
        st = os.statvfs(self.source)
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files", "f_frsize",
                "f_namemax")
        return {key: getattr(st, key) for key in keys}


def end_with_parent():
    parent = os.getppid()
    pr_set_pdeathsig = 1
    ctypes.CDLL(None).prctl(pr_set_pdeathsig, signal.SIGTERM)
    if os.getppid() != parent:  # the test was gone before the request took hold
        sys.exit(1)


def main():
    source, mountpoint, rules, status = sys.argv[1:5]
    end_with_parent()
    fusepy.FUSE(Medium(source, rules, status), mountpoint, foreground=True, ro=True, direct_io=True,
                fsname="klangor-medium")


if __name__ == "__main__":
    main()
