/*
 * The calling convention shared by the program and every archiver component.
 *
 * A component is a shared library named after the archiver it stands for
 * ("unlha32.so", "unzip32.so", ...). It exports, with C linkage, entry points
 * whose names are the component's prefix P followed by a suffix:
 *
 *   int   P(void *owner, const char *command, char *output, unsigned int outputSize);
 *   int   PGetVersion(void);
 *   int   PGetSubVersion(void);
 *   int   PCheckArchive(const char *path, int mode);
 *   int   PGetFileCount(const char *path);
 *   void *POpenArchive(void *owner, const char *path, unsigned int mode);
 *   int   PFindFirst(void *archive, const char *pattern, IndividualInfo *info);
 *   int   PFindNext(void *archive, IndividualInfo *info);
 *   int   PCloseArchive(void *archive);
 *   int   PGetOriginalSize64(void *archive, uint64_t *size);  (optional)
 *
 * Strings are UTF-8 and NUL-terminated. The command entry returns 0 on
 * success and anything else on failure; a command it does not understand
 * fails and touches nothing. The program passes an output buffer of
 * TARRABEL_OUTPUT_SIZE bytes and never shows its text.
 */
#ifndef TARRABEL_ARCHIVER_API_H
#define TARRABEL_ARCHIVER_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARRABEL_OUTPUT_SIZE 1024u

/* Mode passed to OpenArchive by most callers. */
#define TARRABEL_OPEN_MODE_DEFAULT 0x400000u

/* One entry of an archive, as FindFirst / FindNext fill it. The layout and
 * offsets are fixed (558 bytes of data; sizeof is 560 with natural alignment). */
typedef struct IndividualInfo {
    uint32_t dwOriginalSize;   /* uncompressed size (low 32 bits; see PGetOriginalSize64) */
    uint32_t dwCompressedSize; /* compressed size */
    uint32_t dwCRC;
    uint32_t uFlag;
    uint32_t uOSType;
    uint16_t wRatio;           /* compressed / uncompressed in tenths of a percent */
    uint16_t wDate;            /* DOS date */
    uint16_t wTime;            /* DOS time */
    char szFileName[513];      /* UTF-8, folders separated by "/" */
    char dummy1[3];
    char szAttribute[8];       /* e.g. "-----w", "d----w" */
    char szMode[8];            /* method text, e.g. "-lh5-", "deflate" */
} IndividualInfo;

#ifdef __cplusplus
static_assert(offsetof(IndividualInfo, wRatio) == 20, "IndividualInfo layout");
static_assert(offsetof(IndividualInfo, szFileName) == 26, "IndividualInfo layout");
static_assert(offsetof(IndividualInfo, szAttribute) == 542, "IndividualInfo layout");
static_assert(offsetof(IndividualInfo, szMode) == 550, "IndividualInfo layout");
static_assert(sizeof(IndividualInfo) == 560, "IndividualInfo size");
#endif

/* Answers of TarrabelHost.confirmOverwrite. */
#define TARRABEL_ANSWER_YES 1
#define TARRABEL_ANSWER_NO 2
#define TARRABEL_ANSWER_YES_TO_ALL 3
#define TARRABEL_ANSWER_CANCEL 4
/* Only from confirmOverwriteEntry: no to this file and to every later one of the command. */
#define TARRABEL_ANSWER_NO_TO_ALL 5

/* confirmOverwriteEntry: an entry's size or time that is not known. */
#define TARRABEL_SIZE_UNKNOWN UINT64_MAX
#define TARRABEL_TIME_UNKNOWN INT64_MIN

/* The owner handle. NULL, or a pointer to this structure: the component's way
 * to ask the user and to report progress. A component reads only the fields
 * that lie within `size`, so the structure can grow. With a NULL owner (or a
 * NULL callback) a component never asks: a file it would have to confirm is
 * kept and reported as not extracted, and an encrypted entry fails. */
typedef struct TarrabelHost {
    uint32_t size;    /* sizeof(TarrabelHost) as the caller compiled it */
    uint32_t magic;   /* TARRABEL_HOST_MAGIC */
    void *context;    /* handed back to every callback */

    /* An existing file is about to be replaced: one of TARRABEL_ANSWER_*. */
    int (*confirmOverwrite)(void *context, const char *path);

    /* An entry is encrypted. `attempt` counts from 1; a later attempt means the
     * previous password was wrong. Write a NUL-terminated password into
     * `buffer` and return 1, or return 0 to give up. */
    int (*askPassword)(void *context, const char *archivePath, const char *entryName,
                       int attempt, char *buffer, unsigned int bufferSize);

    /* Progress of the current command and the entry being written. `done`
     * and `total` share one unit; the components built with this program
     * report bytes of the archive file read so far against the file's size,
     * which every format knows (0 total = unknown). Returning non-zero
     * cancels the command, which then fails cleanly. */
    int (*progress)(void *context, uint64_t done, uint64_t total, const char *entryName);

    /* Added later: read only when `size` covers it. An existing file is about to
     * be replaced by an entry of `entrySize` bytes last changed at `entryTime`
     * (seconds since 1970 UTC); TARRABEL_SIZE_UNKNOWN / TARRABEL_TIME_UNKNOWN when
     * the archive does not say. One of TARRABEL_ANSWER_*, NO_TO_ALL included.
     * When set, components ask this instead of confirmOverwrite. */
    int (*confirmOverwriteEntry)(void *context, const char *path, uint64_t entrySize, int64_t entryTime);

    /* Added later: read only when `size` covers it. An existing file is about to be replaced, whether or not the command asks
     * first. Returning 0 keeps it (the caller still reads that file: the archive
     * itself, or one its batch has yet to extract), and the command fails as for
     * a file it could not replace. A NULL callback lets every replacement go on. */
    int (*mayReplace)(void *context, const char *path);
} TarrabelHost;

#define TARRABEL_HOST_MAGIC 0x54524248u /* "TRBH" */

/* Results of the command entry point of the components built with this
 * program: 0 is success; otherwise the first problem met (a cancel wins over
 * earlier problems). Entries not affected by a problem are still extracted. */
#define TARRABEL_ERROR_COMMAND 0x8001     /* command not understood; nothing was touched */
#define TARRABEL_ERROR_OPEN 0x8002        /* archive missing, unreadable or not of this component's formats */
#define TARRABEL_ERROR_DAMAGED 0x8003     /* damaged or truncated archive data */
#define TARRABEL_ERROR_UNSAFE 0x8004      /* an entry would have landed outside the destination; refused */
#define TARRABEL_ERROR_NOT_REPLACED 0x8005 /* an existing file was kept: nobody could be asked */
#define TARRABEL_ERROR_CANCELLED 0x8006   /* the user cancelled (overwrite question or progress) */
#define TARRABEL_ERROR_PASSWORD 0x8007    /* no password, or the host gave up after wrong ones */
#define TARRABEL_ERROR_UNSUPPORTED 0x8008 /* encryption or method this component cannot read */
#define TARRABEL_ERROR_WRITE 0x8009       /* the destination could not be written (full, rights, a folder in the way) */
#define TARRABEL_ERROR_NO_MATCH 0x800A    /* no entry matched the names given, or the archive holds none */

/* FindFirst / FindNext: no further entry. Other non-zero values are the
 * errors above. */
#define TARRABEL_FIND_END (-1)

/* Function types of the entry points, for dlsym. */
typedef int (*TarrabelCommandFn)(void *owner, const char *command, char *output, unsigned int outputSize);
typedef int (*TarrabelGetVersionFn)(void);
typedef int (*TarrabelCheckArchiveFn)(const char *path, int mode);
typedef int (*TarrabelGetFileCountFn)(const char *path);
typedef void *(*TarrabelOpenArchiveFn)(void *owner, const char *path, unsigned int mode);
typedef int (*TarrabelFindFirstFn)(void *archive, const char *pattern, IndividualInfo *info);
typedef int (*TarrabelFindNextFn)(void *archive, IndividualInfo *info);
typedef int (*TarrabelCloseArchiveFn)(void *archive);
typedef int (*TarrabelGetSize64Fn)(void *archive, uint64_t *size);
/* BhGetArcOriginalSize, UnHkiGetArcOriginalSize, UnImpGetOriginalSize */
typedef uint32_t (*TarrabelGetEntrySizeFn)(void *archive);

/* UNACEV2's own interface: only ACEExtract is called. The record keeps the
 * original's field order; pointers are native. The fields after reserved2 are
 * this program's: how to ask the user and where the reason of a failure goes. */
typedef struct TarrabelAceExtract {
    const char *sourceFolder;   /* "" */
    const char *fileList;       /* entry name or pattern */
    const char *excludeList;    /* "" */
    int32_t fullMatch;          /* 0 */
    char reserved1[64];
    const char *destinationFolder;
    int32_t excludePath;        /* 0: stored paths stay */
    const char *password;       /* "" */
    char reserved2[64];
    void *owner;                /* a TarrabelHost (questions, progress), or NULL: nobody to ask */
    int32_t replaceExisting;    /* non-zero: replace existing files without asking */
    char *output;               /* receives the reason of a failure (NUL-terminated), or NULL */
    uint32_t outputSize;
} TarrabelAceExtract;
typedef int (*TarrabelAceExtractFn)(const char *archivePath, TarrabelAceExtract *record);

#ifdef __cplusplus
}
#endif

#endif
