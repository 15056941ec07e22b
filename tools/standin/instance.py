"""One private set of the three roles, each on its own port, with its own state."""

import base64
import http
import logging
import os
import select
import shutil
import socket
import tempfile
import threading
import time

import api
import cdn
import collector
import democontent
from demostate import DemoState
from httpcore import CHUNK_SIZE, BaseHandler, Request, Response, ThreadedServer, lookup_by_path
from faults import FaultBook

log = logging.getLogger("standin")

# The collector has two endpoints that the launcher tries in turn.
ROLES = {"api": api, "cdn": cdn, "collector": collector, "collector_backup": collector}


class RoleHandler(BaseHandler):
    def _dispatch(self):
        instance = self.server.instance
        request = Request(self.server.role, self.command, self.path,
                          self.headers.items(), self.read_body())
        request.connection = self.server.connection_serial(self.client_address)
        # Recorded before any fault, so hung and dropped requests show up too.
        self._logged = instance.record(request)
        request.log_entry = self._logged
        action = instance.faults.next_action(request)
        if action is not None and action.hang:
            log.info("%s %s %s -> hang", self.server.name, request.method, request.target)
            self._hang()
            return
        response = self._answer(instance, request, action)
        if action is not None and action.http10:
            # Shadows the class's HTTP/1.1 for this answer's status line only.
            self.protocol_version = "HTTP/1.0"
            self.close_connection = True
        log.info("%s %s %s -> %d%s", self.server.name, request.method, request.target,
                 response.status, f" ({action.describe()})" if action else "")
        if action is None or (action.drip is None and action.drop_after is None
                              and not action.no_length and action.idle_timeout is None):
            self.write_response(response)
        else:
            self._write_faulty(response, action)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = _dispatch

    def _answer(self, instance, request, action):
        if action is not None and action.redirect is not None:
            return Response(action.status or 302, [("Location", action.redirect)])
        if action is not None and action.status is not None:
            body = action.body
            if body is None:
                body = f"{action.status} {_reason(action.status)}\n"
            return Response(action.status, [("Content-Type", "text/plain; charset=utf-8")],
                            body.encode("utf-8"))
        request.ignore_range = action is not None and action.ignore_range
        canned = instance.canned(request)
        if canned is not None:
            return canned
        module = ROLES[request.role]
        handler = lookup_by_path(module.HANDLERS, request)
        try:
            return handler(request) if handler else module.respond(request, instance)
        except Exception as e:
            log.exception("%s: handler for %s failed", self.server.name, request.path)
            return Response.error(500, f"stand-in handler failed: {e}")

    def _hang(self):
        # Wait for the client to give up; stop() shuts the socket down, which
        # ends this wait as an end of stream.
        self.close_connection = True
        sock = self.connection
        poller = select.poll()
        poller.register(sock, select.POLLIN | select.POLLHUP | select.POLLERR)
        while not self.server.stopping.is_set():
            poller.poll()
            try:
                if not sock.recv(4096):
                    return
            except OSError:
                return

    def _write_faulty(self, response, action):
        try:
            self.send_response(response.status)
            for name, value in response.headers:
                self.send_header(name, value)
            if action.no_length:
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(response.length))
            self.end_headers()
            if self.command != "HEAD" and action.idle_timeout is not None:
                if not self._write_body_until_idle(response, action):
                    return
            elif self.command != "HEAD":
                self._write_body(response, action)
            if action.drop_after is not None or action.no_length:
                self.close_connection = True
                socket.socket.shutdown(self.connection, socket.SHUT_RDWR)
        finally:
            response.close()

    def _write_body(self, response, action):
        budget = action.drop_after
        step = max(1, action.drip // 10) if action.drip else CHUNK_SIZE
        started = time.monotonic()
        sent = 0
        for chunk in response.chunks():
            if budget is not None:
                chunk = chunk[:budget - sent]
            for offset in range(0, len(chunk), step):
                if action.drip:
                    delay = started + sent / action.drip - time.monotonic()
                    if delay > 0 and self.server.stopping.wait(delay):
                        raise ConnectionAbortedError("instance stopped")
                part = chunk[offset:offset + step]
                self.wfile.write(part)
                sent += len(part)
            if budget is not None and sent >= budget:
                return


    def _write_body_until_idle(self, response, action):
        """False when the client read nothing for idle_timeout seconds and the
        connection was dropped; the request's log entry then says so."""
        sock = self.connection
        # A small send buffer fills soon once the client stops reading.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, IDLE_SEND_BUFFER)
        sock.settimeout(action.idle_timeout)
        try:
            self._write_body(response, action)
            sock.settimeout(None)
            return True
        except socket.timeout:
            log.info("%s: idle for %d s, connection dropped", self.server.name, action.idle_timeout)
            self.server.instance.mark(self._logged, "idle_dropped")
            self.close_connection = True
            try:
                socket.socket.shutdown(sock, socket.SHUT_RDWR)
            except OSError:
                pass
            return False


IDLE_SEND_BUFFER = 16 * 1024


def _reason(status):
    try:
        return http.HTTPStatus(status).phrase
    except ValueError:
        return "Status"


class Instance:
    def __init__(self, instance_id, ssl_context, content_root=None, demo_root=None):
        """demo_root: a folder built by democontent.py, served below the content
        folder's own files and answered from by the web API."""
        self.id = instance_id
        self.scheme = "https" if ssl_context is not None else "http"
        self.faults = FaultBook()
        self._lock = threading.Lock()
        self._log = []
        self._responses = {}
        self._private_root = None
        if content_root is None:
            self._private_root = tempfile.mkdtemp(prefix=f"standin-{instance_id}-")
            content_root = self._private_root
        self.content_root = content_root
        self.demo_root = demo_root
        self.demo = DemoState(democontent.load_manifest(demo_root) if demo_root else None)
        self.servers = {}
        try:
            for role in ROLES:
                server = ThreadedServer(RoleHandler, ssl_context, f"{instance_id}/{role}")
                server.instance = self
                server.role = role
                self.servers[role] = server
        except BaseException:
            self.stop()
            raise

    def start(self):
        for server in self.servers.values():
            server.start()

    def stop(self):
        for server in self.servers.values():
            server.stop()
        if self._private_root is not None:
            shutil.rmtree(self._private_root, ignore_errors=True)

    def set_refusing(self, role, refusing):
        self.servers[role].set_refusing(refusing)

    def describe(self):
        ports = {role: server.port for role, server in self.servers.items()}
        return {"id": self.id, "scheme": self.scheme, **ports}

    def record(self, request):
        entry = {
            "role": request.role,
            "method": request.method,
            "path": request.target,
            "headers": [[k, v] for k, v in request.headers],
            "body": request.body.decode("utf-8", errors="replace"),
            "body_b64": base64.b64encode(request.body).decode("ascii"),
            "connection": request.connection,
            # Seconds on a monotonic clock, for the pauses between requests.
            "received": time.monotonic(),
        }
        with self._lock:
            self._log.append(entry)
        return entry

    def mark(self, entry, key):
        """Sets a flag on a logged request, such as how its connection ended."""
        with self._lock:
            entry[key] = True

    def annotate(self, request, key, value):
        """Adds what the stand-in found out about a request to its log entry."""
        entry = getattr(request, "log_entry", None)
        if entry is not None:
            with self._lock:
                entry[key] = value

    def cdn_base(self):
        return f"{self.scheme}://127.0.0.1:{self.servers['cdn'].port}"

    def requests(self, role=None):
        with self._lock:
            return [dict(e) for e in self._log if role is None or e["role"] == role]

    def set_response(self, role, method, path, status, headers, body):
        with self._lock:
            self._responses[(role, method, path)] = (status, headers, body)

    def canned(self, request):
        with self._lock:
            methods = (request.method, "GET") if request.method == "HEAD" else (request.method,)
            for method in methods:
                found = lookup_by_path(self._responses, request, (request.role, method))
                if found is not None:
                    status, headers, body = found
                    return Response(status, headers, body)
        return None

    def put_file(self, url_path, data):
        parts = cdn.relative_parts(url_path)
        if parts is None:
            raise ValueError(f"bad file path {url_path!r}")
        full = os.path.join(self.content_root, *parts)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        temp = full + ".part"
        with open(temp, "wb") as f:
            f.write(data)
        os.replace(temp, full)
