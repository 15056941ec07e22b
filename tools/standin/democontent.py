#!/usr/bin/env python3
"""Builds the demo game's content for the stand-in's content role.

  democontent.py --game-exe EXE --out DIR

EXE is the demo game program; it becomes the game's start file, and copies
of it stand in for the new launcher package and the VC-runtime installer, so
whatever the launcher starts records how it was started. DIR receives:

  manifest.json                 what the web API answers refer to
  repair/<v>/files/...          game version v, file by file (repair files)
  repair/<v>/version_files.json the repair list of version v
  pkg/*.7z                      full packages, "_sdk_diff" and plain patches
  img/*.png                     background, banners, toolbar icons, pay image
  web/*.html                    pages the news, banners and toolbar link to
  launcher/*.exe                the newer launcher's package
  tool/pcgame/...               VC-runtime configuration and installer

The packages are made with 7zz from the generated files; everything but the
game program is generated here, so nothing binary is kept in the repository.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

GAME_ID = "47203"
GAME_CODE = "QMTR"
GAME_NAME = "Veltharion"
GAME_EXE = "Veltharion.exe"
VERSIONS = ("1.0.0", "1.0.1")
# The launcher answered as up to date, and the newer one whose package is
# served: above any build of the real launcher, so it asks for the update.
LAUNCHER_CURRENT = "1.0.0.0"
LAUNCHER_NEWER = "9.0.0.0"
VC_CONFIG = "tool/pcgame/vc_redist_config.json"
VC_INSTALLER = "tool/pcgame/VC_redist.x64.exe"
# Replaced by the content role with its own https://127.0.0.1:PORT when served.
CDN_PLACEHOLDER = "${CDN}"
# The runtime the demo game asks for: the launcher's own defaults.
VC_VERSION = (14, 40, 33810, 0)
GAME_LOG_PATH = "Logs"
FILE_TIMESTAMP = 1767225600


def md5_of(path):
    digest = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def noise(seed, size):
    # Incompressible enough that the packages have a real size to download.
    return random.Random(seed).randbytes(size)


def game_files(version, game_exe):
    """Relative path (with "/") -> bytes or a source path, for one game version."""
    files = {
        GAME_EXE: game_exe,
        f"{GAME_CODE}_config.ini": f"[GAME]\r\ngameversion={version}\r\n".encode("ascii"),
        "data/readme.txt": "Veltharion 演示游戏\r\n".encode("utf-8"),
        "data/world.pak": noise(f"world-{version}", 96 * 1024),
    }
    if version != VERSIONS[0]:
        files["data/quests.pak"] = noise(f"quests-{version}", 24 * 1024)
    return files


def write_tree(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, bytes):
            with open(path, "wb") as f:
                f.write(content)
        else:
            shutil.copyfile(content, path)
        os.utime(path, (FILE_TIMESTAMP, FILE_TIMESTAMP))


def all_files(folder):
    """Every file below folder as a relative path with "/", sorted."""
    found = []
    for base, _, names in os.walk(folder):
        for name in names:
            found.append(os.path.relpath(os.path.join(base, name), folder).replace(os.sep, "/"))
    return sorted(found)


def changed_files(old_folder, new_folder):
    """Files of new_folder that are missing from old_folder or differ there."""
    changed = []
    for rel in all_files(new_folder):
        old = os.path.join(old_folder, *rel.split("/"))
        if not os.path.isfile(old) or md5_of(old) != md5_of(os.path.join(new_folder, *rel.split("/"))):
            changed.append(rel)
    return changed


def make_7z(source_folder, names, target):
    """A 7z of the named files of source_folder, their folders kept."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.exists(target):
        os.remove(target)
    with tempfile.NamedTemporaryFile("w", suffix=".lst", delete=False, encoding="utf-8") as listing:
        listing.write("\n".join(n.replace("/", os.sep) for n in names) + "\n")
    try:
        subprocess.run(["7zz", "a", "-t7z", "-bd", "-y", "-mx=5", target, f"@{listing.name}"],
                       cwd=source_folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    finally:
        os.remove(listing.name)


def package_record(root, rel_path, source_folder, names):
    full = os.path.join(root, *rel_path.split("/"))
    unpacked = sum(os.path.getsize(os.path.join(source_folder, *n.split("/"))) for n in names)
    return {"path": "/" + rel_path, "size": os.path.getsize(full), "md5": md5_of(full),
            "unpacked": unpacked, "files": names}


def write_repair_list(folder, version, target):
    entries = []
    for rel in all_files(folder):
        path = os.path.join(folder, *rel.split("/"))
        entries.append({"file": rel, "md5": md5_of(path), "size": os.path.getsize(path),
                        "timestamp": FILE_TIMESTAMP})
    with open(target, "w", encoding="utf-8") as f:
        json.dump({"game_version": version, "version_files": entries}, f, ensure_ascii=False,
                  indent=1)


def png_bytes(width, height, pixel):
    """An RGB PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def gradient(top, bottom, height):
    def pixel(x, y):
        t = y / max(1, height - 1)
        return bytes(int(a + (b - a) * t) for a, b in zip(top, bottom))
    return pixel


IMAGES = {
    # name: (width, height, top colour, bottom colour)
    "bg.png": (1280, 730, (18, 22, 48), (92, 46, 88)),
    "banner1.png": (560, 300, (40, 90, 160), (12, 24, 60)),
    "banner2.png": (560, 300, (160, 90, 40), (60, 24, 12)),
    "toolbar_home.png": (40, 40, (200, 170, 90), (120, 90, 40)),
    "toolbar_home_hover.png": (40, 40, (250, 220, 140), (170, 140, 80)),
    "toolbar_service.png": (40, 40, (90, 170, 200), (40, 90, 120)),
    "toolbar_service_hover.png": (40, 40, (140, 220, 250), (80, 140, 170)),
    "qrcode.png": (120, 120, (240, 240, 240), (200, 200, 200)),
    "pay.png": (180, 60, (220, 60, 60), (140, 20, 20)),
}

PAGES = ("news-1", "news-2", "news-3", "more-news", "banner-1", "banner-2", "home", "service",
         "mobile", "pay")


def make_images(root):
    records = {}
    for name, (width, height, top, bottom) in IMAGES.items():
        path = os.path.join(root, "img", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png_bytes(width, height, gradient(top, bottom, height)))
        records[name] = {"path": f"/img/{name}", "md5": md5_of(path)}
    return records


def make_pages(root):
    os.makedirs(os.path.join(root, "web"), exist_ok=True)
    for page in PAGES:
        with open(os.path.join(root, "web", f"{page}.html"), "w", encoding="utf-8") as f:
            f.write(f"<!DOCTYPE html><meta charset=\"utf-8\"><title>{GAME_NAME}</title>"
                    f"<p>{GAME_NAME}: {page}</p>\n")


def make_vc_config(root):
    document = {
        "VC_redist": [{"gameId": int(GAME_ID), "switch": 1, "version1": VC_VERSION[0],
                       "version2": VC_VERSION[1], "version3": VC_VERSION[2],
                       "version4": VC_VERSION[3],
                       "download_url": f"{CDN_PLACEHOLDER}/{VC_INSTALLER}"}],
        "Game_log": [{"gameId": int(GAME_ID), "switch": 1, "logPath": GAME_LOG_PATH}],
    }
    path = os.path.join(root, *VC_CONFIG.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=1)


def build(game_exe, root):
    """Writes the demo content into root (emptied first) and returns its manifest."""
    if not os.path.isfile(game_exe):
        raise SystemExit(f"democontent: no game program at {game_exe}")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    manifest = {"game_id": GAME_ID, "game_name": GAME_NAME, "game_exe": GAME_EXE,
                "versions": {}, "patches": {}}
    folders = {}
    for version in VERSIONS:
        folder = os.path.join(root, "repair", version, "files")
        folders[version] = folder
        write_tree(folder, game_files(version, game_exe))
        write_repair_list(folder, version, os.path.join(root, "repair", version, "version_files.json"))
        names = all_files(folder)
        rel = f"pkg/{GAME_NAME}-{version}.7z"
        make_7z(folder, names, os.path.join(root, rel))
        manifest["versions"][version] = {
            "package": package_record(root, rel, folder, names),
            "repair_list": f"/repair/{version}/version_files.json",
            "repair_files": f"/repair/{version}/files",
        }
    base, latest = VERSIONS
    names = changed_files(folders[base], folders[latest])
    patches = {}
    for kind, rel in (("sdk_diff", f"pkg/{GAME_NAME}-{base}-{latest}_sdk_diff.7z"),
                      ("plain", f"pkg/{GAME_NAME}-{base}-{latest}.7z")):
        make_7z(folders[latest], names, os.path.join(root, rel))
        patches[kind] = package_record(root, rel, folders[latest], names)
    manifest["patches"][latest] = {base: patches}

    launcher_rel = f"launcher/{GAME_NAME}Launcher-{LAUNCHER_NEWER}.exe"
    write_tree(root, {launcher_rel: game_exe, VC_INSTALLER: game_exe})
    launcher_path = os.path.join(root, *launcher_rel.split("/"))
    manifest["launcher"] = {
        "current": LAUNCHER_CURRENT,
        "newer": LAUNCHER_NEWER,
        "package": {"path": "/" + launcher_rel, "size": os.path.getsize(launcher_path),
                    "md5": md5_of(launcher_path)},
    }
    manifest["images"] = make_images(root)
    make_pages(root)
    make_vc_config(root)
    manifest["vc_config"] = "/" + VC_CONFIG
    with open(os.path.join(root, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=1)
    return manifest


def load_manifest(root):
    """The manifest of a built demo folder, None when root holds none."""
    try:
        with open(os.path.join(root, "manifest.json"), encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def main(argv=None):
    parser = argparse.ArgumentParser(prog="democontent.py", description=__doc__.splitlines()[0])
    parser.add_argument("--game-exe", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    build(os.path.abspath(args.game_exe), os.path.abspath(args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
