#!/usr/bin/python3
"""Writers of the hostile files that bench/window_budget.py opens through the window: small files
that declare very large pages or very many frames, and whole pictures of gigabytes stored in a
few megabytes. Every file is made here, streamed to disk, never held whole in memory.

  hostile_files.py FOLDER [NAME ...]    writes the named files (all when none) into FOLDER
"""
import os
import struct
import sys
import zlib


def _le16(v):
    return struct.pack("<H", v)


def _le32(v):
    return struct.pack("<I", v)


def _dicom_element(group, element, vr, value):
    return _le16(group) + _le16(element) + vr + _le16(len(value)) + value


def dicom_frames(path, frames, side=512):
    """An RLE-coded DICOM file of 8-bit grey frames of side x side that declares `frames` frames
    and holds the data of the first one only (about 4.5 KB)."""
    uid = b"1.2.840.10008.1.2.5"
    uid += b"\0" * (len(uid) % 2)
    out = bytearray(128) + b"DICM"
    out += _dicom_element(0x0002, 0x0010, b"UI", uid)
    out += _dicom_element(0x0028, 0x0002, b"US", _le16(1))
    out += _dicom_element(0x0028, 0x0004, b"CS", b"MONOCHROME2 ")
    count = str(frames).encode()
    count += b" " * (len(count) % 2)
    out += _dicom_element(0x0028, 0x0008, b"IS", count)
    out += _dicom_element(0x0028, 0x0010, b"US", _le16(side))
    out += _dicom_element(0x0028, 0x0011, b"US", _le16(side))
    out += _dicom_element(0x0028, 0x0100, b"US", _le16(8))
    out += _dicom_element(0x0028, 0x0101, b"US", _le16(8))
    out += _dicom_element(0x0028, 0x0103, b"US", _le16(0))
    out += _le16(0x7FE0) + _le16(0x0010) + b"OB\0\0" + _le32(0xFFFFFFFF)
    # One segment of runs of 128 bytes (a header of 64 bytes, then the runs).
    runs = side * side // 128
    segment = bytes([0x81, 0x40]) * runs
    fragment = _le32(1) + _le32(64) + bytes(56) + segment
    out += _le16(0xFFFE) + _le16(0xE000) + _le32(0)  # an empty offset table
    out += _le16(0xFFFE) + _le16(0xE000) + _le32(len(fragment)) + fragment
    out += _le16(0xFFFE) + _le16(0xE0DD) + _le32(0)
    with open(path, "wb") as f:
        f.write(out)


def _png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_colour(path, side):
    """A whole 24-bit PNG of side x side, every pixel the same colour (about 2 MB at 26,000)."""
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(_png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)))
        row = b"\0" + bytes([200, 120, 40]) * side
        packer = zlib.compressobj(9)
        pending = bytearray()
        for _ in range(side):
            pending += packer.compress(row)
            if len(pending) >= 1 << 20:
                f.write(_png_chunk(b"IDAT", bytes(pending)))
                pending.clear()
        pending += packer.flush()
        f.write(_png_chunk(b"IDAT", bytes(pending)))
        f.write(_png_chunk(b"IEND", b""))


def _write_rows(f, row, count):
    """count copies of row, written 256 at a time."""
    block = row * 256
    while count > 0:
        n = min(count, 256)
        f.write(block if n == 256 else row * n)
        count -= n


def tga_rle(path, side):
    """A whole run-length TGA of side x side in 24-bit colour, each packet a run of 128 pixels
    (about 19.5 MB at 25,000)."""
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, side, side, 24, 0x20))
        full, rest = divmod(side, 128)
        row = bytes([0xFF, 40, 120, 200]) * full + (bytes([0x80 | (rest - 1), 40, 120, 200]) if rest else b"")
        _write_rows(f, row, side)


def pcx_bilevel(path, side):
    """A whole 1-bit PCX of side x side, runs of 63 bytes (about 17 MB at 65,535)."""
    line = (side + 15) // 16 * 2
    header = struct.pack("<BBBBHHHHHH", 10, 5, 1, 1, 0, 0, side - 1, side - 1, 300, 300)
    header += bytes(48) + bytes([0, 1]) + struct.pack("<HH", line, 1)
    header += bytes(128 - len(header))
    full, rest = divmod(line, 63)
    row = bytes([0xC0 | 63, 0xAA]) * full + (bytes([0xC0 | rest, 0xAA]) if rest else b"")
    with open(path, "wb") as f:
        f.write(header)
        _write_rows(f, row, side)


def jpeg2000_grey(path, side, scratch):
    """A JPEG 2000 code stream of side x side 8-bit grey, one colour throughout (about 2 KB at
    16,000), made by opj_compress from a PGM written row by row."""
    import subprocess

    pgm = os.path.join(scratch, "j2k_source.pgm")
    with open(pgm, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (side, side))
        row = bytes([90]) * side
        for _ in range(side):
            f.write(row)
    try:
        subprocess.run(["opj_compress", "-i", pgm, "-o", path, "-n", "8"], check=True, stdout=subprocess.DEVNULL)
    finally:
        os.remove(pgm)


def jpeg_fax_pages(path, pages, width=1600, height=1200):
    """A TIFF document of JPEG pages at 204 x 13 dpi, written by Pillow: each page is made square
    as it is opened (with "Auto adjust DPI"), about 15.7 times as many rows as it stores."""
    from PIL import Image

    def page(k):
        image = Image.new("RGB", (width, height))
        image.putdata([((x * 7 + k) % 256, (y * 3) % 256, 128) for y in range(height) for x in range(width)])
        return image

    first = page(0)
    first.save(path, save_all=True, append_images=[page(k) for k in range(1, pages)], compression="jpeg",
               dpi=(204, 13))


# name -> (writer, what it declares)
FILES = {
    "dicom_100k_frames.dcm": (lambda p, s: dicom_frames(p, 100000), "DICOM, 100,000 frames of 512^2"),
    "dicom_1m_frames.dcm": (lambda p, s: dicom_frames(p, 1000000), "DICOM, 1,000,000 frames of 512^2"),
    "colour_26000.png": (lambda p, s: png_colour(p, 26000), "PNG 26,000^2 colour"),
    "rle_25000.tga": (lambda p, s: tga_rle(p, 25000), "TGA RLE 25,000^2 colour"),
    "grey_16000.j2k": (lambda p, s: jpeg2000_grey(p, 16000, s), "JPEG 2000 16,000^2 grey"),
    "bilevel_65535.pcx": (lambda p, s: pcx_bilevel(p, 65535), "PCX 65,535^2 1-bit"),
    "jpeg_25_at_204x13.tif": (lambda p, s: jpeg_fax_pages(p, 25), "TIFF, 25 JPEG pages of 1600 x 1200 at 204 x 13 dpi"),
}


def write(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        FILES[name][0](path, folder)
    return path


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name in sys.argv[2:] or list(FILES):
        path = write(folder, name)
        print("%-24s %10d bytes  %s" % (name, os.path.getsize(path), FILES[name][1]))


if __name__ == "__main__":
    main()
