/*
 * Builds SQL text by appending conditions and writing outside values inline. A segment becomes a
 * not-null test on its date field, and "?" placeholders are replaced left to right by ":(...):"
 * forms chosen by each value's type.
 */
#include "SqlText.h"

#include "Segments.h"

#include <QMetaType>

#include <limits>

namespace velka {

QString AddCondition(const QString& query, const QString& condition)
{
    if (condition.isEmpty())
        return query;
    // This is a plain substring test, so a query that already holds "Somewhere" gets " AND " even
    // without a WHERE clause.
    const bool hasWhere = query.toLower().contains(QLatin1String("where"));
    return query + (hasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + condition;
}

QString SegmentField(int segment)
{
    if (segment == rsPN)
        return {};
    return SegmentName(segment).mid(2); // the name less "rs"; empty outside the enumeration
}

QString ApplySegment(int segment, const QString& query)
{
    const QString field = SegmentField(segment);
    if (field.isEmpty())
        return query;
    // For example, the field "Ag" appends "Date(Ag) is not Null " after WHERE or AND.
    return AddCondition(query, QStringLiteral("Date(") + field + QStringLiteral(") is not Null "));
}

QString InlineParameter(const QString& value)
{
    QString quoted = value;
    // Doubling the quotes keeps the literal closed: O'Neil becomes :('O''Neil'):.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral(":('") + quoted + QStringLiteral("'):");
}

QString InlineParameter(qint64 value)
{
    return QStringLiteral(":(") + QString::number(value) + QStringLiteral("):");
}

namespace {

QString InlineValue(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return InlineParameter(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // Unsigned values above the qint64 range are printed from their unsigned form, so none
        // wraps to a negative number.
        if (value.toULongLong() <= static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return InlineParameter(value.toLongLong());
        return QStringLiteral(":(") + QString::number(value.toULongLong()) + QStringLiteral("):");
    default:
        return InlineParameter(value.toString());
    }
}

} // namespace

QString InlineParameters(const QString& condition, const QVariantList& values)
{
    QString out;
    out.reserve(condition.size() + 16 * values.size());
    qsizetype next = 0;
    // For example, "A=? and B=?" with {5, "x"} gives "A=:(5): and B=:('x'):". A "?" beyond the
    // last value is copied as it is.
    for (const QChar c : condition) {
        if (c == QLatin1Char('?') && next < values.size())
            out += InlineValue(values.at(next++));
        else
            out += c;
    }
    Q_ASSERT_X(condition.count(QLatin1Char('?')) == values.size(), "InlineParameters",
               "the number of values differs from the number of placeholders");
    return out;
}

} // namespace velka
