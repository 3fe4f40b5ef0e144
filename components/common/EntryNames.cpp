/*
 * Turns stored entry-name bytes into UTF-8 paths and decides which entries a command's patterns
 * pick. DecodeEntryName keeps valid UTF-8 as it is. Otherwise it repairs CP932 second bytes that
 * were turned into slashes, then decodes, escaping any byte CP932 cannot explain. SplitEntryPath
 * cuts the text into components and flags absolute or ".." names. MatchesEntryName is built on
 * WildcardMatch. ResolveLinkTarget uses the same slash splitting to place a link's target among
 * the destination folders.
 */
#include "EntryNames.h"

#include <glib.h>

#include <cstdio>

#include "config/TextEncoding.h"

namespace tarrabel::component {

namespace {

bool IsCp932LeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Some readers turn every "\" byte into "/" before we see the name, which breaks
// CP932 characters ending in 0x5C. "/" is never a valid second byte, so a lead
// byte followed by "/" can only be such a character: give it its byte back.
std::string RestoreSecondBytes(std::string_view raw) {
    std::string bytes(raw);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A lead byte in the last position has no second byte to repair.
        if (!IsCp932LeadByte(static_cast<unsigned char>(bytes[i])) || i + 1 >= bytes.size()) continue;
        if (bytes[i + 1] == '/') bytes[i + 1] = '\\';
        // Skipping the second byte stops it from being read as the lead byte of another pair.
        ++i;
    }
    return bytes;
}

bool IsCp932TrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

void AppendEscaped(std::string& text, unsigned char byte) {
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
    text += escaped;
}

// CP932 decoding that keeps what is not CP932 apart: each such byte becomes
// "%XX", so two names differing only there stay two names. In a name that needed
// this, a literal "%" is written "%25" too, so the escapes read back unambiguously.
std::string DecodeCp932KeepingStrangers(std::string_view bytes) {
    // When the whole name decodes without a replacement character, no byte needs escaping and
    // every "%" stays literal.
    std::string whole = Cp932ToUtf8(bytes);
    if (whole.find(kReplacementCharacter) == std::string::npos) return whole;
    struct Piece {
        std::string text;
        bool literalPercent;
    };
    std::vector<Piece> pieces;
    bool escaped = false;
    for (size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        size_t length = 0;
        // Length is 1 for the single-byte ranges and 2 for a lead byte followed by a valid trail
        // byte. Any other byte gets length 0 and is forced to count as a failure.
        if (byte < 0x80 || (byte >= 0xA1 && byte <= 0xDF))
            length = 1;
        else if (IsCp932LeadByte(byte) && i + 1 < bytes.size() &&
                 IsCp932TrailByte(static_cast<unsigned char>(bytes[i + 1])))
            length = 2;
        std::string decoded = length ? Cp932ToUtf8(bytes.substr(i, length)) : std::string(kReplacementCharacter);
        // On failure only the first byte is escaped and the walk moves on by one byte. The
        // following byte then gets its own try, as a lead byte or a single byte.
        if (decoded.find(kReplacementCharacter) != std::string::npos) {
            std::string escape;
            AppendEscaped(escape, byte);
            pieces.push_back({escape, false});
            escaped = true;
            ++i;
            continue;
        }
        // A "%" is only marked here and rewritten after the loop, because whether any escape
        // happened is known only at the end. For example, "%" followed by a stray byte gives
        // "%25%XX".
        pieces.push_back({decoded, byte == '%'});
        i += length;
    }
    std::string text;
    for (const Piece& p : pieces) text += p.literalPercent && escaped ? "%25" : p.text;
    return text;
}

char FoldCase(char c, bool caseInsensitive) {
    return caseInsensitive && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::vector<std::string_view> SplitOnSlash(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // Using "<=" keeps a trailing empty part. "a//b/" gives "a", "", "b", "", and an empty text
    // gives one empty part; callers drop the empty parts.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string DecodeEntryName(std::string_view raw, bool backslashSeparates) {
    // The UTF-8 test runs on the raw bytes before any backslash is touched.
    std::string text = IsValidUtf8(raw) ? std::string(raw) : DecodeCp932KeepingStrangers(RestoreSecondBytes(raw));
    // Replacing after decoding means a CP932 character whose second byte is the backslash byte is
    // already one character and is not split.
    if (backslashSeparates)
        for (char& c : text)
            if (c == '\\') c = '/';
    return text;
}

std::string ComposedForm(std::string_view utf8) {
    // Mostly ASCII: nothing to compose.
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return std::string(utf8);
    gchar* composed = g_utf8_normalize(utf8.data(), static_cast<gssize>(utf8.size()), G_NORMALIZE_NFC);
    // g_utf8_normalize returns NULL on invalid UTF-8, and the input is then kept unchanged.
    if (!composed) return std::string(utf8);
    std::string text(composed);
    g_free(composed);
    return text;
}

std::string EntryPath::Joined() const {
    std::string joined;
    for (const auto& c : components) {
        if (!joined.empty()) joined += '/';
        joined += c;
    }
    return joined;
}

EntryPath SplitEntryPath(std::string_view name) {
    EntryPath path;
    // A leading slash marks the name unsafe, but its parts are still kept: "/etc/x" gives etc and
    // x.
    if (!name.empty() && name.front() == '/') path.unsafe = true;
    for (std::string_view part : SplitOnSlash(name)) {
        if (part.empty() || part == ".") continue;
        // ".." is flagged but still kept as a component, so callers must check unsafe before using
        // the parts.
        if (part == "..") path.unsafe = true;
        path.components.emplace_back(part);
    }
    return path;
}

bool WildcardMatch(std::string_view pattern, std::string_view text, bool caseInsensitive) {
    // Iterative matcher with one backtrack point: linear enough for names.
    size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCase(pattern[p], caseInsensitive) == FoldCase(text[t], caseInsensitive))) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool MatchesEntryName(std::string_view pattern, const EntryPath& path, bool caseInsensitive) {
    while (pattern.size() > 1 && pattern.back() == '/') pattern.remove_suffix(1);
    while (pattern.size() > 2 && pattern.substr(0, 2) == "./") pattern.remove_prefix(2);
    if (pattern.empty() || path.Empty()) return false;
    std::string prefix;
    for (const auto& component : path.components) {
        if (!prefix.empty()) prefix += '/';
        prefix += component;
        // Each leading run of folders is tried, so "docs" or "do*" picks every entry under docs/.
        if (WildcardMatch(pattern, prefix, caseInsensitive)) return true;
    }
    // A pattern without "/" also tries the file name alone, so "a.txt" picks docs/a.txt.
    return pattern.find('/') == std::string_view::npos &&
           WildcardMatch(pattern, path.components.back(), caseInsensitive);
}

std::optional<std::vector<std::string>> ResolveLinkTarget(const std::vector<std::string>& linkFolder,
                                                          std::string_view target) {
    if (target.empty() || target.front() == '/') return std::nullopt;
    std::vector<std::string> resolved = linkFolder;
    bool seenName = false;
    for (std::string_view part : SplitOnSlash(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // For a link in {a, b}, "../c" gives {a, c}. "x/../y" is refused because a name came
            // first, and "../../../z" is refused once the folders run out.
            if (seenName || resolved.empty()) return std::nullopt;
            resolved.pop_back();
        } else {
            seenName = true;
            resolved.emplace_back(part);
        }
    }
    return resolved;
}

}  // namespace tarrabel::component
