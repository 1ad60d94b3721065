#pragma once

#include <QString>

#include <functional>

namespace velka {

// A report producer writes one workbook and returns the full path of the saved file, or the
// empty text when it saved nothing.
using ReportProducer = std::function<QString()>;

// Busy cursor around the producer; opens the saved file on the desktop, or tells the user
// "Данные отсутствуют" when nothing was saved. An error of the producer goes to the general error
// display with the cursor restored.
void RunReport(const ReportProducer& producer);

QString StatisticsReport(int segment, const QString& caption);
QString RegistryListExport(int segment);
QString UsageReport();

} // namespace velka
