// The AI gateway every screen gets generated text from: it chooses the cloud proxy or the local model
// for each request, keeps students' personal data on this computer (masking it for the cloud, or
// staying local), and filters every answer. Blocking calls return the text; a streamed call returns at
// once and delivers its text as "ai:*" events, one stream at a time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace mv {

class App;

// The system message of every request, so the model keeps to language fit for school.
inline constexpr const char* kSafetyPrompt =
    "당신은 교육적이고 도덕적인 답변만을 작성해야 하는 AI 어시스턴트입니다. 차별적 언어, 혐오 표현, 비속어, 욕설을 "
    "절대 사용하지 마십시오. 도덕적, 법적 문제가 없는 안전하고 교육적인 문장만을 작성해야 합니다.";

// Exactly "gpt-4o-mini" and "gpt-4o"; every other name is a model of the local model server.
bool isCloudModel(std::string_view model);
// The task types whose prompts carry students' personal data.
bool isPIITaskType(std::string_view taskType);
// True when `text` contains any non-empty needle.
bool containsAny(std::string_view text, const std::vector<std::string>& needles);
// The installed local model to use in place of a cloud model (never an embedding model).
std::string localFallbackModel(App& app);

Result<std::string> GenerateAISync(App& app, std::string_view model, std::string_view prompt);
Result<std::string> GenerateAISyncTiered(App& app, std::string_view model, std::string_view prompt,
                                         std::string_view tier, std::string_view taskType);

void GenerateAIStream(App& app, std::string_view model, std::string_view systemPrompt, std::string_view prompt);
void GenerateAIStreamTiered(App& app, std::string_view model, std::string_view systemPrompt, std::string_view prompt,
                            std::string_view tier, std::string_view taskType);
// Stops the running stream, if any (it then ends without further events), and every blocking
// generation in flight (each then fails with a cancel message).
void CancelAIGenerate(App& app);

// Waits until no stream task of `app` runs any more (shutdown and tests); false when `limit` passed first.
bool waitForAIStreams(App& app, std::chrono::milliseconds limit);

}  // namespace mv
