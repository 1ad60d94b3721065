#pragma once

#include <QStringView>

#include <string>
#include <string_view>

namespace velka {

// Hand-rolled writing of the rows of sheet XML: a million-row export writes about a gigabyte of
// it, and a general XML writer's per-character work and UTF-16 round trip cost more than the
// compression of that text.

// "A".."XFD" for columns 1..16384.
void AppendColumnLetters(std::string& out, int col);
void AppendInteger(std::string& out, long long value);
void AppendReal(std::string& out, double value);
// Element text: &, < and > as entities; characters XML cannot carry (controls, carriage return)
// and a literal "_xHHHH_" in the spreadsheet escape form, so the reader gets the text back as it was.
void AppendEscapedText(std::string& out, std::string_view utf8);
// Text whose first or last character is white space needs xml:space="preserve" on its element.
bool NeedsSpacePreserve(std::string_view utf8);

// "B12" -> row 12, column 2; false when the text is not a cell reference.
bool ParseCellReference(QStringView ref, int* row, int* col);

} // namespace velka
