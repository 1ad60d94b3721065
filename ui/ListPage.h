#pragma once

#include <QString>

class QWidget;

namespace velka {

class TfrmMain;
class FilterCascade;
class ListSearch;
class PatientCard;
class PatientGridView;

// The patient list, the organisation filter cascade, the list search and the patient card. The
// main window calls these; the list page module owns the controls it builds into the window's
// containers (tsList, tsClient, pnlFilters, tsInfo).
void BuildListPage(TfrmMain& window);
// Loads the list of a segment with an optional condition; reloadFilters rebuilds the organisations.
void LoadPatientList(int segment, const QString& condition, bool reloadFilters);
// Fills the card page from the directory for the grid's current row (ShowPanel(7)).
void FillPatientCard();
// Puts the search panel at its hidden place below the grid (ArrangeLayout step 1).
void ArrangeSearchPanel();
// The grid, for focus handling; the search field's focus state for the Esc rule of the window.
QWidget* PatientGrid();
bool SearchFieldHasFocus();

// Selects an item of the list filter choice cbbFilter: FillDashboard selects 0 ("ПЕНСИОНЕРЫ").
void SelectListFilter(int item);
// Shows the search panel with a starting text, or hides it when shown; searches the open list.
void ToggleSearchPanel(const QString& text);
void SearchList(const QString& text);

// The list page's parts, for the window and the tests; null before BuildListPage.
PatientGridView* ListGrid();
FilterCascade* ListFilters();
ListSearch* ListSearchPanel();
PatientCard* ListCard();

} // namespace velka
