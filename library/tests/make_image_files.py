#!/usr/bin/python3
"""Writes the picture files the image logo tests read, with real tools: Pillow and ImageMagick's
convert. Usage: make_image_files.py FOLDER

bands.*: 64 x 16, eight bands of 8 columns: black, red, green, blue, grey 120, grey 136, yellow,
white. Their luminance (0.299 R + 0.587 G + 0.114 B) is 0, 76, 150, 29, 120, 136, 226, 255, so at
the threshold 128 the bands print B B W B B W W W whatever the file's kind.
"""
import os, struct, subprocess, sys, zlib

from PIL import Image, ImageDraw

BANDS = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (120, 120, 120), (136, 136, 136),
         (255, 255, 0), (255, 255, 255)]


def bands():
    im = Image.new("RGB", (64, 16))
    d = ImageDraw.Draw(im)
    for i, c in enumerate(BANDS):
        d.rectangle((8 * i, 0, 8 * i + 7, 15), fill=c)
    return im


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_claiming(width, height, idat=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def convert(folder, *args):
    subprocess.run(["convert", *args], cwd=folder, check=True)


def main(folder):
    p = lambda name: os.path.join(folder, name)
    b = bands()
    b.save(p("bands-rgb.png"))
    b.convert("L").save(p("bands-grey.png"))
    b.convert("RGBA").save(p("bands-rgba.png"))
    b.convert("P", palette=Image.ADAPTIVE, colors=8).save(p("bands-palette.png"))
    b.save(p("bands.jpg"), quality=100, subsampling=0)
    b.save(p("bands-24.bmp"))
    b.convert("P", palette=Image.ADAPTIVE, colors=8).save(p("bands-8.bmp"))
    convert(folder, "bands-rgb.png", "-depth", "16", "PNG48:bands-16.png")
    convert(folder, "bands-rgb.png", "-colorspace", "Gray", "-depth", "16", "PNG:bands-grey16.png")
    convert(folder, "bands-rgb.png", "-interlace", "PNG", "bands-interlaced.png")
    convert(folder, "bands-rgb.png", "-quality", "100", "-sampling-factor", "1x1", "bands-magick.jpg")
    convert(folder, "bands-rgb.png", "BMP:bands-magick.bmp")
    convert(folder, "bands-rgb.png", "-type", "Palette", "-compress", "RLE", "BMP3:bands-rle8.bmp")

    # A black and white logo with text and an odd size, as a 1-bit PNG and as a 24-bit BMP.
    logo = Image.new("1", (77, 29), 1)
    d = ImageDraw.Draw(logo)
    d.rectangle((1, 1, 75, 27), outline=0)
    d.ellipse((4, 4, 22, 24), fill=0)
    d.text((28, 8), "QZ 4100", fill=0)
    logo.save(p("logo-bw.png"))
    logo.convert("RGB").save(p("logo-bw.bmp"))
    logo.convert("L").save(p("logo-bw-grey.png"))

    # Alpha: transparent black, opaque black, black at alpha 128 (luminance 127 over white).
    rgba = Image.new("RGBA", (24, 8), (0, 0, 0, 0))
    d = ImageDraw.Draw(rgba)
    d.rectangle((8, 0, 15, 7), fill=(0, 0, 0, 255))
    d.rectangle((16, 0, 23, 7), fill=(0, 0, 0, 128))
    rgba.save(p("alpha.png"))

    # Grey ramps: 256 x 64, column x at level x; and a flat 50 % grey (level 128).
    ramp = Image.new("L", (256, 64))
    ramp.putdata([x for y in range(64) for x in range(256)])
    ramp.save(p("ramp.png"))
    Image.new("L", (128, 64), 128).save(p("grey50.png"))

    # Scaling: 1200 x 300, the left half black, the right half white.
    wide = Image.new("RGB", (1200, 300), "white")
    ImageDraw.Draw(wide).rectangle((0, 0, 599, 299), fill="black")
    wide.save(p("wide.png"))

    # Tiny pictures for exact message bytes: 8 x 8 with a black diagonal, 8 x 8 all black.
    diag = Image.new("1", (8, 8), 1)
    for i in range(8):
        diag.putpixel((i, i), 0)
    diag.save(p("diag.png"))
    Image.new("RGB", (8, 8), "black").save(p("black.bmp"))
    Image.new("RGB", (16, 8), "white").save(p("white.bmp"))

    # Hostile and broken files.
    whole = open(p("bands-rgb.png"), "rb").read()
    open(p("truncated.png"), "wb").write(whole[: len(whole) // 2])
    # Whole picture data, but the file ends before its end chunk.
    open(p("bands-no-end-chunk.png"), "wb").write(whole[: whole.rindex(b"IEND") - 4])
    # One bit changed in the middle of the last picture data chunk, its CRC-32 left as it was.
    for source, damaged in (("bands-rgb.png", "damaged-data.png"), ("bands-interlaced.png", "damaged-interlaced.png")):
        png = open(p(source), "rb").read()
        idat = png.rindex(b"IDAT")
        length = struct.unpack(">I", png[idat - 4:idat])[0]
        at = idat + 4 + length // 2
        open(p(damaged), "wb").write(png[:at] + bytes([png[at] ^ 0x01]) + png[at + 1:])
    jpeg = open(p("bands.jpg"), "rb").read()
    open(p("truncated.jpg"), "wb").write(jpeg[: len(jpeg) // 2])
    bmp = open(p("bands-24.bmp"), "rb").read()
    open(p("truncated.bmp"), "wb").write(bmp[: len(bmp) - 100])
    open(p("huge.png"), "wb").write(png_claiming(100000, 100000))
    at = jpeg.index(b"\xff\xc0")  # the frame header: length, precision, height, width
    open(p("huge.jpg"), "wb").write(jpeg[: at + 5] + struct.pack(">HH", 60000, 60000) + jpeg[at + 9:])
    open(p("huge.bmp"), "wb").write(bmp[:18] + struct.pack("<ii", 100000, 100000) + bmp[26:])
    open(p("wide-side.png"), "wb").write(png_claiming(70000, 1))
    open(p("many-pixels.png"), "wb").write(png_claiming(10000, 10000))
    with open(p("notes.txt"), "w") as f:
        f.write("not a picture\n")
    # A small PNG whose text chunk inflates to 64 MB.
    bomb = zlib.compress(b"\0" * (64 << 20), 9)
    small = png_claiming(8, 8, zlib.compress((b"\0" + b"\xff" * 8) * 8, 9))
    head, tail = small[:33], small[33:]
    open(p("text-bomb.png"), "wb").write(head + chunk(b"zTXt", b"Comment\0\0" + bomb) + tail)


if __name__ == "__main__":
    main(sys.argv[1])
