#include "documents/office/office_convert.hpp"

#include <chrono>
#include <cstdio>
#include <optional>

#include "core/startup/app_paths.hpp"
#include "documents/file_names.hpp"
#include "documents/hwp/hancom_probe.hpp"
#include "documents/work_dirs.hpp"
#include "platform/process.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using documents::baseName;
using documents::safeExtension;
using documents::stemOf;
using documents::writeFile;
using namespace std::chrono_literals;

// LibreOffice's first start in a new profile takes a few seconds; a document it cannot finish in this
// time is given up and its whole process group ended.
constexpr auto kOfficeLimit = 120s;

// soffice in LibreOffice's own program folder (beside the components it checks).
std::optional<fs::path> sofficeProgram() {
    const auto folder = officeProgramFolder();
    if (!folder) return std::nullopt;
    return *folder / "soffice";
}

// A fresh profile that never runs macros: LibreOffice reads it instead of the user's, so runs never wait
// for each other's profile lock.
Status writeProfile(const fs::path& profile) {
    std::error_code ec;
    fs::create_directories(profile / "user", ec);
    if (ec) return fail(ec.message());
    static constexpr std::string_view kSettings =
        R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";
    return writeFile(profile / "user" / "registrymodifications.xcu", kSettings);
}

std::string fileUrl(const fs::path& folder) {
    // Our own temporary folders: letters, digits, "_", "-", "." and "/" only, so nothing needs escaping.
    return "file://" + folder.string();
}

// LibreOffice opens almost anything (a broken workbook becomes a text document); Office opens a file
// only as what its extension says. The bytes must at least be of the container the extension names:
// a ZIP for the XML formats, a compound file (or RTF, which Word also saves as .doc) for the old ones.
bool bytesFitExtension(std::string_view bytes, const std::string& ext) {
    if (ext == ".docx" || ext == ".xlsx" || ext == ".pptx") return bytes.starts_with("PK\x03\x04");
    const bool compound = bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    if (ext == ".doc") return compound || bytes.starts_with("{\\rtf");
    if (ext == ".xls" || ext == ".ppt") return compound;
    return true;
}

constexpr const char* kWrongContainer = "파일 형식이 확장자와 맞지 않습니다";

const char* logTag(const std::string& kind) {
    if (kind == "excel") return "Excel";
    if (kind == "powerpoint") return "PPT";
    return "Word";
}

}  // namespace

namespace office {

Components componentsIn(const fs::path& programFolder) {
    std::error_code ec;
    auto has = [&](const char* library) { return fs::exists(programFolder / library, ec); };
    return Components{has("libswlo.so"), has("libsclo.so"), has("libsdlo.so")};
}

std::optional<Failure> sofficeToPdf(const fs::path& inputPath) {
    std::error_code absoluteError;
    const fs::path input = fs::absolute(inputPath, absoluteError);
    const auto soffice = sofficeProgram();
    if (!soffice) return Failure{true, "LibreOffice(soffice)를 찾을 수 없습니다", {}};
    auto work = documents::WorkDir::make("officeprofile_");
    if (!work) return Failure{true, "임시 폴더 생성 실패", {}};
    if (auto profile = writeProfile(work->path()); !profile) return Failure{true, profile.error().message, {}};
    const fs::path outDir = input.parent_path();
    const std::vector<std::string> argv = {soffice->string(),
                                           "-env:UserInstallation=" + fileUrl(work->path()),
                                           "--headless",
                                           "--norestore",
                                           "--nologo",
                                           "--nodefault",
                                           "--nolockcheck",
                                           "--convert-to",
                                           "pdf",
                                           "--outdir",
                                           outDir.string(),
                                           input.string()};
    platform::RunOptions options;
    options.timeout = kOfficeLimit;
    options.outputTail = 16 * 1024;
    // LibreOffice keeps temporary files of its own; in the profile folder they go with it.
    options.env = {{"TMPDIR", work->path().string()}};
    auto run = platform::runProcess(argv, options);
    if (!run) return Failure{true, run.error().message, {}};
    const std::string output(text::trimSpace(run->output));
    if (!run->ok()) return Failure{true, run->failure(), output};
    // soffice ends with 0 also when it could not load the document ("Error: source file could not be loaded").
    if (!fileio::hasContent(outDir / (input.stem().string() + ".pdf"))) return Failure{false, {}, output};
    return std::nullopt;
}

}  // namespace office

OfficeConvertResult convertOfficeDoc(const std::string& fileName, const std::string& base64Data, const std::string& kind) {
    OfficeConvertResult result;
    const auto bytes = base64::decode(base64Data);
    if (!bytes) {
        result.error = "데이터 디코딩 실패";
        return result;
    }
    auto dir = documents::WorkDir::make("officeconv_");
    if (!dir) {
        result.error = "임시 폴더 생성 실패";
        return result;
    }
    // Only the extension of the outside name reaches the disk: a name starting with "-" or looking like
    // an address never becomes an argument of soffice.
    const fs::path input = dir->path() / ("input" + safeExtension(fileName));
    if (!writeFile(input, *bytes)) {
        result.error = "임시 파일 생성 실패";
        return result;
    }
    if (!bytesFitExtension(*bytes, safeExtension(fileName))) {
        logLine("[App] Office conversion error: {}", kWrongContainer);
        result.error = std::string("변환 중 오류가 발생했습니다. (MS Office 확인 필요: ") + kWrongContainer + ")";
        return result;
    }
    if (const auto failed = office::sofficeToPdf(input)) {
        logLine("[App] Office conversion error: {}\nOutput: {}", failed->runFailed ? failed->why : "no PDF written",
                failed->output);
        const std::string shown = failed->output.empty() ? failed->why : failed->output;
        result.error = "변환 중 오류가 발생했습니다. (MS Office 확인 필요: " + shown + ")";
        return result;
    }
    auto pdf = fileio::readFile(dir->path() / "input.pdf");
    if (!pdf) {
        result.error = "변환 결과 파일 읽기 실패";
        return result;
    }
    result.success = true;
    result.file_name = stemOf(baseName(fileName)) + ".pdf";
    result.data = base64::encode(*pdf);
    result.size = static_cast<std::int64_t>(pdf->size());
    logLine("[App] {} to PDF done: {} bytes", logTag(kind), result.size);
    return result;
}

OfficeConvertResult ConvertExcelToPdf(const std::string& fileName, const std::string& base64Data) {
    logLine("[App] Excel to PDF request: {}", fileName);
    return convertOfficeDoc(fileName, base64Data, "excel");
}

OfficeConvertResult ConvertPptToPdf(const std::string& fileName, const std::string& base64Data) {
    logLine("[App] PPT to PDF request: {}", fileName);
    return convertOfficeDoc(fileName, base64Data, "powerpoint");
}

OfficeConvertResult ConvertWordToPdf(const std::string& fileName, const std::string& base64Data) {
    logLine("[App] Word to PDF request: {}", fileName);
    return convertOfficeDoc(fileName, base64Data, "word");
}

Status convertExcelToPdfDirect(const fs::path& input, const fs::path& output) {
    // LibreOffice names its PDF after the input; a folder of its own keeps that name from meeting others.
    auto dir = documents::WorkDir::make("officeconv_");
    if (!dir) return fail("Excel PDF 변환 실패: 임시 폴더 생성 실패\n");
    const fs::path copy = dir->path() / ("input" + safeExtension(input.filename().string()));
    auto bytes = fileio::readFile(input);
    if (!bytes || !writeFile(copy, *bytes)) return fail("Excel PDF 변환 실패: 원본 파일을 읽을 수 없습니다\n");
    if (!bytesFitExtension(*bytes, safeExtension(input.filename().string())))
        return fail(std::string("Excel PDF 변환 실패: ") + kWrongContainer + "\n");
    std::error_code ec;
    if (const auto failed = office::sofficeToPdf(copy)) {
        if (failed->runFailed) return fail("Excel PDF 변환 실패: " + failed->why + "\n" + failed->output);
        return fail("출력 PDF가 생성되지 않았습니다 (PS출력: " + failed->output + ")");
    }
    fs::rename(dir->path() / "input.pdf", output, ec);
    if (ec) fs::copy_file(dir->path() / "input.pdf", output, fs::copy_options::overwrite_existing, ec);
    if (ec || !fileio::hasContent(output)) return fail("출력 PDF가 생성되지 않았습니다 (PS출력: )");
    return {};
}

std::map<std::string, bool> CheckOfficeStatus() {
    std::map<std::string, bool> status{{"excel", false}, {"powerpoint", false}};
    const auto soffice = sofficeProgram();
    if (!soffice) return status;
    const auto parts = office::componentsIn(soffice->parent_path());
    status["excel"] = parts.calc;
    status["powerpoint"] = parts.impress;
    return status;
}

}  // namespace mv
