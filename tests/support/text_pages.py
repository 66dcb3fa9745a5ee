"""Text pages drawn by Pillow and turned by known angles, for the skew-detection tests and the
skew benchmark beside Leptonica.

A page is described as "font,layout,size,angle,bits": font sans, serif or mono; layout column,
columns or letter; the font size in pixels at scale 1 (a 680 x 880 page); the angle in degrees,
counter-clockwise; bits 1 for a black-and-white page (cut at 128), 0 for grey.

As a program: python3 text_pages.py LIST OUT [SCALE] draws the pages of the file LIST (items
separated by ";") at the scale and writes them to OUT one after the other, each as its width
and height (32-bit little-endian) and its grey bytes.
"""
import random
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

FONTS = {"sans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
         "serif": "/usr/share/fonts/opentype/urw-base35/P052-Roman.otf",
         "mono": "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf"}
WORDS = ("the quick brown fox jumps over a lazy dog while invoices letters and forms wait "
         "in the scanner tray for someone to straighten every crooked page before filing").split()
COLUMNS = {"column": [(50, 630)], "columns": [(50, 320), (360, 630)], "letter": [(90, 590)]}


def upright(font, layout, size, scale=1.0):
    """The page before it is turned."""
    s = lambda v: int(round(v * scale))
    img = Image.new("L", (s(680), s(880)), 255)
    d = ImageDraw.Draw(img)
    f = ImageFont.truetype(FONTS[font], s(size))
    rng = random.Random(size)
    for x0, x1 in COLUMNS[layout]:
        y = 60
        if layout == "letter":
            d.text((s(x0), s(y)), "INVOICE 2041", font=ImageFont.truetype(FONTS[font], s(size * 2)), fill=0)
            y += size * 4
        while y < 820:
            x = x0
            while True:
                word = rng.choice(WORDS)
                width = d.textlength(word + " ", font=f) / scale
                if x + width > x1:
                    break
                d.text((s(x), s(y)), word, font=f, fill=0)
                x += width
            y += int(size * 1.6)
            if layout == "letter" and rng.random() < 0.2:
                y += size
    return img


def page(item, scale=1.0):
    """The page an item describes, turned (the canvas grows to hold it) and cut when 1-bit."""
    font, layout, size, angle, bits = item.split(",")
    img = upright(font, layout, int(size), scale).rotate(float(angle), resample=Image.BICUBIC, expand=True,
                                                         fillcolor=255)
    if bits == "1":
        img = img.point(lambda v: 255 if v >= 128 else 0)
    return img


def main(list_file, out_file, scale=1.0):
    with open(out_file, "wb") as out:
        for item in open(list_file).read().split(";"):
            img = page(item, scale)
            out.write(struct.pack("<ii", *img.size))
            out.write(img.tobytes())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 1.0)
