#pragma once
// Menu and button captions by number: base + offset. Base 100 holds the Japanese
// captions the program uses, base 200 the English ones with the same offsets.
#include <string>

namespace tarrabel {

inline constexpr int kCaptionBaseJapanese = 100;
inline constexpr int kCaptionBaseEnglish = 200;

namespace caption {
inline constexpr int FileMenu = 1;
inline constexpr int MnuQuit = 2;  // also Btn_Close
inline constexpr int MnuModeExtract = 3;
inline constexpr int MnuModeArchive = 4;
inline constexpr int MnuStart = 5;
inline constexpr int MnuFileLoadFileList = 6;
inline constexpr int MnuFileSaveFileList = 7;
inline constexpr int MnuFiltering = 8;
inline constexpr int MnuSort = 9;
inline constexpr int ToolMenu = 11;
inline constexpr int MnuDLLDown = 12;
inline constexpr int OptionMenu = 13;
inline constexpr int MnuOptGeneral = 14;
inline constexpr int MnuOptExtract = 15;
inline constexpr int MnuOptArchive = 16;
inline constexpr int MnuErrorLog = 17;
inline constexpr int HelpMenu = 21;
inline constexpr int MnuHelp = 22;
inline constexpr int MnuOnlineHelp = 23;
inline constexpr int MnuAbout = 24;
inline constexpr int BtnStartExtract = 31;
inline constexpr int BtnOption = 32;
inline constexpr int BtnStartArchive = 41;
}  // namespace caption

// The caption with that number; empty for a number the table lacks.
std::string LoadCaption(int number);

}  // namespace tarrabel
