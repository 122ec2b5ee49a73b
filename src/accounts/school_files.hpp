// Files and the plug-in list of the school server: the plug-ins the school switched on, stored files
// fetched as data URLs or saved where the teacher chooses, bytes the page made saved to disk, and local
// files uploaded as streamed multipart forms (an HWP document turned into a PDF first).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct PluginInfo {
    std::string id;
    std::string name;
    std::string group_code;
    std::string description;
    bool enabled = false;
    std::string icon;
};
void to_json(nlohmann::json& j, const PluginInfo& p);

// `url` and `error` are left out of the JSON when empty.
struct UploadFileResult {
    bool success = false;
    std::string id;
    std::string file_name;
    std::string content_type;
    std::int64_t size = 0;
    std::string url;
    std::string error;
};
void to_json(nlohmann::json& j, const UploadFileResult& r);

// `file_path` and `error` are left out of the JSON when empty.
struct DownloadFileResult {
    bool success = false;
    std::string file_path;
    std::string error;
};
void to_json(nlohmann::json& j, const DownloadFileResult& r);

// The largest file an upload takes (1 GiB).
inline constexpr std::uint64_t kUploadLimitBytes = 1024ull * 1024 * 1024;
// Where SaveFileBytesSilently writes, relative to the working folder.
inline constexpr const char* kSilentSaveFolder = "exports/ravaru_e2e_pdfs";

Result<std::vector<PluginInfo>> GetPlugins(App& app);

// "data:<type>;base64,<body>" of a stored file, or "" on any failure.
std::string GetFileDataURL(App& app, std::string_view fileId);

// Fetches a stored file and writes it where the teacher chooses in the save dialog.
DownloadFileResult DownloadFile(App& app, std::string_view fileId, std::string_view fileName);

// Writes Base64 bytes where the teacher chooses in the save dialog.
DownloadFileResult SaveFileBytes(App& app, std::string_view fileName, std::string_view base64Data);

// Writes Base64 bytes under `fileName` in the silent-save folder, without asking. Only a plain file name
// is taken: separators, "." and "..", drive prefixes and empty names are refused.
DownloadFileResult SaveFileBytesSilently(App& app, std::string_view fileName, std::string_view base64Data);

// Uploads one local file, streamed from disk while it is sent.
UploadFileResult uploadFileToServer(App& app, const std::filesystem::path& path);

// Uploads each file chosen in the multiple-file dialog in turn; empty when cancelled.
std::vector<UploadFileResult> SelectAndUploadFiles(App& app);

UploadFileResult UploadFileFromBytes(App& app, std::string_view fileName, std::string_view base64Data);

// A document to be signed: an HWP or HWPX document goes through the HWP worker to a PDF first.
UploadFileResult SelectAndUploadDoc(App& app);

// The save dialog's filters for a default file name: "파일 (*<ext>)" then "모든 파일 (*.*)".
std::vector<std::pair<std::string, std::string>> saveDialogFilters(std::string_view fileName);

}  // namespace mv
