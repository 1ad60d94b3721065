/*
 * Builds the organisation, branch and district choices and the list filter bar, and runs them as a
 * cascade. Choosing an organisation reloads the list and refills branches and districts from the
 * server; choosing a branch refills the districts; choosing a district or pressing a button
 * reloads by organisation and district. Every refill runs with the combo's signals blocked, so
 * only user choices reach the change handlers and nothing reloads recursively. All reloads go
 * through the replaceable reloadList callback, while LoadPatientList reads the filter item, days
 * and marked state back.
 */
#include "FilterCascade.h"

#include "ListPage.h"
#include "ListQueries.h"
#include "ListRequests.h"
#include "uClientApp.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

namespace velka {

namespace {
const QString kAllOrganisations = QStringLiteral("Все медицинские организации");
const QString kAllBranches = QStringLiteral("Все филиалы");
const QString kAllDistricts = QStringLiteral("Все участки");
constexpr int kFilterBarHeight = 45;
} // namespace

FilterCascade::FilterCascade(QWidget* clientBar, QWidget* filterBar, QObject* parent) : QObject(parent)
{
    cbbMO = new QComboBox(clientBar);
    cbbMO->setObjectName(QStringLiteral("cbbMO"));
    cbbBranch = new QComboBox(clientBar);
    cbbBranch->setObjectName(QStringLiteral("cbbBranch"));
    cbbBranch->setFixedWidth(258);
    cbbUch = new QComboBox(clientBar);
    cbbUch->setObjectName(QStringLiteral("cbbUch"));
    cbbUch->setFixedWidth(160);
    for (QComboBox* c : {cbbMO, cbbBranch, cbbUch})
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbbMO->setMinimumContentsLength(10);
    addItem(cbbMO, kAllOrganisations, QString());
    ResetFilterCombo(cbbBranch, kAllBranches);
    ResetFilterCombo(cbbUch, kAllDistricts);

    if (auto* box = qobject_cast<QBoxLayout*>(clientBar->layout())) {
        // Inserting all three at one index in reverse order leaves them as organisation, branch,
        // district: with three widgets, at = 2; the district goes to 2, the branch pushes it to 3,
        // the organisation takes 2, and the last widget ends up after them.
        const int at = std::max(0, box->count() - 1); // before the menu button
        box->insertWidget(at, cbbUch);
        box->insertWidget(at, cbbBranch);
        box->insertWidget(at, cbbMO, 1);
    } else if (!clientBar->layout()) {
        auto* row = new QHBoxLayout(clientBar);
        row->setSpacing(7);
        row->addWidget(cbbMO, 1);
        row->addWidget(cbbBranch);
        row->addWidget(cbbUch);
    }

    cbbFilter = new QComboBox(filterBar);
    cbbFilter->setObjectName(QStringLiteral("cbbFilter"));
    cbbFilter->addItem(QStringLiteral("ПЕНСИОНЕРЫ"));
    cbbFilter->addItem(QStringLiteral("ДАТА ПОСЕЩЕНИЯ"));
    btnApply = new QPushButton(QStringLiteral("Применить"), filterBar);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    lblDay = new QLabel(QStringLiteral("Не посещал, дней"), filterBar);
    lblDay->setObjectName(QStringLiteral("lblDay"));
    edtDay = new QLineEdit(QString::number(DefaultDays), filterBar);
    edtDay->setObjectName(QStringLiteral("edtDay"));
    // Accepts up to five digits or nothing; an empty field gets DefaultDays back when editing
    // finishes.
    edtDay->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), edtDay));
    edtDay->setFixedWidth(70);
    btnFilter = new QPushButton(QStringLiteral("Отобрать"), filterBar);
    btnFilter->setObjectName(QStringLiteral("btnFilter"));
    btnFilter->setCheckable(true);
    lblDay->hide();
    edtDay->hide();

    if (!filterBar->layout()) {
        filterBar->setFixedHeight(kFilterBarHeight);
        auto* row = new QHBoxLayout(filterBar);
        row->setContentsMargins(0, 5, 0, 5);
        row->setSpacing(7);
        row->addWidget(cbbFilter);
        row->addWidget(btnApply);
        row->addWidget(lblDay);
        row->addWidget(edtDay);
        row->addStretch(1);
        row->addWidget(btnFilter);
    }

    reloadList = [](const QString& condition) { LoadPatientList(CurrentSegment, condition, false); };

    connect(cbbMO, &QComboBox::currentIndexChanged, this, [this] { cbbMOChange(); });
    connect(cbbBranch, &QComboBox::currentIndexChanged, this, [this] { cbbBranchChange(); });
    connect(cbbUch, &QComboBox::currentIndexChanged, this, [this] { cbbUchChange(cbbUch); });
    connect(btnApply, &QPushButton::clicked, this, [this] { cbbUchChange(btnApply); });
    // The button has already flipped its own pressed state when "clicked" arrives.
    connect(btnFilter, &QPushButton::clicked, this, [this] { reloadByDistrict(); });
    connect(cbbFilter, &QComboBox::currentIndexChanged, this, [this] { cbbFilterCloseUp(); });
    connect(edtDay, &QLineEdit::editingFinished, this, [this] {
        if (edtDay->text().isEmpty())
            edtDay->setText(QString::number(DefaultDays));
    });
}

void FilterCascade::addItem(QComboBox* list, const QString& text, const QString& value)
{
    // Captions are stored in capitals; the code rides along as item data, which value() returns.
    list->addItem(text.toUpper(), value);
}

QString FilterCascade::value(const QComboBox* list)
{
    // An empty combo has index -1 and yields an empty code, the same as an "all" item.
    return list->currentIndex() < 0 ? QString() : list->currentData().toString();
}

void FilterCascade::ResetFilterCombo(QComboBox* list, const QString& text)
{
    // Blocked so clearing and reselecting item 0 fires no currentIndexChanged and starts no
    // reload; the combo is left disabled with only its "all" item.
    const QSignalBlocker block(list);
    list->clear();
    addItem(list, text, QString());
    list->setCurrentIndex(0);
    list->setEnabled(false);
}

void FilterCascade::LoadOrganisations(int segment)
{
    const ResultTablePtr table = ExecuteListQuery(OrganisationsQuery(segment));
    {
        const QSignalBlocker block(cbbMO);
        cbbMO->clear();
        addItem(cbbMO, kAllOrganisations, QString());
        // When the query fails, the "all" item is still there and selected; rows are read from 1
        // through rowCount, column 0 as caption and column 1 as code.
        if (table)
            for (int r = 1; r <= table->rowCount(); ++r)
                addItem(cbbMO, table->text(r, 0), table->text(r, 1));
        cbbMO->setCurrentIndex(0);
    }
    // Branches and districts depend on the organisation, so they drop back to their disabled "all"
    // state.
    ResetFilterCombo(cbbBranch, kAllBranches);
    ResetFilterCombo(cbbUch, kAllDistricts);
}

void FilterCascade::LoadBranches(const QString& moCode)
{
    const ResultTablePtr table = ExecuteListQuery(BranchesQuery(CurrentSegment, moCode));
    // Disabled before anything else; if no table comes back the combo keeps its old items but
    // stays disabled.
    cbbBranch->setEnabled(false);
    if (!table)
        return;
    const QSignalBlocker block(cbbBranch);
    cbbBranch->clear();
    addItem(cbbBranch, kAllBranches, QString());
    for (int r = 1; r <= table->rowCount(); ++r)
        addItem(cbbBranch, table->text(r, 0), table->text(r, 1));
    cbbBranch->setCurrentIndex(0);
    // Enabled only when the server returned at least one branch beyond the "all" item.
    cbbBranch->setEnabled(cbbBranch->count() > 1);
}

void FilterCascade::LoadDistricts(const QString& moCode, const QString& branchCode)
{
    const ResultTablePtr table = ExecuteListQuery(DistrictsQuery(CurrentSegment, moCode, branchCode));
    cbbUch->setEnabled(false);
    if (!table)
        return;
    const QSignalBlocker block(cbbUch);
    cbbUch->clear();
    addItem(cbbUch, kAllDistricts, QString());
    for (int r = 1; r <= table->rowCount(); ++r) {
        const QString number = table->text(r, 0);
        // A district item shows its number in a caption and carries the bare number as its code.
        addItem(cbbUch, QStringLiteral("Участок №") + number, number);
    }
    cbbUch->setCurrentIndex(0);
    cbbUch->setEnabled(cbbUch->count() > 1);
}

void FilterCascade::reload(const QString& condition)
{
    if (reloadList)
        reloadList(condition);
}

void FilterCascade::cbbMOChange()
{
    // Index 0 (the "all" item) or no item: both child lists are reset and the list reloads with no
    // organisation condition.
    if (cbbMO->currentIndex() <= 0) {
        ResetFilterCombo(cbbUch, kAllDistricts);
        ResetFilterCombo(cbbBranch, kAllBranches);
        reload(QString());
        return;
    }
    const QString mo = value(cbbMO);
    // The list is reloaded before the child lists are fetched; districts are loaded for the whole
    // organisation, with an empty branch code.
    reload(OrganisationCondition(mo));
    LoadBranches(mo);
    LoadDistricts(mo, QString());
}

void FilterCascade::cbbBranchChange()
{
    const QString mo = value(cbbMO);
    const QString branch = cbbBranch->currentIndex() > 0 ? value(cbbBranch) : QString();
    reload(BranchCondition(mo, branch));
    LoadDistricts(mo, branch);
}

void FilterCascade::cbbUchChange(QObject* sender)
{
    // Only with btnFilter as sender is the pressed state flipped first; the district list and
    // btnApply just reload.
    if (sender == btnFilter)
        btnFilter->setChecked(!btnFilter->isChecked());
    reloadByDistrict();
}

void FilterCascade::reloadByDistrict()
{
    // Only organisation and district make up this condition; the branch choice takes no part in
    // it.
    reload(DistrictCondition(value(cbbMO), value(cbbUch)));
}

void FilterCascade::cbbFilterCloseUp()
{
    const bool visitDate = cbbFilter->currentIndex() == lfVisitDate;
    lblDay->setVisible(visitDate);
    edtDay->setVisible(visitDate);
}

void FilterCascade::selectFilterItem(int item)
{
    cbbFilter->setCurrentIndex(item);
    // Called directly because setCurrentIndex emits currentIndexChanged only when the index
    // changes, so reselecting the current item would otherwise leave the days field's visibility
    // unsynced.
    cbbFilterCloseUp();
}

int FilterCascade::filterItem() const
{
    return cbbFilter->currentIndex();
}

int FilterCascade::days() const
{
    return DaysFromField(edtDay->text());
}

bool FilterCascade::onlyMarked() const
{
    return btnFilter->isChecked();
}

} // namespace velka
