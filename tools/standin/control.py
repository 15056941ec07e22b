"""The supervisor's control server: tests ask it for private instances."""

import base64
import itertools
import json
import logging
import re
import threading
import urllib.parse

from faults import parse_action
from httpcore import BaseHandler, Response
from instance import ROLES, Instance

log = logging.getLogger("standin")


class Supervisor:
    def __init__(self, ssl_context, unknown_ca_context=None, other_host_context=None,
                 demo_root=None):
        self._ssl_context = ssl_context
        self._demo_root = demo_root
        self._unknown_ca_context = unknown_ca_context
        self._other_host_context = other_host_context
        self._lock = threading.Lock()
        self._instances = {}
        self._ids = itertools.count(1)
        self._closed = False

    def create(self, tls, unknown_ca=False, other_host=False):
        """unknown_ca: serve with the certificate of a CA the launcher does not trust.
        other_host: serve with a certificate of the trusted CA for another host name."""
        if unknown_ca and not tls:
            raise BadRequest("'unknown_ca' needs 'tls'")
        if unknown_ca and self._unknown_ca_context is None:
            raise BadRequest("the supervisor has no certificate of an unknown CA "
                             "(start it with --unknown-ca-cert and --unknown-ca-key)")
        if other_host and (not tls or unknown_ca):
            raise BadRequest("'other_host' needs 'tls' and no 'unknown_ca'")
        if other_host and self._other_host_context is None:
            raise BadRequest("the supervisor has no certificate for another host "
                             "(start it with --other-host-cert and --other-host-key)")
        with self._lock:
            if self._closed:
                raise RuntimeError("the supervisor is stopping")
            instance_id = str(next(self._ids))
        context = None
        if tls:
            context = self._unknown_ca_context if unknown_ca else self._ssl_context
        if other_host:
            context = self._other_host_context
        instance = Instance(instance_id, context, demo_root=self._demo_root)
        instance.start()
        with self._lock:
            accepted = not self._closed
            if accepted:
                self._instances[instance_id] = instance
        if not accepted:
            instance.stop()
            raise RuntimeError("the supervisor is stopping")
        log.info("instance %s started", instance_id)
        return instance

    def get(self, instance_id):
        with self._lock:
            return self._instances.get(instance_id)

    def delete(self, instance_id):
        with self._lock:
            instance = self._instances.pop(instance_id, None)
        if instance is not None:
            instance.stop()
            log.info("instance %s stopped", instance_id)
        return instance is not None

    def stop_all(self):
        with self._lock:
            self._closed = True
            instances = list(self._instances.values())
            self._instances.clear()
        for instance in instances:
            instance.stop()


class BadRequest(Exception):
    status = 400


class NoInstance(BadRequest):
    status = 404

    def __init__(self, instance_id):
        super().__init__(f"no instance {instance_id!r}")


def _field(body, key, kind, default=None, required=False):
    if key not in body:
        if required:
            raise BadRequest(f"'{key}' is required")
        return default
    value = body[key]
    if not isinstance(value, kind) or (kind is int and isinstance(value, bool)):
        raise BadRequest(f"'{key}' has the wrong type")
    return value


def _role(body):
    role = _field(body, "role", str, required=True)
    if role not in ROLES:
        raise BadRequest(f"unknown role {role!r}; roles are {', '.join(ROLES)}")
    return role


def _path(body):
    path = _field(body, "path", str, required=True)
    if not path.startswith("/"):
        raise BadRequest("'path' must start with '/'")
    return path


class ControlHandler(BaseHandler):
    _ROUTES = [
        ("GET", re.compile(r"/health"), "health"),
        ("POST", re.compile(r"/instances"), "create"),
        ("DELETE", re.compile(r"/instances/([^/]+)"), "delete"),
        ("PUT", re.compile(r"/instances/([^/]+)/files(/.*)"), "put_file"),
        ("POST", re.compile(r"/instances/([^/]+)/responses"), "set_response"),
        ("POST", re.compile(r"/instances/([^/]+)/faults"), "set_faults"),
        ("POST", re.compile(r"/instances/([^/]+)/refuse"), "set_refusing"),
        ("GET", re.compile(r"/instances/([^/]+)/log"), "log"),
        ("GET", re.compile(r"/instances/([^/]+)/demo"), "get_demo"),
        ("POST", re.compile(r"/instances/([^/]+)/demo"), "set_demo"),
    ]

    def _dispatch(self):
        split = urllib.parse.urlsplit(self.path)
        body = self.read_body()
        try:
            response = self._route(split.path, urllib.parse.parse_qs(split.query), body)
        except BadRequest as e:
            response = Response.error(e.status, str(e))
        except Exception as e:
            log.exception("control: %s %s failed", self.command, self.path)
            response = Response.error(500, str(e))
        self.write_response(response)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = _dispatch

    def _route(self, path, query, body):
        path_matched = False
        for method, pattern, name in self._ROUTES:
            match = pattern.fullmatch(path)
            if not match:
                continue
            path_matched = True
            if method == self.command:
                return getattr(self, "_" + name)(*match.groups(), query=query, body=body)
        if path_matched:
            return Response.error(405, f"{self.command} is not allowed on {path}")
        return Response.error(404, f"no control endpoint {path}")

    def _json(self, body):
        if not body:
            return {}
        try:
            value = json.loads(body)
        except ValueError as e:
            raise BadRequest(f"body is not JSON: {e}")
        if not isinstance(value, dict):
            raise BadRequest("body must be a JSON object")
        return value

    def _instance(self, instance_id):
        instance = self.server.supervisor.get(instance_id)
        if instance is None:
            raise NoInstance(instance_id)
        return instance

    def _health(self, query, body):
        return Response.json(200, {"ok": True})

    def _create(self, query, body):
        spec = self._json(body)
        tls = _field(spec, "tls", bool, default=True)
        unknown_ca = _field(spec, "unknown_ca", bool, default=False)
        other_host = _field(spec, "other_host", bool, default=False)
        return Response.json(200, self.server.supervisor.create(tls, unknown_ca, other_host).describe())

    def _delete(self, instance_id, query, body):
        if not self.server.supervisor.delete(instance_id):
            raise NoInstance(instance_id)
        return Response.json(200, {"ok": True})

    def _put_file(self, instance_id, file_path, query, body):
        try:
            self._instance(instance_id).put_file(file_path, body)
        except ValueError as e:
            raise BadRequest(str(e))
        return Response.json(200, {"ok": True, "size": len(body)})

    def _set_response(self, instance_id, query, body):
        instance = self._instance(instance_id)
        spec = self._json(body)
        headers = _field(spec, "headers", list, default=[])
        if not all(isinstance(h, list) and len(h) == 2 and all(isinstance(x, str) for x in h)
                   for h in headers):
            raise BadRequest("'headers' must be a list of [name, value] strings")
        if "body_b64" in spec:
            data = base64.b64decode(_field(spec, "body_b64", str), validate=True)
        else:
            data = _field(spec, "body", str, default="").encode("utf-8")
        status = _field(spec, "status", int, default=200)
        if not 100 <= status <= 599:
            raise BadRequest("'status' must be 100..599")
        instance.set_response(_role(spec), _field(spec, "method", str, default="GET").upper(),
                              _path(spec), status, [tuple(h) for h in headers], data)
        return Response.json(200, {"ok": True})

    def _set_faults(self, instance_id, query, body):
        instance = self._instance(instance_id)
        spec = self._json(body)
        script = []
        for index, item in enumerate(_field(spec, "script", list, required=True)):
            try:
                script.append(parse_action(item))
            except ValueError as e:
                raise BadRequest(f"action {index}: {e}")
        instance.faults.set(_role(spec), _path(spec), script)
        return Response.json(200, {"ok": True})

    def _set_refusing(self, instance_id, query, body):
        instance = self._instance(instance_id)
        spec = self._json(body)
        instance.set_refusing(_role(spec), _field(spec, "refuse", bool, required=True))
        return Response.json(200, {"ok": True})

    def _get_demo(self, instance_id, query, body):
        state = self._instance(instance_id).demo.describe()
        if state is None:
            raise BadRequest("this instance serves no demo content")
        return Response.json(200, state)

    def _set_demo(self, instance_id, query, body):
        instance = self._instance(instance_id)
        try:
            state = instance.demo.update(self._json(body))
        except ValueError as e:
            raise BadRequest(str(e))
        return Response.json(200, state)

    def _log(self, instance_id, query, body):
        role = query.get("role", [None])[0]
        if role is not None and role not in ROLES:
            raise BadRequest(f"unknown role {role!r}")
        return Response.json(200, self._instance(instance_id).requests(role))

