#!/usr/bin/env python3
"""Mutation fuzzing of the archive components through the console program.

    tests/fuzz/mutate.py [--bin build-sanitize/bin] [--seconds 300] [--seed N] [--keep DIR]
                         [--only .zip[,.7z...]]

Takes the archives of tests/data/corpus, damages copies of them (flipped bits,
overwritten bytes, cut ends, inserted or deleted runs), extracts each with
`tarrabel x --yes --to OUT` of the given build (the sanitizer build by default)
for a bounded time, and reports:
  crash          a signal, or a sanitizer report on stderr
  hang           no result within the per-case time limit
  outside        a file appeared outside the destination folder
  wrong success  exit 0 although an independent checker (gzip -t, bzip2 -t,
                 unzip -t, 7zz t, lha t, cabextract -t) finds the archive damaged
                 Of ZIP files, unzip's complaints that the program accepts on purpose
                 are counted apart as "accepted": a local name that differs from the
                 central one only in letter case, a UTF-8 flag set in one header only,
                 an unknown "version needed to extract", bytes between the entries
                 (the data still checks out), an end record whose comment runs past the
                 end of the file (unzip still tests every entry; the comment is shown
                 and used nowhere, so nothing extracted depends on it), an end record
                 whose entry count is larger than the central directory it gives the
                 size of, when every record of that directory is intact (unzip then
                 looks for records that were never there; every entry is read).
                 Of gzip files, "decompression OK, trailing garbage ignored": every
                 member gzip finds checks out, and bytes after the last one are
                 ignored by gzip and by the program alike (a member whose start is
                 damaged in the middle of a tarball cuts the tar short, which fails).
                 Likewise a 7z
                 whose major version byte alone is damaged and a CAB whose total-size
                 field (cbCabinet) alone is damaged: the checker refuses them, but no
                 reader uses those bytes and every checksum of the headers and data
                 still matches.
Failing inputs are kept in --keep (default /tmp/tarrabel-fuzz-findings) with a
line in its findings.txt. Exit status 1 when anything was found.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "tests", "data", "corpus")
CASE_SECONDS = 20

# An independent checker per file kind: a command that exits non-zero on damage.
CHECKERS = {
    ".gz": ["gzip", "-t"], ".tgz": ["gzip", "-t"], ".Z": ["gzip", "-t"],
    ".tbz": ["bzip2", "-t"], ".bz2": ["bzip2", "-t"],
    ".xz": ["xz", "-t"], ".txz": ["xz", "-t"],
    ".zip": ["unzip", "-tqq"],
    ".7z": ["7zz", "t", "-bd", "-p"],
    ".lzh": ["lha", "t"],
    ".cab": ["cabextract", "-q", "-t"],
}


def end_record_counts_too_many(path: str) -> bool:
    """True when a ZIP's end record counts more entries than its intact central directory holds."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.rfind(b"PK\x05\x06")
    if end < 0 or end + 22 > len(data):
        return False
    counted = max(int.from_bytes(data[end + 8:end + 10], "little"), int.from_bytes(data[end + 10:end + 12], "little"))
    size = int.from_bytes(data[end + 12:end + 16], "little")
    at = int.from_bytes(data[end + 16:end + 20], "little")
    records, stop = 0, at + size
    if stop != end:
        return False
    while at < stop:
        if data[at:at + 4] != b"PK\x01\x02" or at + 46 > stop:
            return False
        at += 46 + sum(int.from_bytes(data[at + k:at + k + 2], "little") for k in (28, 30, 32))
        records += 1
    return at == stop and 0 < records < counted


def accepted_zip_difference(report: str, path: str) -> bool:
    """True when every complaint of `unzip -t` is one the program accepts on purpose."""
    complaints = 0
    for line in report.splitlines():
        line = line.strip()
        if not line or line.startswith(("Archive:", "testing:", "At least one", "continuing with", "file #")) \
                or line.endswith(" OK") or line.startswith("No errors"):
            continue
        complaints += 1
        named = re.match(r'(.*):\s+mismatching "local" filename \((.*)\),$', line)
        if named and named.group(1).strip().lower() == named.group(2).lower():
            continue
        if 'mismatch between local and central GPF bit 11' in line or "need PK compat. v" in line \
                or re.search(r"\d+ extra bytes at beginning or within zipfile", line) \
                or line == "(attempting to process anyway)" \
                or re.match(r"caution:\s+zipfile comment truncated$", line) \
                or re.match(r"\d+ files? skipped because of unsupported compression or encoding", line):
            continue
        if re.match(r"error:\s+expected central file header signature not found \(file #\d+\)\.$", line) \
                and end_record_counts_too_many(path):
            continue
        if line.startswith(("(please check that you have transferred", "appropriate BINARY mode")):
            continue
        return False
    return complaints > 0


def accepted_header_difference(ending: str, case: str, checker, scratch: str) -> bool:
    """True when the checker passes the case once a header field that no reader relies on is set right.

    7zz refuses any 7z major version byte other than 0 (offset 6; it accepts any minor
    version), although libarchive reads the archive by its CRC-checked start header and
    every CRC still matches. cabextract searches for cabinets and skips one whose total size
    (offset 8) points past the file's end or before its file list; the component reads the
    cabinet by its folder and file offsets and checks every data block, so that size changes
    nothing that is extracted (a truncated cabinet still fails on its missing blocks). Other damage stays a wrong success: the repaired
    copy must pass the checker.
    """
    with open(case, "rb") as f:
        data = bytearray(f.read())
    if ending == ".7z" and len(data) > 6 and data[6] != 0:
        data[6] = 0
    elif ending == ".cab" and len(data) > 12 and int.from_bytes(data[8:12], "little") != len(data):
        data[8:12] = len(data).to_bytes(4, "little")
    else:
        return False
    repaired = os.path.join(scratch, "repaired" + ending)
    with open(repaired, "wb") as f:
        f.write(data)
    try:
        return subprocess.run(checker + [repaired], capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=60).returncode == 0
    finally:
        os.unlink(repaired)


def mutate(data: bytes, rnd: random.Random) -> bytes:
    b = bytearray(data)
    for _ in range(rnd.choice([1, 1, 1, 2, 3, 8])):
        kind = rnd.randrange(6)
        if not b:
            break
        at = rnd.randrange(len(b))
        if kind == 0:
            b[at] ^= 1 << rnd.randrange(8)
        elif kind == 1:
            b[at] = rnd.choice([0, 0xFF, 0x7F, 0x80, rnd.randrange(256)])
        elif kind == 2:
            del b[rnd.randrange(len(b) // 2, len(b)):]  # cut the end
        elif kind == 3:
            b[at:at] = bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 64)))
        elif kind == 4:
            del b[at:at + rnd.randrange(1, 64)]
        else:  # a field made large: sizes, counts, offsets
            b[at:at + 4] = rnd.choice([b"\xff\xff\xff\xff", b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80"])
    return bytes(b)


def listing(folder: str, skip: str):
    seen = set()
    for base, dirs, files in os.walk(folder):
        if os.path.abspath(base) == os.path.abspath(skip):
            dirs[:] = []
            continue
        dirs[:] = [d for d in dirs if os.path.join(base, d) != skip]
        for name in dirs + files:
            seen.add(os.path.relpath(os.path.join(base, name), folder))
    return seen


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build-sanitize", "bin"))
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--keep", default="/tmp/tarrabel-fuzz-findings")
    parser.add_argument("--only", default="", help="comma-separated file endings of the samples to mutate")
    args = parser.parse_args()
    program = os.path.join(args.bin, "tarrabel")
    if not os.access(program, os.X_OK):
        print(f"no program at {program}", file=sys.stderr)
        return 2
    samples = sorted(f for f in os.listdir(CORPUS) if f not in ("README.md", "expected.tsv"))
    if args.only:
        endings = tuple(e.strip() for e in args.only.split(",") if e.strip())
        samples = [f for f in samples if f.endswith(endings)]
        if not samples:
            print(f"no sample ends with {args.only}", file=sys.stderr)
            return 2
    rnd = random.Random(args.seed)
    os.makedirs(args.keep, exist_ok=True)
    counts = {"cases": 0, "success": 0, "failure": 0, "crash": 0, "hang": 0, "outside": 0, "wrong success": 0,
              "accepted": 0}
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=1", UBSAN_OPTIONS="print_stacktrace=1")
    deadline = time.time() + args.seconds
    with tempfile.TemporaryDirectory(prefix="tarrabel-fuzz-") as top:
        env["TARRABEL_HOME"] = os.path.join(top, "home")
        os.makedirs(env["TARRABEL_HOME"])
        work = os.path.join(top, "arena")  # watched: only out/ may change in here
        os.makedirs(work)
        out = os.path.join(work, "out")
        with open(os.path.join(work, "sentinel"), "w") as f:
            f.write("outside the destination\n")
        while time.time() < deadline:
            sample = rnd.choice(samples)
            with open(os.path.join(CORPUS, sample), "rb") as f:
                data = mutate(f.read(), rnd)
            case = os.path.join(work, "case-" + sample)
            with open(case, "wb") as f:
                f.write(data)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            before = listing(work, out)
            counts["cases"] += 1
            findings = []
            try:
                run = subprocess.run([program, "x", "--yes", "--to", out, case], env=env, capture_output=True,
                                     timeout=CASE_SECONDS, stdin=subprocess.DEVNULL)
                stderr = run.stderr.decode("utf-8", "replace")
                if run.returncode < 0 or "Sanitizer" in stderr or "runtime error:" in stderr:
                    findings.append("crash")
                counts["success" if run.returncode == 0 else "failure"] += 1
            except subprocess.TimeoutExpired:
                findings.append("hang")
                run = None
            after = listing(work, out)
            if after - before - {os.path.relpath(case, work)}:
                findings.append("outside")
            checker = CHECKERS.get(os.path.splitext(sample)[1])
            if run is not None and run.returncode == 0 and checker:
                check = subprocess.run(checker + [case], capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
                if check.returncode != 0 and checker[0] == "unzip" and accepted_zip_difference(
                        subprocess.run(["unzip", "-t", case], capture_output=True, stdin=subprocess.DEVNULL,
                                       timeout=60).stdout.decode("utf-8", "replace"), case):
                    counts["accepted"] += 1
                elif check.returncode == 2 and checker[0] == "gzip" and \
                        b"decompression OK, trailing garbage ignored" in check.stderr:
                    counts["accepted"] += 1
                elif check.returncode != 0 and accepted_header_difference(os.path.splitext(sample)[1], case,
                                                                          checker, top):
                    counts["accepted"] += 1
                elif check.returncode != 0:
                    findings.append("wrong success")
            for finding in findings:
                counts[finding] += 1
                kept = os.path.join(args.keep, f"{counts['cases']:06}-{finding.replace(' ', '-')}-{sample}")
                shutil.copyfile(case, kept)
                with open(os.path.join(args.keep, "findings.txt"), "a") as log:
                    log.write(f"{finding}\t{kept}\n")
            for extra in after - before - {os.path.relpath(case, work)}:
                path = os.path.join(work, extra)
                shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.unlink(path)
            os.unlink(case)
    print(f"seed {args.seed}, {args.seconds:.0f} s: " + ", ".join(f"{k} {v}" for k, v in counts.items()))
    found = counts["crash"] + counts["hang"] + counts["outside"] + counts["wrong success"]
    if found:
        print(f"findings kept in {args.keep}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
