/*
 * Builds curriculum lists as JSON, either from a fixed table or generated up to a requested size.
 * For the fixed lists, one walk over the table numbers every standard and hands it to a visitor;
 * the standards list and the levels list both use that walk, so their codes agree. The generated
 * lists agree because both derive code and area from the same index. Nothing depends on time or
 * chance, so repeated calls give equal results.
 */
#include "fakes/fake_curriculum.hpp"

#include <spdlog/fmt/fmt.h>
#include <string>
#include <vector>

namespace mv::test {

namespace {

using Json = nlohmann::json;

// An area has no number of its own: its place in the subject's list, counted from 1, becomes part
// of the code, as does each sentence's place in `standards`. Inserting or reordering entries
// therefore changes the codes after them, including ones that tests look up.
struct Area {
    const char* name;
    std::vector<const char*> standards;  // each a sentence of the standard, in the curriculum's style
};

// One subject for one grade group. The same subject name appears in several entries, so only the
// prefix tells their codes apart and it must stay unique.
struct Subject {
    const char* band;    // "초등학교", "중학교", "고등학교"
    const char* prefix;  // code prefix: the grade group and the subject's letter, e.g. "4국"
    const char* subject;
    std::vector<Area> areas;
};

// Sentences written for this fake in the style of achievement standards; the codes number them in
// order ("4국01-01": grade group 4, 국어, area 1, standard 1).
const std::vector<Subject>& subjects() {
    // Built once on the first call and kept until the program ends, so the returned reference and
    // the string pointers in it stay valid.
    static const std::vector<Subject> all = {
        {"초등학교", "4국", "국어",
         {{"듣기·말하기",
           {"대화의 즐거움을 알고 상대를 존중하며 대화를 나눈다.", "회의에서 의견을 적극적으로 교환한다.",
            "원인과 결과의 관계를 고려하며 듣고 말한다.", "적절한 표정, 몸짓, 말투로 말한다."}},
          {"읽기",
           {"문단과 글의 중심 생각을 파악한다.", "글의 유형을 고려하여 대강의 내용을 간추린다.",
            "읽기 경험과 느낌을 다른 사람과 나누는 태도를 지닌다."}},
          {"쓰기",
           {"중심 문장과 뒷받침 문장을 갖추어 문단을 쓴다.", "목적과 주제를 고려하여 알맞은 자료를 선택하여 글을 쓴다.",
            "마음을 표현하는 글을 쓴다."}},
          {"문법", {"낱말을 분류하고 국어사전에서 찾는다.", "높임법을 알고 언어 예절에 맞게 사용한다."}},
          {"문학", {"시각이나 청각 등 감각적 표현에 주목하며 작품을 감상한다.", "인물, 사건, 배경에 주목하며 작품을 이해한다."}}}},
        {"초등학교", "6국", "국어",
         {{"듣기·말하기", {"구어 의사소통의 특성을 바탕으로 하여 듣기·말하기 활동을 한다.", "토의에 참여하여 다양한 의견을 조정한다."}},
          {"읽기", {"글을 읽고 글쓴이의 주장이나 주제를 파악한다.", "매체에 따른 다양한 읽기 방법을 이해하고 적절하게 적용하며 읽는다."}},
          {"쓰기", {"쓰기는 절차에 따라 의미를 구성하고 표현하는 과정임을 이해하고 글을 쓴다.", "목적이나 주제에 따라 알맞은 내용과 매체를 선정하여 글을 쓴다."}}}},
        {"초등학교", "4수", "수학",
         {{"수와 연산", {"큰 수의 자릿값과 위치적 기수법을 이해한다.", "곱하는 수가 한 자리 또는 두 자리 수인 곱셈의 계산 원리를 이해한다.",
                        "분모가 같은 분수끼리의 크기를 비교할 수 있다."}},
          {"도형과 측정", {"직선, 선분, 반직선을 알고 구별할 수 있다.", "각의 크기의 단위인 1도를 알고, 각도기를 이용하여 각의 크기를 측정할 수 있다."}},
          {"자료와 가능성", {"자료를 수집하여 간단한 그림그래프나 막대그래프로 나타낼 수 있다."}}}},
        {"초등학교", "6수", "수학",
         {{"수와 연산", {"약수, 공약수, 최대공약수의 의미를 알고 구할 수 있다.", "분모가 다른 분수의 덧셈과 뺄셈의 계산 원리를 이해하고 그 계산을 할 수 있다."}},
          {"변화와 관계", {"두 양의 크기를 비교하는 상황을 통해 비의 개념을 이해하고, 그 관계를 비로 나타낼 수 있다."}},
          {"도형과 측정", {"직육면체와 정육면체를 알고, 구성 요소와 성질을 이해한다.", "원주율의 의미를 이해하고 원의 넓이를 구하는 방법을 설명할 수 있다."}}}},
        {"초등학교", "4사", "사회",
         {{"지리 인식", {"우리 마을 또는 고장의 모습을 자유롭게 그려 보고, 서로 비교하여 공통점과 차이점을 찾아 고장에 대한 서로 다른 장소감을 탐색한다."}},
          {"정치·경제", {"생산, 소비 등 경제활동을 이해하고, 합리적 선택의 중요성을 탐구한다.", "주민 참여를 통해 지역 문제를 해결하는 방안을 탐구한다."}}}},
        {"초등학교", "4과", "과학",
         {{"운동과 에너지", {"물체의 무게를 정확하게 비교하기 위해서는 저울이 필요함을 알고, 저울을 사용하여 무게를 비교할 수 있다."}},
          {"생명", {"여러 가지 동물을 관찰하여 특징에 따라 동물을 분류할 수 있다.", "식물의 한살이 관찰 계획을 세워 식물을 기르면서 한살이를 관찰할 수 있다."}},
          {"지구와 우주", {"지층의 형성 과정을 모형을 통해 설명할 수 있다."}}}},
        {"초등학교", "4영", "영어",
         {{"이해(듣기·읽기)", {"쉽고 간단한 낱말, 어구, 문장을 듣고 의미를 이해한다.", "일상생활 속의 친숙한 주제에 관한 쉽고 간단한 말이나 대화를 듣고 세부 정보를 파악한다."}},
          {"표현(말하기·쓰기)", {"자신과 주변 사람, 사물에 관해 쉽고 간단한 문장으로 말한다."}}}},
        {"초등학교", "4도", "도덕",
         {{"자신과의 관계", {"도덕 시간에 무엇을 배우며 도덕 공부가 왜 필요한지를 알고 공부하는 방법을 익힌다."}},
          {"타인과의 관계", {"가족을 사랑하고 감사해야 하는 이유를 탐구하고, 가족 간에 지켜야 할 도리와 해야 할 일을 약속으로 정해 실천한다."}}}},
        {"초등학교", "4체", "체육",
         {{"운동", {"건강한 생활 습관을 유지하기 위한 운동의 중요성을 이해하고 생활 속에서 실천한다."}},
          {"스포츠", {"기본 움직임 기술을 바탕으로 경쟁 활동에 참여하며 규칙을 지킨다."}}}},
        {"중학교", "9국", "국어",
         {{"듣기·말하기", {"토론에서 타당한 근거를 들어 반박한다.", "발표 내용을 청중의 관심과 요구에 맞게 구성하여 발표한다."}},
          {"읽기", {"읽기 목적에 따라 다양한 읽기 방법을 적용하며 읽는다.", "글에 사용된 다양한 논증 방법을 파악하며 읽는다."}},
          {"쓰기", {"쓰기는 주제, 목적, 독자, 매체 등을 고려한 문제 해결 과정임을 이해하고 글을 쓴다.",
                   "타당한 근거를 들어 논증하는 글을 쓴다."}},
          {"문법", {"음운의 체계와 특성을 탐구한다.", "문장의 짜임과 양상을 탐구하고 활용한다."}},
          {"문학", {"비유와 상징의 표현 효과를 파악하며 작품을 감상한다.", "보는 이나 말하는 이의 관점에 주목하며 작품을 감상한다."}}}},
        {"중학교", "9수", "수학",
         {{"수와 연산", {"소인수분해의 뜻을 알고, 자연수를 소인수의 곱으로 나타낼 수 있다.", "양수와 음수, 정수와 유리수의 개념을 이해한다."}},
          {"변화와 관계", {"다양한 상황을 문자를 사용한 식으로 나타낼 수 있다.", "일차방정식을 풀 수 있고, 이를 활용하여 문제를 해결할 수 있다."}},
          {"도형과 측정", {"삼각형의 합동 조건을 이해하고, 이를 이용하여 두 삼각형이 합동인지 판별할 수 있다."}}}},
        {"중학교", "9과", "과학",
         {{"물질", {"물질이 입자로 이루어져 있음을 알고, 입자 모형을 이용하여 물질의 상태 변화를 설명할 수 있다."}},
          {"생명", {"생물 다양성의 의미를 설명하고, 생물 다양성 보전 방안을 토의할 수 있다."}}}},
        {"중학교", "9사", "사회",
         {{"지리", {"지도를 통해 위치를 표현하는 방법을 파악하고, 위치의 차이가 인간 생활에 미치는 영향을 분석한다."}},
          {"일반사회", {"민주주의의 발전 과정을 살펴보고, 민주 정치의 기본 원리를 이해한다."}}}},
        {"중학교", "9영", "영어",
         {{"이해", {"일상생활이나 친숙한 일반적 주제에 관한 말이나 글을 듣거나 읽고 세부 정보를 파악한다."}},
          {"표현", {"자신의 경험이나 계획을 간단한 글로 표현한다."}}}},
        {"고등학교", "10공국1", "국어",
         {{"듣기·말하기", {"청중의 관심과 요구를 고려하여 설득하는 말하기를 한다."}},
          {"읽기", {"글의 구조와 논리를 분석하며 비판적으로 읽는다.", "사회적 쟁점을 다룬 글을 읽고 관점과 형식을 비교하며 읽는다."}},
          {"쓰기", {"주제와 독자를 고려하여 타당한 논거를 갖춘 글을 쓴다."}},
          {"문학", {"작품을 해석하는 다양한 관점을 이해하고 작품을 감상한다."}}}},
        {"고등학교", "10공수1", "수학",
         {{"다항식", {"다항식의 사칙연산을 할 수 있다.", "항등식의 성질과 나머지정리를 이해한다."}},
          {"방정식과 부등식", {"복소수의 뜻과 성질을 알고, 사칙연산을 할 수 있다.", "이차방정식과 이차함수의 관계를 이해한다."}}}},
        {"고등학교", "10통과1", "과학탐구",
         {{"물질과 규칙성", {"자연을 시간과 공간에서 기술할 수 있음을 알고, 길이와 시간 측정의 현대적 방법과 다양한 규모의 측정 사례를 조사할 수 있다."}},
          {"시스템과 상호작용", {"지구시스템을 구성하는 요소와 그 상호작용을 설명할 수 있다."}}}},
        {"고등학교", "10통사1", "사회탐구",
         {{"인간, 사회, 환경과 행복", {"시간적, 공간적, 사회적, 윤리적 관점에서 인간, 사회, 환경을 탐구하는 방법을 이해한다."}},
          {"자연환경과 인간", {"자연환경이 인간의 생활 방식과 가치관에 미치는 영향을 분석한다."}}}},
        {"고등학교", "10공영1", "영어",
         {{"이해", {"다양한 주제에 관한 말이나 글의 주제와 요지를 파악한다."}},
          {"표현", {"다양한 주제에 관해 자신의 의견을 논리적으로 말하거나 쓴다."}}}},
    };
    return all;
}

// What a student of each level shows, added to the standard's sentence.
const char* const kLevelNames[] = {"A", "B", "C", "D", "E"};
// Matched with kLevelNames by index, so phrase 0 belongs to "A". Both arrays need the five entries
// that levelsOf() walks through.
const char* const kLevelPhrases[] = {
    "관련 지식과 기능을 정확히 이해하고 새로운 상황에 능숙하게 적용할 수 있다.",
    "관련 지식과 기능을 이해하고 익숙한 상황에 적절하게 적용할 수 있다.",
    "관련 지식과 기능을 대체로 이해하고 안내에 따라 적용할 수 있다.",
    "관련 지식과 기능을 부분적으로 이해하고 도움을 받아 적용할 수 있다.",
    "관련 지식과 기능의 기초적인 내용을 도움을 받아 일부 수행할 수 있다.",
};

// Standards every area has after its own ones: what is learnt applied, argued and shared.
const char* const kCommonFrames[] = {
    "{} 학습에서 익힌 개념과 원리를 실제 생활 상황과 연결하여 설명한다.",
    "{} 학습 과정에서 자신의 생각을 타당한 근거를 들어 표현한다.",
    "{} 학습 과제를 친구와 협력하여 해결하고 그 과정을 성찰한다.",
    "{} 학습에서 다양한 자료와 매체를 활용하여 탐구 결과를 정리한다.",
};

// Visits the standards in table order, area by area. The area number restarts with each subject
// and the standard number with each area. The common sentences carry on from the area's own: "4국"
// area 1 has four, numbered 01-01 to 01-04, so the common ones become 01-05 to 01-08. Adding a
// sentence to an area moves its common ones up by one.
template <class F>
void eachStandard(F&& visit) {
    for (const Subject& subject : subjects()) {
        int areaNumber = 0;
        for (const Area& area : subject.areas) {
            ++areaNumber;
            int number = 0;
            for (const char* sentence : area.standards) {
                ++number;
                // The prefix runs straight into the two-digit area number, with no separator:
                // "9수", area 2, standard 1 gives "9수02-01", and "10공국1", area 1, standard 1 gives
                // "10공국101-01".
                visit(subject, area, fmt::format("{}{:02}-{:02}", subject.prefix, areaNumber, number),
                      std::string(sentence));
            }
            for (const char* frame : kCommonFrames) {
                ++number;
                // The frame is picked while running, so fmt can't check it at compile time and
                // needs runtime(). The area's name fills its placeholder.
                visit(subject, area, fmt::format("{}{:02}-{:02}", subject.prefix, areaNumber, number),
                      fmt::format(fmt::runtime(frame), area.name));
            }
        }
    }
}

// Makes the five rows, A to E, for one code. The text is built from the area's name and the
// level's phrase, not from the standard's sentence, so standards in the same area have equal
// descriptors and differ only by code.
Json levelsOf(const std::string& code, const std::string& area) {
    Json out = Json::array();
    for (int i = 0; i < 5; ++i)
        out.push_back({{"achievement_code", code},
                       {"version", "2022"},
                       {"level", kLevelNames[i]},
                       {"descriptor", area + " 영역의 " + kLevelPhrases[i]}});
    return out;
}

}  // namespace

Json fakeCurriculumStandards() {
    Json out = Json::array();
    eachStandard([&out](const Subject& subject, const Area& area, const std::string& code, const std::string& sentence) {
        out.push_back({{"achievement_code", code},
                       {"version", "2022"},
                       {"subject", subject.subject},
                       {"grade_band", subject.band},
                       {"area_name", area.name},
                       {"content", sentence}});
    });
    return out;
}

// Gives five rows in a row for each standard, in the same order as fakeCurriculumStandards(), so
// row n belongs to standard n / 5.
Json fakeCurriculumLevels() {
    Json out = Json::array();
    eachStandard([&out](const Subject&, const Area& area, const std::string& code, const std::string&) {
        // The list from levelsOf() lives until the loop ends and is used nowhere else, so its rows
        // can be moved out.
        for (Json& level : levelsOf(code, area.name)) out.push_back(std::move(level));
    });
    return out;
}

// Subjects change with every entry and school levels with every ten, so all 30 pairs occur before
// one repeats. Entry 25 gets code "S00025", names[5] = "도덕", bands[2] = "고등학교" and area 25 % 7 + 1
// = 5. Codes past 99999 simply grow wider and stay unique. A count of 0 gives an empty list.
Json syntheticCurriculumStandards(std::size_t count) {
    static const char* const bands[] = {"초등학교", "중학교", "고등학교"};
    // The divisors 10 and 3 in the loop are the lengths of these two arrays and must change with
    // them.
    static const char* const names[] = {"국어", "수학", "사회", "과학", "영어", "도덕", "음악", "미술", "체육", "실과"};
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({{"achievement_code", fmt::format("S{:05}", i)},
                       {"version", "2022"},
                       {"subject", names[i % 10]},
                       {"grade_band", bands[(i / 10) % 3]},
                       {"area_name", fmt::format("영역 {}", i % 7 + 1)},
                       {"content", fmt::format("탐구 과제 {}번을 수행하며 핵심 개념을 설명하고 생활 속 문제에 적용한다.", i)}});
    return out;
}

// Gives 5 * count rows. The code and area expressions repeat those of
// syntheticCurriculumStandards(); if one side changes alone, levels no longer match their
// standards.
Json syntheticCurriculumLevels(std::size_t count) {
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i)
        for (Json& level : levelsOf(fmt::format("S{:05}", i), fmt::format("영역 {}", i % 7 + 1)))
            out.push_back(std::move(level));
    return out;
}

}  // namespace mv::test
