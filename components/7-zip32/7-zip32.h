#pragma once
/*
 * 7-zip32.so: reads 7z archives (.7z and 7z self-extracting programs) and ZIP
 * archives. A ZIP inside a self-extracting program is not taken: it is the ZIP
 * component's. Entry points: prefix "SevenZip" (see tarrabel/archiver_api.h).
 * Encrypted 7z entries are not supported and fail; encrypted ZIP entries ask the
 * host for the password, again after a wrong one, until it gives up.
 *
 * Command: <e|x> [switches] "<archive>" "<destination>/" [names...]
 *   e        extract flat: every file lands in the destination itself, stored
 *            folders are dropped
 *   x        extract with the stored folders
 *   -y       answer yes to every question: replace existing files without
 *            asking; without it the component asks (through the host; with no
 *            host the existing file is kept and the command fails)
 * Names after the destination select entries: wildcards * and ?, a folder name
 * takes what lies under it, a name without "/" also matches a file name in any
 * folder. Any other command or switch fails and touches nothing.
 *
 * Examples: x -y "/in/a.7z" "/out/"      e "/in/a.7z" "/out/" x.txt
 *
 * Writing, through the 7-Zip program (7zz, started without a shell):
 *   a [switches] "<archive>" ["<base folder>/"] <files...> [switches]
 *            add the files; entries of the same name are replaced unless the
 *            archive's copy is newer
 *   u ...    update: as a, taking only new and newer files
 *   d "<archive>" <names...>
 *            delete the entries named (a folder name takes what lies under it)
 *   -t7z, -tzip   archive type (7z without one)
 *   -mx=N    level 0-9; -ms=, -mf=, -mhc=, -mhcf=, -mhe= on|off (7z only, left
 *            out for ZIP); -mm=Copy|Deflate|Deflate64|BZip2 (ZIP; 7z also takes
 *            LZMA, LZMA2, PPMd); -mfb=N (Deflate word size, left out for other
 *            methods); -mpass=N
 *   -r       "*" and "*.*" take the base folder's subfolders too
 *   -y       accepted
 * File words as zip32.h describes them: "@" list files, a base folder ending
 * in "/", full paths stored under their own names, folders taken whole, links
 * kept as links, the archive itself never added. 7zz works on a copy in a
 * private folder beside the archive, which replaces the archive only when
 * complete; progress is 7zz's percentage of the bytes to pack, and the host's
 * cancel stops 7zz and leaves the archive as it was.
 *
 * Examples:
 *   a -t7z "/in/report.7z" "/in/" "report.txt" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on
 *   a -tzip "/in/report.zip" "/in/" "report.txt" -mx=5 -mm=Deflate -mfb=32 -mpass=1
 *   a -t7z "/in/pack.7z" "@/prog/addlist.tmp" -mx=5 -ms=on -mf=on -mhc=on -mhcf=on
 *   a -t7z -r "/x/y.7z" "/prog/ArcFiles/" *.* -ms=off
 *   d "/x/y.7z" "doc/readme.txt"
 */
#define TARRABEL_SEVENZIP_PREFIX "SevenZip"
