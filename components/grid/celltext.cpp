/*
 * Converts cell texts between the form a cell shows and the form its editor takes, and decides
 * which typed bytes are let in. Number texts pass through validateNumber before a value is read,
 * so malformed text ends as zero instead of an error, and date texts are checked by readDate. The
 * picture functions line up byte i of a text with byte i of the mask, so a text must keep its
 * literals in place until stripPicture removes them. No state is kept between calls: the caret and
 * the text being edited come in by reference and are changed in place.
 */
#include "components/grid/celltext.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace celltext {

namespace {

// Compared as unsigned, because a CP949 byte such as 0xB0 is negative where char is signed and
// would then count as a blank.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Second bytes of a character can lie in this range too, so the answer only means something at a
// position known to start a character.
bool isLead(char c) { return static_cast<unsigned char>(c) >= 0x81 && static_cast<unsigned char>(c) <= 0xFE; }

// Start of the character that holds byte pos of text.
size_t charStart(const std::string &text, size_t pos)
{
    // Walks from the front, since a byte alone does not tell whether it is a first or a second
    // half. For the bytes B0 A1 41, pos 1 gives 0 and pos 2 gives 2.
    size_t i = 0;
    while (i < text.size()) {
        size_t len = (isLead(text[i]) && i + 1 < text.size()) ? 2 : 1;
        if (pos < i + len)
            return i;
        i += len;
    }
    // A position at or past the end belongs to no character and comes back unchanged.
    return pos;
}

size_t charLength(const std::string &text, size_t start)
{
    // A lead byte that ends the text counts as one byte, so callers that erase or blank the
    // character stay inside the text.
    return (start + 1 < text.size() && isLead(text[start])) ? 2 : 1;
}

std::string withoutCommas(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != ',')
            out += c;
    return out;
}

double readValue(const std::string &valid)
{
    // from_chars ignores the locale, so "." is the decimal point on every system. Empty text and
    // values out of range give 0.
    double v = 0;
    const char *b = valid.data();
    const char *e = b + valid.size();
    if (b != e && *b == '-') {
        auto r = std::from_chars(b + 1, e, v);
        if (r.ec != std::errc())
            return 0;
        return -v;
    }
    auto r = std::from_chars(b, e, v);
    return r.ec == std::errc() ? v : 0;
}

// The value with d optional decimals and thousands commas: no integer
// digit for a value below 1, no trailing zero decimals, "" for zero.
std::string formatOptionalDigits(double value, int d)
{
    char buf[400];
    // Only the magnitude is formatted; the sign is put back at the end, where it cannot disturb
    // the digit grouping.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, d);
    if (r.ec != std::errc())
        return std::string();
    std::string s(buf, r.ptr);
    std::string ip = s, fp;
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        ip = s.substr(0, dot);
        fp = s.substr(dot + 1);
    }
    while (!fp.empty() && fp.back() == '0')
        fp.pop_back();
    // Dropping all leading zeros leaves no integer part for a value below 1: 0.50 becomes ".5",
    // and zero becomes an empty text.
    size_t nz = 0;
    while (nz < ip.size() && ip[nz] == '0')
        ++nz;
    ip.erase(0, nz);
    std::string grouped;
    for (size_t i = 0; i < ip.size(); ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three. With 1234567
        // that is at i = 1 (six left) and i = 4 (three left), giving 1,234,567.
        if (i > 0 && (ip.size() - i) % 3 == 0)
            grouped += ',';
        grouped += ip[i];
    }
    std::string out = grouped;
    if (!fp.empty())
        out += "." + fp;
    // The sign needs digits to stand before; without the test, a negative value that formats to
    // nothing would show a lone "-".
    if (!out.empty() && value < 0)
        out.insert(out.begin(), '-');
    return out;
}

// Reads year, month and day digit texts as a date in year-month-day order.
bool readDate(const std::string &y, const std::string &m, const std::string &d)
{
    // The length limits also keep the stoi calls below within the range of int.
    if (y.empty() || y.size() > 4 || m.empty() || m.size() > 2 || d.empty() || d.size() > 2)
        return false;
    for (const std::string *part : {&y, &m, &d})
        for (char c : *part)
            if (!isDigit(c))
                return false;
    int year = std::stoi(y), month = std::stoi(m), day = std::stoi(d);
    // Years of one or two digits get a century: 49 is read as 2049 and 50 as 1950. Longer years
    // are taken as written.
    if (y.size() <= 2)
        year += year < 50 ? 2000 : 1900;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int last = days[month - 1];
    // Gregorian leap years: 2000 has a 29 February, 1900 has not.
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        last = 29;
    return day <= last;
}

} // namespace

std::string trimBlanks(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string trimRight(const std::string &s)
{
    size_t e = s.size();
    while (e > 0 && isBlank(s[e - 1]))
        --e;
    return s.substr(0, e);
}

// --- numbers ---------------------------------------------------------------

std::string validateNumber(const std::string &s)
{
    std::string t = trimBlanks(s);
    if (t.empty())
        return "0";
    const size_t dot = t.find('.');
    // Only a dot that is both the first and the last one is dropped, so "12." becomes "12", while
    // "1.2." keeps both dots and is refused by the count below.
    if (dot != std::string::npos && dot == t.size() - 1)
        t.erase(dot, 1);
    if (t.empty() || t == "-" || t == ".")
        return "0";
    int dots = 0, minus = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '.')
            ++dots;
        else if (c == '-') {
            ++minus;
            if (i != 0)
                return "0";
        } else if (!isDigit(c))
            return "0";
    }
    if (dots > 1 || minus > 1)
        return "0";
    // Texts without an integer digit, such as ".5" or "-.5", pass as they are, so callers cannot
    // rely on a digit before the dot.
    return t;
}

std::string decimalsFor(const std::string &s, int d)
{
    const size_t dot = s.find('.');
    const std::string ip = dot == std::string::npos ? s : s.substr(0, dot);
    if (d < 1)
        return ip;
    std::string fp = dot == std::string::npos ? std::string() : s.substr(dot + 1);
    // Extra decimals are cut and not rounded: "1.999" with d = 2 becomes "1.99".
    if (static_cast<int>(fp.size()) > d)
        fp.resize(d);
    while (static_cast<int>(fp.size()) < d)
        fp += '0';
    return ip + "." + fp;
}

// The decimals are fixed first, so limit counts them and the dot as well. With limit 8 and 2
// decimals, "1234567.891" becomes "1234567.89", then "34567.89", and shows as "34,567.89".
std::string formatNumberText(const std::string &s, int limit, int decimals, bool zeroShow)
{
    std::string t = decimalsFor(validateNumber(s), decimals);
    if (limit > 0 && static_cast<int>(t.size()) > limit)
        t.erase(0, t.size() - limit);
    // Validated a second time because the cut can start anywhere in the number and leave a tail
    // such as ".34".
    const double v = readValue(validateNumber(t));
    if (v == 0 && !zeroShow)
        return std::string();
    const size_t dot = t.find('.');
    const int d = dot == std::string::npos ? 0 : static_cast<int>(t.size() - dot - 1);
    std::string out = formatOptionalDigits(v, d);
    if (out.empty() && zeroShow)
        out = "0";
    // formatOptionalDigits drops trailing zeros, so the decimals are padded again here: 0.5 with 2
    // decimals goes from ".5" to ".50", and the step after it makes "0.50".
    out = decimalsFor(out, decimals);
    if (!out.empty() && out[0] == '.')
        out.insert(out.begin(), '0');
    return out;
}

std::string numberTextFromValue(double value, int limit, int decimals, bool zeroShow)
{
    char buf[64];
    // Fifteen digits hide binary rounding noise before decimals are cut. 1.15 * 100 is stored as
    // 114.99999999999999; it becomes "115" here, where cutting the longer text would show 114.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
    return formatNumberText(s, limit, decimals, zeroShow);
}

double valueOfText(const std::string &s)
{
    // The commas must go first, as validateNumber would turn "1,234" into "0".
    return readValue(validateNumber(withoutCommas(s)));
}

std::string numberToEditForm(const std::string &s)
{
    const std::string t = validateNumber(withoutCommas(s));
    // Tests the value and not the text, so "0.00" counts as zero just like "0".
    if (readValue(t) == 0)
        return std::string();
    return t;
}

// --- dates -----------------------------------------------------------------

bool validDateDigits(const std::string &digits)
{
    const std::string t = trimBlanks(digits);
    // Five is the shortest usable text: one year digit followed by two for the month and two for
    // the day.
    if (t.size() < 5)
        return false;
    // Split from the right end, which lets the year have one to four digits: "20240115" gives
    // 2024, 01, 15 and "240115" gives 24, 01, 15.
    return readDate(t.substr(0, t.size() - 4), t.substr(t.size() - 4, 2), t.substr(t.size() - 2));
}

std::string dateToEditForm(const std::string &s)
{
    std::string t;
    for (char c : s)
        if (c != DateSeparator)
            t += c;
    // An empty text is passed through as an empty date; only a text with something left in it has
    // to be a real date.
    if (!t.empty() && !validDateDigits(t))
        return std::string();
    return t;
}

std::string dateToDisplayForm(const std::string &s, bool century)
{
    if (s.empty())
        return s;
    // The fixed positions used below need the exact length, six or eight bytes, so a shorter year
    // is refused here even though validDateDigits takes it.
    const size_t yearLen = century ? 4 : 2;
    if (s.size() != yearLen + 4)
        return std::string();
    const std::string y = s.substr(0, yearLen), m = s.substr(yearLen, 2), d = s.substr(yearLen + 2, 2);
    if (!readDate(y, m, d))
        return std::string();
    // The year is shown as typed. The century that readDate adds serves only the check, so
    // "240115" becomes "24-01-15".
    return y + DateSeparator + m + DateSeparator + d;
}

// --- yes/no ----------------------------------------------------------------

std::string boolToEditForm(const std::string &s, const std::string &trueText)
{
    // The comparison is exact, so an empty cell or any text other than trueText gives "F".
    return s == trueText ? "T" : "F";
}

std::string boolToDisplayForm(const std::string &s, const std::string &trueText,
                              const std::string &falseText)
{
    const std::string t = trimBlanks(s);
    // Blank text has to be ruled out first, because find reports an empty text as found at
    // position 0 and it would count as true.
    if (!t.empty() && std::string("YyTt").find(t) != std::string::npos)
        return trueText;
    return falseText;
}

// --- picture masks -----------------------------------------------------------

std::string applyPicture(const std::string &pic, const std::string &s)
{
    std::string out = pic;
    size_t k = 0;
    // Slots without a value byte become spaces, which keeps every literal at its position, and
    // value bytes beyond the last slot are dropped. "###-####" with "12345" gives "123-45  ".
    for (char &c : out) {
        if (c != '#')
            continue;
        c = k < s.size() ? s[k] : ' ';
        ++k;
    }
    return out;
}

std::string stripPicture(const std::string &pic, const std::string &s)
{
    std::string out;
    // Bytes past the end of the picture have no literal to match and are kept as part of the
    // value.
    for (size_t i = 0; i < s.size(); ++i)
        if (i >= pic.size() || pic[i] == '#')
            out += s[i];
    return out;
}

std::string reapplyPicture(const std::string &pic, const std::string &s)
{
    // Only the right end is trimmed, so leading blanks go on holding their slots and the value
    // does not slide to the left.
    std::string t = s;
    if (!t.empty())
        t = trimRight(stripPicture(pic, t));
    return applyPicture(pic, t);
}

std::string emptyIfOnlyPicture(const std::string &pic, const std::string &s)
{
    return trimBlanks(stripPicture(pic, s)).empty() ? std::string() : s;
}

int firstPictureSlot(const std::string &pic)
{
    const size_t p = pic.find('#');
    return p == std::string::npos ? 0 : static_cast<int>(p);
}

bool pictureType(const std::string &pic, const std::string &bytes, int &selPos, std::string &text)
{
    size_t pos = selPos < 0 ? 0 : static_cast<size_t>(selPos);
    bool typed = false;
    // A two-byte character needs two neighbouring slots, so that it is
    // never split by a literal or by the end of the picture.
    bool fits = pos + bytes.size() <= pic.size();
    for (size_t k = 0; fits && k < bytes.size(); ++k)
        fits = pic[pos + k] == '#';
    if (fits && !bytes.empty()) {
        // A text shorter than the caret position is filled with spaces, so that the replace below
        // has bytes to overwrite.
        if (text.size() < pos + bytes.size())
            text.resize(pos + bytes.size(), ' ');
        // Overwriting half of a two-byte character blanks its other half.
        const size_t start = charStart(text, pos);
        if (start < pos)
            text[start] = ' ';
        // The same for the right edge: a one-byte character typed over the first half of a
        // two-byte one leaves its second half behind, which is blanked here.
        const size_t endChar = charStart(text, pos + bytes.size() - 1);
        if (endChar + charLength(text, endChar) > pos + bytes.size() && pos + bytes.size() < text.size())
            text[pos + bytes.size()] = ' ';
        text.replace(pos, bytes.size(), bytes);
        pos += bytes.size();
        typed = true;
    }
    // Runs even when nothing was typed. After the third digit in "###-####" the caret moves from 3
    // to 4; with no slot left ahead it stays where it is.
    size_t walk = pos;
    while (walk < pic.size() && pic[walk] != '#')
        ++walk;
    if (walk < pic.size())
        pos = walk;
    selPos = static_cast<int>(pos);
    return typed;
}

void pictureBackspace(const std::string &pic, int &selPos, std::string &text)
{
    int pos = selPos;
    // A caret right after literals (after the "-" of ###-####) first steps
    // back over them, so that the slot before them is the one blanked.
    while (pos > 0 && pos <= static_cast<int>(pic.size()) && pic[pos - 1] != '#')
        --pos;
    if (pos > 0 && pos <= static_cast<int>(pic.size()) && pic[pos - 1] == '#') {
        // The slot is blanked and nothing shifts, unlike in pictureDelete. In "###-####" a caret
        // at 4 first steps back to 3, then blanks slot 2 and ends at 2.
        size_t at = static_cast<size_t>(pos - 1);
        if (at < text.size()) {
            // Never leave half of a two-byte character behind.
            const size_t start = charStart(text, at);
            const size_t len = charLength(text, start);
            for (size_t k = start; k < start + len && k < text.size(); ++k)
                text[k] = ' ';
            if (start < at && pic[start] == '#')
                at = start;
        }
        pos = static_cast<int>(at);
    }
    while (pos > 0 && pos <= static_cast<int>(pic.size()) && pic[pos - 1] != '#')
        --pos;
    // A picture that opens with literals would leave the caret before them. In "(###)" backspace
    // at 2 blanks slot 1, walks back to 0 and is put on slot 1 again.
    if (pos <= 0)
        pos = firstPictureSlot(pic);
    selPos = pos;
}

std::string pictureDelete(const std::string &pic, const std::string &s, int selPos)
{
    if (selPos < 0 || selPos >= static_cast<int>(pic.size()) || pic[selPos] != '#')
        return s;
    int n = 0;
    // Turns the caret position into the number of its slot, counted from 1. In "###-####" position
    // 4 is the fourth slot, so "123-4567" loses the 4 and becomes "123-567 ".
    for (int i = 0; i <= selPos; ++i)
        if (pic[i] == '#')
            ++n;
    std::string value = trimBlanks(stripPicture(pic, s));
    if (n <= static_cast<int>(value.size())) {
        const size_t start = charStart(value, n - 1);
        value.erase(start, charLength(value, start));
    }
    return applyPicture(pic, value);
}

// --- key filters -----------------------------------------------------------

bool acceptsOrd(TFormatOrdType ord, const std::string &userChars, const std::string &bytes)
{
    static const char *letters = "abcdefghijklmnopqrstuvwxyzABCEDFGHIJKLMNOPQRSTUVWXYZ ";
    static const char *digits = "0123456789 ";
    static const char *alnum = "0123456789abcdefghijklmnopqrstuvwxyzABCEDFGHIJKLMNOPQRSTUVWXYZ ";
    static const char *literals = "!@#$%^&*()_+-=~`{}[]|\\;:<>,.?/'\" ";
    if (ord == TFormatOrdType::foAll)
        return true;
    // Each byte is tested by itself. The fixed sets hold only ASCII, so a two-byte character is
    // refused by all of them, while foUserDefined takes it when both bytes occur in userChars.
    for (char c : bytes) {
        // strchr also finds the terminating zero of the set, so a zero byte would pass without
        // this test.
        if (c == '\0')
            return false;
        const char *set = nullptr;
        switch (ord) {
        case TFormatOrdType::foAlphabetic: set = letters; break;
        case TFormatOrdType::foNumeric: set = digits; break;
        case TFormatOrdType::foAlphaNumeric: set = alnum; break;
        case TFormatOrdType::foEtcLiteral: set = literals; break;
        case TFormatOrdType::foUserDefined:
            if (userChars.find(c) == std::string::npos)
                return false;
            continue;
        case TFormatOrdType::foAll: break;
        }
        if (!set || !std::strchr(set, c))
            return false;
    }
    return true;
}

bool acceptsNumberKey(char ch, const std::string &text, int selPos, int decimals)
{
    if (isDigit(ch))
        return true;
    // The caret must be at the very start, so a minus can never end up behind a digit.
    if (ch == '-')
        return text.find('-') == std::string::npos && selPos == 0;
    if (ch == '.')
        return decimals > 0 && text.find('.') == std::string::npos;
    return false;
}

bool acceptsDateKey(char ch) { return isDigit(ch); }

// The test for zero is needed because strchr matches the end of the string as well.
bool acceptsBoolKey(char ch) { return std::strchr("FNTYfnty", ch) != nullptr && ch != '\0'; }

} // namespace celltext
