// What the record stores of this folder share: the closed-store message, the time format they hand to
// the interface, and loops over the rows of a query.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "records/neis/neis_record.hpp"
#include "util/sqlite.hpp"

namespace mv::records {

// The error of every writing record operation while the main store is not open.
inline constexpr const char* kStoreNotOpen = "local db not initialized";

// SQL for a stored DATETIME column ("YYYY-MM-DD HH:MM:SS", UTC) as RFC 3339 text; NULL when the column
// holds no time.
#define MV_RFC3339(column) "strftime('%Y-%m-%dT%H:%M:%SZ', " column ")"

// Calls `read(statement)` for each row; a failing step ends the walk like the last row (the readers
// give what they have read so far).
template <class F>
void eachRow(Statement& statement, F&& read) {
    for (;;) {
        auto more = statement.step();
        if (!more || !*more) return;
        read(statement);
    }
}

// The rows of a query selecting (student number, name, encrypted text) as NEIS records, the text
// decrypted; rows with a NULL are skipped, and a query that failed to prepare gives the empty list.
std::vector<NeisAutoInputRecord> neisRecordsFromRows(Result<Statement> statement);

// One student's record together with the student's roster id.
struct StudentNeisRecord {
    std::string studentId;
    NeisAutoInputRecord record;
};

// The same for a query selecting (student id, student number, name, encrypted text).
std::vector<StudentNeisRecord> studentNeisRecordsFromRows(Result<Statement> statement);

}  // namespace mv::records
