// Conversions between decimal text and numbers, with the system's rules: surrounding blanks are
// allowed, fractions round to the nearest whole number with halves to even, text that is not a
// number is error 13 and a value outside the target type is error 6.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace starsail {

// Parses a whole decimal number (sign, digits, fraction, exponent; blanks around). Nothing if not a number.
std::optional<double> ParseDecimal(std::string_view text);

double DecimalNumber(std::string_view text);   // error 13 for a non-number
float SingleNumber(std::string_view text);     // error 13, error 6 beyond single range
int32_t WholeNumber(std::string_view text);    // 32-bit, halves to even; errors 13 and 6
int16_t WholeNumber16(std::string_view text);  // 16-bit, halves to even; errors 13 and 6

// nearest(x): to the nearest integer, ties to even. The checked form raises error 6 beyond 32 bits.
double NearestReal(double x);
int32_t Nearest(double x);
int64_t Nearest64(double x);

// Reads the longest decimal number at the start of the text after blanks and tabs; 0 when none.
double LeadingNumber(std::string_view text);

// A single-precision value as text with at most 7 significant digits ("0.5", "1.458333").
std::string FormatSingle(float value);

std::string Trim(std::string_view text);
std::string ToUpperAscii(std::string_view text);

}  // namespace starsail
