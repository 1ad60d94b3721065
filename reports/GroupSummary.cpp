#include "GroupSummary.h"

#include "Formatting.h"
#include "Segments.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

namespace velka {

QString GroupSummaryText()
{
    QStringList blocks;
    for (int segment = rsAg; segment <= rsBolEnSis; ++segment)
        blocks << SegmentCaptions()[static_cast<size_t>(segment)] + QLatin1Char('\r') +
                      CodeListText(SegmentCodePatterns()[static_cast<size_t>(segment)]);
    for (const SpecialistCodes& list : SpecialistCodeLists())
        blocks << list.caption + QLatin1Char('\r') + CodeListText(list.patterns);
    // LF then CR between blocks, as the documents this text is pasted into have always had it.
    return blocks.join(QStringLiteral("\n\r"));
}

void Button2Click()
{
    QGuiApplication::clipboard()->setText(GroupSummaryText());
}

} // namespace velka
