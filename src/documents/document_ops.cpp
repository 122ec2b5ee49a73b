/*
 * Binds operation names to the document functions: converting HWP, Office, ODT and PDF files,
 * filling forms, and managing templates with their results. Most handlers pass their arguments
 * straight on and return the function's result. Two do work of their own: `QuitHwp` moves its call
 * to the worker's thread, and `ConvertOdtToText` decodes its input first. Operations that capture
 * `app` hand it to their function, while the others depend on their arguments alone.
 */
#include "documents/document_ops.hpp"

#include <chrono>
#include <map>
#include <string>

#include "core/startup/app.hpp"
#include "documents/hwp/hancom_probe.hpp"
#include "documents/text/doc_text.hpp"
#include "documents/hwp/hwp_convert.hpp"
#include "documents/hwp/hwp_fill.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/office/office_convert.hpp"
#include "documents/pdf/pdf_convert.hpp"
#include "documents/templates/template_extract.hpp"
#include "documents/templates/template_fill.hpp"
#include "documents/templates/template_results.hpp"
#include "documents/templates/templates.hpp"
#include "documents/templates/templates_sync.hpp"
#include "util/base64.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

// The handlers hold `app` by reference, so it has to stay alive as long as the registry can call
// them. Registration itself converts nothing and starts no program.
void registerDocumentOps(OpRegistry& ops, App& app) {
    ops.add("ConvertHwp", [&app](std::string fileName, std::string data, std::string outputType) {
        return ConvertHwp(app, fileName, data, outputType);
    });
    ops.add("ConvertHwpToText",
            [&app](std::string fileName, std::string data) { return ConvertHwpToText(app, fileName, data); });
    ops.add("ConvertHwpToPages",
            [&app](std::string fileName, std::string data) { return ConvertHwpToPages(app, fileName, data); });
    ops.add("LoadLocalHwpInfo", [&app](std::string path) { return LoadLocalHwpInfo(app, path); });
    // Both probes go without `app`, so they can be answered whatever state the application is in.
    ops.add("CheckHancom", [] { return CheckHancom(); });
    ops.add("CheckExcel", [] { return CheckExcel(); });
    // No screen calls it; the automation object is only touched on the worker's thread, so the quit runs
    // there as a job of its own.
    ops.add("QuitHwp", [&app] {
        (void)runOnHwpWorker(app, "QuitHwp", std::chrono::seconds(90), [&app] {
            // Inside the job this name means the free function, not the operation registered
            // above, so the job does not queue itself again.
            QuitHwp(app);
            // The job has to hand back a text; the empty one carries no meaning, and the worker's
            // result is dropped, so the caller of this operation is not told whether the quit
            // succeeded.
            return std::string();
        });
    });

    // The three Office conversions take the file name along with the data and need no `app`,
    // unlike `ConvertToPdfAndImages` below.
    ops.add("ConvertExcelToPdf", [](std::string fileName, std::string data) { return ConvertExcelToPdf(fileName, data); });
    ops.add("ConvertPptToPdf", [](std::string fileName, std::string data) { return ConvertPptToPdf(fileName, data); });
    ops.add("ConvertWordToPdf", [](std::string fileName, std::string data) { return ConvertWordToPdf(fileName, data); });
    ops.add("CheckOfficeStatus", [] { return CheckOfficeStatus(); });
    ops.add("ConvertToPdfAndImages",
            [&app](std::string fileName, std::string data) { return ConvertToPdfAndImages(app, fileName, data); });

    ops.add("ConvertToMarkdown",
            [&app](std::string fileName, std::string data) { return ConvertToMarkdown(app, fileName, data); });
    // File bytes cross the interface as Base64.
    ops.add("ConvertOdtToText", [](std::string data) {
        // Decoding happens here because `ConvertOdtToText` takes raw bytes, while neighbours such
        // as `ConvertPdfToText` receive the text as it came.
        const auto bytes = base64::decode(data);
        // Bad Base64 is reported as an ordinary result with a message, in the same shape as a
        // failed conversion. Both returns must have exactly this type, since the lambda's return
        // type is deduced from them.
        if (!bytes) return ConvertToMarkdownResult{false, {}, "디코딩 실패"};
        return ConvertOdtToText(*bytes);
    });
    ops.add("ConvertWithKordoc", [](std::string fileName, std::string data) { return ConvertWithKordoc(fileName, data); });
    ops.add("ConvertPdfToText", [](std::string data) { return ConvertPdfToText(data); });
    ops.add("ExtractHwpFields", [&app](std::string formPath) { return ExtractHwpFields(app, formPath); });
    // The values arrive as one text here and in the two previews, but as a map of names to values
    // in `FillHwpTemplateMulti`; the forms are not interchangeable.
    ops.add("FillHwpxWithKordoc", [&app](std::string formPath, std::string outputPath, std::string values) {
        return FillHwpxWithKordoc(app, formPath, outputPath, values);
    });
    ops.add("PreviewHwpx", [&app](std::string formPath, std::string values) { return PreviewHwpx(app, formPath, values); });
    ops.add("PreviewHwp", [&app](std::string formPath, std::string values) { return PreviewHwp(app, formPath, values); });

    // The argument order differs between the fills: here the content comes before the output path,
    // while `FillHwpxWithKordoc` takes the output path second. All are plain strings, so the
    // compiler does not notice a swap.
    ops.add("FillHwpTemplate", [&app](std::string formPath, std::string content, std::string outputPath) {
        return FillHwpTemplate(app, formPath, content, outputPath);
    });
    ops.add("FillHwpTemplateMulti",
            [&app](std::string formPath, std::map<std::string, std::string> values, std::string outputPath) {
                return FillHwpTemplateMulti(app, formPath, values, outputPath);
            });
    ops.add("ExportTextToHwp",
            [&app](std::string markdown, std::string savePath) { return ExportTextToHwp(app, markdown, savePath); });

    // Form templates: recognition, the library, fills, results and the school server's copy.
    ops.add("ExtractTemplateSchema",
            [&app](std::string fileName, std::string data) { return ExtractTemplateSchema(app, fileName, data); });
    // Six strings in a row: the order must match both the caller's and that of
    // `SaveLocalTemplate`, because exchanging two of them, such as the schema and the body, still
    // compiles.
    ops.add("SaveLocalTemplate", [&app](std::string id, std::string title, std::string sourceFilename,
                                        std::string schemaJson, std::string bodyJson, std::string sourcePath) {
        return SaveLocalTemplate(app, id, title, sourceFilename, schemaJson, bodyJson, sourcePath);
    });
    ops.add("GetLocalTemplate", [&app](std::string id) { return GetLocalTemplate(app, id); });
    ops.add("GetLocalTemplates", [&app] { return GetLocalTemplates(app); });
    ops.add("DeleteLocalTemplate", [&app](std::string id) { return DeleteLocalTemplate(app, id); });
    // Names the template by its id and writes to `outputPath`. `FillTemplateSourceToBase64` below
    // starts from a source path instead and takes no output path.
    ops.add("FillSavedTemplate", [&app](std::string id, std::string valuesJson, std::string outputPath) {
        return FillSavedTemplate(app, id, valuesJson, outputPath);
    });
    ops.add("FillTemplateSourceToBase64", [&app](std::string sourcePath, std::string valuesJson) {
        return FillTemplateSourceToBase64(app, sourcePath, valuesJson);
    });
    ops.add("ReadTemplateSourceBase64", [&app](std::string id) { return ReadTemplateSourceBase64(app, id); });
    ops.add("SaveTemplateResultFile", [&app](std::string title, std::string sourceFilename, std::string data) {
        return SaveTemplateResultFile(app, title, sourceFilename, data);
    });
    // Results have ids of their own: the read and delete operations below expect a result's id,
    // not that of the template it was made from.
    ops.add("GetTemplateResults", [&app] { return GetTemplateResults(app); });
    ops.add("ReadTemplateResultBase64", [&app](std::string id) { return ReadTemplateResultBase64(app, id); });
    ops.add("DeleteTemplateResult", [&app](std::string id) { return DeleteTemplateResult(app, id); });
    // Pushing works on one template at a time, chosen by its id, whereas pulling takes no
    // selection.
    ops.add("PushTemplate", [&app](std::string id) { return PushTemplate(app, id); });
    ops.add("PullTemplates", [&app] { return PullTemplates(app); });
}

}  // namespace mv
