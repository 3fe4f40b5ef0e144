#pragma once
// Small stateless helpers on path text, folders and program look-up. Paths use
// "/" as separator.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarrabel {

class UserInterface;

// Text before the last "/" (no trailing "/"); "/" when the text holds none.
std::string GetFolderPart(const std::string& path);
// Text after the last "/"; the whole text when there is none.
std::string GetFileNamePart(const std::string& path);
// Text after the last "."; the whole text when there is no "."; empty when it ends with ".".
std::string GetExtension(const std::string& path);
// Text before the last "."; the whole text when there is no ".".
std::string StripExtension(const std::string& path);
// Text before the first NUL; empty when the text holds no NUL.
std::string TrimAtNul(const std::string& text);
// False (after telling the user) when the name holds one of \ / : , ; * ? " < > |
bool IsValidFileName(const std::string& name, UserInterface& ui);
// Creates every missing folder of the chain. False when a folder cannot be created.
bool MakeFolderPath(const std::string& path);
// Deletes the files of base/relative and removes the folders up to (not including) base.
bool DeleteFolderChain(const std::string& base, const std::string& relative);
// Absolute path with "." and ".." resolved, each component checked to exist, names as
// stored; empty when a component is missing.
std::string ExpandToLongPath(const std::string& path);
// What ExpandToLongPath gives before it checks the disk: blanks trimmed, made absolute,
// "." and ".." resolved by name; empty for an empty path or no current folder.
std::string NormalAbsolutePath(const std::string& path);
// Looks a bare file name up: program folder, system library folders, PATH (never the
// current folder). True and `folder` (ending with "/") when found.
bool FindOnSearchPath(const std::string& fileName, std::string& folder, const std::string& programFolder);
// Special folders by id: 0 desktop, 5 documents (XDG user folders); others empty for now.
std::string GetSpecialFolder(int id);

// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& content);
// Replaces a file's content through a temporary file beside it and a rename, so the
// old content stays whole until the new one is complete (a crash or a full disk
// leaves the old file). Keeps the file's permissions; a new file gets 0644.
bool WriteFileAtomically(const std::string& path, const std::string& content);

// What a file is, whatever its name: its device and inode. Two paths with the same
// identity name one file; a path whose identity changed names another file now.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of what the path names (a link itself, not its target); nullopt when nothing is there.
std::optional<FileIdentity> FileIdentityOf(const std::string& path);

// True when an ordinary file (not a folder) exists at the path; links are followed.
bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);
// Anything (file, folder, link) at the path.
bool PathExists(const std::string& path);
// The size of a file in bytes; 0 when it cannot be found.
std::uint64_t FileSizeOf(const std::string& path);

// What FileExists, FileSizeOf and FileIdentityOf tell of one path, from one look at
// the disk (two when the path is a link).
struct FileLook {
    bool isFile = false;      // an ordinary file, links followed
    std::uint64_t size = 0;   // 0 unless isFile
    std::optional<FileIdentity> identity;  // of the link itself
    bool throughLink = false; // the path is a link
};
FileLook LookAtFile(const std::string& path);

}  // namespace tarrabel
