"""Per-path fault scripts: each request takes the next action of its script."""

import threading

_KEYS = {"status", "body", "hang", "drip", "drop_after", "ignore_range", "redirect", "no_length", "http10",
         "times"}
_KEYS |= {"idle_timeout"}


class Action:
    __slots__ = ("status", "body", "hang", "drip", "drop_after", "ignore_range", "redirect",
                 "no_length", "http10")
    __slots__ += ("idle_timeout",)

    def __init__(self, status=None, body=None, hang=False, drip=None, drop_after=None,
                 ignore_range=False, redirect=None, no_length=False, http10=False):
        self.status = status
        self.body = body
        self.hang = hang
        self.drip = drip
        self.drop_after = drop_after
        self.ignore_range = ignore_range
        self.redirect = redirect
        # No Content-Length: the body ends when the connection closes.
        self.no_length = no_length
        # An HTTP/1.0 status line, as old servers and proxies send, then a close.
        self.http10 = http10
        # Seconds a write of the body may make no progress before the server
        # drops the connection, as a server's send time-out does.
        self.idle_timeout = None

    def describe(self):
        return ",".join(f"{k}={getattr(self, k)}" for k in self.__slots__
                        if getattr(self, k) not in (None, False))


def _int(obj, key, minimum, maximum=None):
    value = obj[key]
    if isinstance(value, bool) or not isinstance(value, int) or value < minimum or (
            maximum is not None and value > maximum):
        bound = f"{minimum}..{maximum}" if maximum is not None else f">= {minimum}"
        raise ValueError(f"'{key}' must be an integer {bound}")
    return value


def _flag(obj, key):
    value = obj[key]
    if not isinstance(value, bool):
        raise ValueError(f"'{key}' must be true or false")
    return value


def parse_action(obj):
    """Returns (Action, times); times None means for ever. Raises ValueError."""
    if not isinstance(obj, dict):
        raise ValueError("each action must be an object")
    unknown = set(obj) - _KEYS
    if unknown:
        raise ValueError(f"unknown action key(s): {', '.join(sorted(unknown))}")
    action = Action()
    if "status" in obj:
        action.status = _int(obj, "status", 100, 599)
    if "body" in obj:
        if not isinstance(obj["body"], str):
            raise ValueError("'body' must be a string")
        action.body = obj["body"]
    if "hang" in obj:
        action.hang = _flag(obj, "hang")
    if "drip" in obj:
        action.drip = _int(obj, "drip", 1)
    if "drop_after" in obj:
        action.drop_after = _int(obj, "drop_after", 0)
    if "ignore_range" in obj:
        action.ignore_range = _flag(obj, "ignore_range")
    if "redirect" in obj:
        if not isinstance(obj["redirect"], str) or not obj["redirect"]:
            raise ValueError("'redirect' must be a path or URL")
        action.redirect = obj["redirect"]
    if "no_length" in obj:
        action.no_length = _flag(obj, "no_length")
    if "http10" in obj:
        action.http10 = _flag(obj, "http10")
    if "idle_timeout" in obj:
        action.idle_timeout = _int(obj, "idle_timeout", 1)
    times = _int(obj, "times", 0) if "times" in obj else 1

    if action.hang and len(set(obj) - {"hang", "times"}) > 0:
        raise ValueError("'hang' takes no other key but 'times'")
    if action.body is not None and action.status is None:
        raise ValueError("'body' needs a 'status'")
    if action.redirect is not None and action.body is not None:
        raise ValueError("'redirect' takes no 'body'")
    if not (action.hang or action.status is not None or action.redirect or action.drip
            or action.drop_after is not None or action.ignore_range or action.no_length
            or action.http10 or action.idle_timeout):
        raise ValueError("the action does nothing")
    return action, (None if times == 0 else times)


class FaultBook:
    """Scripts keyed by (role, path); a new script for a key replaces the old one."""

    def __init__(self):
        self._lock = threading.Lock()
        self._scripts = {}

    def set(self, role, path, script):
        """script: list of (Action, times). Validated by the caller."""
        with self._lock:
            if script:
                self._scripts[(role, path)] = [[action, times] for action, times in script]
            else:
                self._scripts.pop((role, path), None)

    def next_action(self, request):
        with self._lock:
            for target in (request.target, request.path):
                script = self._scripts.get((request.role, target))
                if script:
                    break
            else:
                return None
            entry = script[0]
            action, times = entry
            if times is not None:
                entry[1] = times - 1
                if entry[1] == 0:
                    script.pop(0)
            return action
