"""The bash completion as a user meets it: an interactive bash on a terminal
sources it, a line is typed up to a TAB, and the completed line is then run
as the arguments of a recorder, so that what is checked is what the shell
itself reads from the line: readline's quoting and bash's parsing included.

    python3 completion.py COMPLETION WORK
"""
import os
import pty
import select
import shutil
import sys
import time

completion, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
shelf = os.path.join(work, "shelf")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(os.path.join(shelf, "Shelf One"))
three = "Three Sets, The (1999).iso"
names = [three, "it's.iso", 'say "when".iso', "cost $5 & more.iso",
         "[1] star*.iso", "back\\slash.iso", "-dash.iso", "Shelf One/Inner disc.iso"]
for name in names:
    open(os.path.join(shelf, name), "wb").close()

# What is typed before the TAB, and the words the shell then reads after
# "dvdtitles".
cases = [
    ("Thr", [three]),
    ('"Three S', [three]),
    ("'Three S", [three]),
    ("Three\\ S", [three]),
    ("it", ["it's.iso"]),
    ("say", ['say "when".iso']),
    ("cost", ["cost $5 & more.iso"]),
    ("[1", ["[1] star*.iso"]),
    ("back", ["back\\slash.iso"]),
    ("Shelf", ["Shelf One/"]),
    ("Shelf\\ One/In", ["Shelf One/Inner disc.iso"]),
    ('"Shelf One/In', ["Shelf One/Inner disc.iso"]),
    ("--library Thr", ["--library", three]),
    ('--library="Thr', ["--library=" + three]),
    ("--map", ["--map-only"]),
    ("--max-depth Thr", ["--max-depth", "Thr"]),
    ("--min", ["--min-length"]),
    ("--min-length Thr", ["--min-length", "Thr"]),
    ("-- -d", ["--", "-dash.iso"]),
]

recorded = os.path.join(work, "recorded")
prompt = "completion-test> "
# Each run of `record` appends its arguments, each ended by NUL, then a byte
# 1, and says "done" on the terminal (typed as \x64one, so that the echo
# of the typed line is not taken for it).
setup = ("bind 'set bell-style none'; source '%s'; "
         "record() { shift; printf '%%s\\0' \"$@\" >> '%s'; printf '\\1' >> '%s'; printf '\\x64one\\n'; }; "
         "printf '\\x64one\\n'\n" % (completion, recorded, recorded))

environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "TERM": "dumb",
               "INPUTRC": "/dev/null", "HISTFILE": "/dev/null", "PS1": prompt, "LC_ALL": "C.UTF-8"}
child, terminal = pty.fork()
if child == 0:
    os.chdir(shelf)
    os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], environment)

seen = b""


def wait_for(seconds, *texts):
    """Reads the terminal until the texts have appeared in this order; False
    when they have not within the seconds."""
    global seen
    deadline = time.time() + seconds
    position = 0
    for text in texts:
        while True:
            found = seen.find(text.encode(), position)
            if found >= 0:
                position = found + len(text)
                break
            ready, _, _ = select.select([terminal], [], [], max(0, deadline - time.time()))
            if not ready:
                return False
            seen += os.read(terminal, 4096)
    seen = seen[position:]
    return True


def ready_or_fail(what):
    if not wait_for(60, "done\r\n", prompt):
        os.kill(child, 9)
        sys.exit("bash did not finish %s within 60 seconds; the terminal showed:\n%r" % (what, seen))


# Each line is typed only once bash shows its prompt: readline has set up
# the terminal by then, so no key is taken in the terminal's line mode.
# Ctrl-A goes to the line's start, where "record " makes the completed line
# the recorder's arguments. A line left open (a quote that the completion
# did not close) is closed by typing the quote.
if not wait_for(60, prompt):
    os.kill(child, 9)
    sys.exit("bash showed no prompt within 60 seconds:\n%r" % seen)
os.write(terminal, setup.encode())
ready_or_fail("its set-up")
for typed, _ in cases:
    os.write(terminal, ("dvdtitles " + typed + "\t\x01record \n").encode())
    if not wait_for(10, "done\r\n", prompt):
        # The quote that the completion should have closed: bash now asks
        # for the rest of the line, and the recorder gets what it got.
        quote = next((c for c in typed if c in "\"'"), "")
        os.write(terminal, (quote + "\n").encode())
        ready_or_fail("the line after %r" % typed)
os.write(terminal, b"exit\n")
os.waitpid(child, 0)

records = open(recorded, "rb").read().decode().split("\1") if os.path.exists(recorded) else []
failures = []
for index, (typed, wanted) in enumerate(cases):
    got = records[index].split("\0")[:-1] if index < len(records) else None
    if got != wanted:
        failures.append("dvdtitles %s<TAB> gives %r, not %r" % (typed, got, wanted))
if failures:
    sys.exit("\n".join(failures))
print("%d completions as the shell reads them" % len(cases))
