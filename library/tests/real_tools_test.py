#!/usr/bin/python3
"""BMP files written by real tools go through DefBitmap into a plain-file port and must print what
the picture shows: ImageMagick's convert (its default v4/v5 headers, BMP3 and OS/2 BMP2, RLE,
RGB555/RGB565/ARGB subtypes, palette and grey types) and Pillow (modes 1, L, P, RGB, RGBA).
The truth is the file's own pixels as Pillow decodes them, laid over white where the file has an
alpha mask, black where any of R, G, B is below 143. Usage: real_tools_test.py LIBRARY"""
import ctypes, os, shutil, struct, subprocess, sys, tempfile, unittest

from PIL import Image, ImageDraw

LIB = sys.argv.pop(1) if len(sys.argv) > 1 else "build/bin/libQZ4100.so"
CONVERT = shutil.which("convert")
THRESHOLD = 143


def pictures(folder):
    """A colour logo with gradients, a grey picture, a two-colour one and an RGBA one (odd widths)."""
    logo = Image.new("RGB", (77, 29), "white")
    d = ImageDraw.Draw(logo)
    for x in range(77):
        d.line((x, 20, x, 28), fill=(x * 3, 255 - x * 3, 120))
    d.ellipse((3, 2, 19, 18), fill=(200, 20, 20))
    d.rectangle((25, 4, 70, 14), outline="black")
    d.text((28, 4), "QZ", fill="black")
    logo.save(os.path.join(folder, "logo.png"))
    grey = logo.convert("L")
    grey.save(os.path.join(folder, "grey.png"))
    grey.point(lambda v: 0 if v < 128 else 255).convert("1").save(os.path.join(folder, "bw.png"))
    rgba = Image.new("RGBA", (45, 21), (0, 0, 0, 0))
    d = ImageDraw.Draw(rgba)
    d.rectangle((2, 2, 20, 18), fill=(0, 0, 0, 255))
    d.rectangle((22, 2, 42, 18), fill=(30, 30, 200, 180))  # clear of the threshold after 4-bit rounding
    d.rectangle((10, 8, 30, 12), fill=(250, 250, 250, 60))
    rgba.save(os.path.join(folder, "rgba.png"))


# (name, source, convert arguments before the output format, output format)
MAGICK = [("im-default-rgb", "logo.png", [], "BMP:"),
          ("im-bmp3-rgb", "logo.png", [], "BMP3:"),
          ("im-os2-rgb", "logo.png", [], "BMP2:"),
          ("im-palette", "logo.png", ["-type", "Palette"], "BMP:"),
          ("im-palette-rle8", "logo.png", ["-type", "Palette", "-compress", "RLE"], "BMP3:"),
          ("im-grey-rle8", "grey.png", ["-compress", "RLE"], "BMP3:"),
          ("im-grey-v5", "grey.png", [], "BMP:"),
          ("im-16-colours", "logo.png", ["-colors", "16", "-type", "Palette"], "BMP3:"),
          ("im-os2-palette", "logo.png", ["-type", "Palette"], "BMP2:"),
          ("im-bilevel-v5", "bw.png", [], "BMP:"),
          ("im-bilevel-bmp3", "bw.png", [], "BMP3:"),
          ("im-rgb555", "logo.png", ["-define", "bmp:subtype=RGB555"], "BMP:"),
          ("im-rgb565", "logo.png", ["-define", "bmp:subtype=RGB565"], "BMP:"),
          ("im-argb4444", "rgba.png", ["-define", "bmp:subtype=ARGB4444"], "BMP:"),
          ("im-rgba", "rgba.png", [], "BMP:")]
PILLOW = [("pil-1", "bw.png", "1"), ("pil-L", "grey.png", "L"), ("pil-P", "logo.png", "P"),
          ("pil-RGB", "logo.png", "RGB"), ("pil-RGBA", "rgba.png", "RGBA")]


def header(path):
    data = open(path, "rb").read()
    size = struct.unpack_from("<I", data, 14)[0]
    if size == 12:
        return size, struct.unpack_from("<H", data, 24)[0], 0
    bpp, comp = struct.unpack_from("<HI", data, 28)
    return size, bpp, comp


def truth(path, source):
    """What the file shows, 1 = black; the alpha of a 40-byte-header file is no alpha. Layouts
    Pillow does not decode are judged by the picture they were written from."""
    try:
        im = Image.open(path)
        im.load()
    except OSError:
        im = Image.open(source)
    hsize, bpp, comp = header(path)
    has_alpha = im.mode in ("RGBA", "LA", "PA") and hsize > 40
    im = im.convert("RGBA")
    if has_alpha:
        white = Image.new("RGBA", im.size, (255, 255, 255, 255))
        im = Image.alpha_composite(white, im)
    px = im.convert("RGB").load()
    return [[1 if min(px[x, y]) < THRESHOLD else 0 for x in range(im.width)] for y in range(im.height)]


class RealTools(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qz-realbmp-")
        os.environ["MAGICK_THREAD_LIMIT"] = "1"
        os.environ.pop("QZ4100_LOG", None)
        pictures(cls.dir)
        cls.lib = ctypes.CDLL(LIB)
        cls.lib.RegBitmap.argtypes = [ctypes.c_char_p]
        cls.lib.DefBitmap.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32]
        cls.lib.setColor(THRESHOLD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def define(self, path):
        port = os.path.join(self.dir, "port.bin")
        open(port, "wb").write(b"\xee" * 100000)  # an older, longer job that must not survive
        self.lib.RegBitmap(b"")
        rc = self.lib.DefBitmap(path.encode(), port.encode(), 0, 0)
        return rc, open(port, "rb").read()

    def printed(self, path, W, H):
        """The picture DefBitmap sent, decoded from the FS q message, 1 = black."""
        rc, out = self.define(path)
        self.assertEqual(rc, 0, f"{header(path)}: DefBitmap")
        self.assertEqual(out[:3], bytes([28, 113, 1]))
        X, Y = out[3] + 256 * out[4], out[5] + 256 * out[6]
        self.assertEqual((X, Y, len(out)), ((W + 7) // 8, (H + 7) // 8, 7 + 8 * X * Y))
        data, P = out[7:], 8 * Y - H
        return [[(data[x * Y + (y + P) // 8] >> (7 - (y + P) % 8)) & 1 for x in range(W)] for y in range(H)]

    def check(self, path, source, tolerance):
        want = truth(path, source)
        H, W = len(want), len(want[0])
        got = self.printed(path, W, H)
        diff = sum(a != b for r1, r2 in zip(want, got) for a, b in zip(r1, r2))
        self.assertLessEqual(diff, tolerance * W * H,
                             f"{header(path)}: {diff} of {W * H} pixels differ from the picture")

    @unittest.skipUnless(CONVERT, "ImageMagick convert not installed")
    def test_imagemagick(self):
        for name, src, args, fmt in MAGICK:
            with self.subTest(name):
                out = os.path.join(self.dir, name + ".bmp")
                subprocess.run([CONVERT, os.path.join(self.dir, src), *args, fmt + out], check=True,
                               capture_output=True, timeout=30)
                # 16-bit and alpha files: the tools round channel widening and compositing
                # their own way, so a pixel near the threshold may fall the other side.
                _, bpp, _ = header(out)
                self.check(out, os.path.join(self.dir, src), 0.01 if bpp == 16 or "rgba" in src else 0)

    def test_pillow(self):
        for name, src, mode in PILLOW:
            with self.subTest(name):
                out = os.path.join(self.dir, name + ".bmp")
                im = Image.open(os.path.join(self.dir, src))
                (im.convert("RGB").convert("P", palette=Image.Palette.ADAPTIVE) if mode == "P"
                 else im.convert(mode)).save(out)
                self.check(out, os.path.join(self.dir, src), 0)

    def test_pillow_rgba_prints_its_transparent_parts_black(self):
        # A 40-byte header defines no alpha: the classic reading ignores the fourth byte.
        out = os.path.join(self.dir, "pil-rgba-classic.bmp")
        Image.open(os.path.join(self.dir, "rgba.png")).save(out)
        got = self.printed(out, 45, 21)
        self.assertEqual((got[0][0], got[0][44], got[20][0]), (1, 1, 1), "transparent corners print black")


if __name__ == "__main__":
    unittest.main(verbosity=2)
