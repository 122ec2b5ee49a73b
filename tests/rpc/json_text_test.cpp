/*
 * Holds appendJsonText to the exact bytes of nlohmann's own dump(), which computes each expected
 * text, so none is written by hand.
 */
#include "rpc/json_text.hpp"

#include <gtest/gtest.h>

namespace mv {
namespace {

using Json = nlohmann::json;

TEST(JsonText, WritesWhatDumpWrites) {
    const std::string longText(300, 'a');
    const std::string control = longText + "\"\\\b\f\n\r\t\x01\x1f\x7f/<>&" + "한글 😀";
    // Neither \xff\xfe nor the encoded surrogate \xed\xa0\x80 is valid UTF-8; with the replace
    // handler dump() writes U+FFFD there instead of throwing.
    const std::string invalid = longText + "\xff\xfe" + "끝\xed\xa0\x80";
    const Json cases[] = {
        nullptr, true, false, 0, -1, 18446744073709551615u, -9223372036854775807LL - 1, 0.1, 1e300, -0.0,
        "", "짧은 글", longText, control, invalid, Json::array(), Json::object(),
        Json{{"b", 1}, {"a", {1, 2.5, "x"}}, {control, invalid}, {"", nullptr}},
        Json::array({longText, Json::array({Json::object({{"k", control}})}), Json::binary({1, 2, 3})}),
    };
    for (const auto& value : cases) {
        std::string out;
        appendJsonText(out, value);
        EXPECT_EQ(out, value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

TEST(JsonText, EscapesWhereverInALongTextTheCharacterFalls) {
    // Characters on either side of the escaped ones (space, DEL, Hangul) must pass as they are.
    for (const char special : {'"', '\\', '\n', '\x01', '\x1f', ' ', '\x7f'}) {
        // Eighteen neighbouring positions shift the special character, while at % 9 varies the
        // tail from 0 to 8 letters: at 256 it adds 4.
        for (std::size_t at = 256; at < 274; ++at) {
            std::string text(at, 'a');
            text += special;
            text += "한 \x7f";
            text += std::string(at % 9, 'b');
            std::string out;
            appendJsonText(out, Json(text));
            EXPECT_EQ(out, Json(text).dump()) << "at " << at;
        }
    }
}

}  // namespace
}  // namespace mv
