"""Writes the dvdtitles wheel: the package's sources, its version and the
built library, packed by Debian's python3-wheel (`wheel pack`), offline.

    /usr/bin/python3 make_wheel.py --library FILE --version X.Y.Z --platform TAG --out FOLDER [--readelf READELF]

A platform manylinux_ARCH is tagged manylinux_2_N_ARCH, N read from the
library itself: the newest GLIBC_2.N among its version needs. Such a library
must need no shared object outside the manylinux policy's list (the C++
runtime linked in), or the tag would promise what it cannot keep.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

METADATA = """\
Metadata-Version: 2.1
Name: dvdtitles
Version: {version}
Summary: What a DVD-Video disc holds: its titles, lengths, chapters, angles, picture and streams
License: MIT
Requires-Python: >=3.8
Classifier: License :: OSI Approved :: MIT License
Classifier: Programming Language :: Python :: 3
Classifier: Typing :: Typed
Description-Content-Type: text/markdown

{description}"""

WHEEL = """\
Wheel-Version: 1.0
Generator: titlemap make_wheel.py
Root-Is-Purelib: false
Tag: py3-none-{platform}
"""

# The system libraries that the manylinux policy lets a wheel's library need.
MANYLINUX_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "librt.so.1",
                       "ld-linux-x86-64.so.2", "ld-linux-aarch64.so.1", "ld-linux.so.2"}


def manylinux_tag(library, architecture, readelf):
    """manylinux_2_N_ARCH for a library, N its newest GLIBC_2.N version need."""
    def read(option):
        return subprocess.run([readelf, option, "--wide", library], check=True, capture_output=True,
                              text=True).stdout
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", read("--dynamic")))
    outside = sorted(needed - MANYLINUX_LIBRARIES)
    if outside:
        raise SystemExit(f"make_wheel: {library} needs {', '.join(outside)}, outside the manylinux policy's list")
    # Only the version needs section: the versions that the library defines are its own.
    versions = read("--version-info").split("Version needs section", 1)
    needs = re.findall(r"Name: ([A-Z_]+)_([0-9][0-9.]*)", versions[1] if len(versions) == 2 else "")
    foreign = sorted({f"{name}_{number}" for name, number in needs if name != "GLIBC"})
    if foreign:
        raise SystemExit(f"make_wheel: {library} needs the versions {', '.join(foreign)}, "
                         "which only its build machine's libraries may have")
    glibc = [tuple(int(part) for part in number.split(".")) for name, number in needs if name == "GLIBC"]
    newest = max(glibc, default=(2, 5))
    if newest[0] != 2:
        raise SystemExit(f"make_wheel: {library} needs GLIBC_{'.'.join(map(str, newest))}")
    return f"manylinux_2_{newest[1] if len(newest) > 1 else 0}_{architecture}"


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True, help="libdvdtitles.so.1 or dvdtitles.dll, as built")
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True,
                        help="win32, win_amd64, ..., or manylinux_ARCH for the tag that the library needs")
    parser.add_argument("--out", required=True, help="the folder that receives the wheel")
    parser.add_argument("--readelf", default="readelf", help="binutils' readelf, for a manylinux_ARCH platform")
    options = parser.parse_args(arguments)
    platform = options.platform
    computed = re.fullmatch(r"manylinux_([a-z][a-z0-9_]*)", platform)
    if computed:
        platform = manylinux_tag(options.library, computed.group(1), options.readelf)

    with tempfile.TemporaryDirectory() as stage:
        package = os.path.join(stage, "dvdtitles")
        os.mkdir(package)
        sources = os.path.join(HERE, "dvdtitles")
        for name in sorted(os.listdir(sources)):
            if name.endswith(".py") or name == "py.typed":
                shutil.copyfile(os.path.join(sources, name), os.path.join(package, name))
        with open(os.path.join(sources, "_version.py.in"), encoding="utf-8") as template:
            version_source = template.read().replace("@PROJECT_VERSION@", options.version).replace(
                "@DVDTITLES_LIBRARY_FILE@", os.path.basename(options.library))
        with open(os.path.join(package, "_version.py"), "w", encoding="utf-8") as file:
            file.write(version_source)
        shutil.copy(options.library, os.path.join(package, os.path.basename(options.library)))

        info = os.path.join(stage, f"dvdtitles-{options.version}.dist-info")
        os.mkdir(info)
        with open(os.path.join(HERE, "..", "docs", "python.md"), encoding="utf-8") as file:
            description = file.read()
        with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as file:
            file.write(METADATA.format(version=options.version, description=description))
        with open(os.path.join(info, "WHEEL"), "w", encoding="utf-8") as file:
            file.write(WHEEL.format(platform=platform))
        shutil.copyfile(os.path.join(HERE, "..", "LICENSE"), os.path.join(info, "LICENSE"))

        os.makedirs(options.out, exist_ok=True)
        # A wheel of this version written for another glibc would leave two to choose from.
        if computed:
            for older in glob.glob(os.path.join(options.out, f"dvdtitles-{options.version}-py3-none-manylinux_*.whl")):
                os.remove(older)
        # The wheel's name is written from the folder and the tag; any older one of that name goes.
        subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", options.out, stage], check=True,
                       stdout=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
