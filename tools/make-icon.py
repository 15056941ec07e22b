#!/usr/bin/python3
"""Draws the launcher's icon (the game's crest on a dark tile) into the
.ico file given, at the sizes Windows asks for."""
import importlib.util
import os
import sys

from PIL import Image, ImageDraw

SIZES = [16, 24, 32, 48, 64, 128, 256]


def load_skin_images():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-skin-images.py")
    spec = importlib.util.spec_from_file_location("skin_images", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-icon.py OUTPUT.ico")
    skin = load_skin_images()
    side = SIZES[-1]
    image = Image.new("RGBA", (side, side), (0, 0, 0, 0))
    ImageDraw.Draw(image).rounded_rectangle([0, 0, side - 1, side - 1], radius=side // 6,
                                            fill=skin.NIGHT + (255,))
    inset = side // 10
    image.alpha_composite(skin.crest((side - 2 * inset, side - 2 * inset)), (inset, inset))
    image.save(sys.argv[1], format="ICO", sizes=[(s, s) for s in SIZES])


if __name__ == "__main__":
    main()
