/*
 * The recording component and the recording program, for tests.
 *
 * recorder.so exports the entry points of every prefix (Unlha, UnZip, Zip, Cab,
 * UnGCA, Unrar, SevenZip, Yz1, Yz2, Unarj, Tar, Bga, Unbel, UnImp, Kty, Unace, Bh,
 * Paqar, UnHki), the per-entry size entries (BhGetArcOriginalSize,
 * UnHkiGetArcOriginalSize, UnImpGetOriginalSize) and UNACEV2's ACEExtract, so a test
 * can copy it into a program folder under any component file name. recorder-partial.so
 * exports only P, PGetVersion, PGetSubVersion, PCheckArchive and PGetFileCount of
 * every prefix: a component whose archives cannot be walked.
 *
 * recorder-program, copied as yz2dec, yz2enc or rk, logs its arguments and prints
 * scripted output.
 *
 * Both append one line per call to the file named by the environment variable
 * TARRABEL_RECORDER_LOG and answer from the file named by TARRABEL_RECORDER_SCRIPT,
 * which they read anew at every call. Fields are separated by one tab; a tab, a
 * line feed or a carriage return inside a field is written as \t, \n or \r.
 *
 * Log lines
 *   <P>  command        <command text>
 *   <P>  GetVersion | GetSubVersion
 *   <P>  CheckArchive   <path>  <mode>
 *   <P>  GetFileCount   <path>
 *   <P>  OpenArchive    <path>  <mode>
 *   <P>  FindFirst      <pattern>
 *   <P>  FindNext
 *   <P>  CloseArchive
 *   <P>  GetOriginalSize64
 *   <P>  GetArcOriginalSize | GetOriginalSize          (Bh, UnHki / UnImp)
 *   ACE  ACEExtract     <archive>  <file list>  <destination>
 *   <P>  host           none                           (a command without owner)
 *   <P>  host           overwrite  <path>  <answer 1..4>
 *   <P>  host           password   <entry>  <attempt>  <password given | (gave up)>
 *   <P>  host           progress   <done>  <total>  <answer>
 *   program  <name>  <argument 1>  <argument 2> ...     (recorder-program; name
 *                                                      is its file name: rk ...)
 *
 * Script lines (empty lines and lines starting with "#" are ignored)
 *   answer  <P>  <entry>  <value>  [<text>]
 *       What the entry point (the suffix: command, GetVersion, GetSubVersion,
 *       CheckArchive, GetFileCount, OpenArchive, CloseArchive, GetOriginalSize64;
 *       ACEExtract with the prefix ACE) returns. OpenArchive 0 means "cannot open",
 *       any other value opens; GetOriginalSize64 non-zero means "cannot say".
 *       With <text>, the line applies only to calls whose path (for command the
 *       command text, for ACEExtract the archive path) contains it. The last line
 *       that applies wins. Defaults: command 0, GetVersion 100, GetSubVersion 0,
 *       CheckArchive 1, GetFileCount the number of entries, OpenArchive opens,
 *       CloseArchive 0, GetOriginalSize64 0, ACEExtract 0.
 *   entry  <P>  <name>  <size>  [<record size>]
 *       An entry FindFirst / FindNext deliver, in script order. <size> is 64-bit:
 *       GetOriginalSize64 answers it, the per-entry size entries its low 32 bits;
 *       the record's field holds <record size> (default: the low 32 bits of size).
 *   ask  <P>  overwrite  <path>
 *   ask  <P>  password  <entry>  <correct password>
 *   ask  <P>  progress  <done>  <total>  <entry>
 *       What each command of <P> asks its owner, in order. A password question is
 *       repeated while the answer is wrong, until the owner gives up. The command
 *       returns 0x8006 after a cancel answer (overwrite 4, progress non-zero) and
 *       0x8007 after the owner gave up a password, unless an answer line says otherwise.
 *   output  <program>  <first argument | (none) | *>  <text>
 *       A line recorder-program prints when started as <program> with that first
 *       argument ("*": any). Lines are printed in script order.
 *   exit  <program>  <code>          its exit code (default 0)
 *   sleep  <program>  <milliseconds> how long it runs before printing
 */
#ifndef TARRABEL_RECORDER_H
#define TARRABEL_RECORDER_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace recorder {

inline constexpr const char* kLogVariable = "TARRABEL_RECORDER_LOG";
inline constexpr const char* kScriptVariable = "TARRABEL_RECORDER_SCRIPT";

// What a command answers after the owner cancelled or gave up a password, and what
// FindFirst / FindNext answer after the last entry (the components' own codes).
inline constexpr int kCancelledAnswer = 0x8006;
inline constexpr int kPasswordAnswer = 0x8007;
inline constexpr int kFindEnd = -1;

inline std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

inline std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Appends one log line with a single write, so lines of several processes never mix.
inline void AppendLog(const std::vector<std::string>& fields) {
    const char* path = std::getenv(kLogVariable);
    if (!path || !*path) return;
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\t';
        line += Escape(fields[i]);
    }
    line += '\n';
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

// The script's lines split into fields; comments and empty lines left out.
inline std::vector<std::vector<std::string>> ReadScript() {
    std::vector<std::vector<std::string>> lines;
    const char* path = std::getenv(kScriptVariable);
    if (!path || !*path) return lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        lines.push_back(SplitFields(line));
    }
    return lines;
}

}  // namespace recorder

#endif
