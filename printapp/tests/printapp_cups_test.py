#!/usr/bin/env python3
"""A PDF with text printed from CUPS to qz-printer-app: a private cupsd (its own configuration,
spool, cache and log folders, a free loopback port), an IPP Everywhere queue made with
`lpadmin -m everywhere` for the application's printer, the virtual printer as the device, and
tesseract reading the text back from the virtual printer's page. Loopback only; every process
is stopped at the end.

Usage: printapp_cups_test.py BUILD_BIN_DIR"""
import os, shutil, subprocess, sys, tempfile, time, unittest

from loopback import free_port, listening, wait_for

BIN = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(os.getcwd(), "build", "bin")
APP = os.path.join(BIN, "qz-printer-app")
VP = os.path.join(BIN, "qz-virtual-printer")
CUPSD = "/usr/sbin/cupsd"


def text_pdf(path, lines):
    """A one-page 80 x 100 mm PDF whose text is real text (Helvetica), not a picture."""
    w, h = 226.77, 283.46
    content = "BT /F1 22 Tf 28 TL 20 240 Td " + " ".join(f"({l}) Tj T*" for l in lines) + " ET"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {w} {h}] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        f"<< /Length {len(content)} >>\nstream\n{content}\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    out, offsets = b"%PDF-1.4\n", []
    for i, o in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{i} 0 obj\n{o}\nendobj\n".encode()
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


class CupsToPrinterApp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qzpa-cups-")
        os.chmod(self.tmp, 0o755)
        self.procs = []
        for d in ("conf", "spool", "cache", "state", "log", "app", "vp/paper", "vp/state", "home"):
            os.makedirs(os.path.join(self.tmp, d), exist_ok=True)
        os.makedirs(os.path.join(self.tmp, "tmp"), mode=0o1777, exist_ok=True)
        os.chmod(os.path.join(self.tmp, "tmp"), 0o1777)
        self.env = dict(os.environ, HOME=f"{self.tmp}/home", SNAP_COMMON=f"{self.tmp}/home")
        self.env.pop("CUPS_SERVER", None)

    def tearDown(self):
        if getattr(self, "app_port", None):
            subprocess.run([APP, "shutdown", "-o", f"server-port={self.app_port}"], capture_output=True, timeout=30,
                           env=self.env)
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self._outcome_failed():
            for name in ("log/error_log", "app/app.log"):
                path = os.path.join(self.tmp, name)
                if os.path.exists(path):
                    print(f"--- {name} (tail)", open(path, errors="replace").read()[-3000:], sep="\n")
        shutil.rmtree(self.tmp, True)

    def _outcome_failed(self):
        result = getattr(self._outcome, "result", None)
        return bool(result and (result.failures or result.errors))

    def start(self, args, log, **kw):
        with open(os.path.join(self.tmp, log), "wb") as out:
            p = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, env=self.env, **kw)
        self.procs.append(p)
        return p

    def cuts(self):
        with open(f"{self.tmp}/vp/paper/events.jsonl") as f:
            return f.read().count('"type":"cut"')

    def start_cupsd(self):
        t, port = self.tmp, free_port()
        with open(f"{t}/conf/cupsd.conf", "w") as f:
            f.write(f"Listen 127.0.0.1:{port}\nBrowsing No\nWebInterface No\nLogLevel debug\n"
                    "DefaultAuthType None\nMaxJobTime 120\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
        with open(f"{t}/conf/cups-files.conf", "w") as f:
            f.write(f"ServerRoot {t}/conf\nRequestRoot {t}/spool\nCacheDir {t}/cache\nStateDir {t}/state\n"
                    f"TempDir {t}/tmp\nAccessLog {t}/log/access_log\nErrorLog {t}/log/error_log\n"
                    f"PageLog {t}/log/page_log\nSandboxing Relaxed\nFileDevice No\n")
        for d in ("conf", "spool", "cache", "state", "log"):
            os.chmod(f"{t}/{d}", 0o755)
        self.start([CUPSD, "-f", "-c", f"{t}/conf/cupsd.conf", "-s", f"{t}/conf/cups-files.conf"], "cupsd.out")
        wait_for("cupsd listens", lambda: listening(port), 20)
        return f"127.0.0.1:{port}"

    def test_pdf_text_from_cups_is_readable_on_the_paper(self):
        vport, cport, self.app_port = free_port(), free_port(), free_port()
        t = self.tmp
        self.start([VP, "--headless", "--listen", f"127.0.0.1:{vport}", "--control", f"127.0.0.1:{cport}",
                    "--state-dir", f"{t}/vp/state", "-o", f"{t}/vp/paper"], "vp.out")
        self.start([APP, "server", "-o", f"server-port={self.app_port}", "-o", f"spool-directory={t}/app",
                    "-o", f"state-file={t}/app/state", "-o", f"log-file={t}/app/app.log", "-o", "log-level=info"],
                   "app.out")
        wait_for("the printer application listens", lambda: listening(self.app_port), 20)
        wait_for("the virtual printer listens", lambda: listening(vport), 20)
        r = subprocess.run([APP, "add", "-o", f"server-port={self.app_port}", "-d", "r1", "-v",
                            f"socket://127.0.0.1:{vport}", "-m", "escpos_80mm"], capture_output=True, text=True,
                           env=self.env, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        host = self.start_cupsd()
        r = subprocess.run(["lpadmin", "-h", host, "-p", "receipts", "-E", "-v",
                            f"ipp://localhost:{self.app_port}/ipp/print/r1", "-m", "everywhere"],
                           capture_output=True, text=True, env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        pdf = os.path.join(t, "receipt.pdf")
        text_pdf(pdf, ["RECEIPT 4711", "COFFEE 3.50", "THANK YOU"])
        r = subprocess.run(["lp", "-h", host, "-d", "receipts", pdf], capture_output=True, text=True, env=self.env,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        pages = wait_for("a page on the virtual printer", lambda: [
            os.path.join(b, n) for b, _, ns in os.walk(f"{t}/vp/paper") for n in ns if n.endswith(".png")], 180)
        time.sleep(1)
        ocr = subprocess.run(["tesseract", sorted(pages)[-1], "-", "--psm", "6"], capture_output=True, text=True,
                             timeout=120).stdout
        for word in ("RECEIPT", "4711", "COFFEE", "THANK"):
            self.assertIn(word, ocr.upper(), f"tesseract read: {ocr!r}")
        self.assertEqual(self.cuts(), 1, "the job's default cut")


if __name__ == "__main__":
    unittest.main(verbosity=2)
