/*
 * Routes the list page's two kinds of requests. Each request checks its test hook first; when a
 * hook is set, the hook gets the exact text and values instead of the server or the directory. The
 * hooks live in function-local statics, so they stay set until replaced, and setting an empty
 * function restores the real path.
 */
#include "ListRequests.h"

#include "ServerSession.h"

namespace velka {

namespace {
ListQueryHook& listHook()
{
    static ListQueryHook hook;
    return hook;
}
DirectoryQueryHook& directoryHook()
{
    static DirectoryQueryHook hook;
    return hook;
}
} // namespace

void SetListQueryHook(ListQueryHook hook)
{
    listHook() = std::move(hook);
}

void SetDirectoryQueryHook(DirectoryQueryHook hook)
{
    directoryHook() = std::move(hook);
}

ResultTablePtr ExecuteListQuery(const QString& sql)
{
    if (listHook())
        return listHook()(sql);
    RegistryClient* client = Client();
    // With no registry client, the list request yields no table, the same result a failed request
    // gives.
    return client ? client->ExecuteList(sql) : nullptr;
}

ResultTablePtr QueryDirectory(const QString& sql, const QVariantList& values)
{
    if (directoryHook())
        return directoryHook()(sql, values);
    DirectoryConnection* directory = Directory();
    // A missing directory is reported by throwing; PatientCard::fill catches this and turns the
    // message into its error text.
    if (!directory)
        throw DirectoryError("Справочная база данных не настроена");
    return directory->query(sql, values);
}

} // namespace velka
