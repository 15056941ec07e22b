"""The launcher web API role.

HANDLERS maps a request path to function(Request) -> Response; a canned
answer set through the control server takes precedence over it.
"""

import hashlib
import logging
import urllib.parse

from httpcore import Response

log = logging.getLogger("standin")

# The salt the launcher signs its action reports with.
SIGNING_SALT = "4e9a0c7b21d5f8e3a6b09c1d7e2f54a8"

# The fields of an action report in the order their raw values are signed.
ACTION_FIELDS = ("action_type", "ad_info", "downloader_version", "game_id",
                 "media_click_id", "timestamp", "udid", "udid2")


def action_signature(fields):
    """MD5 of the raw (decoded) values in key order followed by the salt."""
    text = "".join(fields[name] for name in ACTION_FIELDS) + SIGNING_SALT
    return hashlib.md5(text.encode("utf-8")).hexdigest()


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


def launcher_action(request):
    """Checks the sign of an action report; the answer tells whether it matched."""
    if request.method != "POST":
        return Response.error(405, "the action report is a POST", [("Allow", "POST")])
    fields = parse_form(request.body)
    if fields is None:
        return Response.error(400, "the body is not a form")
    missing = [name for name in ACTION_FIELDS + ("sign",) if name not in fields]
    if missing:
        return Response.error(400, f"missing field(s): {', '.join(missing)}")
    expected = action_signature(fields)
    matched = fields["sign"] == expected
    if matched:
        log.info("action report: sign matched")
    else:
        log.info("action report: sign mismatch, sent %s, expected %s", fields["sign"], expected)
    data = {"sign_matched": matched, "expected_sign": expected, "fields": fields}
    if matched:
        return Response.json(200, {"code": 0, "message": "success", "data": data})
    return Response.json(200, {"code": 1, "message": "sign mismatch", "data": data})


HANDLERS = {
    "/api/pcg/launcher/action": launcher_action,
}


def respond(request, instance):
    return Response.error(404, f"no answer for {request.method} {request.path}")
