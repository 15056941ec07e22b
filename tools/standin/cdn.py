"""The content network role: files from the instance's content folder, then
from its demo content.

HANDLERS maps a request path to function(Request) -> Response for answers
that are not plain files; a canned answer takes precedence over both.
"""

import io
import os
import re
import urllib.parse

import democontent
from demostate import BACKUP_PREFIX
from httpcore import Response

HANDLERS = {}

UNSATISFIABLE = "unsatisfiable"
_RANGE = re.compile(r"bytes=(\d*)-(\d*)", re.ASCII)


# Demo files that name the content role's own address.
TEMPLATES = {("tool", "pcgame", "vc_redist_config.json")}


def respond(request, instance):
    if request.method not in ("GET", "HEAD"):
        return Response.error(405, f"{request.method} is not served here", [("Allow", "GET, HEAD")])
    parts = relative_parts(request.path)
    if parts is None:
        return Response.error(403, f"path {request.path!r} is outside the content folder")
    own = os.path.join(instance.content_root, *parts)
    if instance.demo_root is None or (instance.demo_root != instance.content_root
                                      and os.path.isfile(own)):
        return serve_file(instance.content_root, parts, request)
    # The backup mirror serves the demo content under a prefix of its own.
    if parts[0] == BACKUP_PREFIX.strip("/") and len(parts) > 1:
        parts = parts[1:]
    if tuple(parts) in TEMPLATES:
        return serve_template(instance, parts, request)
    return serve_file(instance.demo_root, parts, request)


def serve_template(instance, parts, request):
    try:
        with open(os.path.join(instance.demo_root, *parts), "rb") as f:
            text = f.read()
    except FileNotFoundError:
        return Response.error(404, f"no file at {request.path}")
    data = text.replace(democontent.CDN_PLACEHOLDER.encode("ascii"),
                        instance.cdn_base().encode("ascii"))
    return serve_stream(io.BytesIO(data), request)


def relative_parts(url_path):
    """Splits a URL path into folder parts; None when it is empty or climbs out."""
    parts = [p for p in urllib.parse.unquote(url_path).split("/") if p not in ("", ".")]
    if not parts or any(p == ".." or "\0" in p for p in parts):
        return None
    return parts


def parse_range(value, total):
    """One byte range: (first, last), UNSATISFIABLE, or None to serve the whole file.

    Several ranges and malformed specs are ignored, which HTTP allows.
    """
    if not value:
        return None
    match = _RANGE.fullmatch(value.strip())
    if not match or (match.group(1) == "" and match.group(2) == ""):
        return None
    first, last = match.group(1), match.group(2)
    if first == "":
        suffix = int(last)
        if suffix == 0 or total == 0:
            return UNSATISFIABLE
        return max(0, total - suffix), total - 1
    start = int(first)
    end = int(last) if last else total - 1
    if last and end < start:
        return None
    if start >= total:
        return UNSATISFIABLE
    return start, min(end, total - 1)


def serve_file(root, parts, request):
    full = os.path.join(root, *parts)
    try:
        stream = open(full, "rb")
    except (FileNotFoundError, IsADirectoryError, NotADirectoryError):
        return Response.error(404, f"no file at {request.path}")
    return serve_stream(stream, request)


def serve_stream(stream, request):
    """The whole stream or the requested range of it; the response closes the stream."""
    try:
        stream.seek(0, os.SEEK_END)
        total = stream.tell()
        headers = [("Content-Type", "application/octet-stream"), ("Accept-Ranges", "bytes")]
        wanted = None if request.ignore_range else parse_range(request.header("Range"), total)
        if wanted == UNSATISFIABLE:
            stream.close()
            return Response.error(416, "range not satisfiable",
                                  [("Content-Range", f"bytes */{total}")])
        if wanted is None:
            return Response.from_file(200, headers, stream, 0, total)
        first, last = wanted
        headers.append(("Content-Range", f"bytes {first}-{last}/{total}"))
        return Response.from_file(206, headers, stream, first, last - first + 1)
    except BaseException:
        stream.close()
        raise
