#pragma once
/*
 * cab32.so: reads Microsoft Cabinet archives (.cab and cabinet self-extracting
 * programs). Entry points: prefix "Cab" (see tarrabel/archiver_api.h).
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
 */
#define TARRABEL_CAB_PREFIX "Cab"
