/*
 * Binds operation names to the knowledge functions, so that a call by name reaches them with the
 * app and the caller's arguments.
 */
#include "knowledge/knowledge_ops.hpp"

#include <cstdint>
#include <string>

#include "core/startup/app.hpp"
#include "knowledge/knowledge_search.hpp"
#include "knowledge/local_rag.hpp"
#include "knowledge/todo_extraction.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

// The handlers capture app by reference, so it must outlive every call made through ops.
void registerKnowledgeOps(OpRegistry& ops, App& app) {
    ops.add("IndexDocument",
            [&app](std::string docID, std::string title, std::string sourceType, std::string content) {
                return knowledge::IndexDocument(app, docID, title, sourceType, content);
            });
    ops.add("DeleteDocumentIndex",
            [&app](std::string docID) { return knowledge::DeleteDocumentIndex(app, docID); });
    ops.add("GetIndexedDocIDs", [&app]() -> OpResult {
        // A failure leaves here as an error, so the caller can tell it from an index without
        // documents, which gives null below.
        const auto ids = MV_TRY(knowledge::GetIndexedDocIDs(app));
        // The interface takes a missing list as an empty one and has always received null here.
        if (ids.empty()) return Json(nullptr);
        return Json(ids);
    });
    ops.add("SearchKnowledge", [&app](std::string query, std::int64_t topK) -> OpResult {
        const auto results = MV_TRY(knowledge::SearchKnowledge(app, query, topK));
        return Json(results);  // an empty array, never null
    });
    // This one gets the text itself rather than a document id, so the call passes nothing that
    // names an indexed document.
    ops.add("ExtractTodoAndNotifyFromDoc", [&app](std::string title, std::string content) {
        return knowledge::ExtractTodoAndNotifyFromDoc(app, title, content);
    });
}

}  // namespace mv
