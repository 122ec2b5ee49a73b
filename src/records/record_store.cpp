/*
 * Turns the rows of a prepared query into NEIS records by column position, so the order of the
 * SELECT list is part of each function's contract, and decrypts the last column on the way.
 */
#include "records/record_store.hpp"

#include "securecrypto/securecrypto.hpp"

namespace mv::records {

std::vector<NeisAutoInputRecord> neisRecordsFromRows(Result<Statement> statement) {
    std::vector<NeisAutoInputRecord> out;
    if (!statement) return out;
    eachRow(*statement, [&out](Statement& row) {
        if (row.isNull(0) || row.isNull(1) || row.isNull(2)) return;
        out.push_back({static_cast<int>(row.int64(0)), row.text(1), securecrypto::Decrypt(row.text(2))});
    });
    return out;
}

std::vector<StudentNeisRecord> studentNeisRecordsFromRows(Result<Statement> statement) {
    std::vector<StudentNeisRecord> out;
    if (!statement) return out;
    eachRow(*statement, [&out](Statement& row) {
        // The roster id comes first here, so number, name and text sit one column later than
        // above.
        if (row.isNull(0) || row.isNull(1) || row.isNull(2) || row.isNull(3)) return;
        out.push_back({row.text(0), {static_cast<int>(row.int64(1)), row.text(2), securecrypto::Decrypt(row.text(3))}});
    });
    return out;
}

}  // namespace mv::records
