// The offline login cache: what a later offline sign-in gets back, and what it must refuse.
#include "core/roster/offline_login.hpp"

#include <gtest/gtest.h>

#include "core/store/store_fixture.hpp"
#include "util/password.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

// The tests save a successful online result with saveOfflineLogin, change the session, and then
// see what verifyOfflineLogin returns and what it writes back to the session. The local_users row
// ties the two together: it is found by a hash of the id exactly as typed, holds a password hash
// and keeps the profile encrypted. Some tests insert rows by hand to reach states that saving does
// not produce. The last one checks the JSON form of LoginResult, in which the profile is stored.
constexpr const char *kMismatch = "오프라인 모드에서는 연결이 끊어지기 전 성공했던 계정으로만 로그인할 수 "
                                  "있습니다 (아이디/비밀번호 불일치)";

LoginResult onlineResult() {
    return LoginResult{.success = true,
                       .token = "tok-online",
                       .refresh_token = "ref-1",
                       .user_id = "u-7",
                       .user_name = "김교사",
                       .user_role = "teacher",
                       .school_name = "마로초등학교",
                       .grade = 3,
                       .class_num = 2,
                       .school_code = "S100"};
}

class OfflineLogin : public test::StoreTest {
  protected:
    // An empty string means that no row has this id or that its password is NULL. A failed query
    // is not hidden that way, as the first value() insists on success.
    std::string storedHash(std::string_view id) {
        return db()
            .scalar<std::string>("SELECT password FROM local_users WHERE phone = ?", hashDeterministic(id))
            .value()
            .value_or("");
    }
};

TEST_F(OfflineLogin, SavedLoginComesBackOfflineWithTheSameDataAndToken) {
    app.setSchoolCode("S100");
    saveOfflineLogin(app, " Kim@School.kr", "pw-1234", Json(onlineResult()).dump());
    // Clears token and school code, so the values checked below can have come only from the saved
    // row.
    app.setSession(app.state().apiBase, "", "");

    const LoginResult offline = verifyOfflineLogin(app, " Kim@School.kr", "pw-1234");
    EXPECT_TRUE(offline.success);
    EXPECT_TRUE(offline.is_offline);
    EXPECT_EQ(offline.user_name, "김교사");
    EXPECT_EQ(offline.grade, 3);
    EXPECT_EQ(offline.token, "tok-online");
    EXPECT_EQ(offline.school_code, "S100");
    EXPECT_EQ(app.state().authToken, "tok-online");
    EXPECT_EQ(app.state().schoolCode, "S100");

    // Neither the id nor the password is stored as typed, and the profile (with its token) is sealed.
    auto stmt = db().prepare("SELECT phone, password, profile_json FROM local_users").value();
    ASSERT_TRUE(stmt.step().value());
    // The leading blank and the capitals are part of the hashed id. Trimming or lowering it on one
    // side only would make saved logins impossible to find.
    EXPECT_EQ(stmt.text(0), password::sha256Hex(" Kim@School.kr"));
    // The prefix shows bcrypt with cost 12. The rest differs on every run because of the random
    // salt, so it cannot be compared.
    EXPECT_TRUE(stmt.text(1).starts_with("$2b$12$"));
    EXPECT_EQ(stmt.text(2).find("tok-online"), std::string::npos);
}

TEST_F(OfflineLogin, MismatchesChangeNothing) {
    saveOfflineLogin(app, "010-1111-2222", "right-pw", Json(onlineResult()).dump());
    // A session that is not empty, so that both overwriting and clearing it would be noticed.
    app.setSession(app.state().apiBase, "earlier-token", "EARLIER");
    struct Case {
        const char *what;
        const char *id;
        const char *password;
    };
    for (const Case &c : {Case{"wrong password", "010-1111-2222", "wrong-pw"},
                          Case{"id typed otherwise is another key", " 010-1111-2222", "right-pw"},
                          Case{"unknown id", "010-9999-9999", "right-pw"}}) {
        SCOPED_TRACE(c.what);
        const LoginResult result = verifyOfflineLogin(app, c.id, c.password);
        EXPECT_FALSE(result.success);
        // All three cases give the same text, so the answer does not tell whether the id or the
        // password was wrong.
        EXPECT_EQ(result.error, kMismatch);
        EXPECT_EQ(app.state().authToken, "earlier-token");
        EXPECT_EQ(app.state().schoolCode, "EARLIER");
    }
}

TEST_F(OfflineLogin, OldSha256RowVerifiesOnceAndIsUpgradedToBcrypt) {
    // Written by hand because saving stores a bcrypt hash, and this test needs a row with a plain
    // SHA-256 one.
    ASSERT_TRUE(db().run("INSERT INTO local_users (phone, password, profile_json) VALUES (?, ?, ?)",
                         hashDeterministic("old@school.kr"), password::sha256Hex("legacy-pw"),
                         securecrypto::Encrypt(Json(onlineResult()).dump()).value()));
    EXPECT_FALSE(verifyOfflineLogin(app, "old@school.kr", "other").success);
    EXPECT_EQ(storedHash("old@school.kr"), password::sha256Hex("legacy-pw")) << "a miss upgrades nothing";

    EXPECT_TRUE(verifyOfflineLogin(app, "old@school.kr", "legacy-pw").success);
    EXPECT_TRUE(storedHash("old@school.kr").starts_with("$2"));
    // This second sign-in is checked against the new bcrypt hash, which proves that the upgrade
    // stored the right password.
    EXPECT_TRUE(verifyOfflineLogin(app, "old@school.kr", "legacy-pw").success);
}

TEST_F(OfflineLogin, PasswordRuleAndHashKey) {
    // An empty stored hash matches nothing, not even an empty password. Otherwise the form of the
    // stored value decides how it is checked, SHA-256 or bcrypt.
    EXPECT_FALSE(verifyOfflinePassword("", ""));
    EXPECT_FALSE(verifyOfflinePassword("", "x"));
    EXPECT_TRUE(verifyOfflinePassword(password::sha256Hex("a"), "a"));
    EXPECT_FALSE(verifyOfflinePassword(password::sha256Hex("a"), "b"));
    EXPECT_TRUE(verifyOfflinePassword(password::hashBcrypt("a").value(), "a"));
    // Pins the key to the plain SHA-256 of the text in lower-case hex. With any other form, rows
    // already saved would no longer be found.
    EXPECT_EQ(hashDeterministic("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    ASSERT_TRUE(db().run("INSERT INTO local_users (phone, password, profile_json) VALUES (?, '', '')",
                         hashDeterministic("blank")));
    EXPECT_EQ(verifyOfflineLogin(app, "blank", "").error, kMismatch);
}

// The code is taken from the row, then from the profile, and if both are empty the session keeps
// its own. All cases use the same id, so each save must replace the row before it, or the second
// case would still return ROW.
TEST_F(OfflineLogin, SchoolCodeOfTheRowWinsOverTheProfile) {
    struct Case {
        const char *what;
        const char *sessionCodeAtSave;
        const char *profileCode;
        const char *expected;
    };
    for (const Case &c : {Case{"row code", "ROW", "PROFILE", "ROW"},
                          Case{"profile code", "", "PROFILE", "PROFILE"}, Case{"none", "", "", "KEPT"}}) {
        SCOPED_TRACE(c.what);
        LoginResult result = onlineResult();
        result.school_code = c.profileCode;
        app.setSchoolCode(c.sessionCodeAtSave);
        saveOfflineLogin(app, "id", "pw", Json(result).dump());
        // Set between saving and signing in, to tell a restored code from one left untouched.
        app.setSchoolCode("KEPT");
        const LoginResult offline = verifyOfflineLogin(app, "id", "pw");
        EXPECT_EQ(app.state().schoolCode, c.expected);
        // With no code saved, the result carries an empty one although the session still says
        // KEPT.
        EXPECT_EQ(offline.school_code, std::string(c.expected) == "KEPT" ? "" : c.expected);
    }
}

TEST_F(OfflineLogin, DamagedProfileComesBackEmptyButOffline) {
    ASSERT_TRUE(db().run("INSERT INTO local_users (phone, password, profile_json) VALUES (?, ?, 'not json')",
                         hashDeterministic("x"), password::hashBcrypt("pw").value()));
    // The password is right, so this is not a mismatch: the result has no error text and only
    // is_offline set. That flag alone therefore does not mean a successful sign-in.
    const LoginResult result = verifyOfflineLogin(app, "x", "pw");
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.is_offline);
    EXPECT_TRUE(result.error.empty());
}

TEST(OfflineLoginWithoutStore, SaysTheStoreIsMissing) {
    App app;
    saveOfflineLogin(app, "id", "pw", "{}"); // silent
    const LoginResult result = verifyOfflineLogin(app, "id", "pw");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "오프라인 환경이며 로컬 DB를 사용할 수 없습니다.");
}

TEST(LoginResultJson, LeavesOutEmptyOptionalMembers) {
    // The whole object is compared, so school_code, error, is_offline and must_complete_profile
    // must be absent when unset, while the other members appear even when empty.
    EXPECT_EQ(Json(LoginResult{}), (Json{{"success", false},
                                         {"token", ""},
                                         {"refresh_token", ""},
                                         {"user_id", ""},
                                         {"user_name", ""},
                                         {"user_role", ""},
                                         {"school_name", ""},
                                         {"department", ""},
                                         {"task_name", ""},
                                         {"position", ""},
                                         {"class_phone", ""},
                                         {"grade", 0},
                                         {"class_num", 0}}));
    const Json full = Json(
        LoginResult{.school_code = "S", .error = "e", .is_offline = true, .must_complete_profile = true});
    EXPECT_EQ(full.at("school_code"), "S");
    EXPECT_EQ(full.at("is_offline"), true);
    EXPECT_EQ(full.at("must_complete_profile"), true);
    // The JSON read here has no error or is_offline member, so reading must accept their absence.
    EXPECT_EQ(Json(onlineResult()).get<LoginResult>().user_name, "김교사");
}

} // namespace
} // namespace mv
