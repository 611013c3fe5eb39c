#!/usr/bin/python3
"""Writes a version-3 record file by hand, from the compound-file layout itself, whose
metadata lies at its end, past the first 7 MB: the FAT sectors beyond the 109th listed
in a DIFAT sector, and the directory, mini FAT and mini stream in its last sectors. A
writer that may not change them in place must move them and reach the DIFAT to list
the moved FAT sectors.

The root holds "PageStore" and the stream "Filler" (7.5 MB of zeros, which no page
reader reads); "PageStore" holds Page-0 (1000 records, in regular sectors) and Page-1
(2 records, in the mini stream). Record n (0 to 1001): time (1700000000 + n // 1000,
n % 1000 * 1000), summary "I帧", direction 1, flags 0, data n as a 32-bit number."""
import struct
import sys

SECTOR = 512
PER = SECTOR // 4
FREE, END, FATSECT, DIFSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC


FILLER = 15000 * SECTOR


def page(first, count):
    out = struct.pack("<III", 101010, 0, count)
    summary = "I帧".encode("utf-16-le") + b"\0\0"
    for n in range(first, first + count):
        data = struct.pack("<I", n)
        out += struct.pack("<iiI", 1700000000 + n // 1000, n % 1000 * 1000, len(summary)) + summary
        out += struct.pack("<BII", 1, 0, len(data)) + data
    return out


def entry(name, kind, color, left, right, child, start, size):
    if kind == 0:
        return b"\0" * 64 + struct.pack("<HBBIII", 0, 0, 0, FREE, FREE, FREE) + b"\0" * 48
    encoded = name.encode("utf-16-le") + b"\0\0"
    return (encoded.ljust(64, b"\0") + struct.pack("<HBBIII", len(encoded), kind, color, left, right, child)
            + b"\0" * 16 + struct.pack("<I", 0) + b"\0" * 16 + struct.pack("<IQ", start, size))


def chain(fat, sectors):
    for a, b in zip(sectors, sectors[1:]):
        fat[a] = b
    fat[sectors[-1]] = END


def main(path):
    big, small = page(0, 1000), page(1000, 2)
    assert len(big) >= 4096 > len(small)
    filler = FILLER // SECTOR
    data = filler + (len(big) + SECTOR - 1) // SECTOR
    mini = (len(small) + 63) // 64
    # The filler and Page-0, then the FAT and DIFAT sectors, then two directory sectors,
    # the mini FAT and the mini stream, the FAT covering them all.
    tail = 2 + 1 + 1
    fats = 1
    while True:
        difats = max(0, (fats - 109 + PER - 2) // (PER - 1))
        total = data + fats + difats + tail
        if fats * PER >= total:
            break
        fats += 1
    assert difats >= 1
    fat_at = list(range(data, data + fats))
    difat_at = list(range(data + fats, data + fats + difats))
    dir_at = [total - 4, total - 3]
    minifat_at, ministream_at = total - 2, total - 1
    fat = [FREE] * (fats * PER)
    chain(fat, list(range(filler)))
    chain(fat, list(range(filler, data)))
    for s in fat_at:
        fat[s] = FATSECT
    for s in difat_at:
        fat[s] = DIFSECT
    chain(fat, dir_at)
    chain(fat, [minifat_at])
    chain(fat, [ministream_at])
    minifat = [k + 1 for k in range(mini - 1)] + [END]
    minifat += [FREE] * (PER - len(minifat))
    directory = (entry("Root Entry", 5, 1, FREE, FREE, 1, ministream_at, mini * 64)
                 + entry("PageStore", 1, 1, 4, FREE, 2, 0, 0)
                 + entry("Page-0", 2, 1, FREE, 3, FREE, filler, len(big))
                 + entry("Page-1", 2, 0, FREE, FREE, FREE, 0, len(small))
                 + entry("Filler", 2, 0, FREE, FREE, FREE, 0, FILLER)
                 + entry("", 0, 0, 0, 0, 0, 0, 0) * 3)
    difat = []
    listed = fat_at[109:]
    for d in range(difats):
        part = listed[d * (PER - 1):(d + 1) * (PER - 1)]
        part += [FREE] * (PER - 1 - len(part))
        difat.append(struct.pack("<%dI" % PER, *part, difat_at[d + 1] if d + 1 < difats else END))
    header = (bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, fats, dir_at[0], 0, 4096, minifat_at, 1, difat_at[0], difats)
              + struct.pack("<109I", *(fat_at[:109] + [FREE] * (109 - min(109, fats)))))
    image = bytearray(header)
    image += bytes(FILLER) + big.ljust((data - filler) * SECTOR, b"\0")
    for k in range(fats):
        image += struct.pack("<%dI" % PER, *fat[k * PER:(k + 1) * PER])
    for sector in difat:
        image += sector
    image += directory + struct.pack("<%dI" % PER, *minifat) + small.ljust(SECTOR, b"\0")
    assert len(image) == (total + 1) * SECTOR
    with open(path, "wb") as out:
        out.write(image)


if __name__ == "__main__":
    main(sys.argv[1])
