"""The telemetry collector role, served on two ports: the primary endpoint
("collector") and the secondary one ("collector_backup").

HANDLERS maps a request path to function(Request) -> Response; a canned
answer set through the control server takes precedence over it. Every
request is in the instance's request log, accepted or not.
"""

import base64
import hashlib
import json

from httpcore import Response

APP_ID = "L-PC-EVENT-TRACING-SDK"
TOPIC_ID = "game.sdk.log"


def event_signature(body):
    """Base64 of the SHA-256 digest of the body's bytes, as the launcher signs."""
    return base64.b64encode(hashlib.sha256(body).digest()).decode("ascii")


def report(request):
    """Accepts one signed event: a JSON object whose "logs" holds exactly one entry."""
    if request.method != "POST":
        return Response.error(405, "the report is a POST", [("Allow", "POST")])
    for name, expected in (("L-App-Id", APP_ID), ("L-Topic-Id", TOPIC_ID)):
        if request.header(name) != expected:
            return Response.error(400, f"{name} is {request.header(name)!r}, expected {expected!r}")
    expected = event_signature(request.body)
    if request.header("L-Sign") != expected:
        return Response.json(403, {"error": "sign mismatch", "expected_sign": expected,
                                   "sign": request.header("L-Sign")})
    try:
        event = json.loads(request.body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        return Response.error(400, f"the body is not UTF-8 JSON: {e}")
    logs = event.get("logs") if isinstance(event, dict) else None
    if not isinstance(logs, list) or len(logs) != 1 or not isinstance(logs[0], dict):
        return Response.error(400, "'logs' must hold exactly one object")
    return Response.json(200, {"code": 0, "message": "success"})


HANDLERS = {
    "/collector/api/report": report,
}


def respond(request, instance):
    return Response.error(404, f"no answer for {request.method} {request.path}")
