// Office documents (Word, Excel, PowerPoint files) to PDF through LibreOffice without a display: one
// private profile per run, never with macros, the input under a fixed name in a folder of its own.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "documents/hwp/hwp_convert.hpp"
#include "util/result.hpp"

namespace mv {

// The same record as an HWP conversion's: success, file_name, data (Base64 PDF), size, error.
using OfficeConvertResult = HwpConvertResult;

// `kind` "excel", "powerpoint" or "word".
OfficeConvertResult convertOfficeDoc(const std::string& fileName, const std::string& base64Data, const std::string& kind);
OfficeConvertResult ConvertExcelToPdf(const std::string& fileName, const std::string& base64Data);
OfficeConvertResult ConvertPptToPdf(const std::string& fileName, const std::string& base64Data);
OfficeConvertResult ConvertWordToPdf(const std::string& fileName, const std::string& base64Data);

// The spreadsheet at `input` as a PDF at `output` (print areas kept).
Status convertExcelToPdfDirect(const std::filesystem::path& input, const std::filesystem::path& output);

// {"excel": Calc is there, "powerpoint": Impress is there}.
std::map<std::string, bool> CheckOfficeStatus();

namespace office {

// Which LibreOffice components a program folder holds (the one "soffice" lives in).
struct Components {
    bool writer = false;
    bool calc = false;
    bool impress = false;
};
Components componentsIn(const std::filesystem::path& programFolder);

// Why LibreOffice made no PDF: the run failed (could not start, ended with an error, ran out of time),
// or it ended normally without writing one. `output` is what it printed, trimmed.
struct Failure {
    bool runFailed = false;
    std::string why;  // the run's failure ("exit status 1", "timed out after 120 s", ...)
    std::string output;
};

// Runs LibreOffice on `input` (an absolute path) to make a PDF beside it, named as the input with the
// extension ".pdf"; nothing on success.
std::optional<Failure> sofficeToPdf(const std::filesystem::path& input);

}  // namespace office

}  // namespace mv
