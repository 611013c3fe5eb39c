#!/usr/bin/python3
"""Writes a version-4 compound file (4096-byte sectors) by hand, from the compound-file
layout itself, holding a record file: "PageStore" with Page-0 (300 records, in regular
sectors) and Page-1 (2 records, in the mini stream). Record i of page p: time
(2000000 + 1000 * p + i, i), summary "P<p>R<i>", direction p, flags i, data bytes
(p, i & 0xFF, 0x16)."""
import struct
import sys

SECTOR = 4096
FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD


def page(p, count):
    out = struct.pack("<III", 101010, 0, count)
    for i in range(count):
        summary = ("P%dR%d" % (p, i)).encode("utf-16-le") + b"\0\0"
        data = bytes([p, i & 0xFF, 0x16])
        out += struct.pack("<iiI", 2000000 + 1000 * p + i, i, len(summary)) + summary
        out += struct.pack("<BII", p, i, len(data)) + data
    return out


def entry(name, kind, color, left, right, child, start, size):
    encoded = name.encode("utf-16-le") + b"\0\0"
    return (encoded.ljust(64, b"\0") + struct.pack("<HBBIII", len(encoded), kind, color, left, right, child)
            + b"\0" * 16 + struct.pack("<I", 0) + b"\0" * 16 + struct.pack("<IQ", start, size))


def main(path):
    big, small = page(0, 300), page(1, 2)
    assert len(big) >= 4096 > len(small)
    big_sectors = (len(big) + SECTOR - 1) // SECTOR
    mini_sectors = (len(small) + 63) // 64
    fat = [FATSECT, END, END, END] + [4 + k + 1 for k in range(big_sectors - 1)] + [END]
    fat += [FREE] * (SECTOR // 4 - len(fat))
    minifat = [k + 1 for k in range(mini_sectors - 1)] + [END]
    minifat += [FREE] * (SECTOR // 4 - len(minifat))
    directory = (entry("Root Entry", 5, 1, FREE, FREE, 1, 3, mini_sectors * 64)
                 + entry("PageStore", 1, 1, FREE, FREE, 2, 0, 0)
                 + entry("Page-0", 2, 1, FREE, 3, FREE, 4, len(big))
                 + entry("Page-1", 2, 0, FREE, FREE, FREE, 0, len(small)))
    header = (bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 4, 0xFFFE, 12, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 1, 1, 1, 0, 4096, 2, 1, END, 0)
              + struct.pack("<I", 0) + struct.pack("<I", FREE) * 108)
    sectors = [struct.pack("<%dI" % len(fat), *fat), directory, struct.pack("<%dI" % len(minifat), *minifat),
               small, big]
    with open(path, "wb") as out:
        out.write(header.ljust(SECTOR, b"\0"))
        for sector in sectors:
            out.write(sector.ljust(((len(sector) + SECTOR - 1) // SECTOR) * SECTOR, b"\0"))


if __name__ == "__main__":
    main(sys.argv[1])
