#include "SignIn.h"

#include "ProtectedStore.h"
#include "RegistryModel.h"
#include "Segments.h"
#include "ServerSession.h"
#include "Settings.h"

namespace velka {

QString OrganizationName;

namespace {

// Only auditors use this client.
constexpr TUserRole ClientRole = urAuditor;

// Accounts of the health administration that are not in the directory, with their organisation.
struct SpecialLogin {
    QStringView login;
    QStringView organization;
};
constexpr SpecialLogin kSpecialLogins[] = {
    {u"ДЗО", u"Redazuzaviz arazozovuzuzodu"},
    {u"КОД", u"КОД"},
};

const QString kDirectoryQuery = QStringLiteral(
    "SELECT   Login, UserName, lm.Name FROM T_USERS u LEFT JOIN T_BRANCH b on b.LpuID = u.Branch LEFT JOIN T_LPU_MAIN "
    "lm on lm.LpuID = b.LpuMain WHERE Login = ? and Flags = 1");

} // namespace

bool SignIn(const QString& login, const QString& password)
{
    CurrentMO = 0;
    OrganizationName.clear();
    RegistryClient* client = Client();
    if (!client)
        return false;

    // Its outcome shows in the lookup: without the administrator's session nothing is found.
    client->SetUser(AdminLogin, ReadSecret(QStringLiteral("admin_password")));
    {
        TSQLUser user;
        if (!client->Retrieve(QStringLiteral("LogonName = ? and Role = ? and Date(DateE) is Null"),
                              {login, int(ClientRole)}, user))
            return false;
    } // the account's record is not kept

    for (const SpecialLogin& special : kSpecialLogins)
        if (login == special.login)
            OrganizationName = special.organization.toString();
    if (OrganizationName.isEmpty()) {
        DirectoryConnection* directory = Directory();
        if (!directory)
            throw DirectoryError("Справочная база данных не настроена");
        const ResultTablePtr staff = directory->query(kDirectoryQuery, {login});
        if (staff && staff->rowCount() > 0)
            OrganizationName = staff->text(1, u"Name");
    }
    if (OrganizationName.isEmpty())
        return false;
    return client->SetUser(login, password);
}

} // namespace velka
