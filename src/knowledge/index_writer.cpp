/*
 * Stores or removes one document's rows in the chunk, full-text and vector tables, and on removal
 * deletes a rag_meta key as well. Both public calls go through write, which takes the mutex, sets
 * up the connection and statements when they are not there yet, and runs its body in one
 * transaction. The bodies share those statements, so they are touched only while the mutex is
 * held. A replacement deletes before it inserts, because the new rows can carry the same chunk ids
 * as the old ones.
 */
#include "knowledge/index_writer.hpp"

#include <string>
#include <utility>

#include "knowledge/embeddings.hpp"

namespace mv::knowledge {

// prepare fills these fields by position, so their order must match the order of the SQL there.
// Two swapped fields would still compile and then run the wrong statement.
struct IndexWriter::Statements {
    Statement chunkRows;
    Statement deleteFullTextRow;
    Statement deleteFullTextOfDocument;
    Statement deleteVectors;
    Statement deleteChunks;
    Statement deleteStatus;
    Statement insertChunk;
    Statement fullTextRowTaken;
    Statement insertFullText;
    Statement insertVector;

    static Result<std::unique_ptr<Statements>> prepare(Connection& c) {
        // The first statement that fails to prepare returns its error from here, so a Statements
        // object exists only with all its statements ready.
        return std::unique_ptr<Statements>(new Statements{
            MV_TRY(c.prepare("SELECT rowid, id FROM rag_chunks WHERE doc_id = ?")),
            MV_TRY(c.prepare("DELETE FROM rag_fts WHERE rowid = ? AND chunk_id = ?")),
            MV_TRY(c.prepare(
                "DELETE FROM rag_fts WHERE chunk_id IN (SELECT id FROM rag_chunks WHERE doc_id = ?)")),
            MV_TRY(c.prepare(
                "DELETE FROM rag_embeddings WHERE chunk_id IN (SELECT id FROM rag_chunks WHERE doc_id = ?)")),
            MV_TRY(c.prepare("DELETE FROM rag_chunks WHERE doc_id = ?")),
            MV_TRY(c.prepare("DELETE FROM rag_meta WHERE key = ?")),
            MV_TRY(c.prepare("INSERT INTO rag_chunks (id, doc_id, doc_title, source_type, chunk_index, "
                             "chunk_text, display_text, heading_context, doc_hash) VALUES (?, ?, ?, ?, ?, ?, "
                             "?, ?, ?)")),
            MV_TRY(c.prepare("SELECT 1 FROM rag_fts WHERE rowid = ?")),
            MV_TRY(c.prepare("INSERT INTO rag_fts (rowid, chunk_id, chunk_text, display_text, doc_title) "
                             "VALUES (?, ?, ?, ?, ?)")),
            MV_TRY(c.prepare("INSERT OR REPLACE INTO rag_embeddings (chunk_id, embedding) VALUES (?, ?)")),
        });
    }

    // Removes a document's rows from the full-text table, the vectors and the chunks.
    Status deleteDocument(Connection& c, std::string_view docID) {
        // The full-text rows this program writes carry their chunk's rowid, which finds them without
        // reading the whole full-text table (its chunk id column has no index). Rows numbered otherwise
        // are then looked up by chunk id.
        std::vector<std::pair<std::int64_t, std::string>> chunks;
        MV_TRY_STATUS(chunkRows.reset());
        MV_TRY_STATUS(chunkRows.bind(1, docID));
        for (;;) {
            const auto more = chunkRows.step();
            // The end of the rows and a failed step both leave here. The statement is reset first,
            // so the read is closed before the deletes below change the same tables.
            if (!more || !*more) {
                (void)chunkRows.reset();
                MV_TRY_STATUS(more);
                break;
            }
            chunks.emplace_back(chunkRows.int64(0), chunkRows.text(1));
        }
        std::size_t removed = 0;
        for (const auto& [rowid, id] : chunks)
            removed += static_cast<std::size_t>(MV_TRY(rerun(c, deleteFullTextRow, rowid, id)));
        // With 5 chunks of which 4 had a full-text row under their own rowid, removed is 4 and
        // this slower pass by chunk id runs. It finds the ids through rag_chunks, as deleteVectors
        // does, so both must come before deleteChunks.
        if (removed < chunks.size()) MV_TRY(rerun(c, deleteFullTextOfDocument, docID));
        MV_TRY(rerun(c, deleteVectors, docID));
        MV_TRY(rerun(c, deleteChunks, docID));
        return {};
    }

    Status insertDocument(Connection& c, const DocumentRows& doc) {
        for (std::size_t i = 0; i < doc.chunks.size(); ++i) {
            const chunkResult& chunk = doc.chunks[i];
            // Document "a" and chunk index 2 give "a_2". The id is the primary key of rag_chunks,
            // so a repeated index within one document makes the insert fail.
            const std::string chunkID = std::string(doc.docID) + "_" + std::to_string(chunk.index);
            MV_TRY(rerun(c, insertChunk, chunkID, doc.docID, doc.title, doc.sourceType, chunk.index,
                         chunk.text, chunk.displayText, chunk.headingContext, doc.hash));
            // Read straight after the chunk insert, since later inserts on this connection can
            // change the value.
            const std::int64_t rowid = c.lastInsertRowId();
            // A full-text row that another numbering left at this rowid keeps it; this row then takes a
            // rowid of its own (NULL: the next free one) and is found by chunk id when it is removed.
            MV_TRY_STATUS(fullTextRowTaken.reset());
            MV_TRY_STATUS(fullTextRowTaken.bind(1, rowid));
            const auto taken = fullTextRowTaken.step();
            (void)fullTextRowTaken.reset();
            // A failed lookup surfaces only here, through MV_TRY(taken), after its statement has
            // been reset.
            MV_TRY(rerun(c, insertFullText, MV_TRY(taken) ? std::optional<std::int64_t>() : rowid, chunkID,
                         chunk.text, chunk.displayText, doc.title));
            // A chunk without a vector keeps its chunk and full-text rows, so keywords still find
            // it.
            if (i < doc.vectors.size() && !doc.vectors[i].empty()) {
                const auto blob = encodeVectorBlob(storedValues(doc.vectors[i]));
                MV_TRY(rerun(c, insertVector, chunkID, BlobRef{blob}));
            }
        }
        return {};
    }
};

IndexWriter::IndexWriter(std::shared_ptr<Database> db) : db_(std::move(db)) {}

// Defined here because unique_ptr needs the complete Statements type to delete it, and the header
// only declares that type.
IndexWriter::~IndexWriter() = default;

template <class F>
Status IndexWriter::write(F&& body) {
    std::lock_guard lock(mu_);
    // Each member is set only on success. If preparing fails, the lease is kept and the next write
    // tries to prepare again.
    if (!connection_) connection_ = MV_TRY(db_->lease());
    if (!statements_) statements_ = MV_TRY(Statements::prepare(*connection_));
    return connection_->transaction([&](Connection& c) -> Status { return body(c, *statements_); });
}

// The rows are views and references, so the caller's data must stay alive until this returns.
Status IndexWriter::replace(const DocumentRows& doc) {
    return write([&](Connection& c, Statements& s) -> Status {
        MV_TRY_STATUS(s.deleteDocument(c, doc.docID));
        return s.insertDocument(c, doc);
    });
}

// A document or key that has no rows is no error: the deletes then simply change nothing.
Status IndexWriter::remove(std::string_view docID, std::string_view statusKey) {
    return write([&](Connection& c, Statements& s) -> Status {
        MV_TRY(rerun(c, s.deleteStatus, statusKey));
        return s.deleteDocument(c, docID);
    });
}

}  // namespace mv::knowledge
