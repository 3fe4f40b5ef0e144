#pragma once
/*
 * unarj32j.so: reads ARJ archives (.arj) through the arj program (Debian package
 * "arj"), which must be on PATH. Entry points: prefix "Unarj" (see
 * tarrabel/archiver_api.h).
 *
 * Command: <e|x> [switches] "<archive>" "<destination>/" [names...]
 *   e        extract flat: every file lands in the destination itself, stored
 *            folders are dropped
 *   x        extract with the stored folders
 *   -y-      replace existing files without asking
 * Without -y- the component asks before replacing (through the host; with no
 * host the existing file is kept and the command fails). Names after the
 * destination select entries as in the other components. Any other command or
 * switch fails and touches nothing.
 *
 * The entries come from the program's listing ("arj v"); names in CP932 are
 * decoded. The program extracts into a private folder inside the destination;
 * only entries whose names stay inside the destination are moved to their
 * final names, so an absolute name or one with ".." is refused
 * (TARRABEL_ERROR_UNSAFE) and never written. When the program reports an error
 * (a damaged archive, a wrong checksum) no file gets its final name
 * (TARRABEL_ERROR_DAMAGED).
 *
 * Entries stored with a password: the host's password question is asked (with
 * the archive, the first such entry and the attempt) and the answer handed to
 * arj as its -g switch, in the argument vector (as typed, then, for archives
 * made on Japanese Windows, in CP932); a wrong answer is asked again,
 * at most 3 times in all, then the command fails (TARRABEL_ERROR_PASSWORD). Without an
 * answer the other entries are extracted and the encrypted ones fail
 * (TARRABEL_ERROR_PASSWORD). Progress while arj runs counts the bytes it has
 * written so far against the sizes of the selected entries.
 *
 * Examples:
 *   x -y- "/in/a.arj" "/out/"
 *   e "/in/a.arj" "/out/"
 */
#define TARRABEL_UNARJ_PREFIX "Unarj"
