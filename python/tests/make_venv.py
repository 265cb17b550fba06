"""Makes a fresh virtual environment at VENV and installs WHEEL into it
offline, as a user would: pip install --no-index. WHEEL may be a pattern
that matches one wheel (the manylinux tag is the build's finding).

    /usr/bin/python3 make_venv.py VENV WHEEL
"""
import glob
import os
import shutil
import subprocess
import sys


def main(venv, wheel):
    for module, package in (("ensurepip", "python3-venv"), ("pytest", "python3-pytest")):
        try:
            __import__(module)
        except ImportError:
            print(f"SKIPPED: {sys.executable} lacks {module} (Debian's {package})")
            return 0
    wheels = glob.glob(wheel)
    if len(wheels) != 1:
        print(f"make_venv: {wheel} matches {len(wheels)} wheels, not one", file=sys.stderr)
        return 1
    wheel = wheels[0]
    shutil.rmtree(venv, ignore_errors=True)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv], check=True)
    python = os.path.join(venv, "bin", "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "--disable-pip-version-check",
                    "--quiet", wheel], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
