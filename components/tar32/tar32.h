#pragma once
/*
 * tar32.so: reads tar archives, plain or compressed (.tar, .tar.gz/.tgz,
 * .tar.bz2/.tbz, .tar.Z, .tar.xz, also lzma, lzip and zstd), and single
 * compressed files (.gz, .bz2, .Z, .xz ...), which extract to the archive's
 * name without that extension (".tgz" and the like give ".tar").
 * Entry points: prefix "Tar" (see tarrabel/archiver_api.h).
 *
 * Command: -x [--use-directory=0|1] "<archive>" "<destination>/" [names...]
 *   -x                    extract (required)
 *   --use-directory=1     keep the stored folders (the default)
 *   --use-directory=0     flat: every file lands in the destination itself,
 *                         stored folders are dropped
 * Existing files are replaced without asking. Names after the destination
 * select entries: wildcards * and ?, a folder name takes what lies under it, a
 * name without "/" also matches a file name in any folder. Any other command or
 * switch fails and touches nothing.
 *
 * Example: -x --use-directory=1 "/in/a.tar.gz" "/out/"
 *
 * Writing (libarchive): -c [switches] "<archive>" <files...>
 *   -c       create the archive of the files (an existing one is replaced when
 *            the new one is complete)
 *   -zN      gzip, level N (6 without N); -BN  bzip2, level N (9 without N);
 *            without either the archive's name decides (.gz, .tgz, .bz2, .tbz),
 *            else a plain tar
 *   --use-directory=0|1   accepted
 * One file compressed into a name that does not say "tar" is that file
 * compressed alone (a .gz header holds its name and time); several files or a
 * folder make a compressed tar (pax where names need it, UTF-8). File words as
 * zip32.h describes them; links are stored as links.
 *
 * Examples:
 *   -c --use-directory=0 -z6 "/out/report.gz" "/in/"report.txt
 *   -c --use-directory=0 -B9 "/in/pack.bz2" "@/prog/addlist.tmp"
 */
#define TARRABEL_TAR_PREFIX "Tar"
