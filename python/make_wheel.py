"""Writes the dvdtitles wheel: the package's sources, its version and the
built library, packed by Debian's python3-wheel (`wheel pack`), offline.

    /usr/bin/python3 make_wheel.py --library FILE --version X.Y.Z --platform TAG --out FOLDER
"""
import argparse
import os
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


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True, help="libdvdtitles.so.1 or dvdtitles.dll, as built")
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True, help="linux_x86_64, win32, win_amd64, ...")
    parser.add_argument("--out", required=True, help="the folder that receives the wheel")
    options = parser.parse_args(arguments)

    with tempfile.TemporaryDirectory() as stage:
        package = os.path.join(stage, "dvdtitles")
        os.mkdir(package)
        sources = os.path.join(HERE, "dvdtitles")
        for name in sorted(os.listdir(sources)):
            if name.endswith(".py") or name == "py.typed":
                shutil.copyfile(os.path.join(sources, name), os.path.join(package, name))
        with open(os.path.join(sources, "_version.py.in"), encoding="utf-8") as template:
            version_source = template.read().replace("@PROJECT_VERSION@", options.version)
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
            file.write(WHEEL.format(platform=options.platform))
        shutil.copyfile(os.path.join(HERE, "..", "LICENSE"), os.path.join(info, "LICENSE"))

        os.makedirs(options.out, exist_ok=True)
        # The wheel's name is written from the folder and the tag; any older one of that name goes.
        subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", options.out, stage], check=True,
                       stdout=subprocess.DEVNULL)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
