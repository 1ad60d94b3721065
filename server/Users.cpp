/*
 * Stores one account in the User table. It checks the login, password and role, derives a SCRAM
 * verifier with a fresh 16-byte random salt, and looks up the login. It then updates that row or
 * inserts a new one. On failure it returns false and writes a message to error when one is given.
 */
#include "Users.h"

#include "Scram.h"
#include "SqliteUtil.h"

namespace velka::server {

bool SetUserAccount(sqlite3* db, const UserAccount& account, const QString& password, QString* error)
{
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    if (account.login.trimmed().isEmpty())
        return fail(QStringLiteral("the login is empty"));
    if (password.isEmpty())
        return fail(QStringLiteral("the password is empty"));
    if (account.role < 0 || account.role > 4)
        return fail(QStringLiteral("role %1 is not one of 0..4").arg(account.role));

    // The salt is drawn before the lookup, so every call, updates included, stores a new salt.
    const ScramVerifier v = ScramVerifier::derive(password, RandomBytes(16), kScramIterations);
    // Empty strings are stored as NULL columns rather than as empty text.
    auto orNull = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };

    Statement find(db, "SELECT ID FROM \"User\" WHERE LogonName = ?");
    if (!find.ok())
        return fail(LastError(db));
    find.bindText(1, account.login);
    const int rc = find.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        return fail(LastError(db));
    // When no row matches, id is 0, and 0 selects the INSERT branch below.
    const qint64 id = rc == SQLITE_ROW ? find.int64(0) : 0;

    Statement write(db, id ? "UPDATE \"User\" SET DisplayName = ?, PasswordHashHexa = ?, MO = ?, Role = ?, "
                             "DateB = ?, DateE = ? WHERE ID = ?"
                           : "INSERT INTO \"User\" (DisplayName, PasswordHashHexa, MO, Role, DateB, DateE, "
                             "LogonName, MOReadOnly) VALUES (?, ?, ?, ?, ?, ?, ?, 0)");
    if (!write.ok())
        return fail(LastError(db));
    write.bind(1, orNull(account.displayName));
    write.bindText(2, v.encode());
    write.bindInt(3, account.mo);
    write.bindInt(4, account.role);
    write.bind(5, orNull(account.dateB));
    write.bind(6, orNull(account.dateE));
    // Parameter 7 is the WHERE key for UPDATE but the LogonName for INSERT. MOReadOnly is set to 0
    // only on insert and is left unchanged on update.
    if (id)
        write.bindInt(7, id);
    else
        write.bindText(7, account.login);
    if (!write.exec())
        return fail(LastError(db));
    return true;
}

} // namespace velka::server
