/*
 * Sends single prompts to the local model server and reduces its answers to plain text.
 * Proof-reading feeds the chat call's answer back into it as the next input, while keyword
 * extraction picks an installed model itself and uses the generate endpoint. The chat call reports
 * failures to its caller; the other two fall back on the text they hold.
 */
#include "ai/local_generation.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ollama_client.hpp"
#include "ai/ollama_manage.hpp"
#include "core/startup/app.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

using namespace std::chrono_literals;

// Ends in a blank line because the text to correct is appended directly behind it.
constexpr const char* kProofreadInstruction =
    "당신은 문장 교정 전문가입니다. 다음 문장의 띄어쓰기, 맞춤법, 그리고 문맥상 호응과 자연스러움을 검증하고 "
    "오류를 수정해주세요. 절대 다른 불필요한 설명이나 인삿말 없이, 오직 교정된 최종 문장만 한 줄로 "
    "출력해주세요:\n\n";
constexpr const char* kKeywordInstruction =
    "다음 문장에서 검색에 사용될 핵심 명사 단어 2~3개만 추출해. 오직 띄어쓰기로 구분된 단어들만 출력해. "
    "부가 설명 금지.";

}  // namespace

Result<std::string> generateAISyncLocalOnly(App&, std::string_view model, std::string_view prompt,
                                            const CancelHandle& cancel) {
    const ollama::ChatRequest request{
        .model = std::string(model),
        .messages = {{"user", std::string(prompt)}},
        .options = {{"num_ctx", 4096}, {"num_predict", 2048}, {"temperature", 0.5}, {"top_k", 20}, {"top_p", 0.5}},
        .keepAlive = {},
    };
    const auto reply = MV_TRY(ollama::chat(request, {.timeout = 180s, .cancel = cancel}));
    if (reply.status != 200) return fail("local server status " + std::to_string(reply.status));
    if (!reply.json.is_object()) return fail("invalid JSON in local server reply");
    // An empty `response` does not count as an answer and falls through to `message.content`,
    // which is returned even when it is empty.
    if (const auto r = reply.json.find("response"); r != reply.json.end() && r->is_string() && !r->get_ref<const std::string&>().empty())
        return r->get<std::string>();
    if (const auto m = reply.json.find("message"); m != reply.json.end() && m->is_object()) {
        if (const auto c = m->find("content"); c != m->end() && c->is_string()) return c->get<std::string>();
    }
    return fail("unknown response format");
}

std::string refineLocalSentence(App& app, std::string_view model, std::string_view text, const CancelHandle& cancel) {
    std::string current(text);
    for (int pass = 0; pass < 2; ++pass) {
        if (cancel && cancel->cancelled()) break;
        const auto answer = generateAISyncLocalOnly(app, model, kProofreadInstruction + current, cancel);
        // A failed pass leaves `current` as it was, so the second pass tries the same text again.
        // A cancel during the first pass also lands here, and the check at the top of the loop
        // then ends it.
        if (!answer) continue;
        const std::string_view trimmed = text::trimSpace(*answer);
        if (!trimmed.empty()) current = std::string(trimmed);
    }
    return current;
}

std::string ExtractKeywordsLocalAI(App& app, std::string_view sentence) {
    const auto names = GetLocalModels(app);
    if (names.empty()) return std::string(sentence);
    std::string model = names.front();
    // Each search that finds something overrides the choice before it. With "exaone3.5", "llama3"
    // and "qwen2.5:7b" installed, the choice moves from the first name to "llama3" and ends at
    // "qwen2.5:7b".
    if (const auto it = std::ranges::find_if(names, [](const std::string& n) {
            return text::asciiLower(n).find("exaone") == std::string::npos;
        });
        it != names.end())
        model = *it;
    if (const auto it = std::ranges::find_if(names, [](const std::string& n) {
            return n.find("qwen2.5") != std::string::npos || n.find("eeve") != std::string::npos ||
                   n.find("mistral") != std::string::npos;
        });
        it != names.end())
        model = *it;

    const ollama::GenerateRequest request{
        .model = model,
        .prompt = std::string(kKeywordInstruction) + "\n문장: " + std::string(sentence),
        .options = {{"temperature", 0.1}},
        .keepAlive = {},
    };
    const auto reply = ollama::generate(request, {.timeout = 10s});
    if (!reply || reply->status != 200 || !reply->json.is_object()) return std::string(sentence);
    const auto r = reply->json.find("response");
    if (r == reply->json.end() || !r->is_string()) return std::string(sentence);
    const std::string_view trimmed = text::trimSpace(r->get_ref<const std::string&>());
    // The limit counts bytes: a Hangul syllable takes three in UTF-8, so 16 syllables (48 bytes)
    // pass and 17 do not. A longer answer is taken as no keyword list.
    if (trimmed.empty() || trimmed.size() > 50) return std::string(sentence);
    std::string out;
    // Going byte by byte is fine, since UTF-8 has no ASCII bytes inside longer characters. A comma
    // followed by a blank leaves two blanks.
    for (const char c : trimmed) {
        if (c == '"' || c == '\'') continue;
        out.push_back(c == ',' ? ' ' : c);
    }
    return out;
}

}  // namespace mv
