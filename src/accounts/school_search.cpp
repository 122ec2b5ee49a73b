/*
 * Turns a school name into a list of matching schools for a sign-up form. A query that holds a
 * test trigger puts the built-in school at the front; then, if a key is configured, one HTTP
 * request asks the directory and its rows are appended behind. The same list runs through the
 * whole search, so an early return hands back whatever was gathered so far. Settings are read from
 * the environment on each call, so nothing is cached between searches.
 */
#include "accounts/school_search.hpp"

#include <cstdlib>

#include "util/http.hpp"
#include "util/json_fields.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPublicNeisHost = "https://open.neis.go.kr";
// The API sets no limit of its own; without one a stalled answer would freeze the sign-up screen.
constexpr auto kSearchTimeout = 15s;

const SchoolResult kTestSchool{.name = "마로빈타초등학교",
                               .code = "marovinta_test",
                               .address = "서울특별시 마포구 마로로 12 (테스트 학교)",
                               .region = "서울"};

// The trigger is looked for inside the query, not the reverse: "MARO" and "마로초" match, while "빈타"
// does not, although the test school's name holds it. Lowering ASCII letters is enough, since the
// Korean triggers have no case.
bool namesTestSchool(std::string_view query) {
    const std::string lower = text::asciiLower(query);
    for (const char *trigger : {"마로", "maro", "테스트"})
        if (lower.find(trigger) != std::string::npos)
            return true;
    return false;
}

std::string envValue(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

} // namespace

void to_json(Json &j, const SchoolResult &r) {
    j = Json{{"name", r.name}, {"code", r.code}, {"address", r.address}, {"region", r.region}};
}

std::string neisOpenApiBase() {
    const std::string configured = envValue("NEIS_OPEN_API_BASE");
    // `base` is a view, so `configured` has to outlive it. A value of only blanks or slashes
    // shrinks to nothing and selects the public host.
    std::string_view base = text::trimSpace(configured);
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return base.empty() ? std::string(kPublicNeisHost) : std::string(base);
}

Result<std::vector<SchoolResult>> SearchSchool(std::string_view query) {
    std::vector<SchoolResult> found;
    const bool withTestSchool = namesTestSchool(query);
    if (withTestSchool)
        found.push_back(kTestSchool);

    const std::string key = envValue("NEIS_API_KEY");
    if (key.empty())
        return found;

    const http::Request request{.url =
                                    neisOpenApiBase() + "/hub/schoolInfo?KEY=" + http::escapeQueryValue(key) +
                                    "&Type=json&pIndex=1&pSize=50&SCHUL_NM=" + http::escapeQueryValue(query),
                                .timeout = kSearchTimeout};
    // The address holds the key: only the failure's kind is ever shown or logged, never the address.
    const auto reply = http::send(request);
    if (!reply) {
        logLine("[NEIS] school search failed: {}", reply.error().message);
        if (withTestSchool)
            return found;
        return fail("NEIS API 연결 실패: " + reply.error().message);
    }
    // The status is not looked at: the API answers its own errors with 200 and a body of another shape.
    const Json body = reply->json();
    if (!body.is_object()) {
        if (withTestSchool)
            return found;
        return fail("NEIS 응답 파싱 실패");
    }
    const auto info = body.find("schoolInfo");
    // The rows sit in the array's second element. An answer of another shape counts as no match,
    // not as a failure: the caller gets a successful result with the list so far, possibly empty.
    if (info == body.end() || !info->is_array() || info->size() < 2 || !(*info)[1].is_object())
        return found;
    const auto rows = (*info)[1].find("row");
    if (rows == (*info)[1].end() || !rows->is_array())
        return found;
    for (const Json &row : *rows) {
        if (!row.is_object())
            continue;
        found.push_back({.name = textMember(row, "SCHUL_NM"),
                         .code = textMember(row, "SD_SCHUL_CODE"),
                         .address = textMember(row, "ORG_RDNMA"),
                         .region = textMember(row, "LCTN_SC_NM")});
    }
    return found;
}

} // namespace mv
