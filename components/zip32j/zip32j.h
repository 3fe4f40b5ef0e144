#pragma once
/*
 * zip32j.so: creates and edits ZIP archives. Entry points: prefix "Zip", the
 * command, ZipGetVersion and ZipGetSubVersion (see tarrabel/archiver_api.h). It
 * hands each command to the ZIP engine zip32.so, which must lie beside it (the
 * command fails with TARRABEL_ERROR_UNSUPPORTED otherwise); the command
 * language is described in zip32/zip32.h.
 */
#define TARRABEL_ZIP_PREFIX "Zip"
