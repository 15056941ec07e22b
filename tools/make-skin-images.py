#!/usr/bin/python3
"""Draws the skin's images into the folder given (its img/ sub-folder).

Everything is drawn from shapes and gradients, so the skin carries no
binary assets. Sprites put their states side by side, left to right:
normal, hot, pushed (and disabled where a control can be disabled); the
layouts pick them with source rectangles.
"""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

GOLD = (214, 172, 92)
GOLD_LIGHT = (246, 214, 140)
NIGHT = (18, 16, 28)


def lerp(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


def vertical_gradient(size, top, bottom):
    width, height = size
    image = Image.new("RGBA", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        draw.line([(0, y), (width, y)], fill=lerp(top, bottom, y / max(1, height - 1)))
    return image


def background(path):
    # Dusk over a mountain range: sky gradient, stars, a moon and three
    # layers of ridges that darken towards the front.
    width, height = 1280, 730
    image = vertical_gradient((width, height), (28, 22, 58, 255), (150, 84, 70, 255))
    draw = ImageDraw.Draw(image)
    rng = random.Random(22)
    for _ in range(220):
        x, y = rng.randrange(width), rng.randrange(int(height * 0.5))
        level = rng.randrange(150, 255)
        draw.point((x, y), fill=(level, level, min(255, level + 20), 255))
    glow = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    ImageDraw.Draw(glow).ellipse([880, 70, 1040, 230], fill=(255, 236, 200, 90))
    image = Image.alpha_composite(image, glow.filter(ImageFilter.GaussianBlur(30)))
    draw = ImageDraw.Draw(image)
    draw.ellipse([920, 110, 1000, 190], fill=(250, 240, 215, 255))
    for layer, (base, colour) in enumerate([(430, (70, 50, 80)), (500, (44, 32, 56)), (580, (22, 18, 30))]):
        points = [(0, height)]
        for x in range(0, width + 40, 40):
            wave = math.sin(x / (140 - layer * 25) + layer) * (60 - layer * 12)
            jag = rng.randrange(-18, 18)
            points.append((x, base + wave + jag))
        points.append((width, height))
        draw.polygon(points, fill=colour + (255,))
    # A distant castle on the middle ridge.
    draw.rectangle([300, 400, 380, 470], fill=(44, 32, 56, 255))
    for x in (296, 340, 372):
        draw.rectangle([x, 360, x + 14, 420], fill=(44, 32, 56, 255))
        draw.polygon([(x - 4, 362), (x + 7, 336), (x + 18, 362)], fill=(44, 32, 56, 255))
    draw.rectangle([343, 380, 347, 388], fill=(255, 200, 120, 255))
    # Darken the bottom so the progress texts read well.
    shade = vertical_gradient((width, 200), (0, 0, 0, 0), (0, 0, 0, 200))
    image.alpha_composite(shade, (0, height - 200))
    image.convert("RGB").save(os.path.join(path, "launcher_bg.jpg"), quality=88)


def crest(size):
    # A shield with a sword, the game's emblem.
    width, height = size
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    shield = [(width * 0.1, height * 0.08), (width * 0.9, height * 0.08), (width * 0.9, height * 0.5),
              (width * 0.5, height * 0.95), (width * 0.1, height * 0.5)]
    draw.polygon(shield, fill=(60, 34, 70, 255), outline=GOLD + (255,))
    draw.line(shield + [shield[0]], fill=GOLD + (255,), width=max(1, width // 24))
    draw.rectangle([width * 0.47, height * 0.18, width * 0.53, height * 0.78], fill=GOLD_LIGHT + (255,))
    draw.rectangle([width * 0.32, height * 0.3, width * 0.68, height * 0.36], fill=GOLD_LIGHT + (255,))
    return image


def logos(path):
    small = Image.new("RGBA", (160, 40), (0, 0, 0, 0))
    small.alpha_composite(crest((34, 38)), (0, 1))
    draw = ImageDraw.Draw(small)
    # The word mark: a row of gold runes, drawn as strokes.
    for i in range(8):
        x = 44 + i * 14
        draw.line([(x, 10), (x, 30)], fill=GOLD + (255,), width=2)
        draw.line([(x, 10 + (i % 3) * 5), (x + 8, 20)], fill=GOLD + (255,), width=2)
    small.save(os.path.join(path, "logo.png"))

    big = Image.new("RGBA", (420, 160), (0, 0, 0, 0))
    glow = Image.new("RGBA", big.size, (0, 0, 0, 0))
    ImageDraw.Draw(glow).ellipse([130, 10, 290, 150], fill=GOLD + (110,))
    big.alpha_composite(glow.filter(ImageFilter.GaussianBlur(16)))
    big.alpha_composite(crest((120, 140)), (150, 10))
    draw = ImageDraw.Draw(big)
    draw.line([(20, 80), (140, 80)], fill=GOLD + (255,), width=3)
    draw.line([(280, 80), (400, 80)], fill=GOLD + (255,), width=3)
    big.save(os.path.join(path, "logo_big.png"))


def icon_sprite(path, name, painter, states=3, side=32):
    image = Image.new("RGBA", (side * states, side), (0, 0, 0, 0))
    for state in range(states):
        tile = Image.new("RGBA", (side, side), (0, 0, 0, 0))
        draw = ImageDraw.Draw(tile)
        if state > 0:
            draw.rounded_rectangle([1, 1, side - 2, side - 2], 6,
                                   fill=(255, 255, 255, 40 if state == 1 else 24))
        colour = (230, 224, 210, 255) if state == 0 else GOLD_LIGHT + (255,)
        painter(draw, side, colour)
        image.alpha_composite(tile, (state * side, 0))
    image.save(os.path.join(path, name))


def paint_close(draw, side, colour):
    draw.line([(10, 10), (side - 11, side - 11)], fill=colour, width=2)
    draw.line([(10, side - 11), (side - 11, 10)], fill=colour, width=2)


def paint_min(draw, side, colour):
    draw.line([(10, side // 2), (side - 11, side // 2)], fill=colour, width=2)


def paint_set(draw, side, colour):
    c = side / 2
    for i in range(8):
        a = i * math.pi / 4
        draw.line([(c + 6 * math.cos(a), c + 6 * math.sin(a)), (c + 10 * math.cos(a), c + 10 * math.sin(a))],
                  fill=colour, width=3)
    draw.ellipse([c - 7, c - 7, c + 7, c + 7], outline=colour, width=2)


def paint_folder(draw, side, colour):
    draw.polygon([(6, 10), (13, 10), (15, 13), (side - 6, 13), (side - 6, side - 9), (6, side - 9)], outline=colour)


def paint_left(draw, side, colour):
    draw.line([(side * 0.6, side * 0.3), (side * 0.4, side * 0.5), (side * 0.6, side * 0.7)], fill=colour, width=2)


def paint_right(draw, side, colour):
    draw.line([(side * 0.4, side * 0.3), (side * 0.6, side * 0.5), (side * 0.4, side * 0.7)], fill=colour, width=2)


def button_sprite(path, name, size, top, bottom, border, states=4, radius=6):
    # States: normal, hot (lighter), pushed (darker), disabled (grey).
    width, height = size
    image = Image.new("RGBA", (width * states, height), (0, 0, 0, 0))
    for state in range(states):
        if state == 3:
            t, b, e = (96, 92, 100), (70, 66, 76), (110, 106, 116)
        else:
            shift = {0: 0, 1: 24, 2: -24}[state]
            t = tuple(max(0, min(255, c + shift)) for c in top)
            b = tuple(max(0, min(255, c + shift)) for c in bottom)
            e = border
        face = vertical_gradient(size, t + (255,), b + (255,))
        mask = Image.new("L", size, 0)
        ImageDraw.Draw(mask).rounded_rectangle([0, 0, width - 1, height - 1], radius, fill=255)
        tile = Image.new("RGBA", size, (0, 0, 0, 0))
        tile.paste(face, (0, 0), mask)
        ImageDraw.Draw(tile).rounded_rectangle([0, 0, width - 1, height - 1], radius, outline=e + (255,), width=2)
        image.alpha_composite(tile, (state * width, 0))
    image.save(os.path.join(path, name))


def flat(path, name, size, colour):
    Image.new("RGBA", size, colour).save(os.path.join(path, name))


def check_sprites(path):
    # Unchecked and checked box, 16 by 16, in one 32 by 16 sprite; the
    # radio look of grouped choices in a second one.
    box = Image.new("RGBA", (32, 16), (0, 0, 0, 0))
    draw = ImageDraw.Draw(box)
    for i in range(2):
        draw.rectangle([i * 16 + 1, 1, i * 16 + 14, 14], outline=GOLD + (255,), width=1)
    draw.line([(19, 8), (22, 11), (28, 4)], fill=GOLD_LIGHT + (255,), width=2)
    box.save(os.path.join(path, "check.png"))
    radio = Image.new("RGBA", (32, 16), (0, 0, 0, 0))
    draw = ImageDraw.Draw(radio)
    for i in range(2):
        draw.ellipse([i * 16 + 1, 1, i * 16 + 14, 14], outline=GOLD + (255,), width=1)
    draw.ellipse([21, 5, 26, 10], fill=GOLD_LIGHT + (255,))
    radio.save(os.path.join(path, "radio.png"))
    dots = Image.new("RGBA", (24, 12), (0, 0, 0, 0))
    draw = ImageDraw.Draw(dots)
    draw.ellipse([1, 1, 10, 10], fill=(255, 255, 255, 110))
    draw.ellipse([13, 1, 22, 10], fill=GOLD_LIGHT + (255,))
    dots.save(os.path.join(path, "page_dot.png"))


def mobile_tips(path):
    image = Image.new("RGBA", (120, 36), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.rounded_rectangle([0, 0, 119, 35], 18, fill=(30, 24, 44, 200), outline=GOLD + (255,))
    draw.rounded_rectangle([14, 6, 30, 29], 3, outline=GOLD_LIGHT + (255,), width=2)
    draw.line([(20, 25), (24, 25)], fill=GOLD_LIGHT + (255,), width=2)
    image.save(os.path.join(path, "mobile_tips.png"))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-skin-images.py SKIN_FOLDER")
    path = os.path.join(sys.argv[1], "img")
    os.makedirs(path, exist_ok=True)
    background(path)
    logos(path)
    icon_sprite(path, "btn_close.png", paint_close)
    icon_sprite(path, "btn_min.png", paint_min)
    icon_sprite(path, "btn_set.png", paint_set)
    icon_sprite(path, "btn_folder.png", paint_folder)
    icon_sprite(path, "arrow_left.png", paint_left, side=30)
    icon_sprite(path, "arrow_right.png", paint_right, side=30)
    button_sprite(path, "btn_action.png", (240, 72), (236, 190, 96), (168, 112, 40), (255, 226, 150), radius=10)
    button_sprite(path, "btn_action_dark.png", (240, 72), (92, 74, 120), (52, 40, 72), GOLD, radius=10)
    button_sprite(path, "btn_ok.png", (100, 36), (236, 190, 96), (168, 112, 40), (255, 226, 150))
    button_sprite(path, "btn_cancel.png", (100, 36), (70, 64, 86), (46, 42, 58), (120, 110, 136))
    button_sprite(path, "btn_wide.png", (140, 36), (236, 190, 96), (168, 112, 40), (255, 226, 150))
    button_sprite(path, "btn_wide_cancel.png", (140, 36), (70, 64, 86), (46, 42, 58), (120, 110, 136))
    flat(path, "progress_bg.png", (8, 6), (255, 255, 255, 40))
    flat(path, "scroll_thumb.png", (4, 20), GOLD + (170,))
    progress = vertical_gradient((8, 6), GOLD_LIGHT + (255,), GOLD + (255,))
    progress.save(os.path.join(path, "progress_fore.png"))
    check_sprites(path)
    mobile_tips(path)


if __name__ == "__main__":
    main()
