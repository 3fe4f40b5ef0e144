#pragma once
/*
 * unlha32.so: reads LHA archives (.lzh, .lha, and LHA self-extracting programs).
 * Entry points: prefix "Unlha" (see tarrabel/archiver_api.h).
 *
 * Command: <e|x> [switches] "<archive>" "<destination>/" [names...] [switches]
 *   e        extract flat: every file lands in the destination itself, stored
 *            folders are dropped
 *   x        extract with the stored folders
 * Switches may stand anywhere after the command letter:
 *   -c0      ask before replacing an existing file; wins over -y
 *   -c1      replace existing files without asking
 *   -y, -y1  answer yes to every question: replace without asking (unless -c0)
 *   -m0, -m1 message display; accepted, this component never shows windows
 *   -jf0     use stored names as they are; accepted, it is the only behaviour
 * Without -c1 or -y the component asks before replacing (through the host;
 * with no host the existing file is kept and the command fails).
 * Names after the destination select entries: wildcards * and ?, a folder name
 * takes what lies under it, a name without "/" also matches a file name in any
 * folder. Any other command or switch fails and touches nothing.
 *
 * Examples:
 *   x -c1 -m1 -y1 -jf0 "/in/a.lzh" "/out/"
 *   e -c0 -m0  "/in/a.lzh" "/out/" readme.txt -y -jf0
 *
 * Writing (the LZH encoder; level-2 headers, CP932 names):
 *   a [switches] "<archive>" ["<base folder>/"] <files...>   add; same names replaced
 *   u ...                                                    update: only newer files
 *   d [-jyd] "<archive>" <names...>                          delete (a folder takes what lies under it)
 *   -jm0 / -jm1 / -jm2 / -jm3 / -jm4 / -jma   lh0 / lh1 / lh5 / lh6 / lh7 / the smallest of lh5-lh7
 *            (lh5 without one)
 *   -jeN     Huffman buffer size in codes
 *   -jb<folder>   the folder inside the archive the files go to
 *   -x, -jyd accepted; -r   "*" takes subfolders too
 * File words as zip32.h describes them. The old entries are copied byte for byte
 * into a new archive beside the old one, which replaces it when complete. Links
 * cannot be stored and are reported; a name CP932 cannot hold fails that file.
 *
 * Examples:
 *   a -je16384 -jm2 "/in/report.lzh" "/in/report.txt"
 *   a -x "/x/y.lzh"  -jb"docs" "/in/" "@/prog/addlist2.tmp"
 *   d -jyd "/x/y.lzh" "a.txt"
 */
#define TARRABEL_UNLHA_PREFIX "Unlha"
