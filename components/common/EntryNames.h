#pragma once
// Entry names: decoding the stored bytes, splitting them safely, matching the
// names a command asks for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarrabel::component {

// Stored name bytes to UTF-8: valid UTF-8 stays, anything else is CP932. The
// decision is made on the whole name before any splitting, because a CP932
// character may end in the byte of "\". With `backslashSeparates` (names written
// on Windows) a "\" left after decoding is a folder separator.
// Bytes that are neither become "%XX" (two hexadecimal digits), and a "%" of such
// a name becomes "%25"; names that decode cleanly keep their "%" as it is.
std::string DecodeEntryName(std::string_view raw, bool backslashSeparates);

// UTF-8 text in Unicode's composed form (NFC): names made on a Mac store "が" as
// "か" plus a combining mark, which looks the same but is not what users type.
std::string ComposedForm(std::string_view utf8);

// A decoded name split into folders and file name. "." and empty parts are
// dropped; an absolute name or a ".." part makes it unsafe.
struct EntryPath {
    std::vector<std::string> components;
    bool unsafe = false;

    std::string Joined() const;
    bool Empty() const { return components.empty(); }
};
EntryPath SplitEntryPath(std::string_view name);

// Wildcards "*" (any text, "/" included) and "?" (one character).
bool WildcardMatch(std::string_view pattern, std::string_view text, bool caseInsensitive);

// Whether an entry is one a command names: the whole path, a folder above it,
// or, for a name without "/", the entry's own file name.
bool MatchesEntryName(std::string_view pattern, const EntryPath& path, bool caseInsensitive);

// Where a symbolic link's target lands, as folders from the destination, for a
// link placed in `linkFolder`. Empty when it would leave the destination: an
// absolute target, more ".." than folders above the link, or a ".." after a
// name (that name may itself become a link, so the text alone proves nothing).
std::optional<std::vector<std::string>> ResolveLinkTarget(const std::vector<std::string>& linkFolder,
                                                          std::string_view target);

}  // namespace tarrabel::component
