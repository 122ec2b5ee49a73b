// Masks the personal data of a prompt before it may go to cloud AI, and turns the student placeholders
// back into names in the answer (whole answers and streamed pieces).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

class App;

// Placeholder → student name. Only the numbered student tokens are in it: the school, teacher and
// contact tokens are never turned back.
using TokenMap = std::map<std::string, std::string>;

// Everything known on this computer that identifies a person or the school.
struct PersonalData {
    std::vector<std::string> studentNames;  // current and former students
    std::vector<std::string> phones;        // parents' numbers
    std::vector<std::string> schoolNames;
    std::vector<std::string> teacherNames;
};

struct Pseudonymized {
    std::string text;
    TokenMap tokens;
    // A student name still occurs after masking: the text must not leave the computer.
    bool leaked = false;
};

// Masks `text`. Student names become "[학생1]", "[학생2]", ... in the order they are tried (longest
// first), schools "[학교]", teachers "[교사]", phones "[연락처]", resident numbers "[주민번호]" and
// e-mail addresses "[이메일]".
Pseudonymized pseudonymizeForCloud(std::string_view text, const PersonalData& data);

// Masks several texts (a system prompt and a prompt) with one shared token map, so that a name gets the
// same token in each; leaked when a name survives in any of them.
std::vector<std::string> pseudonymizeAll(const std::vector<std::string>& texts, const PersonalData& data,
                                         TokenMap& tokens, bool& leaked);

// The parents' phone numbers of the whole roster (former students too), decrypted and trimmed.
std::vector<std::string> getParentPhones(App& app);
// Every student name of the roster, former students included (names of one character left out).
std::vector<std::string> getAllStudentNames(App& app);

// Puts the names back in place of their tokens.
std::string restorePrompt(std::string_view text, const TokenMap& tokens);

// Restores tokens in a stream whose pieces may end anywhere, inside a token or inside a character: an
// unclosed "[" of at most 30 bytes, and an unfinished UTF-8 character, wait for the next piece.
class StreamRestorer {
public:
    explicit StreamRestorer(TokenMap tokens = {}) : tokens_(std::move(tokens)) {}

    // The text that can be shown now.
    std::string Feed(std::string_view piece);
    // What is still held back; the stream shows it at its end.
    std::string Flush();

private:
    TokenMap tokens_;
    std::string held_;
};

}  // namespace mv
