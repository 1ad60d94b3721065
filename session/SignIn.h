#pragma once

#include <QString>

namespace velka {

// The organisation of the signed-in person, shown in the titles.
extern QString OrganizationName;

// Checks the account under the administrator, finds the organisation in the directory, then opens
// the person's own session. Throws DirectoryError when the directory cannot be reached.
bool SignIn(const QString& login, const QString& password);

} // namespace velka
