"""The launcher web API role.

HANDLERS maps a request path to function(Request) -> Response; a canned
answer set through the control server takes precedence over it.
"""

from httpcore import Response

HANDLERS = {}


def respond(request, instance):
    return Response.error(404, f"no answer for {request.method} {request.path}")
