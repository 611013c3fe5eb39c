#!/usr/bin/env python3
"""Expected bytes of project-file records, written from the archive format with struct:
one line per case, its name and the bytes in hex."""
import struct

def length(n):
    if n < 0xFF:
        return struct.pack('<B', n)
    if n < 0xFFFE:
        return struct.pack('<BH', 0xFF, n)
    return struct.pack('<BHI', 0xFF, 0xFFFF, n)

def text(s):
    try:
        b = s.encode('cp936')
        return length(len(b)) + b
    except UnicodeEncodeError:
        w = s.encode('utf-16-le')
        return struct.pack('<BH', 0xFF, 0xFFFE) + length(len(w) // 2) + w

def value(tag, v=None):
    fmt = {1: 'i', 2: 'b', 3: 'B', 4: 'h', 5: 'H', 6: 'i', 7: 'I', 8: 'i', 9: 'I', 10: 'f', 11: 'd'}
    head = struct.pack('<i', tag)
    if tag == 12:
        return head + text(v)
    if tag in fmt:
        return head + struct.pack('<' + fmt[tag], v)
    return head

def variant(vt, v=None):
    head = struct.pack('<H', vt)
    if vt in (16, 2, 3, 20, 22):
        return head + struct.pack('<i', v)
    if vt in (17, 18, 19, 21, 23):
        return head + struct.pack('<I', v)
    if vt in (4, 5):
        return head + struct.pack('<d', v)
    if vt == 11:
        return head + struct.pack('<i', -1 if v else 0)
    if vt in (8, 30):
        return head + text(v)
    if vt == 31:
        w = v.encode('utf-16-le')
        return head + struct.pack('<BH', 0xFF, 0xFFFE) + length(len(w) // 2) + w
    return head

cases = {
    'empty_node': struct.pack('<i', 0) + value(0),
    'tag12_abc': value(12, 'abc'),
    'tag1': value(1, 1), 'tag2': value(2, -3), 'tag3': value(3, 200), 'tag4': value(4, -300),
    'tag5': value(5, 60000), 'tag6': value(6, -7), 'tag7': value(7, 4000000000),
    'tag8': value(8, -8), 'tag9': value(9, 4294967295), 'tag10': value(10, 1.5), 'tag11': value(11, -2.25),
    'text254': text('a' * 254), 'text255': text('a' * 255), 'text65533': text('a' * 65533),
    'text65534': text('a' * 65534), 'text65535': text('a' * 65535),
    'text_gi': text('总召唤'), 'text_emoji': text('点\U0001F600'),
    'var_empty': variant(0), 'var_i2': variant(2, -5), 'var_i4': variant(3, 70000), 'var_ui1': variant(17, 7),
    'var_ui4': variant(19, 4294967295), 'var_r4': variant(4, 0.5), 'var_r8': variant(5, 3.25),
    'var_bool_true': variant(11, True), 'var_bool_false': variant(11, False),
    'var_bstr': variant(8, '遥测'), 'var_lpwstr': variant(31, 'ab'), 'var_date': variant(7),
}
for name, data in cases.items():
    print(name, data.hex())
