/*
 * Builds small in-memory list tables for the list page tests. Each Patient becomes one row under
 * the fourteen columns of ListColumnNames. The columns the struct does not carry get the same
 * fixed text in every row.
 */
#pragma once

// Small hand-built list tables for the list page tests.
#include "ListQueries.h"
#include "ResultTable.h"

#include <QStringList>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace velka::test {

// Only id and lastName have no default, so a test can vary just the fields it checks.
struct Patient {
    std::string id;
    std::string lastName;
    std::string firstName = "ИВАН";
    std::string birthday = "1950-03-14";
    std::string diff = "0";
    std::string address = "Г. ОМСК, УЛ. ЛЕНИНА, 1";
    std::string patientId = {};
};

inline QStringList ListColumnNames()
{
    return {"ID",  "PatientId", "SNILS",   "PolicyOmsNumber", "LastName",  "FirstName",   "FatherName",
            "Sex", "Birthday",  "Address", "Phone",           "TFomsCode", "StateNumber", "Diff"};
}

inline std::unique_ptr<ResultTable> MakeList(const std::vector<Patient>& patients)
{
    auto t = std::make_unique<ResultTable>(ListColumnNames());
    for (const Patient& p : patients) {
        t->beginRow();
        // An empty patientId is replaced by "guid-" plus the id, so a Patient with id "7" gets
        // PatientId "guid-7".
        const std::string patientId = p.patientId.empty() ? "guid-" + p.id : p.patientId;
        // The cells must follow ListColumnNames position for position; appendCell fills the row
        // that beginRow opened.
        for (const std::string& cell :
             {p.id, patientId, std::string("123-456-789 00"), std::string("5500000000000000"), p.lastName, p.firstName,
              std::string("ПЕТРОВИЧ"), std::string("М"), p.birthday, p.address, std::string("81234567890"),
              std::string("1201"), std::string("12"), p.diff})
            t->appendCell(cell);
    }
    return t;
}

} // namespace velka::test
