/*
 * Loads the page drawing module from beside the program and forwards the public page functions to
 * it. Each forwarder asks renderModule() for the function table, returns the loading error if
 * there is one, and otherwise calls through the table. The first call runs load(), and its outcome
 * is shared by all later calls.
 */
#include <dlfcn.h>

#include <string>

#include "core/startup/app_paths.hpp"
#include "documents/page_render.hpp"
#include "documents/render_module.hpp"
#include "util/log.hpp"

namespace mv::pages {

namespace {

constexpr const char* kMissing = "문서 그림 모듈을 찾을 수 없습니다";

// Tries the candidate paths in order, skipping those that are not regular files. The first one
// that exists decides: if it does not load or has no table, the later ones are not tried.
Result<const RenderFunctions*> load() {
    std::string tried;
    for (const auto& module : paths::besideProgram(kRenderModuleFile)) {
        // With an error code, a path that cannot be examined counts as not found instead of
        // throwing.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(module, ec)) {
            tried += (tried.empty() ? "" : ", ") + module.string();
            continue;
        }
        // By absolute path only, and kept loaded for the life of the process.
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        // RTLD_NOW resolves the module's functions while loading, so a missing one shows up here
        // and not in the middle of a page.
        if (handle == nullptr) {
            const char* why = ::dlerror();
            logLine("[Render] cannot load {}: {}", module.string(), why ? why : "unknown error");
            return fail(std::string(kMissing) + " (불러오지 못했습니다)");
        }
        auto table = reinterpret_cast<RenderTableFn>(::dlsym(handle, kRenderTableSymbol));
        const RenderFunctions* functions = table != nullptr ? table() : nullptr;
        if (functions == nullptr) {
            logLine("[Render] {} has no entry point {}", module.string(), kRenderTableSymbol);
            return fail(std::string(kMissing) + " (모듈이 맞지 않습니다)");
        }
        return functions;
    }
    logLine("[Render] {} not found (looked at {})", kRenderModuleFile, tried.empty() ? "nothing" : tried);
    return fail(kMissing);
}

}  // namespace

Result<const RenderFunctions*> renderModule() {
    // Loaded by the first caller; the others wait for it (a function's static is made once).
    static const Result<const RenderFunctions*> loaded = load();
    // A failure is kept too, so a module put in place later is found only after a restart.
    return loaded;
}

Status writePdf(int pageCount, const PageSource& page, const fs::path& out) {
    auto module = MV_TRY(renderModule());
    return module->writePdf(pageCount, page, out);
}

Status writeImage(const std::string& svg, const std::string& format, const fs::path& out) {
    auto module = MV_TRY(renderModule());
    return module->writeImage(svg, format, out);
}

Result<Image> readImage(const fs::path& file) {
    auto module = MV_TRY(renderModule());
    return module->readImage(file);
}

Status writePng(const Image& image, const fs::path& out) {
    auto module = MV_TRY(renderModule());
    return module->writePng(image, out);
}

Result<PdfPageFiles> renderPdfPages(std::string_view pdf, const fs::path& folder) {
    auto module = MV_TRY(renderModule());
    return module->renderPdfPages(pdf, folder);
}

Result<std::string> pdfText(std::string_view pdf) {
    auto module = MV_TRY(renderModule());
    return module->pdfText(pdf);
}

}  // namespace mv::pages
