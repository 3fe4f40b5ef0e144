/*
 * Encodes a later start's file part as a stream of eight-byte messages and decodes that stream on
 * the receiving side. DecodeCodePoints turns text into code points and keeps bytes that are not
 * valid UTF-8 as U+DC80..U+DCFF. EncodeForwardMessages then writes one Character message per code
 * point between Start and End. ForwardReceiver::Feed gathers bytes in pending_ until whole
 * messages are there and builds the line in buffer_. On End it turns the code points back into
 * bytes with EncodeCodePoints, and the escape range restores the original bytes.
 */
#include "app/InstanceProtocol.h"

#include <unistd.h>

#include "config/UserInterface.h"

namespace tarrabel {
namespace {

// An invalid byte b is always 0x80 or above, since ASCII is always valid, so kEscapeBase + b lands
// in the low-surrogate range that valid UTF-8 never produces.
constexpr char32_t kEscapeBase = 0xDC00;

// Little-endian: 0x12345678 is written as 78 56 34 12, and GetUint32 reads it back the same way
// from four bytes at `at`.
void PutUint32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t GetUint32(std::string_view in, size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= std::uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return value;
}

void PutMessage(std::string& out, ForwardKind kind, std::uint32_t parameter) {
    PutUint32(out, static_cast<std::uint32_t>(kind));
    PutUint32(out, parameter);
}

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is not valid.
size_t ValidSequenceLength(std::string_view s, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    size_t length;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so its lead byte is escaped on
    // its own.
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and encoded surrogates, which keeps the escape
    // range unambiguous. For example, C0 80 decodes to 0, below the minimum 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

// Its only caller passes values up to U+10FFFF that are not surrogates.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string MainWindowTitle() { return std::string(kAppTitle) + " v" + TARRABEL_VERSION; }

// getuid makes the name differ per user, so each user's later starts find only their own instance.
std::string InstanceServerName() { return MainWindowTitle() + "-" + std::to_string(::getuid()); }

std::u32string DecodeCodePoints(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        size_t length = ValidSequenceLength(text, i, cp);
        if (length == 0) {
            // Example: "a\xFFb" gives U+0061, U+DCFF, U+0062.
            out.push_back(kEscapeBase + static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.push_back(cp);
            i += length;
        }
    }
    return out;
}

std::string EncodeCodePoints(std::u32string_view codePoints) {
    std::string out;
    for (char32_t cp : codePoints) {
        // Only U+DC80..U+DCFF turn back into single raw bytes. Other surrogates and values above
        // U+10FFFF are dropped.
        if (cp >= kEscapeBase + 0x80 && cp <= kEscapeBase + 0xFF)
            out.push_back(static_cast<char>(cp - kEscapeBase));
        else if (cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
            AppendUtf8(out, cp);
    }
    return out;
}

std::string EncodeForwardMessages(const std::string& filePart) {
    std::string out;
    PutMessage(out, ForwardKind::Activate, 0);
    // An empty file part yields only the eight-byte Activate. "ab" yields five messages (Activate,
    // Start, 'a', 'b', End), which is 40 bytes.
    if (filePart.empty()) return out;
    PutMessage(out, ForwardKind::Start, 0);
    for (char32_t cp : DecodeCodePoints(filePart)) PutMessage(out, ForwardKind::Character, cp);
    PutMessage(out, ForwardKind::End, 0);
    return out;
}

std::vector<ForwardReceiver::Event> ForwardReceiver::Feed(std::string_view bytes) {
    std::vector<Event> events;
    pending_.append(bytes);
    size_t at = 0;
    // Only whole eight-byte messages are consumed. With 20 bytes pending, two are handled and the
    // last 4 wait in pending_ for the next Feed.
    for (; at + kForwardMessageSize <= pending_.size(); at += kForwardMessageSize) {
        std::uint32_t kind = GetUint32(pending_, at);
        std::uint32_t parameter = GetUint32(pending_, at + 4);
        switch (static_cast<ForwardKind>(kind)) {
        case ForwardKind::Start:
            buffer_.clear();
            break;
        case ForwardKind::Character:
            buffer_.push_back(static_cast<char32_t>(parameter));
            break;
        case ForwardKind::End:
            // End does not clear buffer_; the next Start does.
            events.push_back({ForwardKind::End, EncodeCodePoints(buffer_)});
            break;
        case ForwardKind::Activate:
            events.push_back({ForwardKind::Activate, {}});
            break;
        default:
            break;  // unknown kinds are ignored
        }
    }
    pending_.erase(0, at);
    return events;
}

}  // namespace tarrabel
