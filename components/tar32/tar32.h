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
 */
#define TARRABEL_TAR_PREFIX "Tar"
