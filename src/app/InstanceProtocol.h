#pragma once
// How a later start hands its file part to the running instance: a stream of
// fixed-size messages over a local socket, in the order start, one message per
// character (a Unicode code point), end. The receiver keeps one buffer per
// connection and applies a line only when its end arrives, so two senders at
// once never mix their characters.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarrabel {

// Message kinds (the first field of each message).
enum class ForwardKind : std::uint32_t {
    Start = 0,     // empty the buffer
    Character = 1, // append the character in the second field
    End = 2,       // the line is complete
    Activate = 3,  // come to the front (sent before a line, also when there is none)
};
inline constexpr size_t kForwardMessageSize = 8;  // two little-endian 32-bit fields

// "TarrabelArchiver v0.1.1": the main window's title, which names the instance.
std::string MainWindowTitle();
// The local socket name: the title and the user id, so each user has one instance.
std::string InstanceServerName();

// UTF-8 to code points. A byte that is not part of valid UTF-8 travels as
// U+DC80..U+DCFF so that any file name survives the trip unchanged.
std::u32string DecodeCodePoints(std::string_view text);
std::string EncodeCodePoints(std::u32string_view codePoints);

// The messages for one forwarded file part: Activate, then (when the file part is
// not empty) Start, one Character per code point, End.
std::string EncodeForwardMessages(const std::string& filePart);

// One connection's receiving side.
class ForwardReceiver {
public:
    struct Event {
        ForwardKind kind;  // Activate or End
        std::string line;  // for End: the completed line
    };
    // Takes bytes as they arrive (messages may be split anywhere) and returns what completed.
    std::vector<Event> Feed(std::string_view bytes);

private:
    std::string pending_;     // bytes of an incomplete message
    std::u32string buffer_;   // ForwardBuffer of this connection
};

}  // namespace tarrabel
