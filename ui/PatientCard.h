#pragma once

#include "ResultTable.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>

class QLabel;
class QMenu;
class QTextEdit;
class QWidget;

namespace velka {

// The card's one query to the directory database, sent exactly as written with the patient's
// identifier bound to its "?".
const QString& CardQuery();

// Empty when the column is NULL or absent; else prefix + the value. A date-time value reads
// "yyyy-mm-dd" without a time of day, else date, "T" and "hh:mm:ss".
QString ColumnPiece(const QString& prefix, const ResultTable& table, int row, QStringView column);

// The eight lines of the card for one directory row. A NULL name part is left out of the name
// line, a NULL sex or birthday reads as empty, a NULL phone as no contacts.
QStringList PatientCardLines(const ResultTable& table, int row);
inline constexpr int CardLineCount = 8;
inline const QColor CardContactColor = QColor(142, 35, 35);

// Clipboard text of a dashboard group caption: the caption, ": " and its hint (the code list).
QString GroupCaptionClipboardText(const QLabel* caption);

// The patient card page: a read-only text view mInfo with the menu "Копировать" / "Копировать все".
class PatientCard : public QObject {
    Q_OBJECT
public:
    explicit PatientCard(QWidget* page);

    QTextEdit* mInfo = nullptr;
    QMenu* pmContex = nullptr;

    // Rewrites the view from the directory rows for a patient identifier (empty: no data row).
    // Returns false, with the view left empty and usable, when the directory failed; error then
    // holds the reason.
    bool fill(const QString& patientId, QString* error = nullptr);

    void copySelected() const;
    void copyAll() const;
};

} // namespace velka
