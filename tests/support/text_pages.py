"""Text pages drawn by Pillow and turned by known angles, for the skew-detection tests and the
skew benchmark beside Leptonica.

A page is described as "font,layout,size,angle,bits": font sans, serif, mono, bold, italic,
bookman or narrow; layout column (one column), columns (two), letter (a heading and paragraphs),
staggered (two columns of different font sizes, so that their lines do not meet), table (a ruled
grid of cells with text) or landscape (a page turned on its side, long lines of text); the font
size in pixels at scale 1 (a 680 x 880 page, 880 x 680 for landscape); the angle in degrees,
counter-clockwise; bits 1 for a black-and-white page (cut at 128), 0 for grey.

random_items(seed, count) gives a list of pages drawn at random: every font, layout and kind
once before any repeats, sizes and angles at random (angles from -14 to 14 degrees, not on any
grid).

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
         "mono": "/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf",
         "bold": "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf",
         "italic": "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Italic.otf",
         "bookman": "/usr/share/fonts/opentype/urw-base35/URWBookman-Light.otf",
         "narrow": "/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Regular.otf"}
LAYOUTS = ("column", "columns", "letter", "staggered", "table", "landscape")
WORDS = ("the quick brown fox jumps over a lazy dog while invoices letters and forms wait "
         "in the scanner tray for someone to straighten every crooked page before filing").split()
NUMBERS = ("12.50", "1,204", "EUR 80", "7 %", "2041", "n/a", "0.75", "31/12", "page 4", "total")


def text_block(d, f, x0, x1, y0, y1, pitch, rng, scale, ragged=False):
    """Lines of random words between x0 and x1 (page units at scale 1), from y0 while above y1."""
    y = y0
    while y < y1:
        x = x0
        while True:
            word = rng.choice(WORDS)
            width = d.textlength(word + " ", font=f) / scale
            if x + width > x1:
                break
            d.text((round(x * scale), round(y * scale)), word, font=f, fill=0)
            x += width
        y += pitch
        if ragged and rng.random() < 0.2:
            y += pitch / 1.6


def upright(font, layout, size, scale=1.0):
    """The page before it is turned."""
    s = lambda v: int(round(v * scale))
    width, height = (880, 680) if layout == "landscape" else (680, 880)
    img = Image.new("L", (s(width), s(height)), 255)
    d = ImageDraw.Draw(img)
    face = lambda px: ImageFont.truetype(FONTS[font], max(1, s(px)))
    f = face(size)
    rng = random.Random(size)
    if layout in ("column", "columns", "letter"):
        columns = {"column": [(50, 630)], "columns": [(50, 320), (360, 630)], "letter": [(90, 590)]}[layout]
        for x0, x1 in columns:
            y = 60
            if layout == "letter":
                d.text((s(x0), s(y)), "INVOICE 2041", font=face(size * 2), fill=0)
                y += size * 4
            text_block(d, f, x0, x1, y, 820, int(size * 1.6), rng, scale, ragged=layout == "letter")
    elif layout == "staggered":
        text_block(d, f, 50, 320, 60, 820, size * 1.6, rng, scale)
        text_block(d, face(size * 0.7), 360, 630, 67, 820, size * 1.6 * 0.7 * 1.1, rng, scale)
    elif layout == "landscape":
        text_block(d, f, 40, 840, 50, 630, size * 1.35, rng, scale)
    else:  # table: a heading, then ruled cells with a word or a figure each
        d.text((s(50), s(40)), "Statement of account", font=face(size * 1.5), fill=0)
        cols = [50, 200, 300, 400, 500, 630]
        pitch = size * 2
        rows = [90 + i * pitch for i in range(int((820 - 90) // pitch) + 1)]
        for y in rows:
            d.line([(s(cols[0]), s(y)), (s(cols[-1]), s(y))], fill=0, width=max(1, s(1)))
        for x in cols:
            d.line([(s(x), s(rows[0])), (s(x), s(rows[-1]))], fill=0, width=max(1, s(1)))
        for top in rows[:-1]:
            for i in range(len(cols) - 1):
                cell = rng.choice(WORDS) if i == 0 else rng.choice(NUMBERS)
                d.text((s(cols[i] + 6), s(top + size * 0.4)), cell, font=f, fill=0)
    return img


def page(item, scale=1.0):
    """The page an item describes, turned (the canvas grows to hold it) and cut when 1-bit."""
    font, layout, size, angle, bits = item.split(",")
    img = upright(font, layout, int(size), scale).rotate(float(angle), resample=Image.BICUBIC, expand=True,
                                                         fillcolor=255)
    if bits == "1":
        img = img.point(lambda v: 255 if v >= 128 else 0)
    return img


def random_items(seed, count):
    """count page descriptions drawn at random from the seed."""
    rng = random.Random(seed)
    fonts, layouts, kinds = list(FONTS), list(LAYOUTS), ["1", "0"]
    items = []
    for i in range(count):
        if i % len(fonts) == 0:
            rng.shuffle(fonts)
        if i % len(layouts) == 0:
            rng.shuffle(layouts)
        layout = layouts[i % len(layouts)]
        size = rng.randint(9, 14) if layout in ("landscape", "table") else rng.randint(10, 22)
        items.append(f"{fonts[i % len(fonts)]},{layout},{size},{rng.uniform(-14, 14):.3f},{kinds[i % 2]}")
    return items


def main(list_file, out_file, scale=1.0):
    with open(list_file) as f:
        items = f.read().split(";")
    with open(out_file, "wb") as out:
        for item in items:
            img = page(item, scale)
            out.write(struct.pack("<ii", *img.size))
            out.write(img.tobytes())


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], float(sys.argv[3]) if len(sys.argv) > 3 else 1.0)
