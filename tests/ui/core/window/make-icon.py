"""Writes a 32x32, 32-bit icon file for the window tests' SetIcon case."""
import struct
import sys

size = 32
pixels = b"".join(struct.pack("<BBBB", 0x30, 0x80, 0xD0, 0xFF) for _ in range(size * size))
mask = bytes(size * 4)  # one bit per pixel, rows padded to 32 bits: all opaque
header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
image = header + pixels + mask
directory = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 6 + 16)
with open(sys.argv[1], "wb") as out:
    out.write(directory + entry + image)
