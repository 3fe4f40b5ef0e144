#pragma once
/*
 * unace32.so: reads ACE 1.x archives (.ace) through the unace program (Debian
 * package "unace"), which must be on PATH. Entry points: prefix "Unace" (see
 * tarrabel/archiver_api.h). An ACE 2.0 archive fails with
 * TARRABEL_ERROR_UNSUPPORTED and a reason saying so.
 *
 * Command: <e|x> [switches] "<archive>" "<destination>/" [names...]
 *   e        extract flat: every file lands in the destination itself, stored
 *            folders are dropped
 *   x        extract with the stored folders
 *   -y0      ask before replacing an existing file (the default)
 *   -y1 -o   replace existing files without asking (either switch)
 * Asking goes through the host; with no host the existing file is kept and
 * the command fails. Names after the destination select entries as in the
 * other components. Any other command or switch fails and touches nothing.
 *
 * The entries come from the program's listing ("unace v"); names in CP932 are
 * decoded. The program extracts into a private folder inside the destination;
 * only entries whose names stay inside the destination are moved to their
 * final names: a name with ".." is refused (TARRABEL_ERROR_UNSAFE) and never
 * written; the other entries are extracted (unace is given a private copy in
 * which such names are made harmless, since it would stop at them). unace
 * lists and writes a name that starts with "\" without it, so such a name
 * lands inside the destination. When the program reports an error (a damaged
 * archive, a wrong checksum) no file gets its final name
 * (TARRABEL_ERROR_DAMAGED). unace 1.x takes no password and cannot decrypt: an
 * entry stored with one is refused with that reason (TARRABEL_ERROR_UNSUPPORTED),
 * the entries before it are extracted and unace stops there, so the ones after
 * it are reported as not extracted. Progress while unace runs counts the bytes
 * it has written so far against the sizes of the selected entries.
 *
 * Examples:
 *   x -y0 "/in/a.ace" "/out/"
 *   e -y1 -o "/in/a.ace" "/out/"
 */
#define TARRABEL_UNACE_PREFIX "Unace"
