#pragma once
// Text from Japanese Windows carries no encoding mark: what is valid UTF-8 is
// taken as UTF-8, anything else as CP932 (Shift_JIS with Microsoft's extensions).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarrabel {

bool IsValidUtf8(std::string_view text);
// Text made safe to print on a terminal: control characters (C0, DEL, C1) and
// bytes that are no UTF-8 become visible escapes ("\x1B", "\u009B", "\xE9"), so a
// name from an archive can neither move the cursor nor set the window title. Line
// breaks stay when `keepLineBreaks` (a message's own lines).
std::string EscapeForTerminal(std::string_view text, bool keepLineBreaks = false);
// CP932 bytes to UTF-8; a byte sequence that is not CP932 becomes U+FFFD.
std::string Cp932ToUtf8(std::string_view text);
// UTF-8 to CP932; characters CP932 lacks become "?". Empty on invalid UTF-8.
std::string Utf8ToCp932(std::string_view text);
// UTF-8 to CP932 only when every character has a CP932 form that reads back as the same
// character: false for characters CP932 lacks and for those it would turn into another
// ("¥" into "\", "〜" into "～"), so a stored name never silently changes.
bool Utf8ToCp932Exactly(std::string_view text, std::string& cp932);
// Valid UTF-8 unchanged, anything else decoded as CP932.
std::string DecodeLegacyText(std::string_view text);
// The text without the blanks (" ") at its ends.
std::string TrimSpaces(const std::string& text);
// ASCII letters changed, everything else (Japanese included) kept: for type codes and switches.
std::string AsciiUpper(std::string text);
std::string AsciiLower(std::string text);
// True when `text` ends with `suffix`, ASCII letters compared without case.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);
// The lines of a text file's content, ended by LF or CR LF; a last line without an end counts.
std::vector<std::string> SplitTextLines(const std::string& text);
// "#,#": thousands grouped with ","; 0 gives an empty text.
std::string FormatThousands(std::uint64_t value);
// The lines joined with LF between them.
std::string JoinTextLines(const std::vector<std::string>& lines);

}  // namespace tarrabel
