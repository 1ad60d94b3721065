#pragma once

#include <QString>

struct sqlite3;

namespace velka::server {

struct UserAccount {
    QString login;
    QString displayName;
    int role = 0;  // TUserRole ordinal
    qint64 mo = 0; // ID of the user's MO row, 0 for none
    QString dateB; // ISO 8601, may be empty
    QString dateE; // ISO 8601; empty = the account is open
};

// Adds the account or changes the one with the same login. The password is kept only as SCRAM
// verifiers (salt, iterations, StoredKey, ServerKey) in PasswordHashHexa.
bool SetUserAccount(sqlite3* db, const UserAccount& account, const QString& password, QString* error);

} // namespace velka::server
