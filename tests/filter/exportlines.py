#!/usr/bin/python3
"""Reads an exported frame text file independently of the program and prints it.

The file must be UTF-8; every line ends with CR LF and holds four tab-separated fields:
direction ("->" or "<-"), local time "YYYY-MM-DD hh:mm:ss:mmm", summary, bytes as blank-led
upper-case hexadecimal pairs. Output per line (times converted with the TZ of the
environment, daylight saving by the zone's rules):
  line <direction 1|0> <seconds since 1970> <milliseconds> <bytes hex, lower case> <summary as UTF-8 hex>
Exit status 1 for a line that does not have this form.
"""
import re
import sys
import time

LINE = re.compile(r"^(->|<-)\t(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d):(\d{3})\t([^\t]*)\t((?: [0-9A-F]{2})*)$")


def main(path):
    data = open(path, "rb").read()
    text = data.decode("utf-8")
    if text and not text.endswith("\r\n"):
        print("no line end at the end")
        return 1
    for raw in text.split("\r\n")[:-1]:
        m = LINE.match(raw)
        if not m:
            print("bad line " + repr(raw))
            return 1
        y, mo, d, h, mi, s, ms = (int(m.group(i)) for i in range(2, 9))
        seconds = int(time.mktime((y, mo, d, h, mi, s, 0, 0, -1)))
        hexbytes = m.group(10).replace(" ", "").lower()
        print("line %d %d %d %s %s" % (1 if m.group(1) == "->" else 0, seconds, ms, hexbytes or "-",
                                       m.group(9).encode("utf-8").hex() or "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
