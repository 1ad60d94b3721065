/*
 * Builds the patient list page and loads lists into it. BuildListPage creates the grid, search
 * panel, filter cascade and patient card once and keeps them in a function-local state of
 * QPointers, which become null when a widget is destroyed; every later entry point checks them and
 * does nothing without them. LoadPatientList runs a segment's list query under a busy scope and
 * binds the result to the grid, and FillPatientCard loads the current row's patient into the card.
 * The remaining functions forward to these widgets.
 */
#include "ListPage.h"

#include "Effects.h"
#include "FilterCascade.h"
#include "ListQueries.h"
#include "ListRequests.h"
#include "ListSearch.h"
#include "MessageBox.h"
#include "PatientCard.h"
#include "PatientGridView.h"
#include "PatientTableModel.h"
#include "Segments.h"
#include "TfrmMain.h"
#include "uClientApp.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace velka {

namespace {

struct ListPageState {
    QPointer<TfrmMain> window;
    QPointer<PatientGridView> grid;
    QPointer<FilterCascade> filters;
    QPointer<ListSearch> search;
    QPointer<PatientCard> card;
};

ListPageState& page()
{
    static ListPageState state;
    return state;
}

// The busy cursor and the page holder's suspended drawing of a long request, undone on every
// path out (an early return, a refused request or an exception).
class BusyScope {
public:
    explicit BusyScope(QWidget* frozen) : m_frozen(frozen)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (m_frozen)
            SuspendRedraw(m_frozen);
    }
    ~BusyScope() { end(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // Guarded by m_done, so an early end() followed by the destructor restores the override cursor
    // and redrawing once only, keeping QApplication's cursor stack balanced.
    void end()
    {
        if (m_done)
            return;
        m_done = true;
        if (m_frozen)
            ResumeRedraw(m_frozen);
        QApplication::restoreOverrideCursor();
    }

private:
    QPointer<QWidget> m_frozen;
    bool m_done = false;
};

} // namespace

void BuildListPage(TfrmMain& window)
{
    ListPageState& s = page();
    s.window = &window;

    auto* column = qobject_cast<QVBoxLayout*>(window.tsList->layout());
    if (!column && !window.tsList->layout()) {
        column = new QVBoxLayout(window.tsList);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    s.grid = new PatientGridView(window.tsList);
    if (column)
        column->addWidget(s.grid);
    s.search = new ListSearch(s.grid, window.tsList);
    s.filters = new FilterCascade(window.tsClient, window.pnlFilters, &window);
    s.card = new PatientCard(window.tsInfo);

    QObject::connect(s.grid, &PatientGridView::characterTyped, s.grid,
                     [](const QString& text) { RunGuarded([&] { ToggleSearchPanel(text); }); });
    QObject::connect(s.grid, &PatientGridView::cardRequested, s.grid, [] { RunGuarded([] { ShowPanel(pnInfo); }); });
}

void LoadPatientList(int segment, const QString& condition, bool reloadFilters)
{
    ListPageState& s = page();
    if (!s.window || !s.grid || !s.filters)
        return;
    TfrmMain& w = *s.window;
    BusyScope busy(w.pnlHolderBG);

    const int previousSegment = CurrentSegment;
    CurrentSegment = segment;
    // Refilling the organisation choices resets branch and district with their signals blocked, so
    // no nested reload starts from here.
    if (reloadFilters)
        s.filters->LoadOrganisations(segment);
    const QString q =
        PatientListQuery(segment, s.filters->filterItem(), s.filters->days(), condition, s.filters->onlyMarked());
    ResultTablePtr table = ExecuteListQuery(q);
    if (!table) {
        // Nothing to bind: the list on screen (if any) stays as it was, with its segment.
        CurrentSegment = previousSegment;
        // Ended before the message box so the message is not shown under a wait cursor over a
        // frozen page.
        busy.end();
        ShowMessage(QStringLiteral("Список не загружен: сервер не ответил или отклонил запрос. Повторите попытку "
                                   "позже."));
        return;
    }

    // Only an ordinal within the caption table replaces the caption; any other keeps the previous
    // one.
    if (segment >= 0 && segment < GroupSegmentCount)
        w.lblInfo->setText(SegmentCaptions()[static_cast<size_t>(segment)]);
    PatientTableModel* model = s.grid->listModel();
    model->setTable(std::move(table));
    ShowPanel(pnList);
    // The filter bar is hidden for the whole-population list and shown for every group.
    w.pnlFilters->setVisible(segment != rsPN);
    w.lblCountInfo->setText(QStringLiteral("Кол-во записей: ") + QString::number(model->dataRowCount()));
    w.lblCountInfo->show();
    w.lblCountInfo->raise();
    s.grid->sizeColumns();
    s.grid->setCurrentViewRow(0);
    w.pcMain->update();
    busy.end();
    s.grid->setFocus();
}

void FillPatientCard()
{
    ListPageState& s = page();
    if (!s.grid || !s.card)
        return;
    const ResultTable* table = s.grid->listModel()->table();
    const int row = s.grid->currentTableRow();
    const int column = table ? table->columnIndex(u"PatientId") : -1;
    // Rows are read from 1, so row 0 or less, or a table without a PatientId column, gives an
    // empty id, which is still passed to fill.
    const QString id = row > 0 && column >= 0 ? table->text(row, column) : QString();

    QString error;
    bool filled = false;
    {
        // Cursor only, nothing frozen; the inner block restores it before any error box appears.
        BusyScope busy(nullptr);
        filled = s.card->fill(id, &error);
    }
    if (!filled) {
        ShowError(QStringLiteral("Данные пациента недоступны: справочная база данных не ответила.\n") + error);
        // Back to the list, which is still intact.
        if (s.window && CurrentPanel == pnInfo)
            ClientCancelClick();
    }
}

void ArrangeSearchPanel()
{
    if (ListSearch* search = page().search)
        search->arrange();
}

QWidget* PatientGrid()
{
    return page().grid;
}

bool SearchFieldHasFocus()
{
    ListSearch* search = page().search;
    // Compares with the focus widget of the field's own top-level window, which Qt keeps even
    // while that window is inactive.
    return search && search->edtSearch()->window()->focusWidget() == search->edtSearch();
}

void SelectListFilter(int item)
{
    if (FilterCascade* filters = page().filters)
        filters->selectFilterItem(item);
}

void ToggleSearchPanel(const QString& text)
{
    if (ListSearch* search = page().search)
        search->ToggleSearchPanel(text);
}

void SearchList(const QString& text)
{
    if (ListSearch* search = page().search)
        search->SearchList(text);
}

PatientGridView* ListGrid()
{
    return page().grid;
}

FilterCascade* ListFilters()
{
    return page().filters;
}

ListSearch* ListSearchPanel()
{
    return page().search;
}

PatientCard* ListCard()
{
    return page().card;
}

} // namespace velka
