// Numbers as the configuration and the prompts read them: the value of the number the
// text begins with (sign, digits, fraction, exponent), else 0; integers by rounding to
// the nearest, an exact half going to the even neighbour.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "vorn.h"

double leadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number += text[i++];
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number += text[i++];
            ++digits;
        }
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
        size_t expDigits = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            exponent += text[j++];
            ++expDigits;
        }
        if (expDigits > 0) number += exponent;
    }
    double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : (value > 0 ? 1e308 : -1e308);
}

bool roundsIntoInt16(double value) {
    double r = std::nearbyint(value);
    return r >= INT16_MIN && r <= INT16_MAX;
}

int16_t roundToInt16(double value) {
    if (std::isnan(value)) return 0;
    double r = std::nearbyint(value);
    if (r < INT16_MIN) return INT16_MIN;
    if (r > INT16_MAX) return INT16_MAX;
    return static_cast<int16_t>(r);
}
