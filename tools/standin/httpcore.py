"""HTTP plumbing shared by the role servers and the control server."""

import http.server
import itertools
import json
import logging
import selectors
import socket
import socketserver
import threading
import time
import urllib.parse

log = logging.getLogger("standin")

CHUNK_SIZE = 64 * 1024


class Request:
    """One request as a role received it; what plug-in handlers get."""

    def __init__(self, role, method, target, headers, body):
        self.role = role
        self.method = method
        self.target = target
        split = urllib.parse.urlsplit(target)
        self.path = split.path
        self.query = split.query
        self.headers = list(headers)
        self.body = body
        self.ignore_range = False
        # Which connection of its server carried it (1, 2, ... in accept order).
        self.connection = 0

    def header(self, name, default=None):
        lowered = name.lower()
        for key, value in self.headers:
            if key.lower() == lowered:
                return value
        return default


class Response:
    """Status, ordered headers and a body held in memory or read from an open file.

    Content-Length is always computed by the sender, so a header of that name
    given here is dropped: a wrong length would desynchronise keep-alive.
    """

    def __init__(self, status, headers=(), body=b""):
        self.status = status
        self.headers = [(k, v) for k, v in headers if k.lower() != "content-length"]
        self.body = body
        self.length = len(body)
        self._stream = None

    @classmethod
    def from_file(cls, status, headers, stream, offset, length):
        response = cls(status, headers)
        stream.seek(offset)
        response._stream = stream
        response.length = length
        return response

    @classmethod
    def json(cls, status, value, headers=()):
        body = json.dumps(value).encode("utf-8")
        return cls(status, [("Content-Type", "application/json")] + list(headers), body)

    @classmethod
    def error(cls, status, message, headers=()):
        return cls.json(status, {"error": message}, headers)

    def chunks(self):
        if self._stream is None:
            if self.body:
                yield self.body
            return
        left = self.length
        while left > 0:
            data = self._stream.read(min(CHUNK_SIZE, left))
            if not data:
                raise OSError("file shrank while being served")
            left -= len(data)
            yield data

    def close(self):
        if self._stream is not None:
            self._stream.close()
            self._stream = None


def lookup_by_path(table, request, prefix=None):
    """Finds an entry keyed by the full target first, then by the path alone.

    Keys are the target itself, or prefix + (target,) when a prefix is given.
    """
    for target in (request.target, request.path):
        entry = table.get(target if prefix is None else prefix + (target,))
        if entry is not None:
            return entry
    return None


class _Connection:
    __slots__ = ("sock", "thread")

    def __init__(self, sock):
        self.sock = sock
        self.thread = None


class ThreadedServer(http.server.ThreadingHTTPServer):
    """A 127.0.0.1:0 listener with one daemon thread per connection.

    It tracks its connections so that stop() can shut every one of them down:
    a handler blocked in a read, a hang or a drip wakes up and ends instead of
    lingering after the instance is gone.
    """

    daemon_threads = True
    # Many test processes connect at once; socketserver's default backlog of 5 resets them.
    request_queue_size = socket.SOMAXCONN
    JOIN_CEILING = 5.0

    def __init__(self, handler_class, ssl_context=None, name="server"):
        super().__init__(("127.0.0.1", 0), handler_class)
        self.ssl_context = ssl_context
        self.name = name
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        self._connections = set()
        self._wake_r, self._wake_w = socket.socketpair()
        self._accept_thread = None
        # Held while the listener is swapped, so stop() never meets half a swap.
        self._switch_lock = threading.Lock()
        self._refusing = False
        self._serials = itertools.count(1)
        self._serial_by_address = {}

    @property
    def port(self):
        return self.server_address[1]

    def server_bind(self):
        # HTTPServer.server_bind does a reverse name lookup that can stall.
        socketserver.TCPServer.server_bind(self)
        self.server_name = "127.0.0.1"
        self.server_port = self.server_address[1]

    def start(self):
        self._accept_thread = threading.Thread(
            target=self._accept_loop, name=f"{self.name}-accept", daemon=True)
        self._accept_thread.start()

    def set_refusing(self, refusing):
        """True closes the listener but keeps its port bound without listening,
        so connections to it are refused; False listens on the same port again."""
        with self._switch_lock:
            if self.stopping.is_set():
                raise RuntimeError(f"{self.name} is stopped")
            if refusing == self._refusing:
                return
            if not self._refusing:
                self._wake_w.send(b"x")
                self._accept_thread.join()
                self._wake_r.recv(1)
            port = self.port
            self.socket.close()
            # Accepted connections may still hold the port; they carry the
            # listener's SO_REUSEADDR, so a socket that sets it too can bind.
            replacement = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            replacement.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            replacement.bind(("127.0.0.1", port))
            self.socket = replacement
            self._refusing = refusing
            if not refusing:
                replacement.listen(self.request_queue_size)
                self.start()
            log.info("%s: %s connections on port %d", self.name,
                     "refusing" if refusing else "accepting", port)

    def _accept_loop(self):
        # serve_forever polls for its stop flag; a wake-up socket stops at once.
        with selectors.DefaultSelector() as selector:
            selector.register(self.socket, selectors.EVENT_READ)
            selector.register(self._wake_r, selectors.EVENT_READ)
            while not self.stopping.is_set():
                for key, _ in selector.select():
                    if key.fileobj is self._wake_r:
                        return
                    self._handle_request_noblock()

    def process_request(self, request, client_address):
        # Headers and body leave in separate writes; without this, Nagle's
        # algorithm meets the client's delayed ACK and every answer waits ~40 ms.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        conn = _Connection(request)
        conn.thread = threading.Thread(
            target=self._serve_connection, args=(conn, client_address),
            name=f"{self.name}-conn", daemon=True)
        with self._lock:
            if self.stopping.is_set():
                self.shutdown_request(request)
                return
            self._connections.add(conn)
            self._serial_by_address[client_address] = next(self._serials)
            conn.thread.start()

    def _serve_connection(self, conn, client_address):
        try:
            if self.ssl_context is not None:
                with self._lock:
                    if self.stopping.is_set():
                        return
                    conn.sock = self.ssl_context.wrap_socket(
                        conn.sock, server_side=True, do_handshake_on_connect=False)
                try:
                    conn.sock.do_handshake()
                except OSError as e:
                    log.info("%s: TLS handshake with %s:%d failed: %s",
                             self.name, client_address[0], client_address[1], e)
                    return
            self.RequestHandlerClass(conn.sock, client_address, self)
        except OSError as e:
            log.debug("%s: connection ended: %s", self.name, e)
        except Exception:
            log.exception("%s: handler failed", self.name)
        finally:
            # Leave the set before closing, so stop() never touches a closed socket.
            with self._lock:
                self._connections.discard(conn)
                self._serial_by_address.pop(client_address, None)
            self.shutdown_request(conn.sock)

    def connection_serial(self, client_address):
        """The accept-order number of a live connection, so a log tells which
        requests shared one."""
        with self._lock:
            return self._serial_by_address.get(client_address, 0)

    def handle_error(self, request, client_address):
        log.info("%s: could not serve a connection from %s", self.name, client_address)

    def stop(self):
        with self._lock:
            if self.stopping.is_set():
                return
            self.stopping.set()
        with self._switch_lock:
            self._wake_w.send(b"x")
            if self._accept_thread is not None:
                self._accept_thread.join()
            self.server_close()
            self._wake_r.close()
            self._wake_w.close()
        with self._lock:
            conns = list(self._connections)
            for conn in conns:
                # The plain socket method: SSLSocket.shutdown would also drop
                # its TLS object under a handler that may still be using it.
                try:
                    socket.socket.shutdown(conn.sock, socket.SHUT_RDWR)
                except OSError:
                    pass
        deadline = time.monotonic() + self.JOIN_CEILING
        for conn in conns:
            conn.thread.join(max(0.0, deadline - time.monotonic()))
            if conn.thread.is_alive():
                log.warning("%s: a connection thread did not end", self.name)


class BaseHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def version_string(self):
        return "standin"

    def handle(self):
        try:
            super().handle()
        except OSError as e:
            # Clients that give up mid-answer are part of the tests' scripts.
            log.debug("%s: client went away: %s", self.server.name, e)
            self.close_connection = True

    def log_message(self, format, *args):
        log.debug("%s: %s", self.server.name, format % args)

    def read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            return self._read_chunked()
        length = self.headers.get("Content-Length")
        if not length:
            return b""
        try:
            size = int(length)
        except ValueError:
            raise OSError(f"bad Content-Length {length!r}")
        body = self.rfile.read(size)
        if len(body) != size:
            raise OSError("request body cut short")
        return body

    def _read_chunked(self):
        parts = []
        while True:
            line = self.rfile.readline(1024)
            if not line:
                raise OSError("request body cut short")
            try:
                size = int(line.split(b";", 1)[0].strip(), 16)
            except ValueError:
                raise OSError(f"bad chunk size line {line!r}")
            if size == 0:
                while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                    pass
                return b"".join(parts)
            parts.append(self.rfile.read(size))
            self.rfile.readline(1024)

    def write_response(self, response):
        try:
            self.send_response(response.status)
            for name, value in response.headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(response.length))
            self.end_headers()
            if self.command != "HEAD":
                for chunk in response.chunks():
                    self.wfile.write(chunk)
        finally:
            response.close()
