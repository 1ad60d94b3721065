#!/usr/bin/python3
"""Writes the report templates of the client into the folder given as the only argument.

Each template holds one sheet whose row 1 is the header of its report; the report fills the rows
below. The files are byte-for-byte reproducible: fixed document properties, and the archive is
rewritten with fixed entry times in a fixed order.
"""
import datetime
import io
import os
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side

FIXED_TIME = datetime.datetime(2024, 1, 1, 0, 0, 0)
HEADER_FONT = Font(name="Arial", size=10, bold=True)
BODY_FONT = Font(name="Arial", size=10)
HEADER_FILL = PatternFill("solid", fgColor="FFDDEBF7")
THIN = Side(style="thin", color="FF808080")
HEADER_BORDER = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
HEADER_ALIGNMENT = Alignment(horizontal="center", vertical="center", wrap_text=True)

# (caption, width, number format of the column or None)
TEMPLATES = {
    # The statistics report removes the third caption, so that the fourth stands above the counts.
    "отчет.xlsx": [
        ("№ п/п", 8, None),
        ("Медицинская организация", 60, None),
        ("Код МО", 18, None),
        ("Количество пациентов", 18, None),
    ],
    "список.xlsx": [
        ("№ п/п", 9, None),
        ("Медицинская организация", 40, None),
        ("Подразделение", 30, None),
        ("Участок", 9, None),
        ("СНИЛС", 15, None),
        ("Полис ОМС", 18, None),
        ("Фамилия", 18, None),
        ("Имя", 15, None),
        ("Отчество", 18, None),
        ("Дата рождения", 12, None),
        ("Пол", 5, None),
        ("Адрес", 50, None),
        ("Телефон", 16, None),
    ],
    "работа.xlsx": [
        ("№ п/п", 8, None),
        ("Медицинская организация", 60, None),
        ("Дата входа", 14, "DD.MM.YYYY"),
    ],
}


def build(columns):
    wb = Workbook()
    ws = wb.active
    ws.title = "Лист1"
    for index, (caption, width, number_format) in enumerate(columns, start=1):
        cell = ws.cell(row=1, column=index, value=caption)
        cell.font = HEADER_FONT
        cell.fill = HEADER_FILL
        cell.border = HEADER_BORDER
        cell.alignment = HEADER_ALIGNMENT
        letter = cell.column_letter
        dim = ws.column_dimensions[letter]
        dim.width = width
        # The column's own format is what a new cell of the column takes.
        dim.font = BODY_FONT
        if number_format:
            dim.number_format = number_format
    ws.row_dimensions[1].height = 30
    ws.freeze_panes = "A2"
    ws.page_setup.orientation = "landscape"
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.sheet_properties.pageSetUpPr.fitToPage = True
    ws.print_title_rows = "1:1"

    props = wb.properties
    props.creator = "ВЕЛКА"
    props.lastModifiedBy = "ВЕЛКА"
    props.created = FIXED_TIME
    props.modified = FIXED_TIME
    props.title = None
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def reproducible(data):
    """The same archive with fixed entry times and compression, entries in their original order."""
    src = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            entry = zipfile.ZipInfo(info.filename, date_time=FIXED_TIME.timetuple()[:6])
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            dst.writestr(entry, src.read(info.filename), compresslevel=9)
    return out.getvalue()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_templates.py OUTPUT_FOLDER")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, columns in TEMPLATES.items():
        data = reproducible(build(columns))
        path = os.path.join(folder, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
