#pragma once
/*
 * unacev2.so: the ACE library with its own interface, on the same engine as
 * unace32.so (the unace program; ACE 1.x archives only). It exports one entry:
 *
 *   int ACEExtract(const char *archivePath, TarrabelAceExtract *record);
 *
 * (see tarrabel/archiver_api.h). It extracts the entries `record->fileList`
 * names ("*.*" or "*": all; otherwise one entry name or pattern as the other
 * components take them) into `record->destinationFolder`,
 * keeping the stored folders unless `record->excludePath` is non-zero.
 * Answers 0 or a TARRABEL_ERROR_* code, with the same name checks as
 * unace32.so. An existing file is replaced without asking when
 * `record->replaceExisting` is non-zero; otherwise `record->owner` (a
 * TarrabelHost) is asked, and with no owner the file is kept and the call fails
 * with TARRABEL_ERROR_NOT_REPLACED. The reason of a failure goes to
 * `record->output` when it is given.
 * A password in the record is not supported (TARRABEL_ERROR_UNSUPPORTED).
 */
