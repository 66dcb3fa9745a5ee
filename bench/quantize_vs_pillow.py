#!/usr/bin/python3
"""Compares the 256-colour palettes of our quantizer with Pillow's quantize(256).

Photographic-like images are made with Pillow (gradients, soft light, blurred shapes, grain and
fractal texture), each is quantized by the bench program (bench/quantize_bench --quantize) and by
Pillow, and the mean error of each result against the original is printed: the mean absolute
difference per channel, and the root mean square. Our default settings (NeuQuant with the
automatic sampling) and our two methods at their best settings are listed beside Pillow.

Usage: /usr/bin/python3 bench/quantize_vs_pillow.py [path of quantize_bench]
Without a path, the program is built in build/convert-bench (Release) first.
"""
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageStat

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE = (640, 480)
# Our error may exceed Pillow's by at most this factor.
ALLOWED_RATIO = 1.25


def gradient(size, top, bottom):
    column = Image.new("RGB", (1, 256))
    for y in range(256):
        t = y / 255
        column.putpixel((0, y), tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return column.resize(size, Image.BICUBIC)


def grain(size, sigma, seed):
    random.seed(seed)
    noise = Image.effect_noise(size, sigma)
    return Image.merge("RGB", (noise, Image.effect_noise(size, sigma), Image.effect_noise(size, sigma)))


def add_grain(image, sigma, seed):
    # Grain centred on 0: the noise has mean 128, taken off before the sum is clipped.
    return ImageChops.add(image, grain(image.size, sigma, seed), 1.0, -128)


def landscape(seed):
    random.seed(seed)
    w, h = SIZE
    image = gradient(SIZE, (70, 120, 200), (230, 210, 190))
    draw = ImageDraw.Draw(image)
    for i in range(6):  # hills, darker towards the front
        base = int(h * (0.45 + 0.09 * i))
        points = [(0, h)] + [(x, base + int(25 * random.uniform(-1, 1))) for x in range(0, w + 80, 80)] + [(w, h)]
        shade = 40 + 20 * i
        draw.polygon(points, fill=(shade // 2 + 30, shade + 40, shade // 3 + 20))
    draw.ellipse((w * 0.7, h * 0.1, w * 0.8, h * 0.23), fill=(255, 240, 200))
    image = image.filter(ImageFilter.GaussianBlur(3))
    return add_grain(image, 12, seed)


def portrait(seed):
    random.seed(seed)
    w, h = SIZE
    image = Image.new("RGB", SIZE, (40, 50, 60))
    draw = ImageDraw.Draw(image)
    for _ in range(40):  # out-of-focus background lights
        x, y, r = random.uniform(0, w), random.uniform(0, h), random.uniform(10, 60)
        draw.ellipse((x - r, y - r, x + r, y + r), fill=tuple(random.randint(60, 255) for _ in range(3)))
    image = image.filter(ImageFilter.GaussianBlur(18))
    face = Image.radial_gradient("L").resize((300, 380), Image.BICUBIC)
    skin = Image.new("RGB", face.size, (225, 170, 140))
    shadow = Image.new("RGB", face.size, (120, 70, 55))
    head = Image.composite(shadow, skin, face)
    mask = Image.new("L", face.size, 0)
    ImageDraw.Draw(mask).ellipse((10, 10, 290, 370), fill=255)
    image.paste(head, (170, 60), mask.filter(ImageFilter.GaussianBlur(6)))
    return add_grain(image, 8, seed)


def texture(seed):
    # Fractal noise: octaves of noise enlarged smoothly, one set per channel.
    random.seed(seed)
    channels = []
    for c in range(3):
        layer = Image.new("L", SIZE, 128)
        for octave, weight in ((8, 0.5), (32, 0.3), (128, 0.2)):
            small = Image.effect_noise((SIZE[0] // octave + 2, SIZE[1] // octave + 2), 60)
            big = small.resize((SIZE[0] + 2 * octave, SIZE[1] + 2 * octave), Image.BICUBIC).crop(
                (octave, octave, SIZE[0] + octave, SIZE[1] + octave))
            layer = Image.blend(layer, big, weight)
        channels.append(layer)
    image = Image.merge("RGB", channels)
    # Foliage-like colouring: green dominant, red and blue muted.
    return Image.merge("RGB", (channels[0].point(lambda v: v // 2 + 20), channels[1].point(lambda v: v // 2 + 80),
                               channels[2].point(lambda v: v // 3 + 10)))


def sunset(seed):
    random.seed(seed)
    image = gradient(SIZE, (30, 20, 80), (250, 140, 40))
    draw = ImageDraw.Draw(image)
    for _ in range(12):  # clouds
        x, y = random.uniform(0, SIZE[0]), random.uniform(0, SIZE[1] * 0.6)
        draw.ellipse((x - 90, y - 20, x + 90, y + 20), fill=(random.randint(150, 250), 90, 110))
    draw.rectangle((0, SIZE[1] * 0.75, SIZE[0], SIZE[1]), fill=(20, 25, 40))
    return add_grain(image.filter(ImageFilter.GaussianBlur(10)), 6, seed)


def still_life(seed):
    # Many shaded objects of saturated colours on a table: a wide spread of colours.
    random.seed(seed)
    image = gradient(SIZE, (90, 70, 50), (40, 30, 25))
    shade = Image.radial_gradient("L")
    for _ in range(25):
        r = random.randint(30, 90)
        colour = tuple(random.randint(0, 255) for _ in range(3))
        lit = Image.new("RGB", (2 * r, 2 * r), tuple(min(255, c + 60) for c in colour))
        dark = Image.new("RGB", (2 * r, 2 * r), tuple(c // 4 for c in colour))
        ball = Image.composite(dark, lit, shade.resize((2 * r, 2 * r), Image.BICUBIC))
        mask = Image.new("L", (2 * r, 2 * r), 0)
        ImageDraw.Draw(mask).ellipse((0, 0, 2 * r - 1, 2 * r - 1), fill=255)
        image.paste(ball, (random.randint(-r, SIZE[0] - r), random.randint(-r, SIZE[1] - r)), mask)
    return add_grain(image.filter(ImageFilter.GaussianBlur(1.5)), 8, seed)


IMAGES = {"landscape": landscape, "portrait": portrait, "texture": texture, "sunset": sunset,
          "stilllife": still_life}

# Our runs: label, method (-1 automatic, 0 NeuQuant, 1 median cut), quality.
OURS = [("ours default (NeuQuant, automatic sampling)", -1, -1),
        ("ours NeuQuant quality 100", 0, 100),
        ("ours median cut", 1, -1)]


def errors(original, result):
    diff = ImageChops.difference(original, result.convert("RGB"))
    stat = ImageStat.Stat(diff)
    mean = sum(stat.mean) / 3
    rms = (sum(v * v for v in stat.rms) / 3) ** 0.5
    return mean, rms


def bench_program():
    if len(sys.argv) > 1:
        return sys.argv[1]
    build = os.path.join(ROOT, "build", "convert-bench")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DKESTRAVA_TESTS=OFF", "-DKESTRAVA_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "quantize_bench"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "bench", "quantize_bench")


def main():
    program = bench_program()
    worst = 0.0
    with tempfile.TemporaryDirectory() as folder:
        print(f"{'image':<10} {'quantizer':<46} {'mean abs':>9} {'rms':>7} {'vs Pillow':>10}")
        for name, make in IMAGES.items():
            original = make(7).convert("RGB")
            source = os.path.join(folder, name + ".ppm")
            original.save(source)
            pillow = errors(original, original.quantize(256))
            print(f"{name:<10} {'Pillow quantize(256)':<46} {pillow[0]:9.3f} {pillow[1]:7.3f} {'':>10}")
            for label, method, quality in OURS:
                result_path = os.path.join(folder, f"{name}_{method}_{quality}.ppm")
                subprocess.run([program, "--quantize", source, result_path, "256", str(method), str(quality)],
                               check=True)
                with Image.open(result_path) as result:
                    ours = errors(original, result)
                ratio = ours[0] / pillow[0]
                if method == -1:
                    worst = max(worst, ratio)
                print(f"{'':<10} {label:<46} {ours[0]:9.3f} {ours[1]:7.3f} {ratio:9.2f}x")
    verdict = "within" if worst <= ALLOWED_RATIO else "beyond"
    print(f"\nworst ratio of our default to Pillow (mean abs error): {worst:.2f}x, {verdict} the allowed {ALLOWED_RATIO:.2f}x")


if __name__ == "__main__":
    main()
