#include "ListPage.h"

// Placeholder bodies until the list page lands.
namespace velka {

void BuildListPage(TfrmMain&)
{}
void LoadPatientList(int, const QString&, bool)
{}
void FillPatientCard()
{}
void ArrangeSearchPanel()
{}
QWidget* PatientGrid()
{
    return nullptr;
}
bool SearchFieldHasFocus()
{
    return false;
}

} // namespace velka
