/*
 * Checks the stored settings: app mode, lock timeout, personal profile and password, session,
 * school code and school name. The tests write through the C++ functions, through named operations
 * in an OpRegistry, or straight into the tables, then read back by another of these routes, so
 * that normalising on write and defaults on read show up separately. The Settings fixture gives
 * each test its own temporary home with an open store. The last test builds its App without
 * opening a store, to pin down which calls fail then and which fall back to defaults.
 */
#include "core/store/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/store/store_fixture.hpp"
#include "platform/shell.hpp"
#include "rpc/op_registry.hpp"
#include "core/store/store_ops.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/file_io.hpp"
#include "util/password.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::StoreTest;

// Records the events the core emits; everything else is unused here.
class RecordingShell final : public platform::Shell {
public:
    // Copies both arguments, because a string_view does not own its text and the events are
    // inspected only after the emitting call has returned.
    void emit(std::string_view event, const nlohmann::json& payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions&) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions&) override {
        return std::nullopt;
    }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view) override { return {}; }

    std::vector<std::pair<std::string, nlohmann::json>> events;
};

// Adds an operation registry bound to the fixture's own app, so a named operation and a direct
// function call act on the same store and can be mixed within one test.
class Settings : public StoreTest {
protected:
    // Arguments are positional: a braced list such as {0} becomes the JSON array [0]. The default
    // is an empty array rather than null, for operations that take nothing.
    OpResult call(const char* name, nlohmann::json args = nlohmann::json::array()) {
        return ops_.invoke(name, args);
    }

    // This override replaces the base version, so it has to call it, or the key and the store
    // would not be set up. An ASSERT failing in the base returns only from the base; GoogleTest
    // then skips the test body.
    void SetUp() override {
        StoreTest::SetUp();
        registerStoreOps(ops_, app);
    }

    OpRegistry ops_;
};

// Blanks around the word are dropped but case counts, so "School" is refused. The message quotes
// the trimmed input: " 학교 " is reported as "학교".
TEST_F(Settings, ModeAcceptsOnlyTheTwoWordsTrimmed) {
    struct Case {
        const char* given;
        const char* error;  // nullptr: accepted
        const char* stored;
    };
    for (const Case c :
         {Case{" school\t", nullptr, "school"}, Case{"personal", nullptr, "personal"},
          Case{"School", "invalid mode: School", nullptr}, Case{" 학교 ", "invalid mode: 학교", nullptr},
          Case{"", "invalid mode: ", nullptr}}) {
        SCOPED_TRACE(c.given);
        // Written directly, past the check in SetAppMode, so that each case starts from a value no
        // accepted mode could leave. A refusal must then leave exactly this value behind.
        ASSERT_TRUE(setAppSetting(app, "app_mode", "unchanged"));
        const auto result = SetAppMode(app, c.given);
        if (c.error != nullptr) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
            EXPECT_EQ(getAppSetting(app, "app_mode"), "unchanged");
        } else {
            ASSERT_TRUE(result);
            EXPECT_EQ(getAppSetting(app, "app_mode"), c.stored);
            EXPECT_EQ(app.state().appMode, c.stored);
        }
    }
}

TEST_F(Settings, ModeCarriesItsBaseAddress) {
    // The blanks are deliberate, as the address is expected back trimmed. The final 1 overwrites a
    // value inherited from the environment.
    setenv("FORCE_SYNC_URL", " https://sync.test.invalid ", 1);
    ASSERT_TRUE(SetAppMode(app, "personal"));
    EXPECT_EQ(app.state().apiBase, "https://sync.test.invalid");
    EXPECT_TRUE(IsPersonalMode(app));
    // The variable is still set at this point, so the local address shows that it has no bearing
    // on school mode.
    ASSERT_TRUE(SetAppMode(app, "school"));
    EXPECT_EQ(app.state().apiBase, "http://127.0.0.1:5200");
    unsetenv("FORCE_SYNC_URL");

    // A later process loads the stored mode on first use.
    App later;
    // The second App gets the same open database but has its own state, so "school" can only have
    // come from the stored row.
    later.secureDB = app.secureDB;
    EXPECT_EQ(GetAppMode(later), "school");

    ASSERT_TRUE(ClearAppMode(app));
    EXPECT_EQ(app.state().appMode, "");
    EXPECT_EQ(app.state().apiBase, "http://127.0.0.1:5200") << "the base address stays";
    EXPECT_EQ(GetAppMode(app), "");
}

// The row is written directly because SetAppMode would refuse the capital letter. Loading applies
// the same strict comparison and leaves the mode empty instead of folding case.
TEST_F(Settings, StoredModeOtherThanTheTwoWordsChangesNothing) {
    ASSERT_TRUE(setAppSetting(app, "app_mode", "Personal"));
    loadAppMode(app);
    EXPECT_EQ(app.state().appMode, "");
    EXPECT_FALSE(IsPersonalMode(app));
}

// Reading skips leading blanks and stops at the first character that is not a digit, so "15분"
// gives 15. Absent, empty, non-numeric, zero, negative and overflowing values all give 20.
TEST_F(Settings, LockTimeoutReadsTheLeadingNumberAndAnnouncesChanges) {
    struct Case {
        const char* stored;  // nullptr: absent
        std::int64_t minutes;
    };
    for (const Case c : {Case{nullptr, 20}, Case{"15", 15}, Case{"15분", 15}, Case{"  7", 7}, Case{"abc", 20},
                         Case{"0", 20}, Case{"-5", 20}, Case{"", 20}, Case{"99999999999999999999", 20}}) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // The cases share one row. Without the delete, the outcome of an absent setting would
        // depend on whatever an earlier case had stored.
        ASSERT_TRUE(db().run("DELETE FROM app_settings WHERE key = 'lock_timeout'"));
        if (c.stored) {
            ASSERT_TRUE(setAppSetting(app, "lock_timeout", c.stored));
        }
        EXPECT_EQ(GetLockTimeout(app), c.minutes);
    }

    RecordingShell shell;
    // The shell must be attached before the calls, or their events would not be recorded here. It
    // is detached again below because it is a local that is destroyed before the fixture's app.
    app.ctx = &shell;
    // Zero is accepted, but the event carries the timeout in effect: the first payload is 20, not
    // 0, while the second is 45 as given.
    ASSERT_TRUE(call("SetLockTimeout", {0}));
    ASSERT_TRUE(SetLockTimeout(app, 45));
    app.ctx = nullptr;
    EXPECT_EQ(getAppSetting(app, "lock_timeout"), "45");
    ASSERT_EQ(shell.events.size(), 2u);
    EXPECT_EQ(shell.events[0], std::make_pair(std::string("lock_timeout_changed"), nlohmann::json(20)));
    EXPECT_EQ(shell.events[1].second, nlohmann::json(45));
}

TEST_F(Settings, ProfileKeepsItsPasswordOnlyAsABcryptHash) {
    PersonalProfile profile;
    profile.loginId = "  Teacher@Example.KR ";
    profile.name = " 김선생 ";
    profile.schoolCode = " S100 ";
    profile.grade = 3;
    profile.phone = " 010-1234-5678 ";
    profile.password = " 비밀 번호 1 ";
    ASSERT_TRUE(SavePersonalProfile(app, profile));

    const auto shown = call("GetPersonalProfile").value();
    // Comparing the whole object means that an added password or hash key would fail the test. It
    // also shows that fields left empty, such as the school address, are omitted.
    EXPECT_EQ(shown, (nlohmann::json{{"login_id", "teacher@example.kr"},
                                     {"name", "김선생"},
                                     {"school_code", "S100"},
                                     {"phone", "010-1234-5678"},
                                     {"grade", 3}}));
    EXPECT_TRUE(HasPersonalProfile(app));
    EXPECT_TRUE(HasPersonalCredentials(app));

    // Login id compared normalised; the password exactly as given, blanks included.
    EXPECT_TRUE(VerifyPersonalLocalLogin(app, "TEACHER@example.kr", " 비밀 번호 1 "));
    EXPECT_FALSE(VerifyPersonalLocalLogin(app, "teacher@example.kr", "비밀 번호 1"));
    EXPECT_FALSE(VerifyPersonalLocalLogin(app, "other@example.kr", " 비밀 번호 1 "));

    // Saving again without a password keeps the hash and the login id.
    PersonalProfile edit;
    edit.name = "김선생님";
    ASSERT_TRUE(SavePersonalProfile(app, edit));
    EXPECT_TRUE(HasPersonalCredentials(app));
    EXPECT_EQ(GetPersonalProfile(app).loginId, "teacher@example.kr");
    EXPECT_TRUE(VerifyPersonalLocalLogin(app, "teacher@example.kr", " 비밀 번호 1 "));

    // A name made only of blanks counts as missing, so the check looks at the trimmed value.
    PersonalProfile nameless;
    nameless.name = "  ";
    const auto refused = SavePersonalProfile(app, nameless);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "이름은 필수 입력 항목입니다");
}

// The hash is put into the profile directly and the plain password stays empty, so the save keeps
// the SHA-256 value as it is. Verification must recognise that form too, and the trailing blank in
// the last check still makes a different password.
TEST_F(Settings, OlderSha256PasswordHashStillVerifies) {
    PersonalProfile profile;
    profile.name = "이선생";
    profile.passwordHash = password::sha256Hex("oldpassword");
    ASSERT_TRUE(SavePersonalProfile(app, profile));
    EXPECT_TRUE(VerifyPersonalLocalLogin(app, "anyone", "oldpassword")) << "no stored login id: any id";
    EXPECT_FALSE(VerifyPersonalLocalLogin(app, "anyone", "oldpassword "));
}

TEST_F(Settings, PasswordChangeRulesInOrder) {
    const auto change = [&](const char* current, const char* next) {
        return ChangePersonalLocalPassword(app, current, next);
    };
    // With nothing stored, the missing password is reported first, although "x" could not have
    // matched either.
    const auto noneStored = change("x", "long enough");
    ASSERT_FALSE(noneStored);
    EXPECT_EQ(noneStored.error().message, "등록된 비밀번호가 없습니다");

    PersonalProfile profile;
    profile.name = "박선생";
    profile.password = "first-password";
    ASSERT_TRUE(SavePersonalProfile(app, profile));

    struct Case {
        const char* current;
        const char* next;
        const char* error;  // nullptr: changed
    };
    // The cases run in order against one profile, so the accepted change comes last; after it,
    // "first-password" would no longer pass as the current password. The new password is measured
    // without its outer blanks: "  abcdefg  " is 11 bytes long but only 7 count, one short of the
    // minimum of 8.
    for (const Case c : {Case{"wrong", "whatever-long", "현재 비밀번호가 일치하지 않습니다"},
                         Case{"first-password", "  abcdefg  ", "새 비밀번호는 8자 이상이어야 합니다"},
                         Case{"first-password", "한글비", nullptr}}) {  // three Hangul syllables: 9 bytes
        SCOPED_TRACE(c.next);
        const auto result = change(c.current, c.next);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
        } else {
            ASSERT_TRUE(result);
        }
    }
    // The profile has no login id, so an empty one is accepted and only the password decides.
    EXPECT_TRUE(VerifyPersonalLocalLogin(app, "", "한글비"));
    EXPECT_FALSE(VerifyPersonalLocalLogin(app, "", "first-password"));
}

TEST_F(Settings, SessionForAnotherAccountWipesTheLocalDataFirst) {
    addStudent("s1", "김하나");
    // The e-mail has capitals and blanks on purpose. The session gives it back untouched, while
    // last_account_email holds the trimmed lower-case form used for comparing accounts.
    PersonalSession first{"tok1.part", " Teacher@Example.kr ", "김선생", true};
    ASSERT_TRUE(call("SavePersonalSession", {nlohmann::json(first)}));
    EXPECT_EQ(call("GetPersonalSession").value(), (nlohmann::json{{"token", "tok1.part"},
                                                                  {"email", " Teacher@Example.kr "},
                                                                  {"name", "김선생"},
                                                                  {"cloud_ai_consent", true}}));
    EXPECT_EQ(getAppSetting(app, "last_account_email"), "teacher@example.kr");

    // The same account in capitals with a trailing blank: no wipe.
    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{"tok2", "TEACHER@example.kr ", "", false}));
    EXPECT_EQ(count("local_students"), 1);

    // The wipe has to come before the new session is stored. The student count drops from 1 to 0,
    // yet tok3 and the new account's e-mail are there afterwards.
    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{"tok3", "other@example.kr", "", false}));
    EXPECT_EQ(count("local_students"), 0);
    EXPECT_EQ(GetPersonalSession(app).token, "tok3");
    EXPECT_EQ(getAppSetting(app, "last_account_email"), "other@example.kr");

    // Neither token nor e-mail: signing out.
    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{" ", "", "이름", true}));
    // The name and the consent passed along with the sign-out are dropped as well. The last
    // account's e-mail stays, so a later sign-in by someone else can still be recognised as a
    // different account.
    EXPECT_EQ(GetPersonalSession(app).token, "");
    EXPECT_EQ(call("GetPersonalSession").value(), (nlohmann::json{{"cloud_ai_consent", false}}));
    EXPECT_EQ(getAppSetting(app, "last_account_email"), "other@example.kr");
}

TEST_F(Settings, AccountCheckNamesTheLastAccountAndWhatAWipeWouldDelete) {
    using Json = nlohmann::json;
    const auto check = [this](const char* email) { return call("CheckAccountLocalData", {email}).value(); };
    EXPECT_EQ(check("teacher@example.kr"), (Json{{"same_account", false}, {"students", 0}, {"has_records", false}}))
        << "a fresh computer";

    ASSERT_TRUE(setAppSetting(app, "last_account_email", "teacher@example.kr"));
    addStudent("s1", "김하나");
    addStudent("s2", "이두리");
    // The row stays in the table but is no longer active. Two rows with one inactive must give a
    // count of 1, so the check counts active students, not rows.
    ASSERT_TRUE(db().run("UPDATE local_students SET is_active = 0 WHERE id = 's2'"));
    EXPECT_EQ(check(" Teacher@Example.KR "), (Json{{"same_account", true}, {"students", 1}, {"has_records", true}}));
    EXPECT_EQ(check("other@example.kr"), (Json{{"same_account", false}, {"students", 1}, {"has_records", true}}));

    // Records without a student on the roster still belong to someone.
    ASSERT_TRUE(db().run("DELETE FROM local_students"));
    ASSERT_TRUE(db().run("INSERT INTO local_todos (id, title, description, scope) VALUES ('t1', '회의 자료', '', 'personal')"));
    EXPECT_EQ(check("other@example.kr"), (Json{{"same_account", false}, {"students", 0}, {"has_records", true}}));
}

// In school mode the code is the one set on the app, whatever the session holds. In personal mode
// it is a prefix joined to a part taken from the session token.
TEST_F(Settings, SchoolCodeFollowsTheModeAndNeverShowsAWholeToken) {
    app.setSchoolCode("SCH-7");
    ASSERT_TRUE(SetAppMode(app, "school"));
    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{"abc.def", "", "", false}));
    EXPECT_EQ(GetSchoolCode(app), "SCH-7");

    ASSERT_TRUE(SetAppMode(app, "personal"));
    // Only the part before the first dot is used: "abc.def" contributes "abc".
    EXPECT_EQ(GetSchoolCode(app), "personal_user_abc");

    // Without a dot the first segment would be the entire token, so the first 16 hex digits of its
    // SHA-256 take its place.
    const std::string opaque = "opaque-token-without-segments";
    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{opaque, "", "", false}));
    const std::string code = GetSchoolCode(app);
    EXPECT_EQ(code, "personal_user_" + password::sha256Hex(opaque).substr(0, 16));
    EXPECT_EQ(code.find(opaque), std::string::npos);

    PersonalProfile profile;
    profile.name = "최선생";
    profile.schoolCode = "B100";
    ASSERT_TRUE(SavePersonalProfile(app, profile));
    // The profile's school code replaces the personal_user prefix, giving B100_abc.
    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{"abc.def", "", "", false}));
    EXPECT_EQ(GetSchoolCode(app), "B100_abc");

    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{}));
    EXPECT_EQ(GetSchoolCode(app), "SCH-7") << "no session: the school account's code";
}

TEST_F(Settings, SchoolNameComesFromACachedSchoolLogin) {
    EXPECT_EQ(GetSchoolName(app), "");
    // The cached login is kept encrypted in profile_json, so the row must be encrypted with the
    // key that SetUp initialised; the name is read from the decrypted JSON.
    const std::string profile =
        securecrypto::Encrypt(R"({"success":true,"school_name":"한빛초등학교"})").value();
    ASSERT_TRUE(
        db().run("INSERT INTO local_users (phone, password, profile_json) VALUES ('h', 'p', ?)", profile));
    EXPECT_EQ(call("GetSchoolName").value(), "한빛초등학교");
}

TEST_F(Settings, SensitiveValuesNeverReachTheStoreFilesInPlainText) {
    PersonalProfile profile;
    profile.name = "비밀교사이름";
    profile.schoolAddress = "plaintext-address-marker";
    profile.password = "plaintext-password-marker";
    ASSERT_TRUE(call("SavePersonalProfile", {nlohmann::json(profile)}));
    ASSERT_TRUE(call("SavePersonalSession", {nlohmann::json{{"token", "plaintext-token-marker.x"},
                                                            {"email", "t@example.kr"},
                                                            {"name", "세션이름표"}}}));

    std::string bytes;
    // Recent writes may still sit in the write-ahead log and not in the main file, so both are
    // searched. A missing log counts as empty, and the check below keeps the search from passing
    // on no data at all.
    for (const char* suffix : {"", "-wal"})
        bytes += fileio::readFile(mainFile().string() + suffix).value_or("");
    ASSERT_FALSE(bytes.empty());
    for (const char* secret : {"비밀교사이름", "plaintext-address-marker", "plaintext-password-marker",
                               "plaintext-token-marker", "세션이름표"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

// "School" is refused for its spelling even here, so the word is checked before the store.
// Clearing, and saving an empty session, succeed because there is nothing to remove.
TEST(SettingsStoreNotOpen, WritesFailWithTheirMessageAndReadsGiveDefaults) {
    test::TempHome home;
    App app;
    OpRegistry ops;
    registerStoreOps(ops, app);
    struct Case {
        const char* op;
        nlohmann::json args;
        const char* error;  // nullptr: succeeds
    };
    // The profile needs a name, so that the closed store is the only reason left to refuse it.
    PersonalProfile profile;
    profile.name = "이름";
    for (const Case& c : std::vector<Case>{
             {"SetAppMode", {"school"}, "secure DB not initialized"},
             {"SetAppMode", {"School"}, "invalid mode: School"},
             {"SavePersonalProfile", {nlohmann::json(profile)}, "secure DB not initialized"},
             {"SetLockTimeout", {5}, "secure DB not initialized"},
             {"SavePersonalSession", {nlohmann::json{{"token", "t"}}}, "secure DB not initialized"},
             {"ChangePersonalLocalPassword", {"a", "bbbbbbbbbb"}, "등록된 비밀번호가 없습니다"},
             {"SavePersonalSession", {nlohmann::json::object()}, nullptr},
             {"ClearAppMode", nlohmann::json::array(), nullptr},
             {"ClearPersonalProfile", nlohmann::json::array(), nullptr},
             {"ClearAllLocalData", nlohmann::json::array(), nullptr},
         }) {
        SCOPED_TRACE(c.op);
        const auto result = ops.invoke(c.op, c.args);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.error);
        } else {
            EXPECT_TRUE(result) << result.error().message;
        }
    }
    EXPECT_EQ(ops.invoke("GetAppMode", nlohmann::json::array()).value(), "");
    EXPECT_EQ(ops.invoke("GetLockTimeout", nlohmann::json::array()).value(), 20);
    // The name is present even when empty, unlike the other profile fields.
    EXPECT_EQ(ops.invoke("GetPersonalProfile", nlohmann::json::array()).value(),
              (nlohmann::json{{"name", ""}}));
    EXPECT_EQ(ops.invoke("HasPersonalCredentials", nlohmann::json::array()).value(), false);
    EXPECT_EQ(ops.invoke("VerifyPersonalLocalLogin", {"a", "b"}).value(), false);
    EXPECT_EQ(ops.invoke("GetSchoolName", nlohmann::json::array()).value(), "");
    EXPECT_EQ(ops.invoke("GetSchoolCode", nlohmann::json::array()).value(), "");
}

}  // namespace
}  // namespace mv
