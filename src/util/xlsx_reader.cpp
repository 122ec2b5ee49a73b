/*
 * Reads an Excel workbook out of a ZIP archive and gives a sheet as rows of display text. Opening
 * follows the package's relationships to the workbook part and loads the sheet list, shared
 * strings and number formats into the object. Asking for rows then parses that sheet's part and
 * resolves its cells against those tables. Numbers pass through a formatter that picks a section
 * of the format code and writes a date or a number. Failures travel as results, and the limits on
 * rows, cells and text are checked while rows are built, so an oversized sheet ends in an error.
 */
#include "util/xlsx_reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include <pugixml.hpp>

namespace mv {

namespace {

constexpr const char* kNoWorkbook = "엑셀 통합 문서(.xlsx) 형식이 아닙니다.";
constexpr const char* kBadXml = "엑셀 파일의 내용이 손상되었습니다.";
constexpr const char* kDoctype = "엑셀 파일에 허용되지 않는 문서 형식 선언(DTD)이 있습니다.";
constexpr std::size_t kMaxColumns = 16'384;  // XFD, the last column a sheet can have

// Characters (code points) of UTF-8 text.
std::size_t charCount(std::string_view text) {
    return static_cast<std::size_t>(
        std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Element and attribute names without their namespace prefix ("x:row" → "row").
std::string_view localName(const char* name) {
    const std::string_view full(name);
    const std::size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// Visits direct child elements in document order. The visitor cannot stop the walk, so one that
// fails midway has to set a flag and return at once on later calls, as `rows` does.
template <class F>
void eachChild(const pugi::xml_node& node, std::string_view name, F&& visit) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child.name()) == name) visit(child);
}

// Without a match the result is a null node, which pugixml treats as having no children and empty
// text, so lookups can be chained without checks in between.
pugi::xml_node childNamed(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && localName(child.name()) == name) return child;
    return {};
}

// The view points into the document and is valid while that lives. A missing attribute and an
// empty one both give "". The name "id" matches just in prefixed form, so a plain id beside "r:id"
// is not mistaken for it.
std::string_view attribute(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (localName(a.name()) == name && (name != "id" || std::strchr(a.name(), ':') != nullptr)) return a.value();
    return {};
}

// The relationship id of a sheet or part: the namespaced "r:id", whatever its prefix.
std::string_view relationId(const pugi::xml_node& node) { return attribute(node, "id"); }

Status parseXml(pugi::xml_document& document, const std::string& text) {
    // parse_default drops a DTD silently; parse_doctype keeps it as a node so that the loop below
    // can find and refuse it. parse_ws_pcdata_single keeps white space that is an element's sole
    // content, so a string of one blank survives.
    const unsigned flags = pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata_single;
    if (!document.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8)) return fail(kBadXml);
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_doctype) return fail(kDoctype);
    return {};
}

Result<pugi::xml_document> readXml(ZipArchive& archive, const std::string& part) {
    // load_buffer works on its own copy of the characters, so the document may outlive `text`.
    std::string text = MV_TRY(archive.read(part));
    pugi::xml_document document;
    MV_TRY_STATUS(parseXml(document, text));
    return document;
}

// The entry name a relationship target names, resolved against the folder of its source part. Only
// ever a name to look up in the archive; "" when ".." climbs above the root.
std::string resolveTarget(std::string_view sourceFolder, std::string_view target) {
    // A leading slash counts from the package root, anything else from the source part's folder.
    // With folder "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml" and
    // "../docs/a.xml" becomes "docs/a.xml". The segments below are views into `joined`, which must
    // stay unchanged until they are put together again.
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(sourceFolder) + std::string(target);
    std::vector<std::string_view> segments;
    const std::string_view all(joined);
    // `<=` lets a text that ends in a slash, or is empty, give one last empty segment, which is
    // dropped; `start` then passes the size and the loop ends.
    for (std::size_t start = 0; start <= all.size();) {
        std::size_t slash = all.find('/', start);
        if (slash == std::string_view::npos) slash = all.size();
        const std::string_view segment = all.substr(start, slash - start);
        if (segment == "..") {
            if (segments.empty()) return {};
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto segment : segments) {
        if (!out.empty()) out += '/';
        out += segment;
    }
    return out;
}

// Keeps the trailing slash, so a relative target can be appended directly; a part at the root
// gives "".
std::string folderOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part gives "_rels/.rels", the
// relationships of the package itself, which is how `open` finds the workbook.
std::string relsOf(std::string_view part) {
    const std::size_t slash = part.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(file) + ".rels";
}

struct Relation {
    std::string type;  // the last segment of the relationship type ("worksheet", "sharedStrings", …)
    // Already resolved to an archive entry name, or "" when it climbed above the root.
    std::string target;
};

// The relationships of `part` by id; none when it has no relationship part.
Result<std::unordered_map<std::string, Relation>> relationsOf(ZipArchive& archive, std::string_view part) {
    std::unordered_map<std::string, Relation> out;
    const std::string rels = relsOf(part);
    if (!archive.contains(rels)) return out;
    const pugi::xml_document document = MV_TRY(readXml(archive, rels));
    const std::string folder = folderOf(part);
    eachChild(document.document_element(), "Relationship", [&](const pugi::xml_node& node) {
        // External targets lie outside the archive and have no entry to look up.
        if (std::string_view(node.attribute("TargetMode").value()) == "External") return;
        std::string_view type = node.attribute("Type").value();
        if (const std::size_t slash = type.rfind('/'); slash != std::string_view::npos) type.remove_prefix(slash + 1);
        // When an id occurs twice, the later relationship replaces the earlier one.
        out[node.attribute("Id").value()] = {std::string(type), resolveTarget(folder, node.attribute("Target").value())};
    });
    return out;
}

// Writes nothing for values of 0x10000 and above. The one caller decodes four hex digits, so it
// passes at most 0xFFFF.
void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// OOXML writes characters XML cannot carry as "_xHHHH_" (a line break inside a cell as "_x000D_").
std::string unescapeOoxml(std::string_view text) {
    if (text.find("_x") == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The length check keeps the closing underscore, six characters on, inside the text.
        if (text[i] == '_' && i + 6 < text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            unsigned long cp = 0;
            const auto [end, ec] = std::from_chars(text.data() + i + 2, text.data() + i + 6, cp, 16);
            // All four digits must parse, otherwise the characters are copied as they stand:
            // "_x00G0_" is left alone.
            if (ec == std::errc() && end == text.data() + i + 6) {
                appendUtf8(out, cp);
                // With the loop's own step this passes the closing underscore, and decoded text is
                // not scanned again. So "_x005F_x000D_" yields the literal "_x000D_" and not a
                // line break.
                i += 6;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The text of a string item (<si> or <is>): its own <t>, or the <t> of each rich run; phonetic
// guides (<rPh>) are not part of the text.
std::string stringItem(const pugi::xml_node& item) {
    std::string out;
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string_view name = localName(child.name());
        // Children other than <t> and <r> are skipped, which is what leaves the phonetic guides
        // out.
        if (name == "t") out += child.text().get();
        else if (name == "r") out += childNamed(child, "t").text().get();
    }
    return unescapeOoxml(out);
}

// "AB12" → column 28 (1-based); 0 when the reference has no letters or is beyond XFD.
std::size_t columnOf(std::string_view reference) {
    std::size_t column = 0;
    for (const char c : reference) {
        if (c >= 'A' && c <= 'Z') column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
        else if (c >= 'a' && c <= 'z') column = column * 26 + static_cast<std::size_t>(c - 'a' + 1);
        else break;
        // Letters are base-26 digits from 1 to 26: XFD is (24 * 26 + 6) * 26 + 4 = 16384, the
        // largest value let through. Testing inside the loop also keeps a long run of letters from
        // overflowing.
        if (column > kMaxColumns) return 0;
    }
    return column;
}

// Accepts a plain decimal that fills the whole text. Empty, signed, trailing or overflowing input
// gives 0, so the result alone does not tell bad text from a real 0.
std::size_t parseIndex(std::string_view text) {
    std::size_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// ---- number formats -------------------------------------------------------------------------------

struct CivilDate {
    int year, month, day;
};

// Days since 1970-01-01 → date (Howard Hinnant's civil_from_days).
CivilDate civilFromDays(long long z) {
    // Moves the origin to 0000-03-01. Years then start in March and the leap day comes last, which
    // lets the month lengths follow one formula. Day 0 becomes 719468: era 4, year 369 of the era
    // and day 306 of that year, which is 1 January 1970.
    z += 719468;
    // Division truncates towards zero, so negative days are shifted first to land in the era
    // below.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year that began in March, so they belong to the next civil
    // year.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

struct DateTime {
    CivilDate date;
    int weekday;  // 0 = Sunday
    int hour, minute, second;
};

// A serial as the spreadsheet program reads it: days since 1899-12-31 in the 1900 system, which
// counts a 29 February 1900 that never was (serial 60), or since 1904-01-01.
DateTime dateTimeOf(double serial, bool date1904) {
    long long days = static_cast<long long>(std::floor(serial));
    // Rounding to whole seconds absorbs the binary error of day fractions; 0.5 gives 43200.
    long long seconds = std::llround((serial - static_cast<double>(days)) * 86400.0);
    // A fraction such as 0.999999 rounds to a full 86400 seconds, which would read as hour 24; it
    // is carried into the next day.
    if (seconds >= 86400) ++days, seconds -= 86400;
    DateTime out{};
    constexpr long long k1899Dec31 = -25568;  // days since 1970-01-01
    // Serials after 60 lose one day for the 29 February that never was: serial 61 gives -25508,
    // which is 1 March 1900. Serial 60 itself has no real date and is set by hand below.
    const long long epochDays = date1904 ? days - 24107 : k1899Dec31 + days - (days > 60 ? 1 : 0);
    out.date = !date1904 && days == 60 ? CivilDate{1900, 2, 29} : civilFromDays(epochDays);
    // The remainder lies between -6 and 6, so adding 11 keeps the sum positive for dates before
    // 1970. Day 0 gives 11 % 7 = 4, Thursday.
    out.weekday = static_cast<int>(((epochDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    out.hour = static_cast<int>(seconds / 3600);
    out.minute = static_cast<int>(seconds / 60 % 60);
    out.second = static_cast<int>(seconds % 60);
    return out;
}

// The sections of a format code split at ";" outside quotes and escapes.
std::vector<std::string_view> sectionsOf(std::string_view code) {
    // There is at least one section, even for an empty code, because the rest is pushed after the
    // loop; `formatXlsxNumber` relies on that when it takes the first. The views point into
    // `code`.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') quoted = !quoted;
        else if (c == '\\' && !quoted) ++i;
        else if (c == ';' && !quoted) out.push_back(code.substr(start, i - start)), start = i + 1;
    }
    out.push_back(code.substr(start));
    return out;
}

// A section is a date when a date letter stands outside quotes, escapes, padding and brackets. So
// 0"days" is a number in spite of its d and y, and "[Red]0" is one in spite of its d.
bool isDateFormat(std::string_view section) {
    bool quoted = false;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '\\' || c == '_' || c == '*') {
            // Skips the character after an escape, padding or fill sign, which is literal whatever
            // letter it is.
            ++i;
        } else if (c == '[') {
            const std::size_t close = section.find(']', i);
            const std::string_view inside = section.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
            if (!inside.empty() && std::strchr("hHmMsS", inside[0]) != nullptr) return true;  // elapsed time
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (std::strchr("yYdDhHsSmM", c) != nullptr || section.substr(i, 3) == "aaa") {
            return true;
        }
    }
    return false;
}

constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
// Both weekday tables start on Sunday to match `DateTime::weekday`.
constexpr std::array<const char*, 7> kWeekdays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 7> kKoreanWeekdays = {"일", "월", "화", "수", "목", "금", "토"};

std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

std::string formatDate(std::string_view section, double serial, bool date1904) {
    // The section is walked from left to right: literals are copied, and a run of one date letter
    // is replaced by a field whose form depends on the run's length. Serial 46086.5 with
    // "yyyy-mm-dd h:mm" gives "2026-03-05 12:00"; the first "mm" is the month, the second the
    // minutes.
    const DateTime at = dateTimeOf(serial, date1904);
    // Looked up before the walk because the marker usually follows the hour it changes.
    const bool twelveHour = section.find("AM/PM") != std::string_view::npos ||
                            section.find("am/pm") != std::string_view::npos;
    std::string out;
    char previousToken = 0;  // the last date letter written, for telling minutes from months
    for (std::size_t i = 0; i < section.size();) {
        const char c = section[i];
        // Takes the letter in lower case and counts its capital too, so "YYYY" and "yyyy" are the
        // same run.
        const auto runOf = [&](char letter) {
            std::size_t n = 0;
            while (i + n < section.size() && (section[i + n] == letter || section[i + n] == letter - 'a' + 'A')) ++n;
            return n;
        };
        if (c == '"') {
            const std::size_t close = section.find('"', i + 1);
            // A quote without its partner runs to the end of the section.
            out += section.substr(i + 1, (close == std::string_view::npos ? section.size() : close) - i - 1);
            i = close == std::string_view::npos ? section.size() : close + 1;
        } else if (c == '\\' && i + 1 < section.size()) {
            out += section[i + 1], i += 2;
        } else if ((c == '_' || c == '*') && i + 1 < section.size()) {
            // An underscore reserves the width of the next character and is shown as one blank; an
            // asterisk fills the cell with the next character and shows nothing here.
            if (c == '_') out += ' ';
            i += 2;
        } else if (c == '[') {
            const std::size_t close = section.find(']', i);
            const std::string_view inside = section.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
            if (!inside.empty() && (inside[0] == 'h' || inside[0] == 'H')) {
                // Elapsed hours keep the whole days: serial 1.5 gives 1 * 24 + 12 = 36. Other
                // bracket contents, such as colours, write nothing.
                const long long hours = static_cast<long long>(std::floor(serial)) * 24 + at.hour;
                out += std::to_string(hours), previousToken = 'h';
            }
            i = close == std::string_view::npos ? section.size() : close + 1;
        } else if (section.substr(i, 5) == "AM/PM" || section.substr(i, 5) == "am/pm") {
            // This case has to stand before the letter cases, or the M of the marker would be read
            // as a month or minutes.
            out += at.hour < 12 ? "AM" : "PM", i += 5;
        } else if (c == 'y' || c == 'Y') {
            const std::size_t n = runOf('y');
            out += n <= 2 ? twoDigits(at.date.year % 100) : std::to_string(at.date.year);
            i += n, previousToken = 'y';
        } else if (c == 'd' || c == 'D') {
            const std::size_t n = runOf('d');
            // One letter gives 5, two 05, three Thu, and more Thursday.
            out += n == 1 ? std::to_string(at.date.day) : n == 2 ? twoDigits(at.date.day)
                 : n == 3 ? std::string(kWeekdays[at.weekday], 3) : std::string(kWeekdays[at.weekday]);
            i += n, previousToken = 'd';
        } else if (c == 'a' && section.substr(i, 3) == "aaa") {
            const std::size_t n = runOf('a');
            out += kKoreanWeekdays[at.weekday];
            // "aaa" gives the single syllable 목, four letters or more the full 목요일.
            if (n >= 4) out += "요일";
            i += n;
        } else if (c == 'h' || c == 'H') {
            const std::size_t n = runOf('h');
            int hour = at.hour;
            // Midnight and noon show as 12, and 13 shows as 1.
            if (twelveHour) hour = hour % 12 == 0 ? 12 : hour % 12;
            out += n == 1 ? std::to_string(hour) : twoDigits(hour);
            i += n, previousToken = 'h';
        } else if (c == 's' || c == 'S') {
            const std::size_t n = runOf('s');
            out += n == 1 ? std::to_string(at.second) : twoDigits(at.second);
            i += n, previousToken = 's';
        } else if (c == 'm' || c == 'M') {
            const std::size_t n = runOf('m');
            // Minutes right after hours or right before seconds; a month otherwise.
            std::size_t next = i + n;
            while (next < section.size() && std::strchr("yYdDhHsSmM", section[next]) == nullptr) ++next;
            // In "h:mm" the hour before decides, in "mm:ss" the seconds after. Three letters or
            // more are a month wherever they stand.
            const bool minutes = n <= 2 && (previousToken == 'h' || (next < section.size() && (section[next] == 's' || section[next] == 'S')));
            if (minutes) {
                out += n == 1 ? std::to_string(at.minute) : twoDigits(at.minute);
            } else {
                const char* month = kMonths[static_cast<std::size_t>(at.date.month - 1)];
                // Five letters or more give the month's initial, so March is "M".
                out += n == 1 ? std::to_string(at.date.month) : n == 2 ? twoDigits(at.date.month)
                     : n == 3 ? std::string(month, 3) : n == 4 ? std::string(month) : std::string(month, 1);
            }
            i += n, previousToken = minutes ? 'm' : 'M';
        } else if (c == '0' && previousToken == 's') {
            i += runOf('0');  // fractions of a second are not shown
        } else {
            out += c, ++i;
        }
    }
    return out;
}

std::string formatGeneral(double value) {
    // Catches negative zero as well, which would otherwise print with a sign.
    if (value == 0) return "0";
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer;
    }
    char buffer[40];
    // Fifteen significant digits hide the binary tail of a double: 0.1 + 0.2 shows as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

std::string groupThousands(const std::string& digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes in wherever a multiple of three digits remains: "1234567" gets one before
        // the 2 and one before the 5. The input must be bare digits; `formatNumeric` adds sign and
        // fraction afterwards.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// A numeric section: literal text around one run of digit placeholders (0 # ?) with an optional
// decimal point, thousands separator and percent signs. Scientific notation falls back to General.
std::string formatNumeric(std::string_view section, double value) {
    // The loop reads the code into counts, flags and literal text; the number is written after it.
    // "#,##0.00" gives two decimals, at least one integer digit and grouping, so 1234.5 becomes
    // "1,234.50".
    std::string prefix, suffix;
    int decimals = 0, minInteger = 0, percents = 0;
    bool grouping = false, inDecimals = false, seenDigit = false, scientific = false;
    for (std::size_t i = 0; i < section.size(); ++i) {
        const char c = section[i];
        // Text before the first placeholder goes in front of the number, later text behind it.
        std::string& literal = seenDigit ? suffix : prefix;
        if (c == '"') {
            const std::size_t close = section.find('"', i + 1);
            literal += section.substr(i + 1, (close == std::string_view::npos ? section.size() : close) - i - 1);
            i = close == std::string_view::npos ? section.size() : close;
        } else if (c == '\\' && i + 1 < section.size()) {
            literal += section[++i];
        } else if (c == '_' && i + 1 < section.size()) {
            literal += ' ', ++i;
        } else if (c == '*' && i + 1 < section.size()) {
            ++i;
        } else if (c == '[') {
            const std::size_t close = section.find(']', i);
            i = close == std::string_view::npos ? section.size() : close;
        } else if (c == '0' || c == '#' || c == '?') {
            seenDigit = true;
            if (inDecimals) ++decimals;
            else if (c == '0') ++minInteger;
        } else if (c == '.' && !inDecimals && (seenDigit || (i + 1 < section.size() && std::strchr("0#?", section[i + 1])))) {
            // A point counts as decimal after a placeholder or directly before one. In "No. 0" a
            // blank follows it, so it stays literal.
            inDecimals = true, seenDigit = true;
        } else if (c == ',' && seenDigit && !inDecimals) {
            grouping = true;
        } else if (c == '%') {
            // The sign is both shown and counted, and each one multiplies the value by 100 below:
            // 0.25 with "0%" gives "25%".
            ++percents, literal += '%';
        } else if ((c == 'E' || c == 'e') && seenDigit && i + 1 < section.size() && (section[i + 1] == '+' || section[i + 1] == '-')) {
            scientific = true;
            // The rest of the section describes the exponent, which printf lays out itself.
            break;
        } else {
            literal += c;
        }
    }
    // A section without placeholders shows its text alone, for example a word in place of zero.
    if (!seenDigit) return prefix + suffix;
    // Large enough for plain notation of the biggest double: 309 integer digits, a point and the
    // 30 decimals allowed below. Raising that cap means checking this size.
    char buffer[400];
    if (scientific) {
        std::snprintf(buffer, sizeof buffer, "%.*E", std::min(decimals, 30), value);
        return prefix + buffer;
    }
    for (int p = 0; p < percents; ++p) value *= 100;
    // Halves round away from zero, as the spreadsheet shows them (printf would round them to even).
    decimals = std::min(decimals, 30);
    const double scale = std::pow(10.0, decimals);
    // 0.125 with two decimals scales to 12.5, rounds to 13 and shows 0.13, where printf alone
    // gives 0.12. From 1e15 on, scaling and rounding would add nothing but error, so the value
    // goes to printf as it is.
    const double rounded = std::fabs(value) * scale < 1e15 ? std::round(std::fabs(value) * scale) / scale : std::fabs(value);
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
    std::string number = buffer;
    const std::size_t point = number.find('.');
    std::string integer = number.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : number.substr(point);
    // Without a "0" placeholder the integer part may vanish: 0.5 with "#.00" shows ".50".
    if (integer == "0" && minInteger == 0) integer.clear();
    while (static_cast<int>(integer.size()) < minInteger) integer.insert(integer.begin(), '0');
    // Grouping follows the zero padding so that padded digits are grouped too: 7 with "0,000"
    // gives "0,007".
    if (grouping) integer = groupThousands(integer);
    // Rounding worked on the absolute value, so the sign is put back here, ahead of the prefix: -5
    // with "$0" gives "-$5". A value that rounds to zero loses it, so -0.001 with "0.00" shows
    // "0.00".
    const bool negative = value < 0 && std::strtod(buffer, nullptr) != 0;
    return (negative ? "-" : "") + prefix + integer + fraction + suffix;
}

}  // namespace

// Codes for format ids that a file may use without spelling them out. `rows` searches the file's
// own formats first, so this table answers for ids not defined there. The views refer to string
// literals and stay valid.
std::string_view builtinXlsxFormat(int id) {
    switch (id) {
        case 1: return "0";
        case 2: return "0.00";
        case 3: return "#,##0";
        case 4: return "#,##0.00";
        case 9: return "0%";
        case 10: return "0.00%";
        case 11: return "0.00E+00";
        case 14: return "yyyy-mm-dd";
        case 15: return "d-mmm-yy";
        case 16: return "d-mmm";
        case 17: return "mmm-yy";
        case 18: return "h:mm AM/PM";
        case 19: return "h:mm:ss AM/PM";
        case 20: return "h:mm";
        case 21: return "h:mm:ss";
        case 22: return "yyyy-mm-dd h:mm";
        case 27: case 31: case 36: case 50: case 55: case 56: case 57: case 58:
            return "yyyy\"년\" mm\"월\" dd\"일\"";
        case 28: case 29: case 54: return "mm-dd";
        case 30: return "mm-dd-yy";
        case 32: return "h\"시\" mm\"분\"";
        case 33: return "h\"시\" mm\"분\" ss\"초\"";
        case 34: case 35: case 51: case 52: case 53: return "yyyy-mm-dd";
        case 37: return "#,##0 ;(#,##0)";
        case 38: return "#,##0 ;[Red](#,##0)";
        case 39: return "#,##0.00;(#,##0.00)";
        case 40: return "#,##0.00;[Red](#,##0.00)";
        case 45: return "mm:ss";
        case 46: return "[h]:mm:ss";
        case 47: return "mm:ss.0";
        case 48: return "##0.0E+0";
        case 49: return "@";
        default: return "General";
    }
}

std::string formatXlsxNumber(std::string_view text, std::string_view code, bool date1904) {
    // For text of blanks alone find_last_not_of gives npos, and adding 1 wraps to 0, which leaves
    // an empty view.
    const std::string_view trimmed = text.substr(0, text.find_last_not_of(' ') + 1);
    double value = 0;
    const auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // Text that is not one finite number from start to end is shown unchanged; that covers words,
    // trailing characters and values too large for a double.
    if (trimmed.empty() || ec != std::errc() || end != trimmed.data() + trimmed.size() || !std::isfinite(value))
        return std::string(text);
    if (code == "General" || code == "@") return formatGeneral(value);  // most number cells
    const auto sections = sectionsOf(code);
    std::string_view section = sections[0];
    bool absolute = false;
    // The negative section brings its own marking, so the value goes in without a sign: -1234 with
    // "#,##0 ;(#,##0)" gives "(1,234)". With a single section `formatNumeric` writes the minus.
    if (value < 0 && sections.size() >= 2 && !sections[1].empty()) section = sections[1], absolute = true;
    else if (value == 0 && sections.size() >= 3 && !sections[2].empty()) section = sections[2];
    // The lower-cased copy serves the comparisons below; the formatters get the original section,
    // whose literal text must keep its case.
    std::string lower(section);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    if (section.empty() || lower == "general" || lower == "@") return formatGeneral(value);
    if (isDateFormat(section)) {
        // Serials before 1900 or far beyond 9999 are not dates; the program shows ##### for them.
        if (value < 0 || value > 2958465) return formatGeneral(value);
        return formatDate(section, value, date1904);
    }
    return formatNumeric(section, absolute ? std::fabs(value) : value);
}

XlsxWorkbook::XlsxWorkbook(ZipArchive archive) : archive_(std::move(archive)) {}
XlsxWorkbook::XlsxWorkbook(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook& XlsxWorkbook::operator=(XlsxWorkbook&&) noexcept = default;
XlsxWorkbook::~XlsxWorkbook() = default;

Result<XlsxWorkbook> XlsxWorkbook::open(std::string bytes, XlsxLimits limits) {
    XlsxWorkbook book(MV_TRY(ZipArchive::open(std::move(bytes), limits.zip)));
    book.limits_ = limits;
    ZipArchive& zip = book.archive_;

    // The package's relationships name the workbook part; producers that skip them use the usual name.
    std::string workbookPart;
    for (const auto& [id, relation] : MV_TRY(relationsOf(zip, "")))
        if (relation.type == "officeDocument" && zip.contains(relation.target)) workbookPart = relation.target;
    // The usual name also steps in when the relationship points to an entry the archive does not
    // hold.
    if (workbookPart.empty()) workbookPart = "xl/workbook.xml";
    if (!zip.contains(workbookPart)) return fail(kNoWorkbook);

    const pugi::xml_document workbook = MV_TRY(readXml(zip, workbookPart));
    const pugi::xml_node root = workbook.document_element();
    // Other office documents are ZIP packages of the same build; a text document gets this far and
    // is refused here because its root element is not a workbook.
    if (localName(root.name()) != "workbook") return fail(kNoWorkbook);
    const std::string_view date1904 = attribute(childNamed(root, "workbookPr"), "date1904");
    // Chooses the day from which `rows` counts the date serials of this workbook.
    book.date1904_ = date1904 == "1" || date1904 == "true";

    const auto relations = MV_TRY(relationsOf(zip, workbookPart));
    const std::string folder = folderOf(workbookPart);
    eachChild(childNamed(root, "sheets"), "sheet", [&](const pugi::xml_node& sheet) {
        std::string part;
        // A sheet whose relationship is not found is still listed, with an empty part. Names and
        // parts thus keep the same index, and the failure shows when `rows` is asked for that
        // sheet.
        if (const auto found = relations.find(std::string(relationId(sheet))); found != relations.end())
            part = found->second.target;
        book.sheetNames_.emplace_back(sheet.attribute("name").value());
        book.sheetParts_.push_back(std::move(part));
    });

    // The usual names are defaults that a relationship replaces. Both parts are optional; without
    // them the tables stay empty.
    std::string sharedPart = folder + "sharedStrings.xml", stylesPart = folder + "styles.xml";
    for (const auto& [id, relation] : relations) {
        if (relation.type == "sharedStrings") sharedPart = relation.target;
        else if (relation.type == "styles") stylesPart = relation.target;
    }
    if (zip.contains(sharedPart)) {
        const pugi::xml_document strings = MV_TRY(readXml(zip, sharedPart));
        // Cells refer to these strings by position, so an empty item has to be stored as well or
        // the later ones would shift.
        eachChild(strings.document_element(), "si",
                  [&](const pugi::xml_node& item) { book.shared_.push_back(stringItem(item)); });
    }
    if (zip.contains(stylesPart)) {
        const pugi::xml_document styles = MV_TRY(readXml(zip, stylesPart));
        const pugi::xml_node styleRoot = styles.document_element();
        eachChild(childNamed(styleRoot, "numFmts"), "numFmt", [&](const pugi::xml_node& format) {
            // A format without an id gets -1, which keeps it apart from id 0, the default for cell
            // styles below.
            book.customFormats_.emplace_back(format.attribute("numFmtId").as_int(-1), format.attribute("formatCode").value());
        });
        // A cell's style number is a position in this list, so it takes one entry per <xf>, in
        // file order.
        eachChild(childNamed(styleRoot, "cellXfs"), "xf", [&](const pugi::xml_node& xf) {
            book.cellFormatIds_.push_back(xf.attribute("numFmtId").as_int(0));
        });
    }
    return book;
}

Result<std::vector<XlsxRow>> XlsxWorkbook::rows(std::size_t index) {
    if (index >= sheetParts_.size()) return fail("시트가 없습니다");
    if (sheetParts_[index].empty()) return fail("시트 '" + sheetNames_[index] + "'의 내용을 찾지 못했습니다.");
    const pugi::xml_document sheet = MV_TRY(readXml(archive_, sheetParts_[index]));

    // Goes from style number to format id to code. A style beyond the table counts as id 0, which
    // is General. The view points into `customFormats_` or a literal, both of which outlast the
    // loop below.
    const auto formatCode = [this](std::size_t style) -> std::string_view {
        const int id = style < cellFormatIds_.size() ? cellFormatIds_[style] : 0;
        for (const auto& [customId, code] : customFormats_)
            if (customId == id) return code;
        return builtinXlsxFormat(id);
    };

    std::vector<XlsxRow> rows;
    std::size_t cells = 0;
    std::size_t textBytes = 0;
    // Holds success until a check fails, so `!failed` reads as "something has failed".
    Status failed;
    const pugi::xml_node data = childNamed(sheet.document_element(), "sheetData");
    eachChild(data, "row", [&](const pugi::xml_node& rowNode) {
        if (!failed) return;
        std::size_t rowNumber = parseIndex(attribute(rowNode, "r"));
        // A row without a usable number follows the last one so far: after row 5 it becomes row 6.
        if (rowNumber == 0) rowNumber = rows.size() + 1;
        // Tested before the resize, so a huge row number cannot claim memory.
        if (rowNumber > limits_.maxRows) {
            failed = fail("시트의 행이 너무 많습니다 (최대 " + std::to_string(limits_.maxRows) + "행).");
            return;
        }
        // Gaps are filled with empty rows so that row n sits at index n - 1. A number seen before
        // leads back to its existing row, where later cells overwrite earlier ones.
        if (rows.size() < rowNumber) rows.resize(rowNumber);
        XlsxRow& row = rows[rowNumber - 1];
        std::size_t nextColumn = row.size() + 1;
        eachChild(rowNode, "c", [&](const pugi::xml_node& cell) {
            if (!failed) return;
            const std::string_view reference = attribute(cell, "r");
            const std::size_t column = reference.empty() ? nextColumn : columnOf(reference);
            // `columnOf` gives 0 for a bad reference; the upper bound catches cells without a
            // reference that are counted past the last column.
            if (column == 0 || column > kMaxColumns) {
                failed = fail(kBadXml);
                return;
            }
            nextColumn = column + 1;
            const std::string_view type = attribute(cell, "t");
            // A missing <v> gives "" and not a null pointer, so reading the first character below
            // is valid.
            const char* raw = childNamed(cell, "v").text().get();
            std::string value;
            if (type == "s") {
                const std::size_t at = parseIndex(raw);
                // An empty <v> would parse as index 0 and show the first shared string, hence the
                // second test. An index past the table leaves the cell empty.
                if (at < shared_.size() && *raw != '\0') value = shared_[at];
            } else if (type == "inlineStr") {
                value = stringItem(childNamed(cell, "is"));
            } else if (type == "str" || type == "e" || type == "d") {
                // These cells hold text already, such as a formula's string result or an error
                // code, and need no number format.
                value = unescapeOoxml(raw);
            } else if (type == "b") {
                if (*raw != '\0') value = std::string_view(raw) == "1" ? "TRUE" : "FALSE";
            } else if (*raw != '\0') {
                // A cell without a style attribute parses as style 0, the first entry of the style
                // list.
                value = formatXlsxNumber(raw, formatCode(parseIndex(attribute(cell, "s"))), date1904_);
            }
            // Empty cells are left out before the counting, so cells with formatting alone neither
            // lengthen a row nor use up the limits.
            if (value.empty()) return;
            // UTF-8 takes at least one byte a character, so only long texts need counting.
            if (value.size() > limits_.maxCellChars && charCount(value) > limits_.maxCellChars) {
                failed = fail("시트의 한 칸에 글자가 너무 많습니다 (한 칸에 최대 " + std::to_string(limits_.maxCellChars) + "자).");
                return;
            }
            // Counted for each cell that shows text, since one long shared string can be copied
            // into many cells.
            textBytes += value.size();
            if (textBytes > limits_.maxTextBytes) {
                failed = fail("시트의 글자가 너무 많습니다.");
                return;
            }
            if (row.size() < column) {
                // The gap counts too, because the resize creates it: a lone cell in column XFD
                // costs 16384 cells. The limit is tested before the memory is taken.
                cells += column - row.size();
                if (cells > limits_.maxCells) {
                    failed = fail("시트의 칸이 너무 많습니다.");
                    return;
                }
                row.resize(column);
            }
            row[column - 1] = std::move(value);
        });
    });
    // The visitors cannot return an error themselves, so the first one, kept in `failed`, is
    // handed on here and the rows read so far are dropped.
    if (!failed) return std::unexpected(failed.error());
    return rows;
}

}  // namespace mv
