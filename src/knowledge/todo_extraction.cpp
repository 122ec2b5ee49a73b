/*
 * Turns a school document into stored to-dos by asking a language model for a JSON array and
 * saving its entries one by one. ExtractTodoAndNotifyFromDoc runs the steps in order: length
 * check, model choice, prompt, generation, parsing, then a save and an event for each titled
 * to-do. An answer that cannot be parsed is replaced by one general to-do, so the document still
 * leaves a reminder. Content that is too short, a failed or empty generation, or a run that saves
 * nothing ends in a failure.
 */
#include "knowledge/todo_extraction.hpp"

#include <algorithm>
#include <chrono>

#include <nlohmann/json.hpp>

#include "ai/airouting.hpp"
#include "ai/ollama_client.hpp"
#include "core/startup/app.hpp"
#include "core/services/endpoints.hpp"
#include "platform/shell.hpp"
#include "records/todos/todos.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv::knowledge {

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::string_view kFence = "```";
constexpr const char* kCloudModel = "gpt-4o-mini";
constexpr const char* kDefaultLocalModel = "qwen2.5:1.5b";
// The model list answers at once when the server runs; a server that hangs must not hold the teacher.
constexpr auto kModelListTimeout = 5s;
// Compared with code points, not bytes: ten Korean syllables already take 30 bytes in UTF-8.
constexpr std::size_t kMinimumCodePoints = 10;

std::string_view trimmed(std::string_view s) { return text::trimSpace(s); }

// A member of a to-do: missing or null gives the empty value, any other type is a malformed answer.
template <class T>
bool readMember(const json& object, const char* key, T& out) {
    // A missing or null member leaves `out` untouched, so the caller must pass in an empty value.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    } else {
        if (!it->is_array()) return false;
        for (const auto& entry : *it) {
            // One entry that is not a string fails the whole member. `out` may then be partly
            // filled, so the caller has to drop it.
            if (!entry.is_string()) return false;
            out.push_back(entry.get<std::string>());
        }
        return true;
    }
}

// Blank steps are dropped and the others start as not done. Without any usable step the result is
// an empty JSON array, not an empty string.
std::string checklistJson(const std::vector<std::string>& steps) {
    std::vector<ChecklistItem> items;
    for (const auto& step : steps) {
        const std::string_view text = trimmed(step);
        if (!text.empty()) items.push_back({.text = std::string(text), .done = false});
    }
    return json(items).dump();
}

}  // namespace

// The member names in the sample array (title, description, checklist) are the ones
// parseExtractedTodos reads, so the two must change together. The document goes last, after the
// instructions, and is not shortened here.
std::string todoExtractionPrompt(std::string_view title, std::string_view content) {
    std::string prompt =
        "당신은 학교 행정 및 업무 분석 AI입니다.\n"
        "제공된 [학교 지침/문서]를 정밀하게 분석하여 교사가 \"보고해야 할 사항\", \"해야 할 일(행정 업무, 제출 등)\", "
        "또는 \"실행 방법/절차\"를 추출하여 구체적인 할 일(Todo) 목록으로 만들어 주십시오.\n"
        "\n"
        "또한, 각 할 일(Todo) 마다 이를 완료하기 위해 실행해야 하는 구체적인 세부 단계(세부 할 일 / 체크리스트 항목들)를 "
        "2~6개로 쪼개어 구체적으로 명시해 주십시오.\n"
        "\n"
        "반드시 아래의 JSON Array 포맷으로만 응답해 주십시오. 다른 설명이나 앞뒤 마크다운 JSON 코드 블록 등은 절대 "
        "포함하지 말고 순수 JSON 배열만 반환해 주십시오:\n"
        "[\n"
        "  {\n"
        "    \"title\": \"할 일 대제목 (예: 방과후학교 자유수강권 지원 계획 보고서 제출)\",\n"
        "    \"description\": \"할 일의 상세 설명, 보고/제출 대상, 기한 및 구체적인 방법/절차 포함\",\n"
        "    \"checklist\": [\n"
        "      \"방과후학교 자유수강권 지원 계획(안) 수립 및 결재\",\n"
        "      \"학교운영위원회 심의 안건 제출 및 심의\",\n"
        "      \"자유수강권 대상자 교육비 지원 신청 안내장 배부 및 취합\",\n"
        "      \"나이스(NEIS) 시스템 대상 학생 자격 확인 및 등록\",\n"
        "      \"내부결재 완료 후 교육지원청 보고서 제출\"\n"
        "    ]\n"
        "  }\n"
        "]\n"
        "\n"
        "[학교 지침/문서]\n"
        "제목: ";
    prompt += title;
    prompt += "\n내용:\n";
    prompt += content;
    return prompt;
}

// Models often wrap JSON in a code fence even when told not to. The fence is removed only when the
// trimmed answer starts with it: "```json\n[]\n```" becomes "[]".
std::string cleanMarkdownJSON(std::string_view text) {
    std::string_view rest = trimmed(text);
    if (rest.starts_with(kFence)) {
        // Dropping the whole first line takes a language tag such as "json" away with the fence.
        if (const auto lineEnd = rest.find('\n'); lineEnd != std::string_view::npos) rest.remove_prefix(lineEnd + 1);
        if (rest.ends_with(kFence)) {
            // When text follows the closing fence, the other branch cuts at the last fence and
            // drops that text as well. With no closing fence the rest is kept whole.
            rest.remove_suffix(kFence.size());
        } else if (const auto last = rest.rfind(kFence); last != std::string_view::npos) {
            rest = rest.substr(0, last);
        }
    }
    return std::string(trimmed(rest));
}

// All or nothing: one malformed entry fails the whole answer, and to-dos read before it are
// discarded. An empty array is a success with no to-dos, and an entry without a title is accepted
// here with an empty one.
Result<std::vector<ExtractedTodo>> parseExtractedTodos(std::string_view answer) {
    const json parsed = readJsonOrDiscarded(cleanMarkdownJSON(answer));
    if (parsed.is_discarded()) return fail("the answer is not JSON");
    if (!parsed.is_array()) return fail("the answer is not a JSON array");
    std::vector<ExtractedTodo> todos;
    for (const auto& entry : parsed) {
        if (!entry.is_object()) return fail("a to-do of the answer is not an object");
        ExtractedTodo todo;
        if (!readMember(entry, "title", todo.title) || !readMember(entry, "description", todo.description) ||
            !readMember(entry, "checklist", todo.checklist))
            return fail("a to-do of the answer has a member of the wrong type");
        todos.push_back(std::move(todo));
    }
    return todos;
}

std::string selectBestModel(App& app) {
    // A reachable cloud service settles the choice, and the local server is then not asked for its
    // models.
    if (isCloudAIReachable(app)) return kCloudModel;
    const auto reply = ollama::listModels({.timeout = kModelListTimeout});
    // No reply, an error status and a body that is not an object all end in the default name,
    // which is not checked against any list of installed models.
    if (!reply || !reply->ok() || !reply->json.is_object()) return kDefaultLocalModel;
    const auto models = reply->json.find("models");
    if (models == reply->json.end() || !models->is_array()) return kDefaultLocalModel;
    std::vector<std::string> names;
    for (const auto& model : *models)
        if (model.is_object() && model.contains("name") && model["name"].is_string())
            names.push_back(model["name"].get<std::string>());
    if (names.empty()) return kDefaultLocalModel;
    // The outer loop runs over the preferences, so they outrank the server's order: for
    // "mistral:7b" followed by "qwen2.5:3b" the second is chosen. The wanted names must be lower
    // case, as they are searched for in the lowered model name.
    for (const char* wanted : {"qwen2.5", "eeve", "mistral"}) {
        for (const auto& name : names)
            if (text::asciiLower(name).find(wanted) != std::string::npos) return name;
    }
    // Not empty here, as checked above; with no preferred family installed, the first listed model
    // is used.
    return names.front();
}

Status ExtractTodoAndNotifyFromDoc(App& app, std::string_view title, std::string_view content) {
    logLine("[TodoExtractor] Starting todo extraction for doc: \"{}\", content length: {}", title, content.size());
    // Checked before a model is chosen, so a nearly empty document costs no network call. The
    // content is counted untrimmed, blanks included.
    if (const std::size_t length = text::codePointCount(content); length < kMinimumCodePoints) {
        logLine("[TodoExtractor] Content too short ({} chars). Skipping.", length);
        return fail("문서 내용이 너무 짧아 할 일을 추출할 수 없습니다");
    }
    const std::string model = selectBestModel(app);
    logLine("[TodoExtractor] Selected model: \"{}\"", model);

    const auto answer = GenerateAISyncTiered(app, model, todoExtractionPrompt(title, content), "standard", "general");
    if (!answer) {
        logLine("[TodoExtractor] GenerateAISyncTiered failed: {}", answer.error().message);
        return fail("AI 호출에 실패했습니다: " + answer.error().message);
    }
    // An empty answer is reported as a failure and does not reach the general to-do below, which
    // is kept for answers that hold text but do not parse.
    if (answer->empty()) {
        logLine("[TodoExtractor] AI returned empty response");
        return fail("AI로부터 빈 응답을 받았습니다");
    }
    logLine("[TodoExtractor] Raw AI response received (len: {})", answer->size());

    std::vector<ExtractedTodo> todos;
    // An answer of "[]" parses, so it gets no general to-do; it leaves the list empty and ends in
    // the failure at the bottom.
    if (auto parsed = parseExtractedTodos(*answer)) {
        todos = std::move(*parsed);
    } else {
        logLine("[TodoExtractor] JSON parsing failed: {}, raw response: \"{}\"", parsed.error().message, *answer);
        todos.push_back({.title = std::string(title) + " 관련 업무 사항 점검",
                         .description = "문서로부터 할 일 목록을 추출하지 못했습니다. 상세 내용을 읽고 지침을 확인하세요.",
                         .checklist = {}});
    }
    logLine("[TodoExtractor] Parsed {} todo candidates", todos.size());

    int saved = 0;
    for (const auto& todo : todos) {
        if (todo.title.empty()) continue;
        const Status stored =
            SaveTodoItemWithChecklist(app, todo.title, todo.description, "school", checklistJson(todo.checklist), 2);
        // A failed save costs only this to-do: those stored before it stay, and the loop goes on
        // with the next.
        if (!stored) {
            logLine("[TodoExtractor] Failed to save todo \"{}\": {}", todo.title, stored.error().message);
            continue;
        }
        logLine("[TodoExtractor] Successfully saved todo: \"{}\"", todo.title);
        // Emitted only after the save succeeded, so no event announces a to-do that was not
        // stored. Without a context the event is left out, but the to-do still counts as saved.
        if (app.ctx != nullptr)
            app.ctx->emit("todo:extracted",
                          json{{"title", todo.title}, {"description", todo.description}, {"doc_title", title}});
        ++saved;
    }
    logLine("[TodoExtractor] Completed extraction. Saved {} todos.", saved);
    // One saved to-do is enough for success: if two of three saves fail, the caller still gets an
    // OK status and the failures appear only in the log.
    if (saved == 0) return fail("추출된 할 일이 없거나 저장에 실패했습니다");
    return {};
}

}  // namespace mv::knowledge
