#pragma once

#include <QStringList>

namespace velka {

class TfrmMain;

// The figures of the newest statistics snapshot of an organisation ("" = the whole region): 18
// texts by segment ordinal, counts at 0..16 and the snapshot's day and month ("dd.mm") at 17. A
// missing snapshot or a failed request gives every count "0" and the date of day 0, "30.12".
QStringList LoadGroupCounts(const QString& organisationCode);

// Builds the sixteen group tiles into the dashboard page, with their hints and copy menu.
void BuildDashboard(TfrmMain& window);
// Fills the tiles, the total button, the report choices and the base date from the snapshot.
void FillDashboard();

} // namespace velka
