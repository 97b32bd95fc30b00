#!/usr/bin/python3
"""A removable medium for tests: a FUSE file system over a folder whose opens and reads can be made to hang, fail with
EIO or crawl, as a pulled USB stick, a damaged one or a sleeping network share do; read-only unless the rules make it
writable, and then as a whole it can be made to hang.

    klangor_medium.py SOURCE MOUNTPOINT RULES STATUS

RULES is a JSON file, read again at every open, read and listing (a missing or unreadable one means no rules):
    {"open_delay_ms": 100, "read_delay_ms": 5,
     "files": {"a.mp3": {"hang_open": true, "hang_after": 200000, "eio_open": true, "eio_after": 200000},
               "Sub": {"hang_list": true}}}
    {"writable": true, "hang_all": true}
hang_after / eio_after: a read that reaches past that byte offset hangs / fails; hang_list: listing the folder of that
name hangs. writable: files and folders can be made and written (else such calls fail with EROFS, as on a stick whose
switch is set). hang_all: every call on the medium hangs (its name in STATUS is "all"), as on a share whose server has
gone. A hang lasts while its rule stands, but never longer than MAX_HANG seconds (then the call fails with EIO): a test
can never hang on the medium. While a call hangs, the file STATUS/hanging-NAME exists. Reads bypass the page cache
(direct_io), so every read of the program reaches this file system. The medium ends (and unmounts) with the test that
started it, also when that test is killed or crashes: no mount is left behind.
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

    def gate(self):
        if self.rules().get("hang_all"):
            self.mark("all", True)
            try:
                start = time.monotonic()
                while self.rules().get("hang_all"):
                    if time.monotonic() - start > MAX_HANG:
                        raise fusepy.FuseOSError(errno.EIO)
                    time.sleep(0.01)
            finally:
                self.mark("all", False)

    def writable(self):
        self.gate()
        if not self.rules().get("writable"):
            raise fusepy.FuseOSError(errno.EROFS)

    def real(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        self.gate()
        try:
            st = os.lstat(self.real(path))
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)
        keys = ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        self.gate()
        name = path.lstrip("/")
        if self.file_rule(name).get("hang_list"):
            self.hang(name, "hang_list")
        return [".", ".."] + os.listdir(self.real(path))

    def open(self, path, flags):
        self.gate()
        name = path.lstrip("/")
        delay = self.rules().get("open_delay_ms", 0)
        if delay:
            time.sleep(delay / 1000.0)
        rule = self.file_rule(name)
        if rule.get("hang_open"):
            self.hang(name, "hang_open")
        if rule.get("eio_open"):
            raise fusepy.FuseOSError(errno.EIO)
        if flags & (os.O_WRONLY | os.O_RDWR):
            self.writable()
            return os.open(self.real(path), flags & (os.O_WRONLY | os.O_RDWR | os.O_APPEND))
        return os.open(self.real(path), os.O_RDONLY)

    def create(self, path, mode, fi=None):
        self.writable()
        return os.open(self.real(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def write(self, path, data, offset, fh):
        self.writable()
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        self.writable()
        if fh is None:
            os.truncate(self.real(path), length)
        else:
            os.ftruncate(fh, length)

    def fsync(self, path, datasync, fh):
        self.writable()
        os.fsync(fh)
        return 0

    def flush(self, path, fh):
        self.gate()
        return 0

    def mkdir(self, path, mode):
        self.writable()
        os.mkdir(self.real(path), mode)

    def unlink(self, path):
        self.writable()
        os.unlink(self.real(path))

    def rename(self, old, new):
        self.writable()
        os.rename(self.real(old), self.real(new))

    def chmod(self, path, mode):
        self.writable()
        os.chmod(self.real(path), mode)

    def utimens(self, path, times=None):
        self.writable()
        os.utime(self.real(path), times)

    def read(self, path, size, offset, fh):
        self.gate()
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
    fusepy.FUSE(Medium(source, rules, status), mountpoint, foreground=True, direct_io=True,
                fsname="klangor-medium")


if __name__ == "__main__":
    main()
