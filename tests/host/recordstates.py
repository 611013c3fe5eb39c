#!/usr/bin/python3
"""Rebuilds a record file after each write of a logged run and reads every state with olefile.

Arguments: the log, and the file as it was before the run when there was one. The log holds the run's file operations in order, each as a kind byte, a little-endian
64-bit offset (the length for a truncation) and a 64-bit length, then the bytes of a
write: W write, T truncate, P the file gets its name (before it, no file is there).
State s is the file after the first s operations, as a kill right after operation s
leaves it. For each state one line:
  state <s> nofile
  state <s> refused <reason>
  state <s> <page>:<count>:<first>:<last> ...   (pages in the order of their numbers)
A page's first and last are the frame numbers (the first four data bytes) of its first
and last record; a page whose records do not parse, or whose frame numbers do not rise
by one, is given as <page>:bad. Streams already read are not parsed again.
"""
import io
import struct
import sys
import zlib

import olefile


def describe(data):
    """count:first:last of a page stream, or 'bad'."""
    try:
        magic, _reserved, count = struct.unpack_from("<III", data, 0)
        if magic != 101010:
            return "bad"
        at = 12
        numbers = []
        for _ in range(count):
            text_len = struct.unpack_from("<I", data, at + 8)[0]
            at += 12 + text_len
            data_len = struct.unpack_from("<I", data, at + 5)[0]
            at += 9
            if data_len < 4 or at + data_len > len(data):
                return "bad"
            numbers.append(struct.unpack_from("<I", data, at)[0])
            at += data_len
        if at != len(data) or not numbers:
            return "bad"
        if any(b != a + 1 for a, b in zip(numbers, numbers[1:])):
            return "bad"
        return "%d:%d:%d" % (count, numbers[0], numbers[-1])
    except struct.error:
        return "bad"


def summary(image, cache):
    try:
        ole = olefile.OleFileIO(io.BytesIO(bytes(image)))
    except Exception as error:  # olefile refuses the file
        return "refused " + str(error).replace(" ", "_")
    pages = []
    for entry in ole.listdir(streams=True, storages=False):
        if len(entry) == 2 and entry[0] == "PageStore" and entry[1].startswith("Page-"):
            pages.append((int(entry[1][5:]), entry))
    parts = []
    for number, entry in sorted(pages):
        data = ole.openstream(entry).read()
        key = (len(data), zlib.crc32(data))
        if key not in cache:
            cache[key] = describe(data)
        parts.append("%d:%s" % (number, cache[key]))
    ole.close()
    return " ".join(parts)


def main(path, start=None):
    with open(path, "rb") as log:
        ops = log.read()
    image = bytearray()
    named = start is not None
    if named:
        with open(start, "rb") as before:
            image = bytearray(before.read())
    cache = {}
    at = 0
    state = 0
    print("state 0 %s" % (summary(image, cache) if named else "nofile"))
    while at < len(ops):
        kind = ops[at:at + 1]
        offset, length = struct.unpack_from("<QQ", ops, at + 1)
        at += 17
        if kind == b"W":
            if len(image) < offset + length:
                image.extend(bytes(offset + length - len(image)))
            image[offset:offset + length] = ops[at:at + length]
            at += length
        elif kind == b"T":
            if offset < len(image):
                del image[offset:]
            else:
                image.extend(bytes(offset - len(image)))
        elif kind == b"P":
            named = True
        else:
            print("bad log")
            return 1
        state += 1
        print("state %d %s" % (state, summary(image, cache) if named else "nofile"))
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:3]))
