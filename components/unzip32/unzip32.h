#pragma once
/*
 * unzip32.so: reads ZIP archives (.zip and ZIP self-extracting programs),
 * including entries encrypted with the traditional ZIP method or AES.
 * Entry points: prefix "UnZip" (see tarrabel/archiver_api.h).
 *
 * Command: -x [switches] "<archive>" "<destination>/" [names...]
 *   -x       extract (required)
 *   -j       flat: every file lands in the destination itself, stored
 *            folders are dropped
 *   -o       replace existing files without asking; without it the component
 *            asks (through the host; with no host the existing file is kept and
 *            the command fails)
 *   -C       names after the destination match regardless of ASCII case
 *   -s, -V, -i, -q, -qq  accepted for compatibility; no effect
 * Names after the destination select entries: wildcards * and ?, a folder name
 * takes what lies under it, a name without "/" also matches a file name in any
 * folder. Encrypted entries ask the host for the password, again after a wrong
 * one, until it gives up. Any other command or switch fails and touches nothing.
 *
 * Examples:
 *   -x -o -s -V -i -C -qq "/in/a.zip" "/out/"
 *   -x -j -s -V -i -C -qq "/in/a.zip" "/out/" "doc/read me.txt"
 */
#define TARRABEL_UNZIP_PREFIX "UnZip"
