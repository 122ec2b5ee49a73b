#include "documents/document_ops.hpp"

#include <chrono>

#include "core/startup/app.hpp"
#include "documents/hancom_probe.hpp"
#include "documents/hwp_convert.hpp"
#include "documents/hwp_worker.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

void registerDocumentOps(OpRegistry& ops, App& app) {
    ops.add("ConvertHwp", [&app](std::string fileName, std::string data, std::string outputType) {
        return ConvertHwp(app, fileName, data, outputType);
    });
    ops.add("ConvertHwpToText",
            [&app](std::string fileName, std::string data) { return ConvertHwpToText(app, fileName, data); });
    ops.add("ConvertHwpToPages",
            [&app](std::string fileName, std::string data) { return ConvertHwpToPages(app, fileName, data); });
    ops.add("LoadLocalHwpInfo", [&app](std::string path) { return LoadLocalHwpInfo(app, path); });
    ops.add("CheckHancom", [] { return CheckHancom(); });
    ops.add("CheckExcel", [] { return CheckExcel(); });
    // No screen calls it; the automation object is only touched on the worker's thread, so the quit runs
    // there as a job of its own.
    ops.add("QuitHwp", [&app] {
        (void)runOnHwpWorker(app, "QuitHwp", std::chrono::seconds(90), [&app] {
            QuitHwp(app);
            return std::string();
        });
    });
}

}  // namespace mv
