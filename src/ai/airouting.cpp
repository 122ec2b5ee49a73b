/*
 * Generates text on a cloud proxy or the local model server, as a blocking call or a stream of
 * "ai:*" events. decideRoute turns a request into a Route, masking sensitive task types for the
 * cloud or moving them to a local model. generateSync and StreamTask send it, restore masked words
 * and redo it locally when the cloud reply asks for that. App holds the shared state: cancel
 * handles under aiCancelMu, the emit lock aiEmitMu, and a count of running stream threads.
 */
#include "ai/airouting.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "accounts/ai_proxy.hpp"
#include "accounts/personal_cloud.hpp"
#include "ai/filters.hpp"
#include "ai/local_generation.hpp"
#include "ai/ollama_client.hpp"
#include "ai/ollama_manage.hpp"
#include "ai/pseudonymize.hpp"
#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "platform/shell.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/json_read.hpp"
#include "util/sqlite.hpp"
#include "util/http.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kBlockingTimeout = 300s;
constexpr auto kStreamTimeout = 600s;
// Wait before the local redo that follows a quota refusal; a cancel during it ends the redo before
// any request is sent.
constexpr auto kQuotaRedoPause = 1s;
constexpr const char* kDefaultFallbackModel = "qwen2.5:1.5b";
constexpr const char* kQuotaPayload = "daily budget/quota exceeded";
constexpr const char* kFallbackPayload = "보안 모드(로컬 모델) 자동 전환";
constexpr const char* kForbiddenMessage =
    "학교 서버가 교사용앱의 클라우드 AI 요청을 허용하지 않았습니다. 서버앱을 최신 버전으로 재시작하거나 내부망 허용 "
    "설정을 확인해주세요.";
constexpr const char* kOutOfMemoryMessage =
    "컴퓨터의 메모리(RAM)가 부족하여 선택한 AI 모델을 실행할 수 없습니다. 더 작고 가벼운 모델(예: Qwen2.5 1.5B)을 "
    "사용해 보시거나 안 쓰는 프로그램을 종료해 주세요.";

// One request after the route choice: what is sent, where, and what is needed to undo the masking.
struct Route {
    std::string model;
    std::string callerSystem;   // as sent (masked with the prompt when the request is masked)
    std::string prompt;         // as sent
    // Both originals are empty while a route is undecided. decideRoute fills them, so localRedo
    // must be given a decided route.
    std::string originalPrompt; // as the caller gave it: a redo on the local model uses this
    std::string originalSystem;
    std::string tier;
    std::string taskType;
    bool masked = false;
    // Placeholders and the words they stand for, as pseudonymizeAll filled them; empty unless
    // masked is set.
    TokenMap tokens;
    // Not yet routed: the route choice asks the store and the model server, so it runs on the stream's
    // own thread and the caller gets control back at once.
    bool undecided = false;

    // Derived from the model name, so putting a local name into model also switches the address,
    // the body format and the error texts.
    bool cloud() const { return isCloudModel(model); }
};

// Teachers and schools of the school logins cached on this computer (sealed with the field cipher).
void addCachedLogins(App& app, PersonalData& data) {
    Database* db = app.store();
    if (db == nullptr) return;
    auto statement = db->prepare("SELECT profile_json FROM local_users");
    if (!statement) return;
    for (;;) {
        const auto row = statement->step();
        if (!row || !*row) break;
        // A profile that does not decrypt to a JSON object is skipped, and the remaining rows
        // still count.
        const json login = readJsonOrDiscarded(securecrypto::Decrypt(statement->text(0)));
        if (!login.is_object()) continue;
        // Pairs each JSON key with the list its value is added to.
        for (const auto& [key, into] : {std::pair{"user_name", &data.teacherNames}, std::pair{"school_name", &data.schoolNames}}) {
            const auto it = login.find(key);
            if (it != login.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
                into->push_back(it->get<std::string>());
        }
    }
}

// Collects the words to be masked from the cached logins, the student and parent records, the
// current school and the personal account. Duplicates are not removed here.
PersonalData gatherPersonalData(App& app) {
    PersonalData data;
    addCachedLogins(app, data);
    data.studentNames = getAllStudentNames(app);
    data.phones = getParentPhones(app);
    const PersonalProfile profile = GetPersonalProfile(app);
    for (std::string name : {GetSchoolName(app), profile.schoolName}) {
        // The loop variable is a copy of the list's element, so moving from it is allowed.
        if (!name.empty()) data.schoolNames.push_back(std::move(name));
    }
    for (std::string name : {GetPersonalSession(app).name, profile.name}) {
        if (!name.empty()) data.teacherNames.push_back(std::move(name));
    }
    return data;
}

// Sensitive text leaves the computer only masked, with the teacher's consent, and only when no student
// name survives the masking; otherwise the request stays on the local model.
Route decideRoute(App& app, std::string_view model, std::string_view callerSystem, std::string_view prompt,
                  std::string_view tier, std::string_view taskType) {
    Route route{.model = std::string(model),
                .callerSystem = std::string(callerSystem),
                .prompt = std::string(prompt),
                .originalPrompt = std::string(prompt),
                .originalSystem = std::string(callerSystem),
                .tier = tier.empty() ? "standard" : std::string(tier),
                .taskType = std::string(taskType)};
    // The decision rests on the task type named by the caller, not on the text itself. A local
    // model needs no masking because its request stays on this computer.
    if (!isPIITaskType(taskType) || !isCloudModel(model)) return route;
    if (!GetCloudAIConsent(app)) {
        route.model = localFallbackModel(app);
        return route;
    }
    TokenMap tokens;
    bool leaked = false;
    // System text and prompt are masked in one call so that they share one token map; the results
    // come back in the same order, as masked[0] and masked[1].
    auto masked = pseudonymizeAll({route.callerSystem, route.prompt}, gatherPersonalData(app), tokens, leaked);
    // The masked texts have not been moved into the route yet, so the local model receives the
    // caller's own words.
    if (leaked) {
        route.model = localFallbackModel(app);
        return route;
    }
    route.callerSystem = std::move(masked[0]);
    route.prompt = std::move(masked[1]);
    route.masked = true;
    route.tokens = std::move(tokens);
    return route;
}

// The same request redone on the local model. It never leaves the computer, so it gets the caller's own
// words rather than placeholders that nothing would turn back.
Route localRedo(App& app, const Route& from) {
    Route redo = from;
    // A local name makes cloud() false, and asksForLocal is consulted only for cloud routes, so a
    // redo does not lead to another redo.
    redo.model = localFallbackModel(app);
    redo.prompt = from.originalPrompt;
    redo.callerSystem = from.originalSystem;
    redo.tier = "standard";
    redo.masked = false;
    redo.tokens.clear();
    return redo;
}

// The safety prompt comes last, after a blank line, and is present even when the caller gives no
// system text.
std::string systemMessage(std::string_view callerSystem) {
    return callerSystem.empty() ? std::string(kSafetyPrompt) : std::string(callerSystem) + "\n\n" + kSafetyPrompt;
}

json proxyBody(App& app, const Route& route, const std::string& system) {
    json body{{"school_code", app.state().schoolCode},
              {"messages", json::array({{{"role", "system"}, {"content", system}},
                                        {{"role", "user"}, {"content", route.prompt}}})},
              {"num_predict", 2048}};
    // The member is left out, not sent as false, when nothing was masked; task_type is likewise
    // left out when empty.
    if (route.masked) body["pii_masked"] = true;
    body["tier"] = route.tier;
    if (!route.taskType.empty()) body["task_type"] = route.taskType;
    return body;
}

// Prompt and answer share the context window: of 4096 tokens a full answer of 2048 leaves 2048 for
// the system text and prompt. A stream asks the server to keep the model loaded for 60 minutes.
ollama::ChatRequest localChat(const Route& route, const std::string& system, bool stream) {
    return {.model = route.model,
            .messages = {{"system", system}, {"user", route.prompt}},
            .options = {{"num_ctx", 4096}, {"num_predict", 2048}, {"temperature", 0.6}, {"top_k", 20}, {"top_p", 0.5}},
            .keepAlive = stream ? "60m" : ""};
}

// Either sign is enough. The types are tested before get, which throws on a member of another
// type, so an oddly typed member counts as absent.
bool asksForLocal(const json& reply) {
    if (!reply.is_object()) return false;
    const auto fallback = reply.find("should_fallback_local");
    if (fallback != reply.end() && fallback->is_boolean() && fallback->get<bool>()) return true;
    const auto mode = reply.find("ai_mode");
    return mode != reply.end() && mode->is_string() && mode->get<std::string>() == "local_secure";
}

// Changes ASCII letters only, so the bytes of Korean UTF-8 text pass through untouched.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Status 429 is enough by itself. With any other status, even 200 with an error object in a
// stream, the word "quota" in any letter case decides.
bool isQuotaRefusal(long status, const std::string& message) {
    return status == 429 || message.find("QUOTA_EXCEEDED") != std::string::npos ||
           upper(message).find("QUOTA") != std::string::npos;
}

// Takes no lock; stream code calls it with aiEmitMu held. Without a ctx the event is dropped.
void emit(App& app, std::string_view event, const json& payload) {
    if (app.ctx) app.ctx->emit(event, payload);
}

// --- blocking form ----------------------------------------------------------------------------------

constexpr const char* kCancelledMessage = "AI 생성이 취소되었습니다.";

Result<std::string> generateSync(App& app, const Route& route, const CancelHandle& own) {
    // The blocking form has no caller system text, so the safety prompt stands alone.
    const std::string system = kSafetyPrompt;
    http::Request request;
    if (route.cloud()) {
        auto built = buildAIProxyRequest(app, nullptr, proxyBody(app, route, system).dump());
        if (!built) return fail("request creation error: " + built.error().message);
        request = std::move(*built);
    } else {
        request = http::jsonRequest("POST", ollama::baseUrl() + "/api/chat", ollama::chatBody(localChat(route, system, false), false));
    }
    request.timeout = kBlockingTimeout;
    // Set for both branches, so CancelAIGenerate reaches the transfer whichever server was chosen.
    request.cancel = own;
    const auto response = http::send(request);
    // Tested before the response, so a cancelled call reports the cancel whatever the transfer
    // returned.
    if (own->cancelled()) return fail(kCancelledMessage);
    if (!response) return fail("AI 서버 오류 연결 실패: " + response.error().message);

    if (response->status == 200) {
        const json reply = readJsonOrDiscarded(response->body);
        if (reply.is_discarded() || !reply.is_object()) return fail("JSON 파싱 오류: invalid JSON object");
        if (route.cloud() && asksForLocal(reply)) {
            const Route redo = localRedo(app, route);
            // The redo keeps the same handle, so a cancel still reaches it, and its request gets a
            // fresh limit of 300 seconds.
            if (!redo.model.empty()) return generateSync(app, redo, own);
        }
        std::string text = ollama::replyText(reply);
        if (text.empty()) return fail("응답 포맷을 인식할 수 없습니다");
        if (route.masked && !route.tokens.empty()) text = restorePrompt(text, route.tokens);
        text = cleanProfanity(text);
        // A local answer is corrected by a second model pass; the result is new model text, so it
        // goes through the filter again.
        if (!route.cloud()) text = cleanProfanity(refineLocalSentence(app, route.model, text, own));
        // A cancel may have come during the correction, in which case the finished text is
        // discarded.
        if (own->cancelled()) return fail(kCancelledMessage);
        return text;
    }

    std::string message = parseErrorBody(response->body, "AI 서버 HTTP " + std::to_string(response->status));
    // Unlike a stream, a blocking call is not redone locally after a quota refusal: it emits the
    // notice and returns the error.
    if (route.cloud()) {
        if (response->status == 403 && message == "forbidden") message = kForbiddenMessage;
        else if (isQuotaRefusal(response->status, message)) emit(app, "ai:quota_exceeded", kQuotaPayload);
    }
    return fail(message);
}

// --- streamed form ----------------------------------------------------------------------------------

// Stream tasks emit under `aiEmitMu` of App and only while their handle is live; a new stream passes
// through it after cancelling the old one, so nothing of the old stream arrives once the new one has
// begun.
class StreamTask {
public:
    StreamTask(App& app, Route route, CancelHandle own) : app_(app), route_(std::move(route)), own_(std::move(own)) {}

    void run(std::chrono::milliseconds pause) {
        std::string failure;
        // This runs on a detached thread, where an exception that escapes would end the whole
        // process.
        try {
            if (waitOrCancelled(pause)) stream();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown";
        }
        if (!failure.empty()) {
            try {
                emitLive("ai:error", "AI 생성 중 오류가 발생했습니다: " + failure);
            } catch (...) {
                // Nothing is left to tell the page with; the handle is still released below.
            }
        }
        // From here on emitLive refuses, so the finished stream cannot send anything more.
        own_->cancel();
        std::lock_guard lock(app_.aiCancelMu);
        // A newer stream or the local redo may have registered its own handle meanwhile; that one
        // must stay cancellable.
        if (app_.aiCancel == own_) app_.aiCancel.reset();
    }

private:
    bool live() const { return !own_->cancelled(); }

    // Test and emit happen under one lock. Whoever cancels the handle and then acquires aiEmitMu
    // knows that no event of this stream will follow. False tells the caller to stop.
    bool emitLive(std::string_view event, const json& payload) {
        std::lock_guard lock(app_.aiEmitMu);
        if (!live()) return false;
        emit(app_, event, payload);
        return true;
    }

    // False when the stream was cancelled during the pause.
    bool waitOrCancelled(std::chrono::milliseconds pause) const {
        // Sleeping in slices of 20 ms lets a cancel take effect quickly even in a pause of one
        // second; a pause of 0 does not sleep at all.
        const auto until = std::chrono::steady_clock::now() + pause;
        while (live() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(20ms);
        return live();
    }

    void stream();
    void finish();
    void handOverToLocal(bool quotaNotice, std::chrono::milliseconds pause);
    void fail(long status, std::string message);

    // A reference used on a detached thread: App must stay alive until waitForAIStreams reports
    // that no stream is left.
    App& app_;
    Route route_;
    CancelHandle own_;
    // The model's text as it arrived, before restoring and filtering; finish hands it to the
    // second correction.
    std::string accumulated_;
    // Feed can return less than it was given, so finish must fetch the remainder with Flush.
    StreamRestorer restorer_;
    // Set inside the transfer callback and acted on after the transfer has ended.
    bool handedOver_ = false;
    std::string pieceError_;
};

// Cancels the running stream and registers a new handle in its place.
CancelHandle registerStream(App& app);
// Registers and starts a stream task.
void startStream(App& app, Route route, std::chrono::milliseconds pause);
// Starts a stream task for a handle already registered.
void launchStream(App& app, Route route, CancelHandle own, std::chrono::milliseconds pause);

void StreamTask::stream() {
    if (route_.undecided) {
        // The arguments are views into route_ itself. That works because decideRoute returns a
        // separate Route, and route_ is overwritten only afterwards.
        route_ = decideRoute(app_, route_.model, route_.callerSystem, route_.prompt, route_.tier, route_.taskType);
        // Choosing the route can take time; a stream cancelled meanwhile ends before a request is
        // built.
        if (!live()) return;
    }
    // Must follow the route choice, since the token map does not exist before it.
    restorer_ = StreamRestorer(route_.masked ? route_.tokens : TokenMap{});
    const std::string system = systemMessage(route_.callerSystem);

    http::Request request;
    if (route_.cloud()) {
        auto built = buildAIProxyRequest(app_, own_, proxyBody(app_, route_, system).dump());
        if (!built) {
            emitLive("ai:error", "요청 생성 실패: " + built.error().message);
            return;
        }
        request = std::move(*built);
    } else {
        request = http::jsonRequest("POST", ollama::baseUrl() + "/api/chat",
                                    ollama::chatBody(localChat(route_, system, true), true));
        request.cancel = own_;
    }
    request.timeout = kStreamTimeout;

    ollama::JsonObjectStream decoder;
    std::string head;  // the start of the body, for the message of a failed answer
    constexpr std::size_t kHeadBytes = 64 * 1024;
    const auto onObject = [this](const json& object) {
        if (!live()) return false;
        // Tested before any text is taken from the object, so the reply that asks for the local
        // model is not shown as a chunk. Returning false stops the decoder, and handedOver_ then
        // stops the transfer.
        if (route_.cloud() && asksForLocal(object)) {
            handedOver_ = true;
            return false;
        }
        if (object.is_object() && object.contains("error") && !object.contains("message")) {
            // Either the whole answer of a failed status or an error inside a good one: only the status,
            // known at the end, tells which.
            const auto& e = object["error"];
            // The first error is kept; one that is not text is stored in its JSON form.
            if (pieceError_.empty()) pieceError_ = e.is_string() ? e.get<std::string>() : e.dump();
            return true;
        }
        const std::string piece = ollama::streamPiece(object);
        if (piece.empty()) return true;
        accumulated_ += piece;
        const std::string out = restorer_.Feed(piece);
        // The result can be ignored because the return below asks live() again.
        if (!out.empty()) emitLive("ai:chunk", cleanProfanity(out));
        return live();
    };
    const auto streamed = http::stream(request, [&](std::string_view chunk) {
        if (head.size() < kHeadBytes) head.append(chunk.substr(0, kHeadBytes - head.size()));
        // A body that is not JSON, such as an HTML error page, is read on until head holds 64 KiB,
        // because a failed status still needs it for its message. Then the transfer is stopped.
        if (decoder.malformed()) return head.size() < kHeadBytes;
        decoder.feed(chunk, [&](json object) { return onObject(object); });
        return live() && !handedOver_;
    });

    // Must come before the test of streamed, because the callback itself broke off this transfer.
    if (handedOver_) {
        handOverToLocal(false, 0ms);
        return;
    }
    if (!live()) return;  // cancelled: ends silently
    if (!streamed) {
        // A timeout is told apart first; after that, malformed data explains a transfer that the
        // callback stopped, and what remains is a connection failure.
        if (http::failureKind(streamed.error()) == http::FailureKind::Timeout) {
            emitLive("ai:error", "AI 응답 시간이 초과되었습니다. 잠시 후 다시 시도해주세요.");
        } else if (decoder.malformed()) {
            emitLive("ai:error", "AI 응답을 해석할 수 없습니다.");
        } else {
            emitLive("ai:error", route_.cloud()
                                     ? "클라우드 AI 서버 커넥션 오류. Dashboard 서비스 또는 네트워크가 실행 중인지 확인해주세요."
                                     : "Ollama 서버에 연결할 수 없습니다 (localhost:11434). Ollama가 실행 중인지 확인해주세요.");
        }
        return;
    }
    if (streamed->status != 200) {
        const json whole = readJsonOrDiscarded(head);
        const bool hasError = whole.is_object() && whole.contains("error") && whole["error"].is_string() &&
                              !whole["error"].get<std::string>().empty();
        // Without a usable "error" text, the beginning of the body itself serves as the message.
        fail(streamed->status, hasError ? whole["error"].get<std::string>() : head);
        return;
    }
    // The status was good but the stream carried an error object. fail still recognises a quota or
    // memory message in it, so a cloud route can continue locally.
    if (!pieceError_.empty()) {
        fail(200, pieceError_);
        return;
    }
    // An unfinished decoder means the body ended inside an object, so the answer is incomplete and
    // "ai:done" must not be sent.
    if (decoder.malformed() || decoder.unfinished()) {
        emitLive("ai:error", "AI 응답을 해석할 수 없습니다.");
        return;
    }
    finish();
}

// A failed answer (any status) or an answer that carried an error instead of text.
void StreamTask::fail(long status, std::string message) {
    // Replaced before the routes divide, so local and cloud errors both show the advice.
    if (message.find("requires more system memory") != std::string::npos ||
        message.find("out of memory") != std::string::npos)
        message = kOutOfMemoryMessage;
    if (!route_.cloud()) {
        emitLive("ai:error", "Ollama 연결 오류 (" + std::to_string(status) + "): " + message);
        return;
    }
    // Only the exact text "forbidden" gets the guidance. Another 403 keeps its message, and one
    // that mentions a quota takes the redo below.
    if (status == 403 && message == "forbidden") {
        message = kForbiddenMessage;
    } else if (isQuotaRefusal(status, message)) {
        // Sent while this stream's handle is still the registered one; false means the teacher has
        // cancelled, so no redo may start.
        if (!emitLive("ai:quota_exceeded", kQuotaPayload)) return;
        handOverToLocal(true, kQuotaRedoPause);
        return;
    }
    emitLive("ai:error", "클라우드 AI 연결 오류 (" + std::to_string(status) + "): " + message);
}

// The redo is registered before it is announced, so a cancel by a teacher who has seen the notice
// reaches it, also during its pause. The announcement then belongs to the redo.
void StreamTask::handOverToLocal(bool quotaNotice, std::chrono::milliseconds pause) {
    // A cancelled stream must not register a redo, because registerStream would cancel the newer
    // stream that may have replaced it.
    if (!live()) return;
    // This cancels the current handle, so emitLive refuses from here on and the notices go through
    // emitForRedo, which tests the new handle.
    const CancelHandle redo = registerStream(app_);
    const auto emitForRedo = [&](std::string_view event, const json& payload) {
        std::lock_guard lock(app_.aiEmitMu);
        if (redo->cancelled()) return;
        emit(app_, event, payload);
    };
    if (quotaNotice)
        emitForRedo("ai:chunk", "\n\n*[시스템 알림: 프리미엄 부스터를 보안 모드(로컬)로 자동 전환하여 재생성합니다.]*\n\n");
    emitForRedo("ai:fallback", kFallbackPayload);
    // Launched after the notices, so they reach the page before the first text of the redo.
    launchStream(app_, localRedo(app_, route_), redo, pause);
}

// Sends the held-back text first, then lets a local answer be corrected once more; a cloud answer
// goes straight to "ai:done". A cancel at any step ends the stream without that event.
void StreamTask::finish() {
    if (const std::string rest = restorer_.Flush(); !rest.empty()) emitLive("ai:chunk", cleanProfanity(rest));
    if (!route_.cloud() && !text::trimSpace(accumulated_).empty()) {
        if (!emitLive("ai:refine", "2차 점검 중")) return;
        if (!emitLive("ai:chunk", "\n\n*[로컬 AI: 맞춤법 및 문장 호응 2차 교정 진행 중...]*\n")) return;
        // The filter runs on the text before the correction and again on its result. Passing own_
        // lets a cancel reach the correction too.
        const std::string corrected =
            cleanProfanity(refineLocalSentence(app_, route_.model, cleanProfanity(accumulated_), own_));
        if (!emitLive("ai:chunk", "\n[최종 교정 완료본]\n" + corrected + "\n")) return;
    }
    emitLive("ai:done", "");
}

// Cancelling the old handle and storing the new one under one lock leaves no moment at which
// CancelAIGenerate could miss both. It does not wait for the old stream to stop.
CancelHandle registerStream(App& app) {
    auto own = std::make_shared<CancelToken>();
    {
        std::lock_guard lock(app.aiCancelMu);
        if (app.aiCancel) app.aiCancel->cancel();
        app.aiCancel = own;
    }
    return own;
}

// The barrier must follow the cancel, otherwise the old stream could still emit after it.
// handOverToLocal does without it because it runs on the old stream's own thread.
void startStream(App& app, Route route, std::chrono::milliseconds pause) {
    CancelHandle own = registerStream(app);
    // Waits out an emit of the stream just cancelled (see aiEmitMu).
    { std::lock_guard barrier(app.aiEmitMu); }
    launchStream(app, std::move(route), std::move(own), pause);
}

void launchStream(App& app, Route route, CancelHandle own, std::chrono::milliseconds pause) {
    {
        std::lock_guard lock(app.aiStreamsMu);
        // Counted before the thread exists, so waitForAIStreams cannot miss a stream about to
        // start. In a hand-over the count goes from 1 to 2 and back to 1, without touching 0 in
        // between.
        ++app.aiStreamsRunning;
    }
    std::thread([&app, route = std::move(route), own = std::move(own), pause]() mutable {
        StreamTask(app, std::move(route), std::move(own)).run(pause);
        // The task is a temporary and already destroyed here. Notifying under the lock keeps a
        // waiter from returning before notify_all is done with App.
        std::lock_guard lock(app.aiStreamsMu);
        --app.aiStreamsRunning;
        app.aiStreamsDone.notify_all();
    }).detach();
}

}  // namespace

// The names must match exactly; any other model name is sent to the local server.
bool isCloudModel(std::string_view model) { return model == "gpt-4o-mini" || model == "gpt-4o"; }

bool isPIITaskType(std::string_view taskType) {
    return taskType == "student_record" || taskType == "student_evaluation" || taskType == "counsel_opinion";
}

// An empty needle is skipped, because find would report it at position 0 of every text.
bool containsAny(std::string_view text, const std::vector<std::string>& needles) {
    return std::ranges::any_of(needles, [text](const std::string& n) {
        return !n.empty() && text.find(n) != std::string_view::npos;
    });
}

std::string localFallbackModel(App& app) {
    std::vector<std::string> names = GetLocalModels(app);
    // An embedding model cannot write text.
    std::erase_if(names, [](const std::string& n) { return n.find("embed") != std::string::npos; });
    // The order of the installed list decides, not the order of the needles: with "mistral:7b"
    // listed before "qwen2.5:1.5b", the former is chosen.
    for (const auto& name : names) {
        if (containsAny(name, {"qwen2.5", "eeve", "mistral"})) return name;
    }
    for (const auto& name : names) {
        if (text::asciiLower(name).find("exaone") == std::string::npos) return name;
    }
    // Returned also when no model is installed, so the result does not prove that the model exists
    // on this computer.
    return kDefaultFallbackModel;
}

Result<std::string> GenerateAISync(App& app, std::string_view model, std::string_view prompt) {
    return GenerateAISyncTiered(app, model, prompt, "standard", "");
}

// A blocking generation is cancellable as well: a screen drafting a whole class stops the call in
// flight when the teacher cancels, not only after it.
Result<std::string> GenerateAISyncTiered(App& app, std::string_view model, std::string_view prompt,
                                         std::string_view tier, std::string_view taskType) {
    // Each blocking call has a handle of its own, apart from aiCancel, so starting a stream does
    // not cancel it.
    const CancelHandle own = std::make_shared<CancelToken>();
    {
        std::lock_guard lock(app.aiCancelMu);
        // Registered before the route is chosen, so a cancel during that choice is remembered and
        // generateSync reports it.
        app.aiBlockingCalls.push_back(own);
    }
    struct Unregister {
        App& app;
        const CancelHandle& own;
        // Runs on every way out, exceptions included. erase compares the pointers, so other calls'
        // handles stay in the list.
        ~Unregister() {
            std::lock_guard lock(app.aiCancelMu);
            std::erase(app.aiBlockingCalls, own);
        }
    } unregister{app, own};
    return generateSync(app, decideRoute(app, model, "", prompt, tier, taskType), own);
}

void GenerateAIStream(App& app, std::string_view model, std::string_view systemPrompt, std::string_view prompt) {
    GenerateAIStreamTiered(app, model, systemPrompt, prompt, "standard", "");
}

void GenerateAIStreamTiered(App& app, std::string_view model, std::string_view systemPrompt, std::string_view prompt,
                            std::string_view tier, std::string_view taskType) {
    // The texts are copied into the Route because the caller's views may end before the stream
    // thread reads them.
    startStream(app,
                Route{.model = std::string(model),
                      .callerSystem = std::string(systemPrompt),
                      .prompt = std::string(prompt),
                      .tier = std::string(tier),
                      .taskType = std::string(taskType),
                      .undecided = true},
                0ms);
}

// Signals the current stream and the blocking calls without waiting for them. The stream task
// keeps its own share of the handle after the reset, and blocking handles stay listed until their
// calls return.
void CancelAIGenerate(App& app) {
    std::lock_guard lock(app.aiCancelMu);
    if (app.aiCancel) {
        app.aiCancel->cancel();
        app.aiCancel.reset();
    }
    for (const auto& call : app.aiBlockingCalls) call->cancel();
}

// Returns true at once when no stream runs and false when the limit passes first. It cancels
// nothing itself and does not count blocking calls.
bool waitForAIStreams(App& app, std::chrono::milliseconds limit) {
    std::unique_lock lock(app.aiStreamsMu);
    return app.aiStreamsDone.wait_for(lock, limit, [&app] { return app.aiStreamsRunning == 0; });
}

}  // namespace mv
