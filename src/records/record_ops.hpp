// The interface's operations on the student records: behaviour opinions and their histories, attendance
// records and remarks, and the NEIS drafts buffer.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerRecordOps(OpRegistry& ops, App& app);

}  // namespace mv
