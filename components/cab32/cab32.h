#pragma once
/*
 * cab32.so: reads Microsoft Cabinet archives (.cab and cabinet self-extracting
 * programs), and sets of cabinets whose folders run on from one ".cab" into the
 * next (with libmspack; given any cabinet of the set, the set is read from its
 * first one, and a missing cabinet fails the command with its name). Entry
 * points: prefix "Cab" (see tarrabel/archiver_api.h).
 *
 * Command: -x [switches] "<archive>" "<destination>/" [names...]
 *   -x       extract (required)
 *   -j       flat: every file lands in the destination itself, stored
 *            folders are dropped
 *   -o       replace existing files without asking; without it the component
 *            asks (through the host; with no host the existing file is kept and
 *            the command fails)
 * Names after the destination select entries: wildcards * and ?, a folder name
 * takes what lies under it, a name without "/" also matches a file name in any
 * folder. Any other command or switch fails and touches nothing.
 *
 * Example: -x -o "/in/a.cab" "/out/"
 *
 * Writing (libgcab): -a [switches] "<archive>" <files...>
 *   -a       create the cabinet of the files (an existing one is replaced when
 *            the new one is complete)
 *   -mz      MSZIP compression (the default)
 *   -ms      no compression
 *   -ml:N    LZX: cannot be written; fails with TARRABEL_ERROR_UNSUPPORTED and
 *            a Japanese text, nothing is made
 *   -j       accepted: files are always stored without the folders above them
 * File words as zip32.h describes them ("@" list files, full paths stored
 * under their own names, folders taken whole, the archive never added). A
 * cabinet holds files only: folders are implied by the names and links cannot
 * be kept (each is reported and left out). Progress counts the bytes of the
 * files packed; the host's cancel leaves no new file.
 *
 * Examples:
 *   -a -mz "/in/report.cab" "/in/"report.txt
 *   -a -j -ms "/in/pack.cab" "@/prog/addlist.tmp"
 */
#define TARRABEL_CAB_PREFIX "Cab"
