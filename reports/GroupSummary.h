#pragma once

#include <QString>

namespace velka {

// Every disease group with its ICD-10 codes, then the three specialist lists: caption, CR, code
// list per block; blocks joined by LF CR; nothing after the last block.
QString GroupSummaryText();

// "Все группы в буфер": puts GroupSummaryText on the clipboard as plain text.
void Button2Click();

} // namespace velka
