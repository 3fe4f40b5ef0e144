#pragma once
/*
 * zip32.so: the ZIP engine behind zip32j.so (libzip). It exports one function,
 * Zip32Command, with the signature of a command entry point; the program calls
 * it through zip32j.so's "Zip".
 *
 * Command: [switches] "<archive>" ["<base folder>/"] <files...>
 *   (no command switch)  add the files; entries of the same name are replaced
 *   -u       update: add new files, replace an entry only with a newer file
 *   -d       delete the entries named after the archive (a folder name takes
 *            what lies under it; * and ? match whole names)
 *   -r       "*" and "*.*" take the base folder's subfolders too
 *   -j       store every file under its own name, without folders
 *   -D       no entries for folders of their own
 *   -S       include hidden files; accepted, they are always included
 *   -0 .. -9 deflate level (-0 stores); 6 without one
 * A file word starting with "@" is a list file: UTF-8, one path a line, in
 * quotation marks or bare. Files are stored relative to the base folder when
 * one is given (a word ending in "/" right after the archive); a file or
 * folder given by its full path is stored under its own name. Folders are
 * taken with everything below them; links are stored as links; "*" or "*.*"
 * means the base folder's files. Names are UTF-8 with the UTF-8 flag; Zip64 is
 * used when sizes need it; times are kept. The archive itself is never added.
 * The new archive is built beside the old one and replaces it only when
 * complete. A missing or unreadable file fails with TARRABEL_ERROR_OPEN and
 * its reason in the output; the other files are still added. Progress is the
 * bytes of the files read; the host's cancel leaves the archive as it was.
 *
 * Examples:
 *   -r -j -6 "/in/report.zip" "/in/report.txt"
 *   -u -S -D -6 "/in/pack.zip" "@/prog/addlist.tmp"
 *   -u -S -D "/x/y.zip" "/in/" "@/prog/addlist2.tmp"
 *   -u -S -D -r "/x/y.zip" "/prog/ArcFiles/" *.*
 *   -d "/x/y.zip" "doc/readme.txt"
 */
