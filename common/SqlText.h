#pragma once

#include <QString>
#include <QVariantList>

namespace velka {

// Query text building: a fixed SELECT, then conditions appended one at a time, with outside
// values written as inline parameters that the server binds (they never become SQL text).

// query + " WHERE " + condition, or + " AND " when "where" already occurs anywhere in the query
// (any letter case, also inside a longer word); an empty condition leaves the query unchanged.
QString AddCondition(const QString& query, const QString& condition);

// The date field of a segment in the registry table ("Ag" for rsAg); empty for rsPN and for an
// ordinal outside the enumeration.
QString SegmentField(int segment);

// The query restricted to the patients with a date in the segment's group; rsPN adds nothing.
QString ApplySegment(int segment, const QString& query);

// ":(" + literal + "):" — a text in single quotes with quotes doubled, a whole number in digits.
QString InlineParameter(const QString& value);
QString InlineParameter(qint64 value);

// Replaces each "?" of the condition, left to right, by the inline form of the next value.
// Whole-number values (any integer type) are written as numbers, everything else as text. Text
// that came from a value is not searched again, so a "?" inside a value stays as it is. The
// number of values must match the number of placeholders.
QString InlineParameters(const QString& condition, const QVariantList& values);

} // namespace velka
