/*
 * Passes one registry and one App through the registration functions of the fourteen subsystems,
 * in a fixed order. None of them returns a result, so nothing is checked between the calls. A new
 * subsystem needs its header included here and its call added to registerAllOps; without that
 * call, its operations are not registered by this function.
 */
#include "register_ops.hpp"

#include "accounts/account_ops.hpp"
#include "ai/ai_ops.hpp"
#include "core/store/activity_log.hpp"
#include "core/startup/core_ops.hpp"
#include "core/services/desktop_services.hpp"
#include "core/services/endpoints.hpp"
#include "core/services/feedback.hpp"
#include "core/roster/offline_queue.hpp"
#include "core/roster/roster_ops.hpp"
#include "core/store/store_ops.hpp"
#include "core/roster/student_pin.hpp"
#include "documents/document_ops.hpp"
#include "knowledge/knowledge_ops.hpp"
#include "records/record_ops.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

// One line per subsystem: a subsystem adds its operations in its own register…Ops function.
void registerAllOps(OpRegistry& ops, App& app) {
    registerCoreOps(ops, app);
    registerStoreOps(ops, app);
    registerRosterOps(ops, app);
    registerOfflineQueueOps(ops, app);
    registerActivityLogOps(ops, app);
    registerEndpointOps(ops, app);
    registerDesktopOps(ops, app);
    registerStudentPinOps(ops, app);
    registerRecordOps(ops, app);
    registerAIOps(ops, app);
    registerAccountOps(ops, app);
    registerKnowledgeOps(ops, app);
    registerDocumentOps(ops, app);
    registerFeedbackOps(ops, app);
}

}  // namespace mv
