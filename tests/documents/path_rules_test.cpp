// The document-path rule judged on what is really on disk: links followed (or refused under the name
// written), ".." resolved, the program's own files refused even when a dialog named them.
#include "documents/path_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "core/store/secure_db.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, as opening an output stream does not. The stream is a
// temporary and closes at the end of its statement, so the file is complete on return.
void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// Lays out files, links and remembered paths first, then asks for a read and a write verdict on
// each path in the table.
TEST(DocumentPathRule, JudgesTheRealPlaceAndNeverTheProgramsOwnFiles) {
    test::TempHome home;
    App app;
    const fs::path data = paths::appDataDir();
    const fs::path templates = data / "templates";
    fs::create_directories(templates);
    // The store file has to exist so that the link made to it below leads to something real.
    touch(secureDBPath());
    touch(home.root() / "chosen.hwp");
    app.rememberChosenPath((home.root() / "chosen.hwp").string());

    // Nothing creates outside.hwp, so this link and the next lead to a missing file. Writing
    // through either would create it outside the data folder, which the last check of the test
    // looks for.
    fs::create_symlink(home.root() / "outside.hwp", templates / "dangling.hwp");
    fs::create_symlink(home.root() / "outside.hwp", data / "dangling.hwp");
    fs::create_symlink(secureDBPath(), data / "store-link.hwp");
    // Makes a path that reads as if it were inside the data folder, while the file it names is in
    // the home root.
    fs::create_directory_symlink(home.root(), data / "out-folder");
    // The name is 304 bytes long, above the 255 bytes that common Linux file systems allow for one
    // component.
    const std::string longName = std::string(300, 'a') + ".hwp";
    const fs::path key = *paths::keyDir() / "secure.key";
    const fs::path replica = *paths::replicaDir() / "secure_local_backup.db";
    const fs::path installer = home.tmp() / "marovinta_update_Ab12Cd" / "marovinta_teacher_setup_v1.0.24";
    for (const auto& own : {key, replica, installer}) {
        touch(own);
        app.rememberChosenPath(own.string());  // even a dialog's answer does not make them documents
    }
    app.rememberChosenPath(secureDBPath().string());

    struct Case {
        std::string path;
        bool read;
        bool write;
        // Applies to refused rows only; the overlong name is the one row that replaces this
        // default.
        std::string writeError = documents::kPathRefused;
    };
    // 양식.hwp is accepted although it does not exist, so a path is judged without needing a file
    // there. With "..", the place reached decides: templates/../안쪽.hwp stays in the data folder
    // and passes, while one more ".." leaves it and is refused. chosen.hwp passes in the same
    // folder where outside.hwp is refused, because it was remembered.
    const Case cases[] = {
        {(templates / "양식.hwp").string(), true, true},
        {(home.root() / "chosen.hwp").string(), true, true},
        {(templates / "dangling.hwp").string(), false, false},
        {(data / "dangling.hwp").string(), false, false},
        {(data / "store-link.hwp").string(), false, false},
        {secureDBPath().string(), false, false},
        {secureDBPath().string() + "-wal", false, false},
        {(data / "templates" / ".." / "secure_local.db").string(), false, false},
        {(templates / ".." / ".." / "outside.hwp").string(), false, false},
        {(templates / ".." / "안쪽.hwp").string(), true, true},
        {(data / "out-folder" / "outside.hwp").string(), false, false},
        {(templates / longName).string(), false, false, documents::kNameTooLong},
        {key.string(), false, false},
        {replica.string(), false, false},
        {installer.string(), false, false},
        {"/etc/passwd", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(documents::mayUseDocumentPath(app, c.path), c.read);
        const auto target = documents::documentWriteTarget(app, c.path);
        // Fatal, because the lines after it read the error, which exists only when there is no
        // value.
        ASSERT_EQ(target.has_value(), c.write);
        if (!c.write) {
            EXPECT_EQ(target.error().message, c.writeError);
        }
    }
    EXPECT_FALSE(fs::exists(home.root() / "outside.hwp"));
}

// The writer callback fills a staged file, which is then put in place under the target name, and
// the target is recorded as written.
TEST(DocumentPathRule, APlacedDocumentReplacesTheNameAndIsRememberedAsWritten) {
    test::TempHome home;
    App app;
    const fs::path data = paths::appDataDir();
    fs::create_directories(data);
    // The name is 254 bytes, one short of the usual 255, so a temporary name made by adding a
    // suffix to it could not be created.
    const fs::path target = data / (std::string(250, 'b') + ".hwp");  // room for no suffix of a temporary name
    const auto written = documents::writeDocumentVia(app, target.string(), ".hwp", "저장 실패", [](const fs::path& staged) -> Status {
        // The stream closes at the end of this statement, so the content has reached the staged
        // file before success is returned.
        std::ofstream(staged) << "filled";
        return {};
    });
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, target);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "filled");
    EXPECT_TRUE(app.wasWritten(target.string()));
    for (const auto& entry : fs::directory_iterator(data)) EXPECT_EQ(entry.path(), target) << "no temporary file left";
}

}  // namespace
}  // namespace mv
