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
 */
#define TARRABEL_SEVENZIP_PREFIX "SevenZip"
