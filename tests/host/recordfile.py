#!/usr/bin/python3
"""Reads a record file with olefile, independently of the program, and prints it.

Every stream of the storage "PageStore" is parsed with struct as a page: magic 101010,
a reserved word, the record count, then per record: seconds, microseconds, summary
length (UTF-16LE with its NUL), direction byte, flags, data length, data. Output lines:
  storages <names of the root's storages, comma-separated>
  streams <count>
  page <name> <size> <count>
  rec <name> <index> <seconds> <microseconds> <direction> <flags> <data hex> <summary as UTF-8 hex>
Exit status 1 when olefile refuses the file or a page does not parse to its end (the
other pages are still printed).
"""
import struct
import sys

import olefile


def describe_page(name, data):
    """Prints a page's line and its records; False when it does not parse to its end."""
    if len(data) < 12:
        print("short page " + name)
        return False
    magic, _reserved, count = struct.unpack_from("<III", data, 0)
    if magic != 101010:
        print("bad magic in " + name)
        return False
    print("page %s %d %d" % (name, len(data), count))
    at = 12
    for index in range(count):
        seconds, micro, text_len = struct.unpack_from("<iiI", data, at)
        at += 12
        text = data[at:at + text_len]
        at += text_len
        if text_len and text[-2:] != b"\0\0":
            print("summary without NUL in " + name)
            return False
        summary = text[:-2].decode("utf-16-le") if text_len else ""
        direction, flags, data_len = struct.unpack_from("<BII", data, at)
        at += 9
        frame = data[at:at + data_len]
        at += data_len
        print("rec %s %d %d %d %d %d %s %s" % (name, index, seconds, micro, direction, flags,
                                            frame.hex().upper() or "-",
                                            summary.encode("utf-8").hex().upper() or "-"))
    if at != len(data):
        print("trailing bytes in " + name)
        return False
    return True


def main(path):
    ole = olefile.OleFileIO(path)
    entries = ole.listdir(streams=True, storages=True)
    storages = sorted({e[0] for e in entries if len(e) >= 1 and ole.get_type(e[0]) == olefile.STGTY_STORAGE})
    print("storages " + ",".join(storages))
    pages = [e for e in entries if len(e) == 2 and e[0] == "PageStore"]
    print("streams %d" % len(pages))
    status = 0
    for entry in sorted(pages, key=lambda e: int(e[1].split("-")[1])):
        if not describe_page(entry[1], ole.openstream(entry).read()):
            status = 1
    ole.close()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
