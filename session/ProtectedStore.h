#pragma once

#include <QString>

namespace velka {

// The two secrets of the client, "admin_password" and "dir_connection", live outside config.xml:
// in the system keychain, or where no keychain service runs, in a file only the user can read.
// A missing secret reads as the empty text. Secrets are never logged or shown.
QString ReadSecret(const QString& name);
bool StoreSecret(const QString& name, const QString& value);

} // namespace velka
