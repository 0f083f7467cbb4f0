#!/usr/bin/env python3
"""Drives Tovaro, mpv and ffplay side by side for bench/compare and prints
one markdown table. Standard library only.

  compare.py --tovaro PROGRAM --rounds N --work DIR [--players P,...] FILE...

DISPLAY must name an X server; the first FILE is the 1080p30 H.264 one the
pause, seek, step and capture measurements use.

Every figure is taken on this script's clock or from the kernel's accounts:
CPU seconds (user + system) and peak resident memory from wait4() when the
player exits, CPU while paused from /proc/PID/stat, times from the moment a
command is written to the moment the answer is read.
"""
import argparse
import json
import os
import queue
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")
FPS = 30  # of the first file: frames to seconds for mpv's seeks
SEEK_FRAMES = (125, 249, 375, 499)
STEPS = 5
PAUSE_S = 10


class Failed(Exception):
    pass


class Player:
    """A started player: its output lines as (time read, text), and wait4()."""

    def __init__(self, cmd, env, stdin=False):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(
            cmd, env=env, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
        self.lines = queue.Queue()
        self.all = []
        threading.Thread(target=self._read, daemon=True).start()
        self.cpu = self.rss_mb = None

    def _read(self):
        rest = b""
        for chunk in iter(lambda: self.proc.stdout.read1(65536), b""):
            now = time.monotonic()
            rest += chunk
            # mpv and ffplay redraw their status line with \r.
            parts = re.split(rb"[\r\n]", rest)
            rest = parts.pop()
            for part in parts:
                text = part.decode("utf-8", "replace")
                self.all.append(text)
                self.lines.put((now, text))
        self.lines.put((time.monotonic(), None))

    def expect(self, pattern, timeout):
        """The first line from now on matching pattern: (time read, match)."""
        until = time.monotonic() + timeout
        regex = re.compile(pattern)
        while True:
            left = until - time.monotonic()
            if left <= 0:
                raise Failed(f"no line matching {pattern!r} within {timeout} s")
            try:
                at, text = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if text is None:
                raise Failed(f"the player ended before {pattern!r}")
            m = regex.search(text)
            if m:
                return at, m

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def cpu_now(self):
        """CPU seconds so far, from /proc (the process is still running)."""
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK  # utime, stime

    def wait(self, timeout):
        """Waits for the exit; CPU seconds and peak RSS (MB) from wait4()."""
        until = time.monotonic() + timeout
        while True:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > until:
                self.kill()
                raise Failed("did not exit in time")
            time.sleep(0.02)
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.cpu = usage.ru_utime + usage.ru_stime
        self.rss_mb = usage.ru_maxrss / 1024
        return self.cpu

    def kill(self):
        try:
            os.killpg(self.proc.pid, 9)
        except ProcessLookupError:
            pass
        try:
            os.wait4(self.proc.pid, 0)
        except ChildProcessError:
            pass


class MpvIpc:
    """mpv's JSON IPC: requests with ids, events kept in order."""

    def __init__(self, path, timeout=15):
        until = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > until:
                    raise Failed("mpv's IPC socket did not open")
                time.sleep(0.01)
        self.events = queue.Queue()
        self.replies = {}
        self.cond = threading.Condition()
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        rest = b""
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                chunk = b""
            if not chunk:
                self.events.put((time.monotonic(), None))
                with self.cond:
                    self.cond.notify_all()
                return
            now = time.monotonic()
            rest += chunk
            *lines, rest = rest.split(b"\n")
            for line in lines:
                msg = json.loads(line)
                if "request_id" in msg and "event" not in msg:
                    with self.cond:
                        self.replies[msg["request_id"]] = (now, msg)
                        self.cond.notify_all()
                else:
                    self.events.put((now, msg))

    def send(self, *command):
        rid = self.next_id
        self.next_id += 1
        self.sock.sendall(json.dumps({"command": list(command), "request_id": rid}).encode() + b"\n")
        return rid

    def reply(self, rid, timeout=30):
        until = time.monotonic() + timeout
        with self.cond:
            while rid not in self.replies:
                left = until - time.monotonic()
                if left <= 0:
                    raise Failed(f"no reply from mpv to request {rid}")
                self.cond.wait(left)
            return self.replies.pop(rid)

    def call(self, *command):
        at, msg = self.reply(self.send(*command))
        if msg.get("error") != "success":
            raise Failed(f"mpv {command}: {msg.get('error')}")
        return msg.get("data")

    def drain(self):
        while not self.events.empty():
            self.events.get_nowait()

    def event(self, test, timeout=30):
        """The first event from now on for which test(msg) holds: (time, msg)."""
        until = time.monotonic() + timeout
        while True:
            left = until - time.monotonic()
            if left <= 0:
                raise Failed("mpv did not answer in time")
            try:
                at, msg = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if msg is None:
                raise Failed("mpv's IPC closed")
            if test(msg):
                return at, msg


# ---------------------------------------------------------------------------
# The players' command lines.

FULLSCREEN = " in full screen"

# Tovaro as it is, and Tovaro with AV1 through libaom's GStreamer decoder
# instead of its own over libdav1d (GStreamer's rank switch takes ours out).
# "baseline" is another build of Tovaro (--baseline), for A/B comparisons
# of a change in the same rounds.
TOVARO_VARIANTS = {"tovaro": {}, "tovaro-libaom": {"GST_PLUGIN_FEATURE_RANK": "tovarodav1ddec:none"},
                   "baseline": {}}


def tovaro_env(args, variant="tovaro"):
    env = dict(os.environ)
    env.update(TOVARO_VARIANTS[variant])
    env["TOVARO_TRACE"] = "1"
    env["TOVARO_AUDIO_SINK"] = "fakesink sync=true"
    # Recent files, the dialog's folder, the sound and where files were
    # stopped stay out of the user's settings and state.
    env["XDG_CONFIG_HOME"] = os.path.join(args.work, "config")
    env["XDG_STATE_HOME"] = os.path.join(args.work, "state")
    return env


def start_tovaro(args, path, variant="tovaro"):
    program = args.baseline if variant == "baseline" else args.tovaro
    return Player([program, path], tovaro_env(args, variant), stdin=True)


def start_mpv(args, path, extra=()):
    sock = os.path.join(args.work, "mpv.sock")
    if os.path.exists(sock):
        os.unlink(sock)
    # keep-open: at the end mpv holds the last picture, so that its counts
    # can still be read; cplayer=v says when the first picture is shown.
    cmd = ["mpv", "--no-config", "--vo=x11", "--ao=null", "--geometry=555x233", "--keep-open=yes",
           f"--input-ipc-server={sock}", "--msg-level=all=warn,cplayer=v", *extra, path]
    p = Player(cmd, dict(os.environ))
    p.ipc = MpvIpc(sock)
    return p


def is_audio_only(path):
    return path.endswith(".mp3")


def start_ffplay(path, fullscreen=False):
    env = dict(os.environ)
    env["SDL_AUDIODRIVER"] = "dummy"
    if is_audio_only(path):
        # The sound to the dummy device, which keeps time; no picture.
        cmd = ["ffplay", "-nodisp", "-autoexit", "-stats", path]
    elif fullscreen:
        cmd = ["ffplay", "-an", "-fs", "-autoexit", "-stats", path]
    else:
        cmd = ["ffplay", "-an", "-x", "555", "-y", "233", "-autoexit", "-stats", path]
    return Player(cmd, env)


def ceiling(path):
    cmd = ["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "decodebin", "!", "fakesink", "sync=false"]
    # The decoders ranked as the program ranks them (VP9: libavcodec's).
    p = Player(cmd, dict(os.environ, GST_PLUGIN_FEATURE_RANK="avdec_vp9:257"))
    p.wait(300)
    if p.proc.returncode != 0:
        raise Failed("the decode ceiling failed: " + " / ".join(p.all[-3:]))
    return p.cpu


# ---------------------------------------------------------------------------
# Measurements. Each returns a dict of figures.

def play_tovaro(args, path, length, variant="tovaro", fullscreen=False):
    p = start_tovaro(args, path, variant)
    try:
        out = {}
        if not is_audio_only(path):
            at, _ = p.expect(r"^trace \S+ first-frame$", 60)
            out["first"] = (at - p.start) * 1000
        if fullscreen:
            p.send("fullscreen")
        _, m = p.expect(r"^trace \S+ end rendered=(\d+) dropped=(\d+) superseded=(\d+)", length + 60)
        if not is_audio_only(path):
            out["lost"] = int(m.group(2)) + int(m.group(3))
        p.send("quit")
        p.wait(30)
    except Exception:
        p.kill()
        raise
    out["cpu"], out["rss"] = p.cpu, p.rss_mb
    return out


def play_mpv(args, path, length, fullscreen=False):
    p = start_mpv(args, path)
    try:
        out = {}
        p.ipc.call("observe_property", 1, "eof-reached")
        if not is_audio_only(path):
            at, _ = p.expect(r"first video frame after restart shown", 60)
            out["first"] = (at - p.start) * 1000
        if fullscreen:
            p.ipc.call("set_property", "fullscreen", True)
        p.ipc.event(lambda e: e.get("event") == "property-change" and e.get("name") == "eof-reached"
                    and e.get("data") is True, length + 60)
        if not is_audio_only(path):
            out["lost"] = (p.ipc.call("get_property", "frame-drop-count") or 0) + \
                          (p.ipc.call("get_property", "decoder-frame-drop-count") or 0)
        p.ipc.send("quit")
        p.wait(30)
    except Exception:
        p.kill()
        raise
    out["cpu"], out["rss"] = p.cpu, p.rss_mb
    return out


def play_ffplay(path, length, fullscreen=False):
    p = start_ffplay(path, fullscreen)
    try:
        p.wait(length + 60)
    except Exception:
        p.kill()
        raise
    out = {"cpu": p.cpu, "rss": p.rss_mb}
    if not is_audio_only(path):
        drops = [int(m.group(1)) for line in p.all for m in [re.search(r"fd=\s*(\d+)", line)] if m]
        if drops:
            out["lost"] = drops[-1]
    return out


def paused_cpu(p, pause):
    pause()
    time.sleep(1)  # the pause settles
    before = p.cpu_now()
    time.sleep(PAUSE_S)
    return p.cpu_now() - before


def moves_tovaro(args, path, variant="tovaro"):
    out = {}
    p = start_tovaro(args, path, variant)
    try:
        p.expect(r"^trace \S+ first-frame$", 60)
        out["pause"] = paused_cpu(p, lambda: p.send("pause"))

        def timed(command, done, frame=None):
            t0 = time.monotonic()
            p.send(command)
            at, m = p.expect(rf"^trace \S+ ({done} (\d+)|error .*)$", 30)
            if not m.group(2) or (frame is not None and int(m.group(2)) != frame):
                raise Failed(f"{command}: {m.group(1)}")
            return (at - t0) * 1000

        for frame in SEEK_FRAMES:
            out[f"seek{frame}"] = timed(f"seek-frame {frame}", "seek-done", frame)
        timed("seek-frame 375", "seek-done", 375)
        out["step"] = [timed("step", "step-done", 375 + i + 1) for i in range(STEPS)]
        out["back"] = [timed("step-back", "step-done", 375 + STEPS - i - 1) for i in range(STEPS)]
        shot = os.path.join(args.work, f"tovaro-{time.monotonic_ns()}.bmp")
        t0 = time.monotonic()
        p.send(f"capture {shot}")
        at, m = p.expect(r"^trace \S+ (capture-written|error)", 30)
        out["capture"] = (at - t0) * 1000
        if m.group(1) != "capture-written" or not os.path.getsize(shot):
            raise Failed("tovaro wrote an empty capture")
        p.send("quit")
        p.wait(30)
    except Exception:
        p.kill()
        raise
    return out


def moves_mpv(args, path):
    out = {}
    # Screenshots as PNG without compression: the nearest to a bitmap file.
    p = start_mpv(args, path, ["--screenshot-png-compression=0"])
    ipc = p.ipc
    try:
        p.expect(r"first video frame after restart shown", 60)
        out["pause"] = paused_cpu(p, lambda: ipc.call("set_property", "pause", True))
        ipc.call("observe_property", 2, "time-pos")

        def seek(frame):
            ipc.drain()
            t0 = time.monotonic()
            # The middle of the frame: its start may round to the one before.
            ipc.call("seek", (frame + 0.5) / FPS, "absolute+exact")
            at, _ = ipc.event(lambda e: e.get("event") == "playback-restart")
            return (at - t0) * 1000

        def step(command):
            before = ipc.call("get_property", "time-pos")
            ipc.drain()
            t0 = time.monotonic()
            ipc.call(command)
            at, _ = ipc.event(lambda e: e.get("event") == "property-change" and e.get("name") == "time-pos"
                              and e.get("data") is not None and abs(e["data"] - before) > 1e-6)
            return (at - t0) * 1000

        for frame in SEEK_FRAMES:
            out[f"seek{frame}"] = seek(frame)
        seek(375)
        out["step"] = [step("frame-step") for _ in range(STEPS)]
        out["back"] = [step("frame-back-step") for _ in range(STEPS)]
        shot = os.path.join(args.work, f"mpv-{time.monotonic_ns()}.png")
        t0 = time.monotonic()
        ipc.call("screenshot-to-file", shot, "video")
        out["capture"] = (time.monotonic() - t0) * 1000
        if not os.path.exists(shot) or not os.path.getsize(shot):
            raise Failed("mpv wrote no screenshot")
        ipc.send("quit")
        p.wait(30)
    except Exception:
        p.kill()
        raise
    return out


# ---------------------------------------------------------------------------

def media_length(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True).stdout.strip()
    return float(out) if out else 60.0


def cell(values, fmt):
    values = [v for v in values if v is not None]
    if not values:
        return "—"
    if len(values) == 1:
        return fmt.format(values[0])
    return f"{fmt.format(statistics.median(values))} ({fmt.format(min(values))}–{fmt.format(max(values))})"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovaro", required=True)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--work", required=True)
    ap.add_argument("--baseline", help="another build's program, the column baseline")
    ap.add_argument("--players", default="tovaro,mpv,ffplay",
                    help="columns, of tovaro, tovaro-libaom, baseline, mpv, ffplay")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()

    players = tuple(args.players.split(","))
    for player in players:
        if player not in ("mpv", "ffplay") and player not in TOVARO_VARIANTS:
            ap.error(f"no player {player}")
    if "baseline" in players and not args.baseline:
        ap.error("the column baseline needs --baseline PROGRAM")
    # rows[(label, fmt, cpu_row)][column] = [value per round]
    rows = {}

    def note(label, fmt, column, value, cpu=False):
        rows.setdefault((label, fmt, cpu), {}).setdefault(column, []).append(value)

    def attempt(what, fn, *a):
        try:
            return fn(*a)
        except Failed as e:
            print(f"    {what}: FAILED: {e}", file=sys.stderr)
            return None

    lengths = {f: media_length(f) for f in args.files}
    # Each file in the bench's window, and the 1080p30 one again in full
    # screen, right after its first picture, where a film is watched.
    plays = [(f, False) for f in args.files]
    plays += [(f, True) for f in args.files if "1080p30-h264" in os.path.basename(f)]
    ceiling(args.files[0])  # warm-up: plugin registry, page cache
    for rnd in range(1, args.rounds + 1):
        print(f"round {rnd} of {args.rounds}", file=sys.stderr)
        for path, fullscreen in plays:
            name = os.path.basename(path) + (FULLSCREEN if fullscreen else "")
            c = attempt(f"{name} ceiling", ceiling, path)
            runs = {}
            for player in players:
                if player == "mpv":
                    runs[player] = attempt(f"{name} mpv", play_mpv, args, path, lengths[path], fullscreen)
                elif player == "ffplay":
                    runs[player] = attempt(f"{name} ffplay", play_ffplay, path, lengths[path], fullscreen)
                else:
                    runs[player] = attempt(f"{name} {player}", play_tovaro, args, path, lengths[path], player,
                                           fullscreen)
            print(f"  {name}: ceiling {c if c is None else round(c, 2)} s; " +
                  "; ".join(f"{k} {v}" for k, v in runs.items()), file=sys.stderr)
            note(f"{name}: CPU s, play to the end", "{:.2f}", "ceiling", c, cpu=True)
            for player in players:
                r = runs[player] or {}
                note(f"{name}: CPU s, play to the end", "{:.2f}", player, r.get("cpu"), cpu=True)
                note(f"{name}: CPU × decode ceiling", "{:.2f}", player,
                     r["cpu"] / c if r.get("cpu") is not None and c else None)
                note(f"{name}: peak RSS MB", "{:.0f}", player, r.get("rss"))
                if not is_audio_only(path):
                    note(f"{name}: frames not shown", "{:.0f}", player, r.get("lost"))
                    if player != "ffplay" and not fullscreen:
                        note(f"{name}: exec to first picture ms", "{:.0f}", player, r.get("first"))
        first = args.files[0]
        name = os.path.basename(first)
        moves = {}
        # A sound file has no frames to seek to, step or capture.
        for player in (players if not is_audio_only(first) else ()):
            if player == "mpv":
                moves[player] = attempt("moves mpv", moves_mpv, args, first)
            elif player != "ffplay":
                moves[player] = attempt(f"moves {player}", moves_tovaro, args, first, player)
        print(f"  moves: {moves}", file=sys.stderr)
        for player, m in moves.items():
            m = m or {}
            note(f"{name}: CPU s while paused {PAUSE_S} s", "{:.2f}", player, m.get("pause"), cpu=True)
            for frame in SEEK_FRAMES:
                note(f"{name}: exact seek to frame {frame}, ms", "{:.0f}", player, m.get(f"seek{frame}"))
            note(f"{name}: one frame forward (from 375), ms", "{:.0f}", player,
                 statistics.median(m["step"]) if "step" in m else None)
            note(f"{name}: one frame back (from 380), ms", "{:.0f}", player,
                 statistics.median(m["back"]) if "back" in m else None)
            note(f"{name}: capture of the 1080p frame, ms", "{:.0f}", player, m.get("capture"))

    print(f"\n{args.rounds} round(s); each cell: median (min–max) over the rounds.\n")
    print("| measurement | " + " | ".join(players) + " | GStreamer decode ceiling |")
    print("|---|" + "---|" * len(players) + "---|")
    for (label, fmt, cpu), columns in rows.items():
        cells = [cell(columns.get(p, []), fmt) if p in columns else "n/a" for p in players]
        ceil = cell(columns.get("ceiling", []), fmt) if cpu and "ceiling" in columns else ""
        print(f"| {label} | " + " | ".join(cells) + f" | {ceil} |")


if __name__ == "__main__":
    main()
