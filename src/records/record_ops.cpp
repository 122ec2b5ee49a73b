#include "records/record_ops.hpp"

#include <string>

#include "core/app.hpp"
#include "records/neis_drafts.hpp"
#include "records/opinion.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

void registerRecordOps(OpRegistry& ops, App& app) {
    ops.add("SaveOpinionRecord",
            [&app](std::string studentId, std::string content) { return SaveOpinionRecord(app, studentId, content); });
    ops.add("GetOpinionRecords", [&app] { return GetOpinionRecords(app); });
    ops.add("SaveOpinionHistory",
            [&app](std::string studentId, std::string content) { return SaveOpinionHistory(app, studentId, content); });
    ops.add("GetOpinionHistories", [&app](std::string studentId) { return GetOpinionHistories(app, studentId); });
    ops.add("DeleteOpinionHistory", [&app](std::string id) { return DeleteOpinionHistory(app, id); });

    ops.add("SaveNeisDraft", [&app](std::string studentId, std::string recordType, std::string area,
                                    std::string content) {
        return SaveNeisDraft(app, studentId, recordType, area, content);
    });
    ops.add("GetNeisDraft", [&app](std::string studentId, std::string recordType, std::string area) {
        return GetNeisDraft(app, studentId, recordType, area);
    });
}

}  // namespace mv
