// The audit log (`local_activity_log`): short readable entries for the important changes a teacher makes,
// read back with personal data masked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

// Writes one entry. Never fails its caller: without the store nothing is written, and a failing insert
// only leaves a log line (the entry is lost).
void logActivity(App& app, std::string_view action, std::string_view resourceType,
                 std::string_view resourceId, std::string_view detail);

// The newest `limit` entries (1 to 2000; any other value means 200), newest first, as JSON text with the
// resource id and detail masked. "[]" and "local DB uninitialized" without the store.
Result<std::string> GetActivityLog(App& app, std::int64_t limit);

// Deletes every entry; "local DB uninitialized" without the store.
Status ClearActivityLog(App& app);

// Masking of what the log shows. Up to 4 code points become "****"; longer ids keep their first and last
// two code points with one "*" for each between.
std::string maskResourceId(std::string_view id);
// A person's name as the log shows it: two code points keep the first ("홍*"), longer names keep the first
// and last with one "*" for each between ("홍*동", "남**수"). Fewer than two code points stay as they are.
std::string maskPersonName(std::string_view name);
// Phone numbers ("010-****-5678"), e-mail addresses ("ab***@school.kr") and names after "N번 ", "학생 " and
// "교사 " ("홍*동"). Masking masked text changes nothing.
std::string maskActivityDetail(std::string_view detail);

// LogActivity, GetActivityLog and ClearActivityLog.
void registerActivityLogOps(OpRegistry& ops, App& app);

}  // namespace mv
