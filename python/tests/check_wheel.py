"""Checks a built wheel's contents: the package's sources as they are in the
tree, its version, the very library that the build made, the tags of the
platform, and a RECORD whose every hash and size is right.

    python3 check_wheel.py WHEEL --library FILE --version X.Y.Z --platform TAG --sources FOLDER
"""
import argparse
import base64
import csv
import hashlib
import io
import os
import sys
import zipfile


def digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")


# The machine that a library's header names, by the platform tag.
MACHINES = {"win32": ("PE", 0x14C), "win_amd64": ("PE", 0x8664), "linux_x86_64": ("ELF", 62),
            "linux_i686": ("ELF", 3), "linux_aarch64": ("ELF", 183)}


def machine(library):
    """("PE", machine) or ("ELF", e_machine) of a library's header; None for neither."""
    if library[:2] == b"MZ" and len(library) >= 0x40:
        header = int.from_bytes(library[0x3C:0x40], "little")
        if library[header:header + 4] == b"PE\0\0":
            return "PE", int.from_bytes(library[header + 4:header + 6], "little")
    if library[:4] == b"\x7fELF" and len(library) >= 20:
        return "ELF", int.from_bytes(library[18:20], "little" if library[5] == 1 else "big")
    return None


def problems(options):
    found = []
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
        expected["dvdtitles/_version.py"] = f'__version__ = "{options.version}"\n'.encode("ascii")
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
        if options.platform in MACHINES and machine(library) != MACHINES[options.platform]:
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
    options = parser.parse_args(arguments)
    found = problems(options)
    for problem in found:
        print(f"check_wheel: {options.wheel}: {problem}", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
