/*
 * Stores typed list entries of a student and turns an entry into one line of text. The four
 * generic fields are trimmed on saving and again on formatting, so entries that did not pass
 * through saving format the same way. The item type decides how the fields are arranged, and
 * formatting works on the entry alone, without the store. A closed store gives an empty list when
 * reading but a failure when saving or deleting.
 */
#include "records/lists/record_items.hpp"

#include <array>

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mv {

std::string joinNonEmpty(std::span<const std::string_view> texts, std::string_view separator) {
    std::string out;
    for (const std::string_view text : texts) {
        const std::string_view trimmed = text::trimSpace(text);
        if (trimmed.empty()) continue;
        // The separator goes in front of a kept text once something is already there, so skipped
        // texts leave no stray one: " a ", "" and "b" with ", " give "a, b".
        if (!out.empty()) out += separator;
        out += trimmed;
    }
    return out;
}

std::string formatRecordItem(const RecordItem& item) {
    const std::string_view f1 = text::trimSpace(item.f1);
    const std::string_view f2 = text::trimSpace(item.f2);
    const std::string_view f3 = text::trimSpace(item.f3);
    if (f1.empty()) return {};

    std::string line(f1);
    if (item.item_type == "reading") {
        // Each += returns the line itself, so the nested parentheses append from the inside out:
        // the bracket, f2, then the closing bracket. The other two fields play no part for this
        // type.
        if (!f2.empty()) ((line += '(') += f2) += ')';
        return line;
    }
    if (item.item_type == "volunteer") {
        if (!f2.empty()) (line += ' ') += f2;
        // This blank belongs to the bracket, not to f2, so "청소" with only f3 "학교" still reads "청소
        // (학교)".
        if (!f3.empty()) ((line += " (") += f3) += ')';
        return line;
    }
    // Any type not handled above ends here, unknown ones included. f4 can go in untrimmed because
    // joinNonEmpty trims each text: "", "1급" and " A " become "(1급, A)".
    const std::array<std::string_view, 3> details{f2, f3, item.f4};
    const std::string joined = joinNonEmpty(details, ", ");
    if (!joined.empty()) ((line += '(') += joined) += ')';
    return line;
}

bool isRecordItemType(std::string_view type) {
    return type == "award" || type == "cert" || type == "reading" || type == "volunteer";
}

std::vector<RecordItem> GetRecordItems(App& app, std::string_view studentId, std::string_view itemType) {
    std::vector<RecordItem> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    // Entries with the same created_at are ordered by rowid, which keeps the list stable.
    auto statement = db->prepare("SELECT id, student_id, item_type, f1, f2, f3, f4, " MV_RFC3339("created_at")
                                 " FROM local_record_items WHERE student_id = ? AND item_type = ? "
                                 "ORDER BY created_at ASC, rowid ASC",
                                 studentId, itemType);
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // The first seven columns must all be present or the row is skipped; a missing created_at
        // only becomes "".
        for (int column = 0; column < 7; ++column)
            if (row.isNull(column)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6),
                       row.isNull(7) ? std::string() : row.text(7)});
    });
    return out;
}

Result<std::string> SaveRecordItem(App& app, std::string_view studentId, std::string_view itemType,
                                   std::string_view f1, std::string_view f2, std::string_view f3,
                                   std::string_view f4) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    if (!isRecordItemType(itemType)) return fail("invalid item_type: " + std::string(itemType));
    if (text::trimSpace(f1).empty()) return fail("first field is required");
    std::string id = newUuidV4();
    // created_at is not among the inserted columns, so its value is left to the table.
    MV_TRY_STATUS(db->run("INSERT INTO local_record_items (id, student_id, item_type, f1, f2, f3, f4) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)",
                          id, studentId, itemType, text::trimSpace(f1), text::trimSpace(f2), text::trimSpace(f3),
                          text::trimSpace(f4)));
    return id;
}

Status DeleteRecordItem(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_record_items WHERE id = ?", id));
    return {};
}

}  // namespace mv
