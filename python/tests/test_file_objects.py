"""dvdtitles.open() on a binary file object: the image read where it lies,
through the object's seek and readinto (or read), with the result that the
image file gives; an exception inside a read kept, never crossing into the
library; and the same over HTTP, from a web server that the test starts
(nginx), through fsspec's HTTP files and through a file object of one
Range request per read, whose requests are no more than the reads of the
image file."""
import errno
import io
import os
import shutil
import socket
import subprocess
import time
import urllib.error
import urllib.request
import zipfile
from pathlib import Path

import pytest

import dvdtitles
from conftest import IMAGES, needs, real_disc_folders

SAMPLE_IMAGE = IMAGES / "sample-dvd.iso"
IMAGES_READ = ["sample-dvd.iso", "udf-only.iso", "cut-in-ifo.iso"]


def image_path(name):
    return str(IMAGES / name)


@pytest.mark.parametrize("name", IMAGES_READ)
@pytest.mark.parametrize("map_only", [False, True], ids=["whole", "map-only"])
def test_a_bytes_object_and_a_file_give_the_files_result(name, map_only):
    path = image_path(name)
    expected = dvdtitles.open(path, map_only=map_only)
    in_memory = dvdtitles.open(io.BytesIO(Path(path).read_bytes()), map_only=map_only, name=path)
    with open(path, "rb") as opened:
        opened.seek(100)
        from_file = dvdtitles.open(opened, map_only=map_only)
        assert opened.tell() == 100, "the object's position is left as it was"
    for disc in (in_memory, from_file):
        assert disc.json == expected.json
        assert disc.problems == expected.problems
        assert disc.path == path


def test_the_name_is_the_objects_own_or_its_type():
    data = SAMPLE_IMAGE.read_bytes()
    assert dvdtitles.open(io.BytesIO(data)).path == "<BytesIO>"
    assert dvdtitles.open(io.BytesIO(data), name="shelf/disc.iso").path == "shelf/disc.iso"
    with pytest.raises(TypeError):
        dvdtitles.open(str(SAMPLE_IMAGE), name="other")


def test_a_zip_member_is_read_where_it_lies(tmp_path):
    archive = tmp_path / "discs.zip"
    with zipfile.ZipFile(archive, "w", compression=zipfile.ZIP_DEFLATED) as writing:
        writing.write(SAMPLE_IMAGE, "discs/sample.iso")
    expected = dvdtitles.open(str(SAMPLE_IMAGE))
    with zipfile.ZipFile(archive) as reading, reading.open("discs/sample.iso") as member:
        disc = dvdtitles.open(member)
    assert disc.path == "discs/sample.iso"
    assert disc.to_dict()["titles"] == expected.to_dict()["titles"]


class Failing(io.BytesIO):
    """Bytes whose reads from the one numbered `fail_at` (1 the first) on
    raise `failure`, as a medium that goes bad."""

    def __init__(self, data, fail_at, failure):
        super().__init__(data)
        self.fail_at = fail_at
        self.failure = failure
        self.reads = 0

    def readinto(self, buffer):
        self.reads += 1
        if 0 < self.fail_at <= self.reads:
            raise self.failure
        return super().readinto(buffer)


@pytest.mark.parametrize("failure, words", [
    (ValueError("no such bytes"), os.strerror(errno.EIO)),
    (OSError(errno.ENXIO, "gone"), os.strerror(errno.ENXIO)),
], ids=["ValueError", "OSError"])
def test_a_read_that_raises_fails_with_its_errno_and_is_the_cause(failure, words):
    data = Path(image_path("udf-only.iso")).read_bytes()  # no ISO 9660 side to fall back to
    whole = dvdtitles.open(io.BytesIO(data), name="disc.iso")
    reads = Failing(data, 0, failure)
    dvdtitles.open(reads)
    raised = 0
    for fail_at in range(1, reads.reads + 1):
        source = Failing(data, fail_at, failure)
        try:
            disc = dvdtitles.open(source, name="disc.iso")
        except dvdtitles.Error as error:
            raised += 1
            assert error.__cause__ is failure
            assert error.disc is not None
            assert words in error.disc.json
            continue
        # A failed read that the disc comes through (its backup, its ISO
        # 9660 side, a title set's BUP) says so, or changes nothing.
        assert disc.json == whole.json or any(words in p.message for p in disc.problems), fail_at
    assert raised > 0


def test_ctrl_c_inside_a_read_is_raised_as_it_is():
    source = Failing(SAMPLE_IMAGE.read_bytes(), 3, KeyboardInterrupt())
    with pytest.raises(KeyboardInterrupt):
        dvdtitles.open(source)


def test_an_object_that_cannot_seek_to_its_end_is_read_as_a_drive():
    class Unsized(io.BytesIO):
        def seek(self, offset, whence=io.SEEK_SET):
            if whence != io.SEEK_SET:
                raise io.UnsupportedOperation("no end to seek to")
            return super().seek(offset, whence)

    cut = Path(image_path("cut-in-ifo.iso"))
    assert dvdtitles.open(str(cut)).status == dvdtitles.Status.IMAGE_CUT
    disc = dvdtitles.open(Unsized(cut.read_bytes()), name=str(cut))
    assert disc.status == dvdtitles.Status.DETAILS_INCOMPLETE
    assert disc.image_cut is None


# --- Over HTTP ------------------------------------------------------------

def file_reads(path):
    """The read calls that dvdtitles.open(path) makes, as the system counts them."""
    def count():
        with open("/proc/self/io") as status:
            return int(next(line for line in status if line.startswith("syscr:")).split()[1])
    itself = -(count() - count())
    before = count()
    dvdtitles.open(path)
    return count() - before - itself


@pytest.fixture(scope="module")
def web_server(tmp_path_factory):
    """nginx on 127.0.0.1, a free port, serving the images; its own
    configuration, logs and temporary folders, in the foreground."""
    nginx = shutil.which("nginx") or next((p for p in ("/usr/sbin/nginx",) if os.path.exists(p)), None)
    if nginx is None:
        pytest.skip("nginx is not installed (Debian's nginx-light)")
    work = tmp_path_factory.mktemp("nginx")
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    temporary = " ".join(f"{kind}_temp_path {work / kind};" for kind in ("client_body", "proxy", "fastcgi", "uwsgi",
                                                                         "scgi"))
    (work / "nginx.conf").write_text(f"""
daemon off;
master_process off;
pid {work / 'nginx.pid'};
error_log {work / 'error.log'};
events {{ }}
http {{
    access_log {work / 'access.log'};
    {temporary}
    server {{
        listen 127.0.0.1:{port};
        root {IMAGES.resolve()};
    }}
}}
""")
    server = subprocess.Popen([nginx, "-p", str(work), "-c", str(work / "nginx.conf"), "-e", str(work / "error.log")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    base = f"http://127.0.0.1:{port}/"
    try:
        for _ in range(100):
            if server.poll() is not None:
                pytest.fail(f"nginx ended: {server.stderr.read().decode()}")
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=0.1):
                    break
            except OSError:
                time.sleep(0.05)
        else:
            pytest.fail("nginx did not listen")
        yield base
    finally:
        server.terminate()
        server.wait(timeout=10)
        server.stderr.close()


class RangeFile(io.RawIOBase):
    """An image on a web server, one Range request per read; its size from
    one HEAD request. Counts the requests and the bytes they brought."""

    def __init__(self, url):
        super().__init__()
        self.url = url
        self.position = 0
        self.requests = 0
        self.bytes = 0
        with urllib.request.urlopen(urllib.request.Request(url, method="HEAD")) as answer:
            self.size = int(answer.headers["Content-Length"])

    def seekable(self):
        return True

    def readable(self):
        return True

    def seek(self, offset, whence=io.SEEK_SET):
        self.position = {io.SEEK_SET: 0, io.SEEK_CUR: self.position, io.SEEK_END: self.size}[whence] + offset
        return self.position

    def tell(self):
        return self.position

    def readinto(self, buffer):
        count = min(len(buffer), self.size - self.position)
        if count <= 0:
            return 0
        self.requests += 1
        request = urllib.request.Request(self.url, headers={"Range": f"bytes={self.position}-{self.position + count - 1}"})
        with urllib.request.urlopen(request) as answer:
            assert answer.status == 206
            data = answer.read()
        buffer[:len(data)] = data
        self.bytes += len(data)
        self.position += len(data)
        return len(data)


# The sample's image, and those of the real discs, which run with them.
HTTP_IMAGES = ["sample-dvd.iso"] + [needs(image_path(f"{Path(folder).name}-dvd.iso")) for folder in real_disc_folders()]


@pytest.mark.parametrize("path", [image_path(HTTP_IMAGES[0])] + HTTP_IMAGES[1:])
def test_an_image_on_a_web_server_through_range_requests(web_server, path):
    name = Path(path).name
    expected = dvdtitles.open(path)
    remote = RangeFile(web_server + name)
    disc = dvdtitles.open(remote, name=path)
    assert disc.json == expected.json
    reads = file_reads(path)
    print(f"{name}: {remote.requests} range requests, {remote.bytes} bytes; {reads} reads of the file")
    assert 0 < remote.requests <= reads


@pytest.mark.parametrize("name", ["sample-dvd.iso", "udf-only.iso"])
def test_an_image_on_a_web_server_through_fsspec(web_server, name):
    fsspec = pytest.importorskip("fsspec", reason="fsspec is not installed (Debian's python3-fsspec)")
    pytest.importorskip("aiohttp", reason="aiohttp is not installed (Debian's python3-aiohttp)")
    path = image_path(name)
    expected = dvdtitles.open(path)
    with fsspec.filesystem("http").open(web_server + name, "rb") as remote:
        disc = dvdtitles.open(remote, name=path)
    assert disc.json == expected.json
