"""Checks a built wheel's contents: the package's sources as they are in the
tree, its version, the very library that the build made, the tags of the
platform, and a RECORD whose every hash and size is right.

    python3 check_wheel.py WHEEL --library FILE --version X.Y.Z --platform TAG --sources FOLDER [--objdump OBJDUMP]

A platform manylinux_ARCH is the tag that the build computes: WHEEL is then
a pattern matching one wheel, whose tag manylinux_2_N_ARCH must name the
newest glibc version that the library needs, read here by objdump (the build
reads readelf), and the library must need nothing outside the manylinux
policy's list of system libraries, nor a C++ runtime's symbol version.
"""
import argparse
import base64
import csv
import glob
import hashlib
import io
import os
import re
import subprocess
import sys
import zipfile


def digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")


# The machine that a library's header names, by the platform tag.
MACHINES = {"win32": ("PE", 0x14C), "win_amd64": ("PE", 0x8664), "linux_x86_64": ("ELF", 62),
            "linux_i686": ("ELF", 3), "linux_aarch64": ("ELF", 183)}
MANYLINUX_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                       "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "ld-linux.so.2"}


def machine(library):
    """("PE", machine) or ("ELF", e_machine) of a library's header; None for neither."""
    if library[:2] == b"MZ" and len(library) >= 0x40:
        header = int.from_bytes(library[0x3C:0x40], "little")
        if library[header:header + 4] == b"PE\0\0":
            return "PE", int.from_bytes(library[header + 4:header + 6], "little")
    if library[:4] == b"\x7fELF" and len(library) >= 20:
        return "ELF", int.from_bytes(library[18:20], "little" if library[5] == 1 else "big")
    return None


def manylinux_platform(library, architecture, objdump, found):
    """The tag that the library's needs call for, by objdump's reading; what
    keeps it from any tag goes into found."""
    dump = subprocess.run([objdump, "-p", library], check=True, capture_output=True, text=True).stdout
    needed = set(re.findall(r"^\s*NEEDED\s+(\S+)$", dump, re.MULTILINE))
    for outside in sorted(needed - MANYLINUX_LIBRARIES):
        found.append(f"the library needs {outside}, outside the manylinux policy's list")
    references = dump.split("Version References:", 1)
    versions = re.findall(r"^\s+0x[0-9a-f]+ 0x[0-9a-f]+ \d+ (\S+)$", references[1] if len(references) == 2 else "",
                          re.MULTILINE)
    for version in sorted(v for v in set(versions) if not v.startswith("GLIBC_")):
        found.append(f"the library needs the symbol version {version}, which the system need not have")
    glibc = [tuple(int(part) for part in v[len("GLIBC_"):].split(".")) for v in versions if v.startswith("GLIBC_")]
    newest = max(glibc, default=(2, 5))
    return f"manylinux_{newest[0]}_{newest[1] if len(newest) > 1 else 0}_{architecture}"


def problems(options):
    found = []
    computed = re.fullmatch(r"manylinux_([a-z][a-z0-9_]*)", options.platform)
    if computed:
        options.platform = manylinux_platform(options.library, computed.group(1), options.objdump, found)
        if found:
            return found
        matches = glob.glob(options.wheel)
        if len(matches) != 1:
            return [f"{options.wheel} matches {len(matches)} wheels, not one"]
        options.wheel = matches[0]
    name = os.path.basename(options.wheel)
    expected_name = f"dvdtitles-{options.version}-py3-none-{options.platform}.whl"
    if name != expected_name:
        found.append(f"the wheel is named {name}, not {expected_name}")
    info = f"dvdtitles-{options.version}.dist-info"
    library_name = os.path.basename(options.library)
    with zipfile.ZipFile(options.wheel) as wheel:
        names = set(wheel.namelist())
        with open(options.library, "rb") as file:
            library = file.read()
        expected = {f"dvdtitles/{library_name}": library}
        for source in sorted(os.listdir(options.sources)):
            if source.endswith(".py") or source == "py.typed":
                with open(os.path.join(options.sources, source), "rb") as file:
                    expected[f"dvdtitles/{source}"] = file.read()
        with open(os.path.join(options.sources, "_version.py.in"), encoding="utf-8") as file:
            expected["dvdtitles/_version.py"] = file.read().replace("@PROJECT_VERSION@", options.version).replace(
                "@DVDTITLES_LIBRARY_FILE@", library_name).encode("utf-8")
        for member, content in expected.items():
            if member not in names:
                found.append(f"{member} is missing")
            elif wheel.read(member) != content:
                found.append(f"{member} differs from the build's")
        for member in (f"{info}/METADATA", f"{info}/WHEEL", f"{info}/RECORD", f"{info}/LICENSE"):
            if member not in names:
                found.append(f"{member} is missing")
        extra = names - set(expected) - {f"{info}/{n}" for n in ("METADATA", "WHEEL", "RECORD", "LICENSE")}
        if extra:
            found.append("unexpected members: " + ", ".join(sorted(extra)))
        if found:
            return found
        machine_tag = re.sub(r"^manylinux_\d+_\d+_", "linux_", options.platform)
        if machine_tag in MACHINES and machine(library) != MACHINES[machine_tag]:
            found.append(f"{library_name} is built for {machine(library)}, not for {options.platform}")

        wheel_lines = wheel.read(f"{info}/WHEEL").decode("utf-8").splitlines()
        for line in ("Root-Is-Purelib: false", f"Tag: py3-none-{options.platform}"):
            if line not in wheel_lines:
                found.append(f"WHEEL lacks the line {line!r}")
        metadata = wheel.read(f"{info}/METADATA").decode("utf-8").splitlines()
        for line in ("Name: dvdtitles", f"Version: {options.version}"):
            if line not in metadata:
                found.append(f"METADATA lacks the line {line!r}")

        rows = list(csv.reader(io.StringIO(wheel.read(f"{info}/RECORD").decode("utf-8"))))
        recorded = {row[0]: row for row in rows}
        if set(recorded) != names:
            found.append("RECORD does not list exactly the wheel's members: " +
                         ", ".join(sorted(set(recorded) ^ names)))
        for member, row in recorded.items():
            if member == f"{info}/RECORD" or member not in names:
                continue
            data = wheel.read(member)
            if row[1:] != [digest(data), str(len(data))]:
                found.append(f"RECORD's hash or size of {member} is wrong")
    return found


def main(arguments):
    parser = argparse.ArgumentParser()
    parser.add_argument("wheel")
    parser.add_argument("--library", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True)
    parser.add_argument("--sources", required=True)
    parser.add_argument("--objdump", default="objdump")
    options = parser.parse_args(arguments)
    found = problems(options)
    for problem in found:
        print(f"check_wheel: {options.wheel}: {problem}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
