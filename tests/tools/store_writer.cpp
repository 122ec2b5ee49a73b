// Writes students into the main store in committed transactions, one line "committed <id>" on standard
// output after each commit, and refreshes the replica now and then. The crash test kills it with SIGKILL
// at an arbitrary moment and checks that every reported write survived. An optional argument stops it
// after that many commits. With "replicate N" it writes N students and then refreshes the replica over
// and over (one line "replicated" each), for a kill in the middle of a refresh.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/startup/app.hpp"
#include "core/store/secure_db.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"

int main(int argc, char** argv) {
    using namespace mv;
    if (auto key = securecrypto::InitKey(); !key || !securecrypto::KeyLoaded()) {
        std::fprintf(stderr, "no key\n");
        return 2;
    }
    App app;
    if (auto opened = initSecureDB(app); !opened) {
        std::fprintf(stderr, "store: %s\n", opened.error().message.c_str());
        return 3;
    }
    const bool replicateForever = argc > 2 && std::string(argv[1]) == "replicate";
    const long limit = replicateForever ? std::atol(argv[2]) : argc > 1 ? std::atol(argv[1]) : -1;
    for (long n = 0; limit < 0 || n < limit; ++n) {
        const std::string id = "crash_" + std::to_string(n);
        const auto phone = securecrypto::Encrypt("010-0000-" + std::to_string(n));
        if (!phone) return 4;
        const auto written = app.secureDB->withTransaction([&](Connection& c) -> Status {
            MV_TRY_STATUS(
                c.run("INSERT INTO local_students (id, student_number, name, grade, class_num, parent_phone) "
                      "VALUES (?, ?, ?, 1, 1, ?)",
                      id, n, "학생" + std::to_string(n), *phone));
            MV_TRY_STATUS(c.run("INSERT INTO local_activity_log (action, resource_type, resource_id, detail) "
                                "VALUES ('student.create', 'student', ?, ?)",
                                id, "1학년 1반 " + std::to_string(n) + "번"));
            return {};
        });
        if (!written) {
            std::fprintf(stderr, "write: %s\n", written.error().message.c_str());
            return 5;
        }
        std::printf("committed %s\n", id.c_str());
        std::fflush(stdout);
        if (!replicateForever && n % 25 == 24) ReplicateToBackup(app);
    }
    while (replicateForever) {
        ReplicateToBackup(app);
        std::printf("replicated\n");
        std::fflush(stdout);
    }
    return 0;
}
