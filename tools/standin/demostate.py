"""Which demo versions an instance offers, and the web API answers built from them.

Tests switch the state at run time through the control server, so every
outcome of the launcher's download plan can be scripted: the latest game
version, which patch kinds are offered for it, and whether a newer launcher
is out.
"""

import threading

PATCH_KINDS = ("sdk_diff", "plain")
LAUNCHER_CHOICES = ("current", "newer")
# A backup address is the same file under this prefix, so a fault script on
# the main address leaves the backup working.
BACKUP_PREFIX = "/backup"


class DemoState:
    def __init__(self, manifest):
        self._manifest = manifest
        self._lock = threading.Lock()
        self._state = None
        if manifest is not None:
            versions = sorted(manifest["versions"])
            self._state = {"game_version": versions[-1], "patches": ["sdk_diff"],
                           "launcher": "current"}

    def describe(self):
        with self._lock:
            return None if self._state is None else dict(self._state)

    def update(self, changes):
        """Applies the changes; ValueError names the first bad one."""
        if self._manifest is None:
            raise ValueError("this instance serves no demo content")
        with self._lock:
            state = dict(self._state)
            for key, value in changes.items():
                if key == "game_version":
                    if value not in self._manifest["versions"]:
                        raise ValueError(f"no demo game version {value!r}; there are "
                                         f"{', '.join(sorted(self._manifest['versions']))}")
                elif key == "patches":
                    if not isinstance(value, list) or any(v not in PATCH_KINDS for v in value):
                        raise ValueError(f"'patches' is a list of {', '.join(PATCH_KINDS)}")
                elif key == "launcher":
                    if value not in LAUNCHER_CHOICES:
                        raise ValueError(f"'launcher' is one of {', '.join(LAUNCHER_CHOICES)}")
                else:
                    raise ValueError(f"unknown demo setting {key!r}")
                state[key] = value
            self._state = state
            return dict(state)

    def version_answer(self, cdn):
        """The "data" of the version check, None without demo content."""
        state = self.describe()
        if state is None:
            return None
        manifest = self._manifest
        version = state["game_version"]
        entry = manifest["versions"][version]
        package = entry["package"]
        diffs = []
        for base, kinds in sorted(manifest["patches"].get(version, {}).items()):
            for kind in state["patches"]:
                patch = kinds[kind]
                diffs.append({
                    "diff_version": base,
                    "diff_package_md5": patch["md5"],
                    "diff_package_size": str(patch["size"]),
                    "diff_package_uncompress_size": str(patch["unpacked"]),
                    "diff_package_url": cdn + patch["path"],
                    "diff_package_url_backup": cdn + BACKUP_PREFIX + patch["path"],
                })
        launcher = manifest["launcher"]
        return {
            "game_id": manifest["game_id"],
            "game_version": version,
            "game_name": manifest["game_name"],
            "game_package": {
                "game_exe": manifest["game_exe"],
                "package_md5": package["md5"],
                "package_size": str(package["size"]),
                "package_uncompress_size": str(package["unpacked"]),
                "package_url": cdn + package["path"],
                "package_url_backup": cdn + BACKUP_PREFIX + package["path"],
            },
            "game_repair_config": {
                "config_url": cdn + entry["repair_list"],
                "config_url_backup": cdn + BACKUP_PREFIX + entry["repair_list"],
                "game_file_url": cdn + entry["repair_files"],
                "game_file_url_backup": cdn + BACKUP_PREFIX + entry["repair_files"],
            },
            "diff_packages": diffs,
            "launcher_info": {
                "launcher_version": launcher[state["launcher"]],
                "launcher_md5": launcher["package"]["md5"],
                "launcher_url": cdn + launcher["package"]["path"],
                "launcher_url_backup": cdn + BACKUP_PREFIX + launcher["package"]["path"],
                "launcher_size": str(launcher["package"]["size"]),
            },
        }

    def info_answer(self, cdn):
        """The "data" of the launcher information, None without demo content."""
        if self._manifest is None:
            return None
        images = self._manifest["images"]

        def image(name):
            return cdn + images[name]["path"], images[name]["md5"]

        def page(name):
            return f"{cdn}/web/{name}.html"

        banners = []
        for index, name in enumerate(("banner1.png", "banner2.png"), 1):
            url, md5 = image(name)
            banners.append({"bannerId": f"b{index}", "img_url": url, "href": page(f"banner-{index}"),
                            "md5": md5})
        news = [
            {"title": "公告", "title_id": "t1", "details": [
                {"new_id": "n1", "text": "维护公告：新版本1.0.1上线", "href": page("news-1"),
                 "date": "12-10"},
                {"new_id": "n2", "text": "冬季活动开启", "href": page("news-2"), "date": "12-08"},
            ]},
            {"title": "活动", "title_id": "t2", "details": [
                {"new_id": "n3", "text": "登录送好礼", "href": page("news-3"), "date": "12-01"},
            ]},
        ]
        toolbars = []
        for index, (name, tips) in enumerate((("home", "官网"), ("service", "客服")), 1):
            icon, icon_md5 = image(f"toolbar_{name}.png")
            hover, hover_md5 = image(f"toolbar_{name}_hover.png")
            menus = [{"type": "MENU_TEXT", "menu_id": f"m{index}1", "text": f"{tips}首页",
                      "url": page(name), "md5": ""}]
            if name == "service":
                qr, qr_md5 = image("qrcode.png")
                menus.append({"type": "MENU_IMAGE", "menu_id": f"m{index}2", "text": "扫码联系客服",
                              "url": qr, "md5": qr_md5})
            toolbars.append({"toolbar_id": f"tb{index}", "icon": icon, "icon_md5": icon_md5,
                             "icon_hover": hover, "icon_hover_md5": hover_md5, "tips": tips,
                             "href": page(name), "menus": menus})
        background, background_md5 = image("bg.png")
        pay, pay_md5 = image("pay.png")
        return {
            "banners": banners,
            "news": news,
            "moreNews": {"href": page("more-news"), "id": "more"},
            "downloadApp": {"href": page("mobile"), "id": "app", "enable": True},
            "toolBars": toolbars,
            "launcherBackground": {"url": background, "md5": background_md5},
            "webPay": {"href": page("pay"), "imgUrl": pay, "md5": pay_md5, "id": "pay"},
        }
