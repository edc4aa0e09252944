"""Prints what the export tests check in a workbook, one tab-separated line per fact.

  sheets    COUNT
  column    MIN MAX WIDTH NUMBER_FORMAT FONT_SIZE
  cell      ROW COLUMN TYPE VALUE NUMBER_FORMAT FONT_SIZE FONT_COLOUR FILL FILL_COLOUR
            LEFT TOP BOTTOM RIGHT ALIGNMENT
  formulas  COUNT   (formula elements in the sheet XML plus cells openpyxl reads as formulas)

Rows and columns are 1-based. A missing setting prints as "-"; colours print as the stored ARGB
("FFCCFFCC") or "theme1" for a theme colour. Cells that hold nothing and have no format are left
out. Usage: read_workbook.py FILE.xlsx
"""
import sys
import zipfile

import openpyxl


def text(value):
    if value is None:
        return "-"
    return str(value).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def colour(c):
    if c is None:
        return "-"
    if c.type == "rgb":
        return c.rgb
    if c.type == "theme":
        return "theme%d" % c.theme
    if c.type == "indexed":
        return "indexed%d" % c.indexed
    return c.type


def main(path):
    lines = []
    formulas = 0
    with zipfile.ZipFile(path) as archive:
        for name in archive.namelist():
            if name.startswith("xl/worksheets/") and name.endswith(".xml"):
                xml = archive.read(name).decode("utf-8")
                formulas += xml.count("<f>") + xml.count("<f ")

    workbook = openpyxl.load_workbook(path)
    lines.append(["sheets", len(workbook.worksheets)])
    sheet = workbook.worksheets[0]
    for dim in sheet.column_dimensions.values():
        lines.append(["column", dim.min, dim.max, repr(dim.width), dim.number_format,
                      dim.font.sz])
    for row in sheet.iter_rows():
        for c in row:
            if c.data_type == "f":
                formulas += 1
            if c.value is None and not c.has_style:
                continue
            fill = c.fill
            border = c.border
            lines.append([
                "cell", c.row, c.column, c.data_type, text(c.value), c.number_format, c.font.sz,
                colour(c.font.color), fill.fill_type or "-",
                colour(fill.fgColor) if fill.fill_type else "-",
                border.left.style or "-", border.top.style or "-", border.bottom.style or "-",
                border.right.style or "-", c.alignment.horizontal or "-",
            ])
    lines.append(["formulas", formulas])
    sys.stdout.reconfigure(encoding="utf-8")
    for line in lines:
        print("\t".join(str(field) for field in line))


if __name__ == "__main__":
    main(sys.argv[1])
