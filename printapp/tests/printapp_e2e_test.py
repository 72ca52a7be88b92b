#!/usr/bin/env python3
"""qz-printer-app end to end, on loopback only: a server with its own state, spool and log, one
virtual printer as its socket:// device. Pictures through submit and ipptool print exactly the
library's dots; the receipt options and raw ESC/POS reach the printer; the printer's status
shows in printer-state-reasons; a job sent while paper is out waits and prints whole; two jobs
print one after the other; a printer added over IPP can be deleted again.

Usage: printapp_e2e_test.py BUILD_BIN_DIR"""
import ctypes, json, os, re, shutil, socket, subprocess, sys, tempfile, threading, time, unittest

from loopback import free_port, wait_for

BIN = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.getcwd(), "build", "bin")
APP = os.path.join(BIN, "qz-printer-app")
VP = os.path.join(BIN, "qz-virtual-printer")
LIB = ctypes.CDLL(os.path.join(BIN, "libQZ4100.so"))

from PIL import Image, ImageDraw  # noqa: E402


def answers_http(port):
    try:
        with socket.create_connection(("127.0.0.1", port), 1) as s:
            s.sendall(b"GET / HTTP/1.0\r\nHost: localhost\r\n\r\n")
            return s.recv(16).startswith(b"HTTP/1.")
    except OSError:
        return False


def library_dots(path, width):
    """The dots qzImageBlock gives (Floyd-Steinberg, scaled to the head) as rows of 0/1."""
    need = ctypes.c_int32()
    LIB.qzImageBlock(path.encode(), 0, width, -1, None, 0, ctypes.byref(need))
    buf = ctypes.create_string_buffer(need.value)
    assert LIB.qzImageBlock(path.encode(), 0, width, -1, buf, need, ctypes.byref(need)) == 0
    b = buf.raw
    X, Y = b[0] | b[1] << 8, b[2] | b[3] << 8
    rows = [[0] * (8 * X) for _ in range(8 * Y)]
    for c in range(8 * X):
        for j in range(Y):
            byte = b[4 + c * Y + j]
            for t in range(8):
                rows[8 * j + t][c] = byte >> (7 - t) & 1
    return rows


def ink_box(rows):
    ys = [y for y, r in enumerate(rows) if any(r)]
    xs = [x for r in rows for x, v in enumerate(r) if v]
    return (min(xs), min(ys), max(xs), max(ys)) if ys else None


def page_dots(png):
    im = Image.open(png).convert("L")
    w, h = im.size
    px = im.load()
    return [[1 if px[x, y] < 128 else 0 for x in range(w)] for y in range(h)]


def differing_dots(page_png, want):
    """Dots that differ between the page and the wanted rows, both aligned on their ink's top left."""
    got = page_dots(page_png)
    gb, wb = ink_box(got), ink_box(want)
    assert gb and wb, "no ink"
    dx, dy = gb[0] - wb[0], gb[1] - wb[1]
    bad = 0
    for y in range(wb[1], wb[3] + 1):
        for x in range(wb[0], wb[2] + 1):
            gy, gx = y + dy, x + dx
            g = got[gy][gx] if 0 <= gy < len(got) and 0 <= gx < len(got[0]) else 0
            bad += g != want[y][x]
    # Nothing printed beyond the picture.
    bad += sum(v for y, r in enumerate(got) for x, v in enumerate(r)
               if v and not (wb[1] + dy <= y <= wb[3] + dy and wb[0] + dx <= x <= wb[2] + dx))
    return bad


class Rig:
    def __init__(self, root):
        self.root = root
        self.port = free_port()
        self.vport, self.cport = free_port(), free_port()
        for d in ("spool", "vp/paper", "vp/state", "home"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        self.env = dict(os.environ, HOME=os.path.join(root, "home"), SNAP_COMMON=os.path.join(root, "home"))
        self.procs = []

    def start(self):
        self.vp = subprocess.Popen([VP, "--headless", "--listen", f"127.0.0.1:{self.vport}", "--control",
                                    f"127.0.0.1:{self.cport}", "--state-dir", f"{self.root}/vp/state", "-o",
                                    f"{self.root}/vp/paper", "--fifo", f"{self.root}/lpt1"], stdout=open(f"{self.root}/vp.out", "wb"),
                                   stderr=subprocess.STDOUT, env=self.env)
        self.procs.append(self.vp)
        self.server = subprocess.Popen([APP, "server", "-o", f"server-port={self.port}", "-o",
                                        "listen-hostname=localhost", "-o", f"spool-directory={self.root}/spool",
                                        "-o", f"state-file={self.root}/state", "-o", f"log-file={self.root}/app.log",
                                        "-o", "log-level=debug"], stdout=subprocess.DEVNULL,
                                       stderr=open(f"{self.root}/app.err", "wb"), env=self.env)
        self.procs.append(self.server)
        wait_for("the server answers HTTP", lambda: answers_http(self.port), 20)
        wait_for("the virtual printer listens", lambda: self.control("status").startswith("ok"), 20)
        self.app("add", "-d", "r1", "-v", f"socket://127.0.0.1:{self.vport}", "-m", "escpos_80mm")
        return self

    def app(self, *args, check=True, timeout=60):
        r = subprocess.run([APP, *args[:1], "-o", f"server-port={self.port}", *args[1:]], capture_output=True,
                           text=True, timeout=timeout, env=self.env)
        if check:
            assert r.returncode == 0, f"{args[0]}: exit {r.returncode}: {r.stderr[-300:]}"
        return r

    def control(self, line):
        try:
            with socket.create_connection(("127.0.0.1", self.cport), 3) as s:
                s.sendall(line.encode() + b"\n")
                s.settimeout(3)
                return s.recv(200).decode(errors="replace")
        except OSError:
            return ""

    def pages(self):
        out = []
        for base, _, names in os.walk(f"{self.root}/vp/paper"):
            out += [os.path.join(base, n) for n in names if n.endswith(".png")]
        return sorted(out)

    def events(self):
        out = []
        for base, _, names in os.walk(f"{self.root}/vp"):
            for n in names:
                if n.endswith(".jsonl"):
                    with open(os.path.join(base, n)) as f:
                        out += [json.loads(l) for l in f if l.strip().startswith("{")]
        return out

    def new_pages(self, before, n=1, timeout=40):
        wait_for(f"{n} new page(s)", lambda: len([p for p in self.pages() if p not in before]) >= n, timeout)
        time.sleep(0.5)
        return [p for p in self.pages() if p not in before]

    def reasons(self):
        r = subprocess.run(["ipptool", "-v", "-t", f"ipp://localhost:{self.port}/ipp/print/r1",
                            "/usr/share/cups/ipptool/get-printer-attributes.test"], capture_output=True, text=True,
                           timeout=30)
        m = re.search(r"printer-state-reasons \([^)]*\) = (\S+)", r.stdout)
        return m.group(1) if m else ""

    def stop(self):
        if self.server.poll() is None:
            subprocess.run([APP, "shutdown", "-o", f"server-port={self.port}"], capture_output=True, timeout=30)
        for p in self.procs:
            try:
                p.wait(20 if p is self.server else 0.1)
            except subprocess.TimeoutExpired:
                pass
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def framed_picture(path, w, h, fmt):
    """A black frame (so the ink box is the picture) around grey gradients and noise."""
    im = Image.new("L", (w, h), 255)
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 255 // w + (x * 7919 + y * 104729) % 37 + y) % 256
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w - 1, h - 1], outline=0, width=3)
    im.save(path, fmt, **({"quality": 95} if fmt == "JPEG" else {}))
    return path


class PrinterApp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qzpa-e2e-")
        cls.rig = Rig(cls.tmp)
        try:
            cls.rig.start()
        except BaseException:
            cls.rig.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.rig.stop()
        shutil.rmtree(cls.tmp, True)

    def print_and_compare(self, path, send):
        before = set(self.rig.pages())
        send(path)
        page = self.rig.new_pages(before)[-1]
        self.assertEqual(differing_dots(page, library_dots(path, 576)), 0)

    def test_picture_files_print_the_library_dots(self):
        cases = [("png_wider_than_head_scaled", "PNG", 700, 180), ("jpeg_narrow_centred", "JPEG", 300, 120)]
        for name, fmt, w, h in cases:
            with self.subTest(name):
                path = framed_picture(os.path.join(self.tmp, f"{name}.{fmt.lower()}"), w, h, fmt)
                self.print_and_compare(path, lambda p: self.rig.app("submit", "-d", "r1", p))

    def test_ipptool_print_job_prints_the_library_dots(self):
        path = framed_picture(os.path.join(self.tmp, "ipptool.png"), 576, 150, "PNG")
        self.print_and_compare(path, lambda p: subprocess.run(
            ["ipptool", "-t", "-f", p, f"ipp://localhost:{self.rig.port}/ipp/print/r1",
             "/usr/share/cups/ipptool/print-job.test"], check=True, capture_output=True, timeout=60))

    def test_one_bit_png_prints_its_dots(self):
        im = Image.new("1", (200, 80), 1)
        ImageDraw.Draw(im).rectangle([0, 0, 199, 79], outline=0, width=2)
        ImageDraw.Draw(im).rectangle([20, 20, 60, 60], fill=0)
        path = os.path.join(self.tmp, "onebit.png")
        im.save(path)
        self.print_and_compare(path, lambda p: self.rig.app("submit", "-d", "r1", p))

    def test_receipt_options_reach_the_printer(self):
        path = framed_picture(os.path.join(self.tmp, "opts.png"), 100, 40, "PNG")
        cases = [
            ("drawer_before_pin_5_full_cut",
             ["cash-drawer=before", "cash-drawer-pin=5", "cut-kind=full"],
             lambda e: [x.get("pin") for x in e if x["type"] == "drawer_kick"] == [5] and
             [x.get("kind", x.get("mode")) for x in e if x["type"] == "cut"] in (["full"], [None])),
            ("no_cut", ["cut=none"], lambda e: not [x for x in e if x["type"] in ("cut", "drawer_kick")]),
        ]
        for name, options, holds in cases:
            with self.subTest(name):
                n0 = len(self.rig.events())
                args = [a for o in options for a in ("-o", o)]
                self.rig.app("submit", "-d", "r1", *args, path)
                wait_for("the job's bytes", lambda: any(
                    x["type"] == "received" for x in self.rig.events()[n0:]), 30)
                time.sleep(3)
                evs = self.rig.events()[n0:]
                self.assertTrue(holds(evs), [x for x in evs if x["type"] != "received"])

    def test_raw_escpos_passes_through_and_logo_option_prints_the_nv_image(self):
        # FS q 1: one 8 x 8 image, all black; then the job's own text and a cut.
        define = bytes([0x1c, 0x71, 1, 1, 0, 1, 0]) + bytes([0xff] * 8)
        raw = os.path.join(self.tmp, "raw.bin")
        with open(raw, "wb") as f:
            f.write(define + b"\x1b@RAW\n\x1dV\x42\x00")
        n0 = len(self.rig.events())
        before = set(self.rig.pages())
        self.rig.app("submit", "-d", "r1", "-o", "document-format=application/vnd.escpos", raw)
        self.rig.new_pages(before)
        evs = self.rig.events()[n0:]
        # The connection that carried the job (the status poller has connections of its own).
        connections, current = [], []
        for x in evs:
            if x["type"] == "connected":
                current = []
                connections.append(current)
            current.append(x)
        job = [c for c in connections if any(x["type"] == "nv_define" for x in c)]
        self.assertEqual(len(job), 1, evs)
        got = sum(x.get("bytes", 0) for x in job[0] if x["type"] == "received")
        self.assertEqual(got, 9 + len(define) + 10, "status queries plus the file, nothing else")
        path = framed_picture(os.path.join(self.tmp, "logo.png"), 100, 40, "PNG")
        before = set(self.rig.pages())
        self.rig.app("submit", "-d", "r1", "-o", "logo-header=1", path)
        page = page_dots(self.rig.new_pages(before)[-1])
        top = ink_box(page)[1]
        first = [x for x, v in enumerate(page[top]) if v]
        self.assertEqual(len(first), 8, "the logo's black 8 x 8 is the first ink")
        self.assertEqual(first[-1] - first[0], 7)

    def test_status_reasons_follow_the_printer(self):
        cases = [("paper near-end", "media-low"), ("paper end", "media-empty"), ("cover open", "cover-open"),
                 ("offline", "offline")]
        try:
            for command, reason in cases:
                with self.subTest(command):
                    self.assertTrue(self.rig.control(command).startswith("ok"))
                    wait_for(f"{reason} after '{command}'", lambda: reason in self.rig.reasons(), 20)
                    out = self.rig.app("status", "-d", "r1").stdout
                    self.assertIn(reason, out)
                    for undo in ("paper ok", "cover closed", "online"):
                        self.rig.control(undo)
                    wait_for("no reasons after the printer is well", lambda: self.rig.reasons() == "none", 20)
        finally:
            for undo in ("paper ok", "cover closed", "online"):
                self.rig.control(undo)

    def test_job_waits_while_paper_is_out_and_prints_whole(self):
        path = framed_picture(os.path.join(self.tmp, "wait.png"), 576, 120, "PNG")
        self.rig.control("paper end")
        try:
            wait_for("media-empty", lambda: "media-empty" in self.rig.reasons(), 20)
            before = set(self.rig.pages())
            self.rig.app("submit", "-d", "r1", path)
            wait_for("media-needed while the job waits", lambda: "media-needed" in self.rig.reasons(), 20)
            time.sleep(2)
            self.assertEqual([p for p in self.rig.pages() if p not in before], [])
        finally:
            self.rig.control("paper ok")
        page = self.rig.new_pages(before)[-1]
        self.assertEqual(differing_dots(page, library_dots(path, 576)), 0)

    def test_two_jobs_at_once_print_one_after_the_other(self):
        a = framed_picture(os.path.join(self.tmp, "a.png"), 576, 100, "PNG")
        b = framed_picture(os.path.join(self.tmp, "b.jpg"), 400, 160, "JPEG")
        before = set(self.rig.pages())
        threads = [threading.Thread(target=self.rig.app, args=("submit", "-d", "r1", p)) for p in (a, b)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        pages = self.rig.new_pages(before, 2)
        wants = [library_dots(a, 576), library_dots(b, 576)]
        for page in pages[-2:]:
            self.assertIn(0, [differing_dots(page, w) for w in wants])

    def test_printer_defaults_set_with_modify_apply_to_jobs(self):
        path = framed_picture(os.path.join(self.tmp, "defaults.png"), 100, 40, "PNG")
        self.rig.app("modify", "-d", "r1", "-o", "cut-default=none", "-o", "cash-drawer-default=after")
        try:
            n0 = len(self.rig.events())
            self.rig.app("submit", "-d", "r1", path)
            wait_for("the drawer pulse", lambda: any(x["type"] == "drawer_kick" for x in self.rig.events()[n0:]), 30)
            self.assertFalse([x for x in self.rig.events()[n0:] if x["type"] == "cut"])
        finally:
            self.rig.app("modify", "-d", "r1", "-o", "cut-default=job", "-o", "cash-drawer-default=none")

    def test_job_waiting_for_paper_can_be_cancelled(self):
        path = framed_picture(os.path.join(self.tmp, "cancel.png"), 100, 40, "PNG")
        self.rig.control("paper end")
        try:
            wait_for("media-empty", lambda: "media-empty" in self.rig.reasons(), 20)
            before = set(self.rig.pages())
            job = self.rig.app("submit", "-d", "r1", path).stdout.split()[-1]
            wait_for("media-needed while the job waits", lambda: "media-needed" in self.rig.reasons(), 20)
            self.rig.app("cancel", "-d", "r1", "-j", job)
            wait_for("media-needed gone after the cancel", lambda: "media-needed" not in self.rig.reasons(), 20)
        finally:
            self.rig.control("paper ok")
        time.sleep(4)
        self.assertEqual([p for p in self.rig.pages() if p not in before], [])

    def test_parallel_port_through_the_library_prints_the_library_dots(self):
        # The virtual printer's FIFO stands in for a parallel port: the qz: scheme writes it with
        # the library's sendx (it has no way back, so status queries go unanswered).
        self.rig.app("add", "-d", "lpt", "-v", f"qz:{self.tmp}/lpt1", "-m", "escpos_80mm")
        try:
            path = framed_picture(os.path.join(self.tmp, "lpt.png"), 576, 90, "PNG")
            before = set(self.rig.pages())
            self.rig.app("submit", "-d", "lpt", path)
            page = self.rig.new_pages(before)[-1]
            self.assertEqual(differing_dots(page, library_dots(path, 576)), 0)
        finally:
            self.rig.app("delete", "-d", "lpt")

    def test_printer_added_over_ipp_can_be_deleted(self):
        self.rig.app("add", "-d", "extra", "-v", "socket://127.0.0.1:9", "-m", "escpos_58mm")
        self.assertIn("extra", self.rig.app("printers").stdout.split())
        self.rig.app("delete", "-d", "extra")
        self.assertNotIn("extra", self.rig.app("printers").stdout.split())

    def test_add_printer_page_answers_without_avahi(self):
        with socket.create_connection(("127.0.0.1", self.rig.port), 5) as s:
            s.sendall(b"GET /addprinter HTTP/1.0\r\nHost: localhost\r\n\r\n")
            s.settimeout(10)
            head = s.recv(64)
        self.assertTrue(head.startswith(b"HTTP/1."), head)
        self.assertTrue(answers_http(self.rig.port), "the server is still up")


class Stopping(unittest.TestCase):
    # SIGTERM soon after start, while a job waits for paper: the server's own handler must already
    # stand in front of PAPPL's, or PAPPL alone waits 60 s for the job.
    def test_sigterm_does_not_wait_for_a_job_waiting_for_paper(self):
        tmp = tempfile.mkdtemp(prefix="qzpa-stop-")
        rig = Rig(tmp)
        try:
            rig.start()
            rig.control("paper end")
            wait_for("media-empty", lambda: "media-empty" in rig.reasons(), 20)
            rig.app("submit", "-d", "r1", framed_picture(os.path.join(tmp, "p.png"), 50, 20, "PNG"))
            wait_for("media-needed while the job waits", lambda: "media-needed" in rig.reasons(), 20)
            start = time.monotonic()
            rig.server.terminate()
            rig.server.wait(30)
            self.assertLess(time.monotonic() - start, 15, "the server held SIGTERM for the waiting job")
        finally:
            rig.stop()
            shutil.rmtree(tmp, True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
