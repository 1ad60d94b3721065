#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velka {

// The organisation, branch and district choices of the client bar and the list's filter bar.
// Every item of the three choices carries its code as hidden data (item 0, the "all" item, an
// empty one). Only the user's choices run the change handlers; filling a list from code does not.
class FilterCascade : public QObject {
    Q_OBJECT
public:
    // Builds the three choices into clientBar (before its last widget, the menu button, when it has
    // a box layout) and the filter controls into filterBar.
    FilterCascade(QWidget* clientBar, QWidget* filterBar, QObject* parent = nullptr);

    QComboBox* cbbMO = nullptr;
    QComboBox* cbbBranch = nullptr;
    QComboBox* cbbUch = nullptr;
    QComboBox* cbbFilter = nullptr;
    QPushButton* btnApply = nullptr;
    QLabel* lblDay = nullptr;
    QLineEdit* edtDay = nullptr;
    QPushButton* btnFilter = nullptr;

    // The list reload the handlers call with their condition; by default
    // LoadPatientList(CurrentSegment, condition, false).
    std::function<void(const QString& condition)> reloadList;

    void LoadOrganisations(int segment);
    void LoadBranches(const QString& moCode);
    void LoadDistricts(const QString& moCode, const QString& branchCode);
    static void ResetFilterCombo(QComboBox* list, const QString& text);

    void cbbMOChange();
    void cbbBranchChange();
    // sender: the district list, "Применить" or "Отобрать" (whose pressed state it flips).
    void cbbUchChange(QObject* sender);
    void cbbFilterCloseUp();

    // Selects an item of the list filter choice (the dashboard selects 0, "ПЕНСИОНЕРЫ").
    void selectFilterItem(int item);
    int filterItem() const;
    int days() const;
    bool onlyMarked() const;

private:
    void reload(const QString& condition);
    void reloadByDistrict();
    static void addItem(QComboBox* list, const QString& text, const QString& value);
    static QString value(const QComboBox* list);
};

} // namespace velka
