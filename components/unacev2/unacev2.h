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
 * unace32.so. The record carries nobody to ask, so an existing file is never
 * replaced: it is kept and the call fails with TARRABEL_ERROR_NOT_REPLACED.
 * A password in the record is not supported (TARRABEL_ERROR_UNSUPPORTED).
 */
