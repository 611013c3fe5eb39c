#!/usr/bin/env python3
"""Writes a test workbook from a JSON description given on stdin:
{"format": "xlsx" | "xls", "path": ..., "sheets": [{"name": ..., "rows": [[cell, ...], ...]}],
 "strings": "inline" | "shared" | "rich"}
A cell is a number, a text, true/false, null (empty) or {"date": "YYYY-MM-DD"}.
".xlsx" files are written with openpyxl, which writes texts as inline strings; "shared"
moves them into a shared-string table, "rich" too with each split into two runs and a
phonetic run. ".xls" files are written with xlwt and read back with xlrd to check them."""
import datetime
import html
import json
import re
import sys
import zipfile
from xml.sax.saxutils import escape


def value_of(cell):
    if isinstance(cell, dict) and "date" in cell:
        return datetime.datetime.strptime(cell["date"], "%Y-%m-%d")
    return cell


def write_xlsx(spec):
    import openpyxl
    book = openpyxl.Workbook()
    book.remove(book.active)
    for sheet in spec["sheets"]:
        ws = book.create_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"], start=1):
            for c, cell in enumerate(row, start=1):
                if cell is not None:
                    ws.cell(row=r, column=c, value=value_of(cell))
    book.save(spec["path"])
    if spec.get("strings", "inline") != "inline":
        rewrite_strings(spec["path"], spec["strings"] == "rich")


def rewrite_strings(path, rich):
    """Moves every inline-string cell into a shared-string table (openpyxl writes inline
    strings); with rich, each shared string is two runs and a phonetic run."""
    with zipfile.ZipFile(path) as z:
        parts = {name: z.read(name) for name in z.namelist()}
    strings = []

    def to_shared(m):
        strings.append(m.group(3))
        return '<c r="%s"%s t="s"><v>%d</v></c>' % (m.group(1), m.group(2), len(strings) - 1)

    for name in [n for n in parts if n.startswith("xl/worksheets/sheet")]:
        parts[name] = re.sub(r'<c r="([A-Z]+[0-9]+)"((?: s="[0-9]+")?) t="inlineStr"><is><t>(.*?)</t></is></c>',
                             to_shared, parts[name].decode()).encode()
    items = []
    for s in strings:
        if rich:
            text = html.unescape(s)
            half = len(text) // 2
            items.append('<si><r><t xml:space="preserve">%s</t></r><r><rPr><b/></rPr><t>%s</t></r>'
                         '<rPh sb="0" eb="1"><t>PH</t></rPh></si>' % (escape(text[:half]), escape(text[half:])))
        else:
            items.append("<si><t>%s</t></si>" % s)
    parts["xl/sharedStrings.xml"] = (
        '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
        % (len(items), len(items), "".join(items))).encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    parts["xl/_rels/workbook.xml.rels"] = rels.replace("</Relationships>", (
        '<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
        'Target="sharedStrings.xml" Id="rIdShared"/></Relationships>')).encode()
    types = parts["[Content_Types].xml"].decode()
    parts["[Content_Types].xml"] = types.replace("</Types>", (
        '<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')).encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def write_xls(spec):
    import xlrd
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    date_style = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for sheet in spec["sheets"]:
        ws = book.add_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, cell in enumerate(row):
                if cell is None:
                    continue
                value = value_of(cell)
                if isinstance(value, datetime.datetime):
                    ws.write(r, c, value, date_style)
                else:
                    ws.write(r, c, value)
    book.save(spec["path"])
    # Cross-read: every written cell is there with its value.
    check = xlrd.open_workbook(spec["path"])
    for sheet in spec["sheets"]:
        ws = check.sheet_by_name(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, cell in enumerate(row):
                if cell is None or isinstance(cell, dict):
                    continue
                got = ws.cell_value(r, c)
                want = (1 if cell else 0) if isinstance(cell, bool) else cell
                assert got == want, (sheet["name"], r, c, got, want)


spec = json.load(sys.stdin)
(write_xlsx if spec["format"] == "xlsx" else write_xls)(spec)
