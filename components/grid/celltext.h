#pragma once
// Cell text rules of the string grid: the display and edit forms of number,
// date and yes/no cells, picture masks and per-column key filters.
//
// Texts are CP949 bytes; every position, length and limit counts bytes.
// Numbers show "," as thousands separator and "." as decimal point; dates
// are year, month and day joined by DateSeparator.

#include <string>

namespace celltext {

constexpr char DateSeparator = '-';

// Removes the characters #0..#32 from the named ends.
std::string trimBlanks(const std::string &s);
std::string trimRight(const std::string &s);

// --- numbers ---------------------------------------------------------------

// A number text made valid: trimmed, "" becomes "0", a trailing lone "."
// goes, anything that is not a plain decimal number becomes "0".
std::string validateNumber(const std::string &s);
// The text with exactly d decimals (cut or padded with "0"), or only its
// integer part when d is below 1.
std::string decimalsFor(const std::string &s, int d);
// The display form of a number text: thousands commas, exactly decimals
// places; "" for zero unless zeroShow. A limit above 0 keeps only the last
// limit characters of the (unformatted) number.
std::string formatNumberText(const std::string &s, int limit, int decimals, bool zeroShow);
// The display form of a value (up to 15 significant digits).
std::string numberTextFromValue(double value, int limit, int decimals, bool zeroShow);
// The value of a display or edit text; 0 when it is not a number.
double valueOfText(const std::string &s);
// Edit form of a number: commas removed, validated, "" for zero.
std::string numberToEditForm(const std::string &s);

// --- dates -----------------------------------------------------------------

// True when digits (year digits, then two month and two day digits) name a
// real date.
bool validDateDigits(const std::string &digits);
// Display form to edit form: separators removed; "" when not a real date.
std::string dateToEditForm(const std::string &s);
// Edit form (yymmdd, or yyyymmdd with century) to the display form.
std::string dateToDisplayForm(const std::string &s, bool century);

// --- yes/no ----------------------------------------------------------------

std::string boolToEditForm(const std::string &s, const std::string &trueText);
std::string boolToDisplayForm(const std::string &s, const std::string &trueText,
                              const std::string &falseText);

// --- picture masks ('#' holds one byte of the value, anything else is a
// literal) ------------------------------------------------------------------

std::string applyPicture(const std::string &pic, const std::string &s);
std::string stripPicture(const std::string &pic, const std::string &s);
std::string reapplyPicture(const std::string &pic, const std::string &s);
std::string emptyIfOnlyPicture(const std::string &pic, const std::string &s);
int firstPictureSlot(const std::string &pic);
// Types the bytes of one character at the caret. False when it does not
// fit (nothing typed); the caret then only skips literals.
bool pictureType(const std::string &pic, const std::string &bytes, int &selPos, std::string &text);
// Backspace: blanks the slot left of the caret and walks back over literals.
void pictureBackspace(const std::string &pic, int &selPos, std::string &text);
// Delete: removes the value character at the caret's slot and shifts the
// rest one slot left.
std::string pictureDelete(const std::string &pic, const std::string &s, int selPos);

// --- key filters -----------------------------------------------------------

enum class TFormatOrdType { foAll, foAlphabetic, foNumeric, foAlphaNumeric, foEtcLiteral, foUserDefined };

// True when every byte of a typed character passes the filter.
bool acceptsOrd(TFormatOrdType ord, const std::string &userChars, const std::string &bytes);
// Number cells: digits, "-" first and once, "." once when decimals > 0.
bool acceptsNumberKey(char ch, const std::string &text, int selPos, int decimals);
bool acceptsDateKey(char ch);
bool acceptsBoolKey(char ch);

} // namespace celltext
