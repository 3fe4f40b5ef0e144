/*
 * Provides UTF-8 validation, escaping for terminals, CP932/UTF-8 conversion through iconv, and
 * small ASCII string helpers. One decoder, Utf8SequenceAt, drives both IsValidUtf8 and
 * EscapeForTerminal. Convert wraps iconv with an output buffer that grows on demand and replaces
 * bad input byte by byte. The public converters pick the direction and the replacement text.
 * Utf8ToCp932Exactly round-trips its result through Cp932ToUtf8 to reject characters that would
 * change.
 */
#include "config/TextEncoding.h"

#include <iconv.h>

#include <cerrno>

namespace tarrabel {

namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// bytes there are no UTF-8 (overlong forms, surrogates and values past U+10FFFF
// included).
size_t Utf8SequenceAt(std::string_view s, size_t i, char32_t& cp) {
    const size_t n = s.size();
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t len;
    // The lead byte gives the length: 110xxxxx means 2 bytes, 1110xxxx 3 and 11110xxx 4. A bare
    // continuation byte or 0xF8 and above falls to the return of 0.
    if ((c & 0xE0) == 0xC0) {
        len = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected instead of being read past the end.
    if (i + len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // For example, C0 80 decodes to 0 in two bytes (overlong), ED A0 80 to U+D800 (a surrogate),
    // and F4 90 80 80 to 0x110000; all three return 0.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static const char kHex[] = "0123456789ABCDEF";
    out += prefix;
    // Writes `digits` nibbles, starting from the highest: 0x1B with 2 digits gives "1B", and 0x9B
    // with 4 gives "009B".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    char32_t cp;
    for (size_t i = 0; i < s.size();) {
        size_t len = Utf8SequenceAt(s, i, cp);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string EscapeForTerminal(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t len = Utf8SequenceAt(text, i, cp);
        // Only the one bad byte is escaped, and decoding resumes at the next byte, so valid
        // characters after it still print as themselves.
        if (len == 0) {
            // A stray byte could be an 8-bit control to a terminal that is not in UTF-8.
            AppendHex(out, "\\x", static_cast<unsigned char>(text[i]), 2);
            ++i;
            continue;
        }
        if (cp == '\n' && keepLineBreaks) {
            out += '\n';
        } else if (cp < 0x20 || cp == 0x7F) {
            AppendHex(out, "\\x", cp, 2);
        } else if (cp >= 0x80 && cp <= 0x9F) {
            AppendHex(out, "\\u", cp, 4);  // C1 controls: CSI, OSC and the rest in their 8-bit form
        } else {
            // Printable characters are copied as their original bytes.
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

namespace {

std::string Convert(std::string_view text, const char* from, const char* to, const std::string& replacement,
                    bool& ok) {
    ok = true;
    std::string out;
    // Empty input returns empty with ok still true, without opening a converter.
    if (text.empty()) return out;
    iconv_t cd = iconv_open(to, from);
    // When iconv_open fails, ok is false and the result is empty.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ok = false;
        return out;
    }
    std::string input(text);
    char* in = input.data();
    size_t inLeft = input.size();
    // The first guess is 4 bytes per input byte plus 16. E2BIG below doubles the buffer and
    // recomputes `o`, because resizing may move the data.
    out.resize(input.size() * 4 + 16);
    char* o = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        // iconv returns something other than -1 only after converting all remaining input, which
        // ends the loop.
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            size_t used = o - out.data();
            out.resize(out.size() * 2);
            o = out.data() + used;
            outLeft = out.size() - used;
            continue;
        }
        // Invalid or incomplete sequence: replace one byte and go on.
        ok = false;
        size_t used = o - out.data();
        // Room for the replacement is ensured first, since the writes below do not check bounds.
        if (outLeft < replacement.size() + 1) {
            out.resize(out.size() * 2 + replacement.size());
            o = out.data() + used;
            outLeft = out.size() - used;
        }
        for (char c : replacement) {
            *o++ = c;
            --outLeft;
        }
        // Skipping exactly one input byte lets conversion pick up again at the next byte.
        ++in;
        --inLeft;
    }
    // Shrinks the buffer to what was actually written.
    out.resize(o - out.data());
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view text) {
    bool ok;
    return Convert(text, "CP932", "UTF-8", "\xEF\xBF\xBD", ok);
}

std::string Utf8ToCp932(std::string_view text) {
    // Invalid UTF-8 yields an empty result rather than a partial conversion.
    if (!IsValidUtf8(text)) return {};
    bool ok;
    return Convert(text, "UTF-8", "CP932", "?", ok);
}

bool Utf8ToCp932Exactly(std::string_view text, std::string& cp932) {
    cp932.clear();
    if (!IsValidUtf8(text)) return false;
    bool ok;
    std::string converted = Convert(text, "UTF-8", "CP932", "?", ok);
    // ok is false once any replacement was made; the round-trip comparison catches characters that
    // converted without error but into a different one.
    if (!ok || Cp932ToUtf8(converted) != text) return false;
    cp932 = std::move(converted);
    return true;
}

std::string DecodeLegacyText(std::string_view text) {
    // Pure ASCII is valid UTF-8, so it always passes through unchanged.
    if (IsValidUtf8(text)) return std::string(text);
    return Cp932ToUtf8(text);
}

std::string AsciiUpper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    // Only the tails are lowercased and compared; non-ASCII bytes must match exactly.
    return AsciiLower(std::string(text.substr(text.size() - suffix.size()))) == AsciiLower(std::string(suffix));
}

std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without LF still counts, and a final LF adds no empty line: "a\nb\n" gives
        // {"a", "b"}, "\n" gives {""}, and an empty text gives no lines.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Only one CR right before the LF is removed.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

std::string FormatThousands(std::uint64_t value) {
    if (value == 0) return {};
    std::string digits = std::to_string(value), out;
    int n = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        // A comma goes before every third digit counted from the right, so 1234567 gives
        // "1,234,567".
        if (n && n % 3 == 0) out.insert(out.begin(), ',');
        out.insert(out.begin(), *it);
        ++n;
    }
    return out;
}

std::string JoinTextLines(const std::vector<std::string>& lines) {
    std::string text;
    // No LF follows the last line, so JoinTextLines(SplitTextLines("a\nb\n")) gives "a\nb".
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::string TrimSpaces(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    // Only the character ' ' is trimmed, not tabs; a text made only of blanks gives an empty text.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace tarrabel
