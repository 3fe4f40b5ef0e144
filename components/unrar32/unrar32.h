#pragma once
/*
 * unrar32.so: reads RAR archives of versions 4 and 5 (.rar and RAR
 * self-extracting programs). Entry points: prefix "Unrar" (see
 * tarrabel/archiver_api.h). Encrypted RAR entries are not supported and fail.
 *
 * Command: <-x|-e> [switches] "<archive>" "<destination>/" [names...]
 *   -x       extract with the stored folders
 *   -e       extract flat: every file lands in the destination itself, stored
 *            folders are dropped
 *   -o       replace existing files without asking
 *   -y       answer yes to every question: replace without asking
 * Without -o or -y the component asks before replacing (through the host; with
 * no host the existing file is kept and the command fails).
 * Names after the destination select entries: wildcards * and ?, a folder name
 * takes what lies under it, a name without "/" also matches a file name in any
 * folder. Any other command or switch fails and touches nothing.
 *
 * Examples: -x -y -o "/in/a.rar" "/out/"      -e "/in/a.rar" "/out/" test.txt
 */
#define TARRABEL_UNRAR_PREFIX "Unrar"
