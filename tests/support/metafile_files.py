"""Windows and enhanced metafiles written record by record from a description of shapes, for
the tests of the metafile interpreter (which draw the same description with QPainter and
compare).

As a program: python3 metafile_files.py DESCRIPTION OUT writes the metafile to OUT.

A description is items separated by "|". The first item is "KIND W H OX OY EX EY": the logical
window (origin OX, OY and extent EX, EY) that the picture shows, drawn into W x H pixels.
KIND is one of
  wmfp      a Windows metafile with the placeable header (the window as its box, 1440 units an
            inch) and SETWINDOWORG/SETWINDOWEXT records;
  wmf       a Windows metafile without it, only the window records;
  emf       an enhanced metafile in the anisotropic mapping (window onto a W x H viewport) with
            32-bit point records;
  emf16     the same with the 16-bit point records;
  emfworld  an enhanced metafile in the text mapping with the window put onto W x H by a world
            transform.
The reference device of the enhanced metafiles has 10 pixels a millimetre; their frame is the
W x H viewport.

Each further item is a shape:
  rect L T R B PEN BRUSH, ellipse L T R B PEN BRUSH, roundrect L T R B CW CH PEN BRUSH,
  pie L T R B A0 A1 PEN BRUSH, chord ..., arc L T R B A0 A1 PEN (angles in degrees,
  counter-clockwise from three o'clock), polygon PEN BRUSH X Y X Y ..., polyline PEN X Y ...,
  line PEN X1 Y1 X2 Y2, polypolygon PEN BRUSH K N1 .. NK X Y ..., path PEN BRUSH X Y X Y ...
  (enhanced only: a closed figure stroked and filled as a path), bitmap L T W H (a 4 x 2
  24-bit bitmap of known colours stretched over the rectangle), text X Y COLOUR HEIGHT WORD.
PEN is RRGGBB:WIDTH or none; BRUSH is RRGGBB, hatchN:RRGGBB or none.
"""
import math
import struct
import sys

# The bitmap of "bitmap" items, top row first, as RRGGBB.
BITMAP = [["ff0000", "00ff00", "0000ff", "000000"],
          ["ffff00", "00ffff", "ff00ff", "808080"]]


def colorref(text):
    v = int(text, 16)
    return (v >> 16) | (v & 0xFF00) | ((v & 0xFF) << 16)


def pen_of(text):
    """(style, width, colorref)"""
    if text == "none":
        return 5, 0, 0
    colour, width = text.split(":")
    return 0, int(width), colorref(colour)


def brush_of(text):
    """(style, colorref, hatch)"""
    if text == "none":
        return 1, 0, 0
    if text.startswith("hatch"):
        kind, colour = text[5:].split(":")
        return 2, colorref(colour), int(kind)
    return 0, colorref(text), 0


def radial(l, t, r, b, degrees):
    """A point far out on the radial line at the angle (y grows downwards)."""
    cx, cy = (l + r) / 2, (t + b) / 2
    a = math.radians(degrees)
    far = 4 * max(abs(r - l), abs(b - t), 1)
    return int(round(cx + far * math.cos(a))), int(round(cy - far * math.sin(a)))


def dib():
    rows = []
    for row in reversed(BITMAP):  # bottom-up
        data = b"".join(bytes.fromhex(c)[::-1] for c in row)
        rows.append(data + b"\0" * (-len(data) % 4))
    bits = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, 4, 2, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    return header, bits


class Wmf:
    def __init__(self):
        self.records = []

    def rec(self, function, params=b""):
        if len(params) % 2:
            params += b"\0"
        self.records.append(struct.pack("<IH", 3 + len(params) // 2, function) + params)

    def shorts(self, function, *values):
        self.rec(function, struct.pack("<%dh" % len(values), *values))

    def pen(self, text):
        style, width, colour = pen_of(text)
        self.rec(0x02FA, struct.pack("<HhhI", style, width, 0, colour))

    def brush(self, text):
        style, colour, hatch = brush_of(text)
        self.rec(0x02FC, struct.pack("<HIH", style, colour, hatch))

    def with_objects(self, pen, brush, draw):
        self.pen(pen)
        self.brush(brush or "none")
        self.shorts(0x012D, 0)
        self.shorts(0x012D, 1)
        draw()
        self.shorts(0x01F0, 0)
        self.shorts(0x01F0, 1)

    def shape(self, words):
        kind = words[0]
        if kind in ("rect", "ellipse"):
            l, t, r, b = map(int, words[1:5])
            self.with_objects(words[5], words[6], lambda: self.shorts(0x041B if kind == "rect" else 0x0418, b, r, t, l))
        elif kind == "roundrect":
            l, t, r, b, cw, ch = map(int, words[1:7])
            self.with_objects(words[7], words[8], lambda: self.shorts(0x061C, ch, cw, b, r, t, l))
        elif kind in ("pie", "chord", "arc"):
            l, t, r, b, a0, a1 = map(int, words[1:7])
            xs, ys = radial(l, t, r, b, a0)
            xe, ye = radial(l, t, r, b, a1)
            function = {"pie": 0x081A, "chord": 0x0830, "arc": 0x0817}[kind]
            brush = words[8] if kind != "arc" else "none"
            self.with_objects(words[7], brush, lambda: self.shorts(function, ye, xe, ys, xs, b, r, t, l))
        elif kind in ("polygon", "polyline"):
            brush = words[2] if kind == "polygon" else "none"
            pts = list(map(int, words[3:] if kind == "polygon" else words[2:]))
            function = 0x0324 if kind == "polygon" else 0x0325
            self.with_objects(words[1], brush, lambda: self.shorts(function, len(pts) // 2, *pts))
        elif kind == "line":
            x1, y1, x2, y2 = map(int, words[2:6])
            self.with_objects(words[1], None, lambda: (self.shorts(0x0214, y1, x1), self.shorts(0x0213, y2, x2)))
        elif kind == "polypolygon":
            k = int(words[3])
            counts = list(map(int, words[4:4 + k]))
            pts = list(map(int, words[4 + k:]))
            self.with_objects(words[1], words[2], lambda: self.shorts(0x0538, k, *counts, *pts))
        elif kind == "bitmap":
            l, t, w, h = map(int, words[1:5])
            header, bits = dib()
            # STRETCHDIB: rop, colour use, source h, w, y, x, destination h, w, y, x, DIB.
            self.rec(0x0F43, struct.pack("<IH8h", 0x00CC0020, 0, 2, 4, 0, 0, h, w, t, l) + header + bits)
        elif kind == "text":
            x, y = int(words[1]), int(words[2])
            font = struct.pack("<5h8B", -int(words[4]), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + b"DejaVu Sans".ljust(32, b"\0")
            self.rec(0x02FB, font)
            self.shorts(0x012D, 0)
            self.rec(0x0209, struct.pack("<I", colorref(words[3])))
            self.shorts(0x0102, 1)  # transparent background
            text = words[5].encode("cp1252")
            self.rec(0x0521, struct.pack("<h", len(text)) + text + b"\0" * (len(text) % 2) + struct.pack("<hh", y, x))
            self.shorts(0x01F0, 0)
        else:
            raise SystemExit("unknown shape " + kind)

    def bytes(self, window, placeable):
        ox, oy, ex, ey = window
        body = [struct.pack("<IHhh", 5, 0x020B, oy, ox), struct.pack("<IHhh", 5, 0x020C, ey, ex)]
        body += self.records + [struct.pack("<IH", 3, 0)]
        data = b"".join(body)
        words = (18 + len(data)) // 2
        biggest = max(len(r) for r in body) // 2
        header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 2, biggest, 0)
        out = header + data
        if placeable:
            box = struct.pack("<IH4hHI", 0x9AC6CDD7, 0, ox, oy, ox + ex, oy + ey, 1440, 0)
            checksum = 0
            for i in range(0, 20, 2):
                checksum ^= struct.unpack_from("<H", box, i)[0]
            out = box + struct.pack("<H", checksum) + out
        return out


class Emf:
    def __init__(self, small):
        self.records = []
        self.small = small

    def rec(self, kind, params=b""):
        self.records.append(struct.pack("<II", kind, 8 + len(params)) + params)

    def ints(self, kind, *values):
        self.rec(kind, struct.pack("<%di" % len(values), *values))

    def points(self, kind, pts):
        """A poly record: 32-bit or, in the small form, the 16-bit record (kind + 83)."""
        bounds = struct.pack("<4i", 0, 0, 0, 0)
        if self.small:
            self.rec(kind + 83, bounds + struct.pack("<I", len(pts) // 2) + struct.pack("<%dh" % len(pts), *pts))
        else:
            self.rec(kind, bounds + struct.pack("<I", len(pts) // 2) + struct.pack("<%di" % len(pts), *pts))

    def with_objects(self, pen, brush, draw):
        style, width, colour = pen_of(pen)
        self.rec(38, struct.pack("<IIiiI", 1, style, width, 0, colour))
        bstyle, bcolour, hatch = brush_of(brush or "none")
        self.rec(39, struct.pack("<IIII", 2, bstyle, bcolour, hatch))
        self.ints(37, 1)
        self.ints(37, 2)
        draw()
        self.rec(37, struct.pack("<I", 0x80000007))  # black pen
        self.rec(37, struct.pack("<I", 0x80000000))  # white brush
        self.ints(40, 1)
        self.ints(40, 2)

    def shape(self, words):
        kind = words[0]
        if kind in ("rect", "ellipse"):
            l, t, r, b = map(int, words[1:5])
            self.with_objects(words[5], words[6], lambda: self.ints(43 if kind == "rect" else 42, l, t, r, b))
        elif kind == "roundrect":
            l, t, r, b, cw, ch = map(int, words[1:7])
            self.with_objects(words[7], words[8], lambda: self.ints(44, l, t, r, b, cw, ch))
        elif kind in ("pie", "chord", "arc"):
            l, t, r, b, a0, a1 = map(int, words[1:7])
            xs, ys = radial(l, t, r, b, a0)
            xe, ye = radial(l, t, r, b, a1)
            code = {"pie": 47, "chord": 46, "arc": 45}[kind]
            brush = words[8] if kind != "arc" else "none"
            self.with_objects(words[7], brush, lambda: self.ints(code, l, t, r, b, xs, ys, xe, ye))
        elif kind in ("polygon", "polyline"):
            brush = words[2] if kind == "polygon" else "none"
            pts = list(map(int, words[3:] if kind == "polygon" else words[2:]))
            self.with_objects(words[1], brush, lambda: self.points(3 if kind == "polygon" else 4, pts))
        elif kind == "line":
            x1, y1, x2, y2 = map(int, words[2:6])
            self.with_objects(words[1], None, lambda: (self.ints(27, x1, y1), self.ints(54, x2, y2)))
        elif kind == "polypolygon":
            k = int(words[3])
            counts = list(map(int, words[4:4 + k]))
            pts = list(map(int, words[4 + k:]))
            fmt = "h" if self.small else "i"
            body = struct.pack("<4iII", 0, 0, 0, 0, k, len(pts) // 2) + struct.pack("<%dI" % k, *counts)
            body += struct.pack("<%d%s" % (len(pts), fmt), *pts)
            self.with_objects(words[1], words[2], lambda: self.rec(91 if self.small else 8, body))
        elif kind == "path":
            pts = list(map(int, words[3:]))

            def draw():
                self.rec(59)
                self.ints(27, pts[0], pts[1])
                self.points(6, pts[2:])
                self.rec(61)
                self.rec(60)
                self.rec(63, struct.pack("<4i", 0, 0, 0, 0))
            self.with_objects(words[1], words[2], draw)
        elif kind == "bitmap":
            l, t, w, h = map(int, words[1:5])
            header, bits = dib()
            fixed = 80
            body = struct.pack("<4i6i", 0, 0, 0, 0, l, t, 0, 0, 4, 2)
            body += struct.pack("<6I2i", fixed, len(header), fixed + len(header), len(bits), 0, 0x00CC0020, w, h)
            self.rec(81, body + header + bits)
        elif kind == "text":
            x, y = int(words[1]), int(words[2])
            face = "DejaVu Sans".encode("utf-16-le").ljust(64, b"\0")
            font = struct.pack("<I5i8B", 3, -int(words[4]), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + face
            self.rec(82, font)
            self.ints(37, 3)
            self.ints(24, colorref(words[3]))
            self.ints(18, 1)
            text = words[5].encode("utf-16-le")
            fixed = 76
            body = struct.pack("<4iiff", 0, 0, 0, 0, 1, 1.0, 1.0)
            body += struct.pack("<iiIII4iI", x, y, len(words[5]), fixed, 0, 0, 0, -1, -1, 0)
            self.rec(84, body + text + b"\0" * (-len(text) % 4))
            self.ints(40, 3)
        else:
            raise SystemExit("unknown shape " + kind)

    def bytes(self, kind, size, window):
        w, h = size
        ox, oy, ex, ey = window
        if kind == "emfworld":
            sx, sy = w / ex, h / ey
            head = [struct.pack("<II6f", 35, 32, sx, 0, 0, sy, -ox * sx, -oy * sy)]
        else:
            head = [struct.pack("<III", 17, 12, 8),
                    struct.pack("<IIii", 10, 16, ox, oy), struct.pack("<IIii", 9, 16, ex, ey),
                    struct.pack("<IIii", 12, 16, 0, 0), struct.pack("<IIii", 11, 16, w, h)]
        body = head + self.records + [struct.pack("<IIIII", 14, 20, 0, 0, 20)]
        data = b"".join(body)
        header_size = 108
        total = header_size + len(data)
        # Frame in hundredths of a millimetre: 10 pixels a millimetre on the reference device.
        header = struct.pack("<II4i4iIIIIHHIIIiiii", 1, header_size, 0, 0, w - 1, h - 1,
                             0, 0, w * 10, h * 10, 0x464D4520, 0x10000, total, len(body) + 1, 4, 0,
                             0, 0, 0, 1000, 1000, 100, 100)
        header += struct.pack("<III", 0, 0, 0) + struct.pack("<ii", 100000, 100000)
        assert len(header) == header_size
        return header + data


def build(description):
    items = [i.split() for i in description.split("|")]
    kind = items[0][0]
    w, h, ox, oy, ex, ey = map(int, items[0][1:7])
    if kind.startswith("wmf"):
        out = Wmf()
        for words in items[1:]:
            out.shape(words)
        return out.bytes((ox, oy, ex, ey), kind == "wmfp")
    out = Emf(kind == "emf16")
    for words in items[1:]:
        out.shape(words)
    return out.bytes(kind, (w, h), (ox, oy, ex, ey))


if __name__ == "__main__":
    with open(sys.argv[2], "wb") as f:
        f.write(build(sys.argv[1]))
