#!/usr/bin/env python3
"""The stub's terminal host, driven through a pseudo-terminal.

    terminal_host_test.py PATH_TO_SFXSTUB PATH_TO_SFXPACK

SFXs packed by sfxpack run in a pseudo-terminal of the test's own, which
reads what they show and types the answers, Ctrl-D, Ctrl-C and Ctrl-S
included. Each case checks the exit code, what was shown (exactly where
the output is fixed) and what was extracted. Every wait has a time limit
(TAVLIN_TERMINAL_WAIT seconds, default 60), so a stub that hangs fails its
case; one that a signal ends, or whose output holds a sanitizer's report,
fails too, whatever its exit code.

Exit 0 when everything holds, 1 otherwise.
"""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

WAIT = float(os.environ.get("TAVLIN_TERMINAL_WAIT", "60"))


class Failed(Exception):
    pass


class Terminal:
    """One program run with a fresh pseudo-terminal as its standard input,
    output and error (or, with stderr_path, error into that file)."""

    def __init__(self, argv, cwd, env, stderr_path=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                if stderr_path is not None:
                    err = os.open(stderr_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
                    os.dup2(err, 2)
                os.execve(argv[0], argv, env)
            finally:
                os._exit(127)
        self.output = b""
        self.seen = 0  # output before this offset has been matched
        self.ended = False
        self.status = None

    def _read(self, deadline):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            return
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the program's side is closed
            data = b""
        if data:
            self.output += data
        else:
            self.ended = True

    def expect(self, pattern, what):
        """Waits for pattern (bytes, or a compiled regular expression) in
        the output after what was matched before; returns the match."""
        deadline = time.monotonic() + WAIT
        while True:
            if isinstance(pattern, bytes):
                at = self.output.find(pattern, self.seen)
                match = (at, at + len(pattern)) if at >= 0 else None
            else:
                m = pattern.search(self.output, self.seen)
                match = (m.start(), m.end(), m) if m else None
            if match:
                self.seen = match[1]
                return match[2] if len(match) > 2 else self.output[match[0]:match[1]]
            if self.ended or time.monotonic() >= deadline:
                why = "the program ended" if self.ended else "timed out after %gs" % WAIT
                raise Failed("%s: %s waiting for %r; shown: %r" % (what, why, pattern, self.output[self.seen:]))
            self._read(deadline)

    def type(self, data):
        os.write(self.fd, data)

    def rest(self):
        """The output after the last match."""
        return self.output[self.seen:]

    def echo_on(self):
        # The master shares the terminal's modes with the program's side.
        return bool(termios.tcgetattr(self.fd)[3] & termios.ECHO)

    def running(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status is None

    def finish(self, what, signal_wanted=None):
        """Reads to the end and returns the exit code; a hang, a sanitizer's
        report or a signal other than signal_wanted fails."""
        deadline = time.monotonic() + WAIT
        while not self.ended and time.monotonic() < deadline:
            self._read(deadline)
        while self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
            elif time.monotonic() >= deadline:
                self.kill()
                raise Failed("%s: still running after %gs; shown: %r" % (what, WAIT, self.output[-400:]))
            else:
                time.sleep(0.02)
        for report in (b"Sanitizer", b"runtime error:"):
            if report in self.output:
                raise Failed("%s: a sanitizer's report: %r" % (what, self.output[-2000:]))
        if signal_wanted is not None:
            if not os.WIFSIGNALED(self.status) or os.WTERMSIG(self.status) != signal_wanted:
                raise Failed("%s: status %#x, expected the end by signal %d" % (what, self.status, signal_wanted))
            return None
        if os.WIFSIGNALED(self.status):
            raise Failed("%s: killed by signal %d; shown: %r" % (what, os.WTERMSIG(self.status), self.output[-400:]))
        return os.WEXITSTATUS(self.status)

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.status = os.waitpid(self.pid, 0)[1]

    def close(self):
        self.kill()
        os.close(self.fd)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: terminal_host_test.py PATH_TO_SFXSTUB PATH_TO_SFXPACK")
    stub, sfxpack = (os.path.abspath(p) for p in sys.argv[1:3])
    failures = []
    with tempfile.TemporaryDirectory(prefix="terminal_host_test.") as work:
        Cases(stub, sfxpack, work).run(failures)
    for f in failures:
        print("FAIL: " + f)
    if failures:
        return 1
    print("terminal host: all checks passed")
    return 0


# A progress line as drawn: a carriage return, percent, bytes done and,
# once time has passed, the rate; padded to cover the line before.
SIZE = rb"\d+(?:\.\d+)? (?:B|KiB|MiB|GiB)"
PROGRESS_LINE = re.compile(rb"\r *(\d{1,3}) %  " + SIZE + rb"(?:  " + SIZE + rb"/s)? *")


def progress_percents(text, what):
    """The percents of the progress lines that make up text, which must
    end with the line end after 100 %."""
    lines = re.fullmatch(rb"((?:" + PROGRESS_LINE.pattern + rb")+)\r\n", text)
    if not lines:
        raise Failed("%s: not progress lines ending at a line end: %r" % (what, text))
    percents = [int(p) for p in PROGRESS_LINE.findall(lines.group(1))]
    if percents[0] != 0 or percents[-1] != 100 or percents != sorted(percents) or len(percents) < 3:
        raise Failed("%s: progress went %s" % (what, percents))
    return percents


class Cases:
    PASSWORD = "Open sesame #1"
    WRONG = "wrong-guess-7"

    def __init__(self, stub, sfxpack, work):
        self.stub, self.sfxpack, self.work = stub, sfxpack, work
        self.tree = os.path.join(work, "tree")
        self.cwd = os.path.join(work, "cwd")
        self.tmp = os.path.join(work, "tmp")
        for d in (self.cwd, self.tmp, os.path.join(self.tree, "sub")):
            os.makedirs(d)
        self.files = {
            "readme.txt": b"hello\n",
            "sub/numbers.txt": b"".join(b"%d\n" % i for i in range(200000)),
            "sub/noise.bin": os.urandom(1500000),
            "setup.sh": b"#!/bin/sh\necho setup ran\n",
        }
        for name, data in self.files.items():
            with open(os.path.join(self.tree, name), "wb") as f:
                f.write(data)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("TAVLIN_SFX_")}
        self.env["TMPDIR"] = self.tmp
        # A sanitizer's error must not look like an ordinary exit code 1.
        for var in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            self.env[var] = (self.env[var] + ":" if self.env.get(var) else "") + "abort_on_error=1"

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def pack(self, name, settings, tree=None, options=()):
        sfx = self.path(name + ".sfx")
        cmd = [self.sfxpack, "--quiet", "--stub", self.stub, "--chunk-size", "65536"] + list(options)
        for s in settings:
            cmd += ["--set", s]
        r = subprocess.run(cmd + ["-o", sfx, tree or self.tree], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise Failed("packing %s: exit code %d: %s" % (name, r.returncode, r.stdout.decode(errors="replace")))
        return sfx

    def start(self, sfx, *args, **kw):
        return Terminal([sfx] + list(args), self.cwd, self.env, **kw)

    def same_tree(self, where, what):
        for name, data in self.files.items():
            p = os.path.join(where, name)
            if not os.path.isfile(p):
                raise Failed("%s: %s was not extracted" % (what, p))
            with open(p, "rb") as f:
                if f.read() != data:
                    raise Failed("%s: %s differs" % (what, p))

    def absent(self, where, what):
        if os.path.lexists(where):
            raise Failed("%s: %s exists" % (what, where))

    def nothing_new(self, what):
        for d in (self.cwd, self.tmp):
            if os.listdir(d):
                raise Failed("%s: %s holds %s" % (what, d, os.listdir(d)))

    def exit_code(self, t, wanted, what):
        code = t.finish(what)
        if code != wanted:
            raise Failed("%s: exit code %d, expected %d; shown: %r" % (what, code, wanted, t.output[-600:]))

    def run(self, failures):
        cases = [self.proposal_accepted, self.directory_typed, self.closed_with_ctrl_d, self.empty_field_and_escapes,
                 self.ctrl_c_at_the_directory, self.passwords_not_echoed, self.ctrl_c_at_the_password,
                 self.killed_at_the_password, self.ctrl_c_during_extraction, self.hostile_texts,
                 self.not_both_terminals]
        for case in cases:
            try:
                case()
            except Failed as e:
                failures.append(str(e))
            except OSError as e:
                failures.append("%s: %s" % (case.__name__, e))

    # ---- The main dialog ------------------------------------------------

    def main_sfx(self):
        if not hasattr(self, "_main"):
            self._main = self.pack("main", ["ShowMain=1", "DefaultDir=" + self.path("out", "proposal"),
                                            "SetupExe=setup.sh"])
        return self._main

    def main_prompt(self, t, what):
        heading = (b"Tavlin Zip Self-Extractor\r\n"
                   b"To unzip all files to the specified folder, press the Unzip button.\r\n"
                   b"(Enter: Unzip, Ctrl-D: Close)\r\n"
                   b"Unzip to dir: [" + self.path("out", "proposal").encode() + b"] ")
        t.expect(heading, what)
        if t.output != heading:
            raise Failed("%s: shown before the question: %r" % (what, t.output))

    def proposal_accepted(self):
        what = "Enter accepts the proposal"
        t = self.start(self.main_sfx())
        try:
            self.main_prompt(t, what)
            t.type(b"\r")
            self.exit_code(t, 0, what)
            # The echoed line end, the progress line (ended before the
            # setup program writes), the result.
            rest = t.rest()
            after = b"setup ran\r\nFinished!\r\n"
            if not rest.startswith(b"\r\n") or not rest.endswith(after):
                raise Failed("%s: after the answer: %r" % (what, rest))
            progress_percents(rest[2:-len(after)], what)
            self.same_tree(self.path("out", "proposal"), what)
        finally:
            t.close()

    def directory_typed(self):
        what = "a typed directory replaces the proposal"
        typed = self.path("out", "typed")
        subprocess.run(["rm", "-rf", self.path("out", "proposal")], check=True)
        t = self.start(self.main_sfx())
        try:
            self.main_prompt(t, what)
            t.type(typed.encode() + b"\r")
            self.exit_code(t, 0, what)
            if not t.rest().startswith(self.path("out", "typed").encode() + b"\r\n\r  0 %") or \
                    not t.rest().endswith(b"\r\nsetup ran\r\nFinished!\r\n"):
                raise Failed("%s: after the answer: %r" % (what, t.rest()))
            self.same_tree(typed, what)
            self.absent(self.path("out", "proposal"), what)
        finally:
            t.close()

    def closed_with_ctrl_d(self):
        what = "Ctrl-D closes"
        t = self.start(self.main_sfx())
        try:
            self.main_prompt(t, what)
            t.type(b"\x04")
            self.exit_code(t, 0, what)
            if t.rest() != b"\r\n":
                raise Failed("%s: after Ctrl-D: %r" % (what, t.rest()))
            self.absent(self.path("out", "proposal"), what)
            self.nothing_new(what)
        finally:
            t.close()

    def empty_field_and_escapes(self):
        what = "an empty field"
        sfx = self.pack("nulldir", ["ShowMain=1", "UnzipDir=null"])
        target = self.path("out", "after warning")
        t = self.start(sfx)
        try:
            t.expect(b"(Enter: Unzip, Ctrl-D: Close)\r\nUnzip to dir: ", what)
            t.type(b"\r")
            t.expect(b"\r\nWarning: Please enter an unzip directory.\r\nUnzip to dir: ", what)
            if t.rest():
                raise Failed("%s: more after the warning: %r" % (what, t.rest()))
            # An arrow key types ESC [ A: no directory is made of that.
            t.type(b"\x1b[A\r")
            t.expect(b"^[[A\r\nA directory cannot hold control characters or bytes that are not UTF-8.\r\n"
                     b"Unzip to dir: ", what + ", an arrow key")
            # Spaces around the answer are not part of it.
            t.type(b"  " + target.encode() + b" \r")
            self.exit_code(t, 0, what)
            self.same_tree(target, what)
            self.absent(target + " ", what)
        finally:
            t.close()

    def ctrl_c_at_the_directory(self):
        what = "Ctrl-C at the directory"
        # The temporary directory proposed is not made before Unzip; the
        # overridden label and buttons are shown.
        sfx = self.pack("autotemp", ["ShowMain=1", "AutoTemp=1", "MainUnzipLabel=Folder:", "MainUnzipBtn=Extract",
                                     "MainCloseBtn=Quit"])
        t = self.start(sfx)
        try:
            # The application proposes it in its own form, with "\\".
            t.expect(re.compile(rb"\(Enter: Extract, Ctrl-D: Quit\)\r\nFolder: \[" +
                                re.escape(self.tmp.replace("/", "\\").encode()) + rb"\\tvz_\w{4}\] $"), what)
            t.type(b"\x03")
            self.exit_code(t, 1, what)
            if t.rest() != b"^C\r\n":
                raise Failed("%s: after Ctrl-C: %r" % (what, t.rest()))
            self.nothing_new(what)
        finally:
            t.close()

    # ---- The password dialog --------------------------------------------

    def encrypted_sfx(self):
        if not hasattr(self, "_encrypted"):
            pw = self.path("pw.txt")
            with open(pw, "w") as f:
                f.write(self.PASSWORD + "\n")
            self._encrypted = self.pack("encrypted", ["ShowMain=0", "ShowProgress=1", "ProgressTitle=Working",
                                                      "UnzipDir=" + self.path("out", "encrypted")],
                                        options=["--password-file", pw])
        return self._encrypted

    PASSWORD_PROMPT = (b"Enter Password\r\n(Enter: OK, Ctrl-D: Cancel)\r\n"
                       b"This self-extracting EXE is encrypted. Enter a password to unzip: ")

    def passwords_not_echoed(self):
        what = "a wrong, then the right password"
        t = self.start(self.encrypted_sfx())
        try:
            t.expect(b"Working\r\nUnzip Progress...\r\n" + self.PASSWORD_PROMPT, what)
            if t.echo_on():
                raise Failed("%s: the echo is on at the password" % what)
            t.type(self.WRONG.encode() + b"\r")
            t.expect(b"\r\nError: Incorrect password.\r\n" + self.PASSWORD_PROMPT, what)
            if t.rest():
                raise Failed("%s: more after the second question: %r" % (what, t.rest()))
            t.type(self.PASSWORD.encode() + b"\r")
            self.exit_code(t, 0, what)
            rest = t.rest()
            if not rest.startswith(b"\r\n") or not rest.endswith(b"\r\nFinished unzipping.\r\n"):
                raise Failed("%s: after the password: %r" % (what, rest))
            progress_percents(rest[2:-len(b"Finished unzipping.\r\n")], what)
            for secret in (self.WRONG, self.PASSWORD, "sesame"):
                if secret.encode() in t.output:
                    raise Failed("%s: %r was shown" % (what, secret))
            if not t.echo_on():
                raise Failed("%s: the echo stayed off" % what)
            self.same_tree(self.path("out", "encrypted"), what)
        finally:
            t.close()

    def ctrl_c_at_the_password(self):
        what = "Ctrl-C at the password"
        target = self.path("out", "interrupted-password")
        t = self.start(self.encrypted_sfx(), "-unzipDir", target)
        try:
            t.expect(self.PASSWORD_PROMPT, what)
            t.type(b"half a pass")
            time.sleep(0.2)
            t.type(b"\x03")
            self.exit_code(t, 1, what)
            # Echo off: not even the ^C shows; the host ends the line.
            if t.rest() != b"\r\n":
                raise Failed("%s: after Ctrl-C: %r" % (what, t.rest()))
            if not t.echo_on():
                raise Failed("%s: the echo stayed off" % what)
            self.absent(target, what)
            self.nothing_new(what)
        finally:
            t.close()

    def killed_at_the_password(self):
        what = "ended by a signal at the password"
        for sig in (signal.SIGTERM, signal.SIGHUP):
            t = self.start(self.encrypted_sfx(), "-unzipDir", self.path("out", "killed"))
            try:
                t.expect(self.PASSWORD_PROMPT, what)
                t.type(b"half")
                time.sleep(0.2)
                os.kill(t.pid, sig)
                t.finish(what, signal_wanted=sig)
                if not t.echo_on():
                    raise Failed("%s (%s): the echo stayed off" % (what, sig.name))
            finally:
                t.close()

    # ---- Ctrl-C during an extraction ------------------------------------

    def ctrl_c_during_extraction(self):
        what = "Ctrl-C during an extraction"
        big_tree = self.path("bigtree")
        os.makedirs(big_tree)
        size = 600 << 20
        with open(os.path.join(big_tree, "big.bin"), "wb") as f:
            f.truncate(size)  # sparse: reads as zeros
        target = self.path("out", "long")
        sfx = self.pack("long", ["ShowMain=0", "ShowProgress=1", "UnzipDir=" + target], tree=big_tree,
                        options=["--level", "1", "--chunk-size", "2000000"])
        os.remove(os.path.join(big_tree, "big.bin"))
        partial = os.path.join(target, "big.bin")
        t = self.start(sfx)
        try:
            # Once the bar moves, big.bin is being written. Ctrl-S stops the
            # terminal's output: the next redraw waits, in the middle of it.
            t.expect(re.compile(rb"\r *[1-9]\d* %"), what)
            t.type(b"\x13")
            deadline = time.monotonic() + WAIT
            while True:
                written = os.path.getsize(partial) if os.path.exists(partial) else -1
                if not t.running():
                    raise Failed("%s: the extraction ended before Ctrl-C could stop it" % what)
                time.sleep(0.3)
                if written == (os.path.getsize(partial) if os.path.exists(partial) else -1):
                    break
                if time.monotonic() > deadline:
                    raise Failed("%s: the extraction did not stop at Ctrl-S" % what)
            if not 0 < written < size:
                raise Failed("%s: big.bin has %d bytes while the extraction waits" % (what, written))
            t.type(b"\x03")
            self.exit_code(t, 1, what)
            t.expect(b"Error: ", what)
            t.expect(b"Extraction was interrupted.", what)
            # The partial file is deleted, and the directory the run made for it.
            self.absent(target, what)
        finally:
            t.close()
            subprocess.run(["rm", "-rf", target])

    # ---- Texts from the payload -----------------------------------------

    def hostile_texts(self):
        what = "control sequences in the payload's texts"
        sfx = self.pack("hostile", ["ShowMain=1", "MainTitle=A\x1b]0;owned\x07B\x1b[2J\u009bC",
                                    "MainCaption=one\x1b[1A\x1b[2KUnzip to dir: [/fake]",
                                    "DefaultDir=" + self.path("out", "x\x1b[31m\x7f")])
        t = self.start(sfx)
        try:
            t.expect(b"A^[]0;owned^GB^[[2J?C\r\n"
                     b"one^[[1A^[[2KUnzip to dir: [/fake]\r\n"
                     b"(Enter: Unzip, Ctrl-D: Close)\r\n"
                     b"Unzip to dir: [" + self.path("out", "x").encode() + b"^[[31m^?] ", what)
            t.type(b"\x04")
            self.exit_code(t, 0, what)
            for raw in (b"\x1b", b"\x07", b"\x7f", b"\xc2\x9b"):
                if raw in t.output:
                    raise Failed("%s: %r reached the terminal: %r" % (what, raw, t.output))
        finally:
            t.close()

    # ---- Only where both standard input and standard error are terminals ---

    def not_both_terminals(self):
        for what, kwargs, args in (
                ("standard error not a terminal", {"stderr_path": self.path("err.txt")}, []),
                ("standard input not a terminal", {}, ["/bin/sh", "-c", 'exec "$0" < /dev/null'])):
            target = self.path("out", "proposal")
            subprocess.run(["rm", "-rf", target], check=True)
            if args:
                t = Terminal(args[:3] + [self.main_sfx()] + args[3:], self.cwd, self.env)
            else:
                t = self.start(self.main_sfx(), **kwargs)
            try:
                # The unattended host: Unzip with the proposal, no question.
                self.exit_code(t, 0, what)
                if b"Unzip to dir:" in t.output:
                    raise Failed("%s: a question was asked: %r" % (what, t.output))
                self.same_tree(target, what)
            finally:
                t.close()


if __name__ == "__main__":
    sys.exit(main())
