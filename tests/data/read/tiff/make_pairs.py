#!/usr/bin/python3
# Makes the checked-in pairs of this folder once: small TIFF files written by libtiff's tiffcp
# and Pillow, each beside Pillow's decode of it as a PNM file (PGM, PPM, or PAM with alpha).
# Run from this folder with Debian's python3; the reader tests only read the results.
import os
import subprocess
import tempfile

from PIL import Image, ImageDraw

W, H = 37, 21


def picture(mode):
    im = Image.new("RGB", (W, H), (250, 240, 230))
    d = ImageDraw.Draw(im)
    for x in range(W):
        d.line([(x, 0), (x, H // 2)], fill=(x * 7 % 256, 255 - x * 5, (x * 13) % 256))
    d.rectangle([3, 12, 20, 19], fill=(20, 60, 200))
    d.ellipse([18, 8, 34, 20], fill=(230, 30, 40))
    return im.convert(mode) if mode != "RGB" else im


def tiffcp(source, target, *args):
    subprocess.run(["tiffcp", *args, source, target], check=True)


def expected(tif, pnm, mode=None):
    im = Image.open(tif)
    im.load()
    if mode:
        im = im.convert(mode)
    im.save(pnm)


with tempfile.TemporaryDirectory() as tmp:
    def plain(mode, name):
        path = os.path.join(tmp, name)
        picture(mode).save(path, compression="raw")
        return path

    rgb = plain("RGB", "rgb.tif")
    grey = plain("L", "grey.tif")
    mono = plain("1", "mono.tif")
    palette = os.path.join(tmp, "palette.tif")
    picture("RGB").quantize(16).save(palette, compression="raw")
    rgba = os.path.join(tmp, "rgba.tif")
    im = picture("RGBA")
    im.putalpha(Image.linear_gradient("L").resize((W, H)))
    im.save(rgba, compression="raw")

    tiffcp(mono, "bilevel_g4.tif", "-c", "g4")
    tiffcp(mono, "bilevel_g3_fillorder2.tif", "-c", "g3:2d", "-f", "lsb2msb")
    tiffcp(grey, "grey8_packbits_strips.tif", "-c", "packbits", "-r", "5")
    tiffcp(rgb, "rgb8_lzw_predictor_tiles.tif", "-c", "lzw:2", "-t", "-w", "16", "-l", "16")
    tiffcp(rgb, "rgb8_deflate_bigendian_planar.tif", "-c", "zip", "-B", "-p", "separate")
    tiffcp(palette, "palette_lzw.tif", "-c", "lzw")
    tiffcp(rgba, "rgba8_unassociated_lzw.tif", "-c", "lzw:2")
    tiffcp(rgb, "rgb8_jpeg_ycbcr.tif", "-c", "jpeg:90", "-r", "16")

for name in ["bilevel_g4", "bilevel_g3_fillorder2"]:
    expected(name + ".tif", name + ".pgm", "L")
expected("grey8_packbits_strips.tif", "grey8_packbits_strips.pgm")
for name in ["rgb8_lzw_predictor_tiles", "rgb8_deflate_bigendian_planar", "palette_lzw", "rgb8_jpeg_ycbcr"]:
    expected(name + ".tif", name + ".ppm", "RGB")
# Pillow writes no PAM: the header by hand, then the RGBA samples.
im = Image.open("rgba8_unassociated_lzw.tif").convert("RGBA")
header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % im.size
with open("rgba8_unassociated_lzw.pam", "wb") as f:
    f.write(header.encode() + im.tobytes())
