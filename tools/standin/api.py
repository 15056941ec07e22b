"""The launcher web API role.

HANDLERS maps a request path to function(Request) -> Response; a canned
answer set through the control server takes precedence over it. The
launcher's own three requests are answered by respond() from the instance's
demo content and its demo state (which game and launcher versions are out).
"""

import hashlib
import logging
import urllib.parse

import demostate
from httpcore import Response

log = logging.getLogger("standin")

# The salt the launcher signs its action reports with.
SIGNING_SALT = "4e9a0c7b21d5f8e3a6b09c1d7e2f54a8"

# The fields of an action report in the order their raw values are signed.
ACTION_FIELDS = ("action_type", "ad_info", "downloader_version", "game_id",
                 "media_click_id", "timestamp", "udid", "udid2")
# The version check and the launcher information sign the percent-encoded
# concatenation of these fields.
VERSION_CHECK_FIELDS = ("downloader_key", "downloader_version", "game_id", "timestamp")
LAUNCHER_INFO_FIELDS = ("downloader_key", "game_id", "timestamp")

VERSION_CHECK_PATH = "/api/pcg/config/pkgVerCheck/v2"
LAUNCHER_INFO_PATH = "/api/pcg/launcher/info"
ACTION_PATH = "/api/pcg/launcher/action"

SIGN_MISMATCH = {"code": 1, "message": "sign mismatch"}


def action_signature(fields):
    """MD5 of the raw (decoded) values in key order followed by the salt."""
    text = "".join(fields[name] for name in ACTION_FIELDS) + SIGNING_SALT
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def encoded_signature(fields, names):
    """MD5 of the percent-encoded (RFC 3986 unreserved kept) concatenation plus the salt."""
    joined = "".join(fields[name] for name in names).encode("utf-8")
    text = urllib.parse.quote(joined, safe="-._~") + SIGNING_SALT
    return hashlib.md5(text.encode("ascii")).hexdigest()


def parse_form(body):
    """The fields of a form body, decoded as a web server decodes them; None when malformed."""
    try:
        pairs = urllib.parse.parse_qsl(body.decode("ascii"), keep_blank_values=True,
                                       strict_parsing=True, encoding="utf-8", errors="strict")
    except (UnicodeDecodeError, ValueError):
        return None
    fields = {}
    for name, value in pairs:
        if name in fields:
            return None
        fields[name] = value
    return fields


def signed_form(request, instance, names, signature):
    """(fields, None) for a well-formed POST whose sign matched, else (fields or None, answer).

    The log entry of the request records whether the sign matched.
    """
    if request.method != "POST":
        return None, Response.error(405, f"{request.path} takes a POST", [("Allow", "POST")])
    fields = parse_form(request.body)
    if fields is None:
        return None, Response.error(400, "the body is not a form")
    missing = [name for name in names + ("sign",) if name not in fields]
    if missing:
        return None, Response.error(400, f"missing field(s): {', '.join(missing)}")
    expected = signature(fields)
    matched = fields["sign"] == expected
    instance.annotate(request, "sign_matched", matched)
    if matched:
        log.info("%s: sign matched", request.path)
        return fields, None
    log.info("%s: sign mismatch, sent %s, expected %s", request.path, fields["sign"], expected)
    data = {"sign_matched": False, "expected_sign": expected, "fields": fields}
    return fields, Response.json(200, dict(SIGN_MISMATCH, data=data))


def launcher_action(request, instance):
    """Checks the sign of an action report; the answer tells whether it matched."""
    fields, refused = signed_form(request, instance, ACTION_FIELDS, action_signature)
    if refused is not None:
        return refused
    data = {"sign_matched": True, "expected_sign": fields["sign"], "fields": fields}
    return Response.json(200, {"code": 0, "message": "success", "data": data})


def version_check(request, instance):
    fields, refused = signed_form(request, instance, VERSION_CHECK_FIELDS,
                                  lambda f: encoded_signature(f, VERSION_CHECK_FIELDS))
    if refused is not None:
        return refused
    data = instance.demo.version_answer(instance.cdn_base())
    if data is None:
        return Response.error(503, "this instance serves no demo content")
    return Response.json(200, {"code": 0, "message": "success", "data": data})


def launcher_info(request, instance):
    fields, refused = signed_form(request, instance, LAUNCHER_INFO_FIELDS,
                                  lambda f: encoded_signature(f, LAUNCHER_INFO_FIELDS))
    if refused is not None:
        return refused
    data = instance.demo.info_answer(instance.cdn_base())
    if data is None:
        return Response.error(503, "this instance serves no demo content")
    return Response.json(200, {"code": 0, "message": "success", "data": data})


# Plug-in handlers for tests; empty here.
HANDLERS = {}

ROUTES = {
    VERSION_CHECK_PATH: version_check,
    LAUNCHER_INFO_PATH: launcher_info,
    ACTION_PATH: launcher_action,
}


def respond(request, instance):
    route = ROUTES.get(request.path)
    if route is not None:
        return route(request, instance)
    return Response.error(404, f"no answer for {request.method} {request.path}")
